// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/editor/ResultsOverlay.h"
#include "app/look/Theme.h"
#include "app/platform/Prefs.h"
#include "platform/Clock.h"
#include "support/EditorFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// These tests drive a live editor and check the results drawn beside its lines: their rectangles,
// pixels, clicks, hover bubbles, speech and accessible items. A test loads a sheet, lets it settle
// where layout or painting matters, then asks the editor for its list of hits. Hit rectangles are
// in document coordinates, while mouse events and grabbed pixels use viewport coordinates, so the
// helpers subtract the scroll position in between. Timed behaviour is checked by reading the
// default delay first and then shortening it, which keeps the waits brief. The chart tests need no
// editor and paint straight into an image.
class ResultsOverlayTest : public testing::EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }

    // Looks a line up by its zero-based block number. The list is refreshed first, so the answer
    // matches the current text and scroll position. Null means the line has no result or lies
    // outside the stretch that was measured. The pointer refers to an element of the editor's own
    // list, so look the line up again after a layout change.
    const Editor::Hit* hitOf(int line)
    {
        editor->updateHits();
        for (const Editor::Hit& hit : editor->hits()) {
            if (hit.line == line) {
                return &hit;
            }
        }
        return nullptr;
    }

    // The middle of a line's result, in viewport coordinates.
    QPoint pointOf(int line)
    {
        const Editor::Hit* hit = hitOf(line);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null case returns the point (0, 0) below.
        EXPECT_NE(hit, nullptr) << line;
        if (!hit) {
            return {};
        }
        // A rectangle whose centre is at 500 in the document sits at 200 in the viewport when the
        // scroll bar stands at 300.
        return hit->rect.translated(0, -editor->verticalScrollBar()->value()).center().toPoint();
    }

    void moveTo(QPoint point)
    {
        // No button is held, which makes this a hover and not a drag. The event is delivered
        // synchronously, so the hover state can be checked as soon as this returns.
        QMouseEvent move(QEvent::MouseMove, point, editor->viewport()->mapToGlobal(point),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(editor->viewport(), &move);
    }

    // Whether some pixel of a rectangle (viewport coordinates) has exactly this colour.
    bool shows(const QRectF& rect, const QColor& colour)
    {
        // Viewport and overlay are separate widgets, so both are grabbed and a match in either
        // counts. The same coordinates are used for both pictures.
        const QImage image = editor->viewport()->grab().toImage();
        const QImage overlay = editor->overlay()->grab().toImage();
        for (const QImage* picture : {&image, &overlay}) {
            for (int y = int(rect.top()); y < int(rect.bottom()); ++y) {
                for (int x = int(rect.left()); x < int(rect.right()); ++x) {
                    // The bounds check matters because a result's rectangle may reach past the
                    // picture. Building a QColor from a pixel value drops its alpha, so only red,
                    // green and blue are compared; blended edge pixels do not match, but one solid
                    // pixel is enough.
                    if (picture->valid(x, y) && QColor(picture->pixel(x, y)) == colour) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
};

// A screen reader reads the caret line's result as the editor's description, and every result in
// view as an item of the results column, named by the result and described by its line.
TEST_F(ResultsOverlayTest, AssistiveToolsReadTheResults)
{
    load(QStringLiteral("12 + 3\nhello\n5 km in miles"));
    editor->updateHits();
    QTextCursor caret = editor->textCursor();
    caret.setPosition(0);
    editor->setTextCursor(caret);
    EXPECT_EQ(editor->accessibleDescription(), "15");
    caret.movePosition(QTextCursor::NextBlock);
    editor->setTextCursor(caret);
    EXPECT_EQ(editor->accessibleDescription(), "");
    // These three moves take the caret from "hello" to the very end of the last line, so that the
    // "0" typed below is appended to "miles".
    caret.movePosition(QTextCursor::EndOfLine);
    caret.movePosition(QTextCursor::NextBlock);
    caret.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(caret);
    // 5 / 1.609344 is 3.1069, shown with two decimals.
    EXPECT_EQ(editor->accessibleDescription(), "3.11 mi");
    QTest::keyClicks(editor.get(), QStringLiteral("0")); // "5 km in miles0": no result
    EXPECT_EQ(editor->accessibleDescription(), "");
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    EXPECT_EQ(editor->accessibleDescription(), "3.11 mi");

    editor->updateHits();
    QAccessibleInterface* column = QAccessible::queryAccessibleInterface(editor->overlay());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->role(), QAccessible::List);
    ASSERT_EQ(column->childCount(), 2);
    const std::pair<const char*, const char*> items[] = {
        {"15",      "12 + 3"       },
        {"3.11 mi", "5 km in miles"},
    };
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* item = column->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(QAccessible::Name), items[i].first);
        EXPECT_EQ(item->text(QAccessible::Description), items[i].second);
        // Parent and index must agree with child(), or a screen reader could walk into an item and
        // not find its way back.
        EXPECT_EQ(item->parent(), column);
        EXPECT_EQ(column->indexOfChild(item), i);
        EXPECT_FALSE(item->rect().isEmpty());
    }
}

// What a screen reader says by itself: a line's result as the caret comes to it, and while typing
// the result once it settles, not one for each key.
TEST_F(ResultsOverlayTest, TheCaretLinesResultIsSpokenOnceItSettles)
{
    std::vector<QString> said;
    editor->onSpeak = [&said](const QString& result) { said.push_back(result); };
    load(QStringLiteral("12 + 3\nhello\n5 km in miles"));
    QTextCursor caret = editor->textCursor();
    caret.setPosition(0);
    editor->setTextCursor(caret);
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 1; }, 10000));
    EXPECT_EQ(said.back(), "15");
    QTest::keyClick(editor.get(), Qt::Key_Down); // "hello": nothing to say
    QTest::keyClick(editor.get(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 2; }, 10000));
    EXPECT_EQ(said.back(), "3.11 mi");

    QTest::keyClick(editor.get(), Qt::Key_End);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    // On the way the line reads "2 * 2", which is 4. The list compared at the end has no "4", so
    // results passed through while typing must stay unspoken.
    QTest::keyClicks(editor.get(), QStringLiteral("2 * 21"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 3; }, 10000));
    EXPECT_EQ(said.back(), "42");
    QTest::keyClicks(editor.get(), QStringLiteral(" + 1")); // "42 +" has none, "43" at the end
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 4; }, 10000));
    EXPECT_EQ(said.back(), "43");
    QTest::keyClick(editor.get(), Qt::Key_Left); // the same line, the same result: nothing
    QTest::keyClick(editor.get(), Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.size() == 5; }, 10000));
    // Comparing the whole list catches any extra utterance, such as one for "hello" or for the
    // Left key. "3.11 mi" is there twice because coming back to a line speaks its result again.
    EXPECT_EQ(said, (std::vector<QString>{"15", "3.11 mi", "42", "43", "3.11 mi"}));
}

// The pointer can only meet results in view: those have rectangles, beside their lines, also
// after scrolling; lines far out of view are not measured.
TEST_F(ResultsOverlayTest, ResultRectanglesFollowTheLinesInView)
{
    QString text = QStringLiteral("// numbers\n");
    for (int i = 1; i <= 200; ++i) {
        text += QString::number(i) + QStringLiteral(" + 1\n");
    }
    load(text);
    settle();
    const double right = editor->viewport()->width() - 22 - 4;
    for (const int scroll :
         {0, editor->verticalScrollBar()->maximum() / 2, editor->verticalScrollBar()->maximum()}) {
        SCOPED_TRACE(scroll);
        editor->verticalScrollBar()->setValue(scroll);
        settle();
        editor->updateHits();
        const auto& hits = editor->hits();
        ASSERT_FALSE(hits.empty());
        const double top = scroll;
        const double bottom = scroll + editor->viewport()->height();
        // The slack allows for lines at the edges without a result: at scroll 0 the first hit is
        // one line down, below the comment, and at the end an empty line follows the last result.
        EXPECT_LE(hits.front().rect.top(), top + 40);
        EXPECT_GE(hits.back().rect.bottom(), bottom - 60);
        // With 200 results in the sheet, fewer than 60 hits shows that only the neighbourhood of
        // the view was measured.
        EXPECT_LT(hits.size(), size_t(60));
        for (size_t i = 0; i < hits.size(); ++i) {
            SCOPED_TRACE(hits[i].line);
            if (i > 0) {
                EXPECT_EQ(hits[i].line, hits[i - 1].line + 1);
            }
            EXPECT_DOUBLE_EQ(hits[i].rect.right(), right);
            const QRectF block = editor->document()->documentLayout()->blockBoundingRect(
                editor->document()->findBlockByNumber(hits[i].line));
            EXPECT_DOUBLE_EQ(hits[i].rect.top(), block.top());
        }
    }
    // The loop leaves the editor scrolled to the end, so the last hit is "200 + 1".
    EXPECT_EQ(editor->hits().back().line, 200);
}

TEST_F(ResultsOverlayTest, WideResultsFillTheColumnAndPlotsTakeTheirRoom)
{
    load(QStringLiteral("1234567890123 * 1000\nplot sin(x)\n7"));
    // The difference between editor and viewport width is added so that the viewport itself comes
    // out 300 wide.
    editor->resize(300 + editor->width() - editor->viewport()->width(), 400);
    settle();
    const double width = editor->viewport()->width();
    // For a viewport 300 wide, left is 192 + 8 = 200 and the column is 300 - 26 - 200 = 74, ending
    // at 274. That is the same right edge as width - 22 - 4 in the scrolling test.
    const double left = width * 0.64 + 8;
    const double column = width - 26 - left;
    const Editor::Hit* wide = hitOf(0);
    ASSERT_NE(wide, nullptr);
    EXPECT_DOUBLE_EQ(wide->rect.left(), left);
    EXPECT_DOUBLE_EQ(wide->rect.width(), column);

    const Editor::Hit* plot = hitOf(1);
    ASSERT_NE(plot, nullptr);
    const QTextBlock plotBlock = editor->document()->findBlockByNumber(1);
    const double top = editor->document()->documentLayout()->blockBoundingRect(plotBlock).top();
    const double next =
        editor->document()->documentLayout()->blockBoundingRect(plotBlock.next()).top();
    EXPECT_DOUBLE_EQ(plot->rect.left(), left);
    EXPECT_DOUBLE_EQ(plot->rect.width(), column);
    EXPECT_DOUBLE_EQ(plot->rect.top(), top + 3);
    // The room is measured to the top of the next block. The plot leaves 3 above and 5 below: in a
    // block 100 high it would run from 3 to 95.
    EXPECT_DOUBLE_EQ(plot->rect.height(), next - top - 8);
    EXPECT_GT(plot->rect.height(), 48);
}

TEST(PlotChart, FlatSingleAndEmptyPlots)
{
    const QColor curve = Theme::colors().result;
    auto render = [](const tamsu::Plot& plot) {
        // One pixel more than the plot's rectangle each way, so the far edges land inside the
        // image and the middle is exactly column 50, row 20.
        QImage image(101, 41, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory; without the fill, the comparisons with the
        // blank image would mean nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Editor::drawPlot(painter, plot, QRectF(0, 0, 100, 40));
        return image;
    };
    auto rowsWith = [](const QImage& image, const QColor& colour) {
        std::vector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Faint antialiased pixels are left out by the alpha limit. rgb() reports full
                // alpha, so the comparison is of colour alone.
                if (pixel.alpha() > 200 && pixel.rgb() == colour.rgb()) {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    };
    // All samples equal: a flat line in the middle, no axes (zero is outside 2 ± 1.08).
    const QImage flat = render({
        {2.0, 2.0, 2.0, 2.0},
        1, 5
    });
    const auto flatRows = rowsWith(flat, curve);
    ASSERT_FALSE(flatRows.empty());
    for (int y : flatRows) {
        EXPECT_NEAR(y, 20, 1);
    }
    // One present sample among gaps: nothing visible.
    EXPECT_TRUE(rowsWith(render({
                             {std::nullopt, 3.0, std::nullopt},
                             1, 5
    }),
                         curve)
                    .empty());
    // No present sample: not even the axes.
    QImage blank(101, 41, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_EQ(render({
                  {std::nullopt, std::nullopt},
                  -1, 1
    }),
              blank);
    // A range across zero draws the vertical zero axis (in the middle) and the horizontal one.
    const QImage across = render({
        {1.0, -1.0, 1.0},
        -1, 1
    });
    // The samples 1, -1, 1 put the curve at its lowest in column 50, so near the top of that
    // column only the axis can have painted.
    EXPECT_GT(qAlpha(across.pixel(50, 2)), 0);  // vertical axis, away from the curve
    // At column 10 the curve is still at about 0.6, well above zero, so a painted pixel in row 20
    // belongs to the axis.
    EXPECT_GT(qAlpha(across.pixel(10, 20)), 0); // horizontal axis at zero
    // The flat plot runs from x = 1 to 5, which excludes zero, so no vertical axis may appear
    // there.
    EXPECT_EQ(flat.pixel(50, 2), blank.pixel(50, 2));
}

TEST_F(ResultsOverlayTest, ClickCopiesAndFlashesCtrlClickInsertsTheReference)
{
    load(QStringLiteral("1 + 1\n2 + 2\n3 m in cm\nplot sin(x)\n40 + 2"));
    settle();
    EXPECT_EQ(editor->delays.flash, 450);

    // The default has been checked, so the flash is cut short to keep the test from waiting for
    // it.
    editor->delays.flash = 5;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(2));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("300 cm"));
    EXPECT_EQ(editor->flashLine(), std::optional<int>(2));
    // Grabbing paints at once, without running the timer that ends the flash.
    const Editor::Hit* flashed = hitOf(2);
    ASSERT_NE(flashed, nullptr);
    EXPECT_TRUE(shows(flashed->rect, Theme::colors().accent));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->flashLine(); }, 2000));
    EXPECT_EQ(edits, 0);

    // A plot without a display text ignores the click.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The clipboard was filled beforehand so that an overwrite would show. The click stays silent,
    // unlike copyResult on the same line further down.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, pointOf(3));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(beeps, 0);

    // Ctrl-click on the fifth line's result types "L5" at the caret.
    editor->moveCursor(QTextCursor::Start);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, pointOf(4));
    EXPECT_EQ(editor->text(), QStringLiteral("L51 + 1\n2 + 2\n3 m in cm\nplot sin(x)\n40 + 2"));
    // Two characters go in as one edit with one evaluation, and the single undo below takes both
    // out again.
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(edits, 1);
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("1 + 1\n2 + 2\n3 m in cm\nplot sin(x)\n40 + 2"));

    // Copying a line without copy text beeps.
    editor->copyResult(3);
    editor->copyResult(99);
    EXPECT_EQ(beeps, 2);
}

TEST_F(ResultsOverlayTest, BubbleWaitsThenSwitchesQuickly)
{
    load(QStringLiteral("1 + 1\n3 m in cm\n\n"));
    settle();
    EXPECT_EQ(editor->delays.bubble, 350);
    EXPECT_EQ(editor->delays.bubbleSwitch, 50);

    moveTo(pointOf(0));
    EXPECT_EQ(editor->hoveredLine(), std::optional<int>(0));
    EXPECT_TRUE(editor->bubbleTimer().isActive());
    EXPECT_EQ(editor->bubbleTimer().interval(), 350);
    EXPECT_EQ(editor->bubbleLine(), std::nullopt);
    // Restarting the timer with 1 ms replaces its interval too, so the 50 found after the next
    // move must have been set by that move.
    editor->bubbleTimer().start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->bubbleLine().has_value(); }, 2000));
    EXPECT_EQ(editor->bubbleLine(), std::optional<int>(0));

    // With a bubble shown the next one follows after the short delay; the old one stays until.
    moveTo(pointOf(1));
    EXPECT_EQ(editor->bubbleTimer().interval(), 50);
    EXPECT_EQ(editor->bubbleLine(), std::optional<int>(0));
    editor->bubbleTimer().start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->bubbleLine() == 1; }, 2000));
    settle();
    const QRectF bubble = editor->bubbleRect();
    const Editor::Hit* hit = hitOf(1);
    ASSERT_NE(hit, nullptr);
    EXPECT_DOUBLE_EQ(bubble.top(), hit->rect.bottom() + 6); // below the result
    EXPECT_DOUBLE_EQ(bubble.right(), hit->rect.right());
    EXPECT_GE(bubble.left(), 8);

    // Away from every result the bubble goes at once.
    moveTo(QPoint(30, editor->viewport()->height() - 5));
    EXPECT_EQ(editor->hoveredLine(), std::nullopt);
    EXPECT_EQ(editor->bubbleLine(), std::nullopt);
    EXPECT_FALSE(editor->bubbleTimer().isActive());

    // A pending bubble is cancelled by leaving.
    moveTo(pointOf(0));
    // The event is sent by hand, since the pointer has not really left the widget.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(editor->viewport(), &leave);
    EXPECT_FALSE(editor->bubbleTimer().isActive());
    EXPECT_EQ(editor->hoveredLine(), std::nullopt);
}

TEST_F(ResultsOverlayTest, BubbleNearTheBottomOpensAbove)
{
    load(QStringLiteral("1\n2\n3 m in cm"));
    const Editor::Hit* last = hitOf(2);
    ASSERT_NE(last, nullptr);
    const int chrome = editor->height() - editor->viewport()->height();
    // Makes the viewport end 10 below the last result. With the gap of 6 only 4 would remain for a
    // bubble underneath, so it has to open above.
    editor->resize(editor->width(), static_cast<int>(last->rect.bottom()) + 10 + chrome);
    settle();
    // Set before the move, because the move is what starts the timer.
    editor->delays.bubble = 1;
    moveTo(pointOf(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->bubbleLine().has_value(); }, 2000));
    ASSERT_EQ(editor->bubbleLine(), std::optional<int>(2));
    settle();
    // The window was resized since the first lookup, so the rectangle is fetched afresh.
    last = hitOf(2);
    EXPECT_DOUBLE_EQ(editor->bubbleRect().bottom(), last->rect.top() - 6);
}

TEST_F(ResultsOverlayTest, ThemeChangeRepaintsResults)
{
    load(QStringLiteral("1 + 1\n2 + 2"));
    settle();
    const Editor::Hit* hit = hitOf(0);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(shows(hit->rect, Theme::colors().result));
    // The new colour must be absent beforehand, or finding it after the change would prove
    // nothing.
    EXPECT_FALSE(shows(hit->rect, QColor(0x50, 0xFA, 0x7B)));
    Prefs::shared().set("theme", "dracula");
    Theme::apply();
    editor->themeChanged();
    settle();
    EXPECT_TRUE(shows(hit->rect, QColor(0x50, 0xFA, 0x7B)));
}

// What the overlay was asked to paint.
class PaintedRegion : public QObject {
public:
    // Grows with each paint event until a test clears it.
    QRegion region;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
        }
        // The base class returns false, so the event goes on to the overlay and it still paints.
        return QObject::eventFilter(watched, event);
    }
};

// A re-evaluation without an edit (the clock ticking) repaints the results that changed, not
// the column: a line that shows the time every second costs its own row.
TEST_F(ResultsOverlayTest, ATickRepaintsOnlyTheResultsThatChanged)
{
    // A pinned clock makes the time line's result change only when the test moves the pin.
    platform::pinNow(1'700'000'000);
    load(QStringLiteral("1 + 1\nnow in unix\n2 + 2\n3 + 3"));
    settle();
    const std::optional<std::u16string> shown = editor->outputs()[1].display;
    ASSERT_TRUE(shown);
    std::vector<QRect> rows;
    for (int line = 0; line < 4; ++line) {
        const Editor::Hit* hit = hitOf(line);
        ASSERT_NE(hit, nullptr) << line;
        // toAlignedRect rounds outwards, so the whole result is covered even where its edges are
        // fractional.
        rows.push_back(
            hit->rect.translated(0, -editor->verticalScrollBar()->value()).toAlignedRect());
    }
    PaintedRegion painted;
    // Installed only after settling, so that the paints of the first load are not counted.
    editor->overlay()->installEventFilter(&painted);

    platform::pinNow(1'700'000'001);
    editor->recompute();
    settle();
    EXPECT_NE(editor->outputs()[1].display, shown);
    EXPECT_TRUE(painted.region.intersects(rows[1])) << "the changed result";
    for (const int line : {0, 2, 3}) {
        EXPECT_FALSE(painted.region.intersects(rows[size_t(line)])) << "line " << line;
    }
    EXPECT_TRUE(shows(rows[1], Theme::colors().result));

    // Nothing changed, nothing repainted.
    painted.region = QRegion();
    // The clock is still pinned to the same second, so the outputs come out equal. The region had
    // to be emptied first because it still held the earlier repaint and what the grabs in shows()
    // painted.
    editor->recompute();
    settle();
    EXPECT_TRUE(painted.region.isEmpty());
    editor->overlay()->removeEventFilter(&painted);
    // The pin is not tied to this editor; left in place, it would freeze the time for tests that
    // run later in the same process.
    platform::pinNow(std::nullopt);
}

} // namespace
} // namespace tamsu::app
