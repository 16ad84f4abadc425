// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Icons.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// How many pixels of the image are close to the colour, and how many are not clear at all.
struct Count {
    // Subset of inked: nearly opaque pixels whose red, green and blue each differ from the wanted
    // colour by at most 3.
    int near = 0;
    // Counts pixels of whatever colour with non-zero alpha, so it doesn't depend on the colour
    // passed to count.
    int inked = 0;
};

Count count(const QImage& image, QColor color)
{
    Count result;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                continue;
            }
            ++result.inked;
            // Soft, half-transparent edge pixels fail the alpha test and stay only in inked. For
            // teal, whose red is 48, a red of 45 to 51 passes.
            if (pixel.alpha() > 250 && std::abs(pixel.red() - color.red()) < 4 &&
                std::abs(pixel.green() - color.green()) < 4 &&
                std::abs(pixel.blue() - color.blue()) < 4) {
                ++result.near;
            }
        }
    }
    return result;
}

TEST(Icons, EverySymbolTheInterfaceNamesIsDrawnInItsColour)
{
    const char* used[] = {"gearshape",
                          "xmark",
                          "sidebar.left",
                          "plus",
                          "minus",
                          "square.and.arrow.up",
                          "trash",
                          "checkmark.circle.fill",
                          "square.fill",
                          "aqi.medium",
                          "drop.fill",
                          "drop",
                          "circle.lefthalf.filled",
                          "sun.max.fill",
                          "moon.fill",
                          "textformat.size",
                          "textformat.size.smaller",
                          "textformat.size.larger",
                          "textformat.123",
                          "number",
                          "percent",
                          "pin.fill",
                          "power",
                          "icloud.fill",
                          "keyboard",
                          "terminal.fill",
                          "globe",
                          "globe.europe.africa.fill"};
    // Together with has() below this ties the list to the table both ways: a symbol added to Icons
    // but not listed here changes the size and fails.
    EXPECT_EQ(Icons::names().size(), static_cast<qsizetype>(std::size(used)));
    const QColor teal(0x30, 0xb0, 0xc7);
    for (const char* name : used) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Icons::has(QString::fromLatin1(name)));
        const QPixmap drawn = Icons::pixmap(QString::fromLatin1(name), teal, 24, 2.0);
        // 24 logical pixels at a ratio of 2.0 give 48 device pixels a side.
        ASSERT_EQ(drawn.size(), QSize(48, 48));
        EXPECT_EQ(drawn.devicePixelRatio(), 2.0);
        // Of the 2304 pixels, more than 115 and fewer than 2073 must be inked, and over a third of
        // those must be solid teal.
        const Count c = count(drawn.toImage(), teal);
        // Some ink, not a filled square, and solid where it is drawn.
        EXPECT_GT(c.inked, 48 * 48 / 20);
        EXPECT_LT(c.inked, 48 * 48 * 9 / 10);
        EXPECT_GT(c.near, c.inked / 3);
    }
}

TEST(Icons, CutOutPartsAreClearInOneColourAndTheFirstColourInTwo)
{
    const QColor accent(0xff, 0x2d, 0x55);
    const QImage one = Icons::pixmap(QStringLiteral("checkmark.circle.fill"), accent, 40).toImage();
    // The first colour fills the cut-out parts and the second draws the body, so the accent moves
    // to second place here while it was the sole colour above.
    const QImage two =
        Icons::pixmap(QStringLiteral("checkmark.circle.fill"), Qt::white, accent, 40).toImage();
    const Count oneAccent = count(one, accent);
    const Count twoWhite = count(two, Qt::white);
    const Count twoAccent = count(two, accent);
    EXPECT_EQ(count(one, Qt::white).near, 0);
    // White can only come from the filled check mark, since the one-colour image has none.
    EXPECT_GT(twoWhite.near, 40);
    // The check mark is the difference: clear in one colour, white in two.
    EXPECT_GT(two.pixelColor(20, 20).alpha(), 0);
    // The body should cover the same area in both images; the margin of 40 pixels allows for edge
    // pixels that blend differently once the cut-out is filled.
    EXPECT_NEAR(oneAccent.near, twoAccent.near, 40);
    // inked ignores colour, so this difference is the area of the check mark that was clear
    // before.
    EXPECT_GT(twoAccent.inked - oneAccent.inked, 40);
}

TEST(Icons, UnknownNamesDrawNothing)
{
    EXPECT_FALSE(Icons::has(QStringLiteral("nosuch.symbol")));
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("nosuch.symbol"), Qt::black, 16).isNull());
    EXPECT_TRUE(Icons::icon(QStringLiteral("nosuch.symbol"), Qt::black, 16).isNull());
    // A known name with size 0 also gives a null pixmap, so callers must be ready for null even
    // when has() is true.
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("plus"), Qt::black, 0).isNull());
    const QIcon plus = Icons::icon(QStringLiteral("plus"), Qt::black, 13);
    EXPECT_FALSE(plus.isNull());
    EXPECT_EQ(plus.availableSizes().size(), 2);
}

TEST(Icons, PaintCentresTheSymbolInTheTarget)
{
    QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        Icons::paint(painter, QRectF(0, 0, 40, 20), QStringLiteral("square.fill"), Qt::blue);
    }
    // A square symbol fitted to the height of 20 and centred in a width of 40 lies within x 10 to
    // 30. Columns 2 and 37 must therefore stay clear, while column 20 is in the middle of the
    // fill.
    EXPECT_EQ(canvas.pixelColor(2, 10).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(37, 10).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(20, 10), QColor(Qt::blue));
}

} // namespace
} // namespace tamsu::app
