// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dialogs.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Checks that text from outside reaches alerts, tooltips and window titles as literal characters.
// The alert test saves a solid red picture in the current folder, shows texts whose markup names
// that picture, and counts pure red pixels in a grab of the box, so a loaded picture gives a count
// above zero. Tooltips and titles are compared as strings, the title after Qt has passed it to the
// native window.
int redPixels(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixelColor(x, y) == QColor(Qt::red);
    return count;
}

// An alert names what failed (a file name, an error text): shown as written, it neither formats
// nor loads what markup in it names.
TEST(PlainText, AlertsShowOutsideTextAsWritten)
{
    QTemporaryDir folder;
    // The relative name r.png resolves against the current folder, which belongs to the whole
    // process, so the old one is kept for the end.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QStringLiteral("r.png")));

    struct Case {
        const char* text;
        const char* informative;
    };

    const Case cases[] = {
        {"Export failed <img src=r.png>", "/home/u/<b>Bold</b>.txt"             },
        {"<b>Bold</b>",                   "<img src=r.png>"                     },
        {"x",                             "<a href=\"file:///etc/passwd\">x</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.informative);
        QWidget window;
        window.resize(500, 300);
        window.show();
        QtDialogs().alert(&window, QString::fromUtf8(c.text), QString::fromUtf8(c.informative));
        // Finding the box right after the call means alert() must return while the box is still
        // open, with the window among its ancestors.
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(box->informativeText(), QString::fromUtf8(c.informative));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // The box has separate labels for its text and informative text, and a label left at Qt's
        // automatic format would guess from the content.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
        }
        EXPECT_EQ(redPixels(box), 0);
        box->accept();
    }
    QDir::setCurrent(before);
}

TEST(PlainText, ToolTipsAndWindowTitlesKeepTheText)
{
    // Qt reads a tooltip as markup when it looks like some; escaped, it shows the characters.
    EXPECT_TRUE(Qt::mightBeRichText(PlainText::toolTip(QStringLiteral("<b>x</b>"))));
    EXPECT_TRUE(PlainText::toolTip(QStringLiteral("<b>x</b> & y"))
                    .contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")));

    QWidget window;
    window.show();
    for (const char* title : {"a[*]b", "[*][*]", "plain", "<b>x</b>"}) {
        SCOPED_TRACE(title);
        // Qt treats [*] in a title as the place of its modified marker: set raw, "a[*]b" would
        // show as "ab" and "[*][*]" as "[*]".
        window.setWindowTitle(PlainText::windowTitle(QString::fromUtf8(title)));
        ASSERT_NE(window.windowHandle(), nullptr);
        EXPECT_EQ(window.windowHandle()->title().toStdString(), title);
    }
}

} // namespace
} // namespace tamsu::app
