// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/SheetLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tamsu::app {
namespace {

// A document set up as the editor sets up its own: margins on the root frame, one font, every
// block with a line distance, some with room below them.
std::unique_ptr<QTextDocument> sheet(bool ours)
{
    // Both kinds of document go through the same settings below, so a difference in geometry can
    // only come from the layout.
    auto doc = std::make_unique<QTextDocument>();
    if (ours) {
        // The document takes ownership of the layout, so the bare new is not a leak. It is
        // installed before the settings, so they all reach it. Without this call the document
        // makes Qt's own layout when one is first needed.
        doc->setDocumentLayout(new SheetLayout(doc.get()));
    }
    doc->setUndoRedoEnabled(false);
    // Qt writes this margin into the root frame's format, so it has to come before the frame
    // margins below, which it would otherwise reset to 0.
    doc->setDocumentMargin(0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11.25);
    doc->setDefaultFont(font);
    QTextOption option = doc->defaultTextOption();
    // Lines break between words where they can and inside a word where they must. The step with a
    // long line without a space depends on the second half.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    QTextFrameFormat root = doc->rootFrame()->frameFormat();
    root.setLeftMargin(22);
    root.setRightMargin(0);
    // This is the 8 in the expected position `8 + 4000 * line` of the last test: the first block
    // starts below the top margin.
    root.setTopMargin(8);
    root.setBottomMargin(8);
    doc->rootFrame()->setFrameFormat(root);
    // A height of -1 means no page breaks. With the left margin of 22, lines have 420 - 22 = 398
    // to fill.
    doc->setPageSize(QSizeF(420, -1));
    return doc;
}

// Replaces the whole text inside one edit block, so the layout hears of a single change and not of
// a removal followed by an insertion.
void setText(QTextDocument& doc, const QString& text)
{
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    QTextBlockFormat format;
    format.setLineHeight(8, QTextBlockFormat::LineDistanceHeight);
    // The format is set on the one block left after the removal, before the insertion, because the
    // blocks that insertText makes at each line break take it over. It also replaces the old
    // format whole, which drops a bottom margin set earlier by setMargin.
    cursor.setBlockFormat(format);
    cursor.insertText(text);
    cursor.endEditBlock();
}

// Starts from the block's present format, so the line distance stays and only the room below
// changes.
void setMargin(QTextDocument& doc, int block, double margin)
{
    QTextCursor cursor(doc.findBlockByNumber(block));
    QTextBlockFormat format = cursor.blockFormat();
    format.setBottomMargin(margin);
    cursor.setBlockFormat(format);
}

// Positions count characters of the document, with one for each block's end. A length of 0 only
// inserts, an empty text only removes, and a line break in the text starts a new block.
void replace(QTextDocument& doc, int from, int length, const QString& text)
{
    QTextCursor cursor(&doc);
    cursor.setPosition(from);
    cursor.setPosition(from + length, QTextCursor::KeepAnchor);
    cursor.insertText(text);
}

// Every block's rectangle and lines, the document's size and what points hit: as Qt's own
// layout has them.
void expectSameGeometry(QTextDocument& ours, QTextDocument& reference)
{
    // An ASSERT leaves this function at once, which is needed here: with different block counts
    // the loop would compare blocks that do not belong together.
    ASSERT_EQ(ours.blockCount(), reference.blockCount());
    QAbstractTextDocumentLayout* mine = ours.documentLayout();
    QAbstractTextDocumentLayout* qts = reference.documentLayout();
    for (int i = 0; i < ours.blockCount(); ++i) {
        const QTextBlock a = ours.findBlockByNumber(i);
        const QTextBlock b = reference.findBlockByNumber(i);
        // The rectangle is asked for before the lines are counted, because SheetLayout lays a
        // block out when it is asked about. Read the other way round, the line count could be that
        // of a block not laid out yet.
        EXPECT_EQ(mine->blockBoundingRect(a), qts->blockBoundingRect(b)) << "block " << i;
        ASSERT_EQ(a.layout()->lineCount(), b.layout()->lineCount()) << "block " << i;
        for (int l = 0; l < a.layout()->lineCount(); ++l) {
            EXPECT_EQ(a.layout()->lineAt(l).position(), b.layout()->lineAt(l).position())
                << "block " << i << " line " << l;
        }
    }
    EXPECT_EQ(mine->documentSize(), qts->documentSize());
    EXPECT_EQ(mine->frameBoundingRect(ours.rootFrame()),
              qts->frameBoundingRect(reference.rootFrame()));
    const double height = qts->documentSize().height();
    // The grid starts above the document and runs past its end. Across, 0 lies in the left margin
    // of 22, 30 and 90 lie where text is, and 500 is beyond the page width of 420.
    for (double y = -4; y < height + 12; y += 3) {
        for (const double x : {0.0, 30.0, 90.0, 500.0}) {
            EXPECT_EQ(mine->hitTest(QPointF(x, y), Qt::FuzzyHit),
                      qts->hitTest(QPointF(x, y), Qt::FuzzyHit))
                << "at " << x << ", " << y;
        }
    }
}

// Too long for one line at either page width used here, so a block that holds it takes several
// lines.
const QString wrapping = QStringLiteral(
    "Rent and the other fixed costs of the flat: 1200 USD + 85 USD + 40 USD + 19.90 USD per "
    "month, shared by three");

// One edit, applied to both documents in turn. It must work from the document it is given alone,
// or the two texts would drift apart.
struct Step {
    const char* what;
    std::function<void(QTextDocument&)> apply;
};

// Runs the same edits on a document with SheetLayout and on one with Qt's layout and compares them
// after each. The steps build on one another, so block numbers in a step refer to the text the
// earlier steps left, and moving a step changes what the later ones edit.
TEST(SheetLayout, MatchesQtsLayoutThroughEdits)
{
    // Eight blocks: 0 "1 + 1", 1 the plot, 2 empty, 3 the long line, 4 "x = 5", 5 empty, 6 "y * 2"
    // and 7 "last".
    const QString text = QStringLiteral("1 + 1\nplot sin(x)\n\n") + wrapping +
                         QStringLiteral("\nx = 5\n\ny * 2\nlast");
    const std::vector<Step> steps = {
        {"loaded",                        [&](QTextDocument& d) { setText(d, text); }                    },
        {"plot room",                     [](QTextDocument& d) { setMargin(d, 1, 48); }                  },
        {"typed in a line",               [](QTextDocument& d) { replace(d, 2, 0, QStringLiteral("5")); }},
        {"lines inserted in the middle",
         [](QTextDocument& d) {
             // Block 4 was "x = 5". The new lines become blocks 4 to 6 and it moves to 7, which
             // makes eleven blocks.
             replace(d, d.findBlockByNumber(4).position(), 0, QStringLiteral("a\nb\nc\n"));
         }                                                                                               },
        {"a line wraps",
         [&](QTextDocument& d) { replace(d, d.findBlockByNumber(5).position(), 0, wrapping); }           },
        {"lines removed from the middle",
         [](QTextDocument& d) {
             // Takes out blocks 2 to 5, the wrapped ones among them, so what was block 6 ("c")
             // becomes block 2 and seven blocks remain.
             const int from = d.findBlockByNumber(2).position();
             replace(d, from, d.findBlockByNumber(6).position() - from, QString());
         }                                                                                               },
        {"a long line of words",
         [&](QTextDocument& d) {
             replace(d, d.findBlockByNumber(2).position(), 0, wrapping.repeated(30));
         }                                                                                               },
        {"a long line without a space",
         [](QTextDocument& d) {
             // The one space follows "(x)", with 3000 characters before the bracket and 3000 after
             // the space, so wrapping has to break inside both runs.
             replace(d, d.findBlockByNumber(3).position(), 0,
                     QStringLiteral("1+").repeated(1500) + QStringLiteral("(x) ") +
                         QStringLiteral("1+").repeated(1500));
         }                                                                                               },
        {"lines joined",
         [](QTextDocument& d) { replace(d, d.findBlockByNumber(1).position() - 1, 1, QString()); }       },
        {"room below the last line",
         [](QTextDocument& d) { setMargin(d, d.blockCount() - 1, 48); }                                  },
        {"narrower page",                 [](QTextDocument& d) { d.setPageSize(QSizeF(260, -1)); }       },
        {"bigger font",
         [](QTextDocument& d) {
             QFont font = d.defaultFont();
             font.setPointSizeF(20);
             d.setDefaultFont(font);
         }                                                                                               },
        {"everything removed",            [](QTextDocument& d) { setText(d, QString()); }                },
    };
    auto ours = sheet(true);
    auto reference = sheet(false);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(*ours);
        step.apply(*reference);
        // Comparing after each step, under the step's name, shows which edit first left a wrong
        // position behind.
        expectSameGeometry(*ours, *reference);
    }
}

// A block of more characters than are laid out shows its first ones, in a layout of its own
// (Qt's own layout of the block is never laid out: it would analyse the whole text), keeps its
// text, and answers for its lines: their widths, a point on them, a point below them.
TEST(SheetLayout, AHugeBlockShowsItsFirstLines)
{
    auto doc = sheet(true);
    auto* layout = static_cast<SheetLayout*>(doc->documentLayout());
    // One line of twice as many characters as are shown, and one whose cut would fall between
    // the two halves of a character outside the basic plane.
    const QString huge = QStringLiteral("1+").repeated(SheetLayout::maxLaidOut);
    const QString pair = QString(SheetLayout::maxLaidOut - 1, u'x') + QStringLiteral("\U0001F600") +
                         QString(100, u'y');
    setText(*doc, QStringLiteral("x = 1\n") + huge + u'\n' + pair + QStringLiteral("\nlast"));
    const QTextBlock block = doc->findBlockByNumber(1);
    ASSERT_EQ(block.text(), huge);
    ASSERT_TRUE(SheetLayout::isLong(block));
    EXPECT_FALSE(SheetLayout::isLong(doc->findBlockByNumber(0)));
    EXPECT_EQ(SheetLayout::shownLength(block), SheetLayout::maxLaidOut);
    // The block has maxLaidOut - 1 times "x", so the two halves of the emoji sit at maxLaidOut - 1
    // and maxLaidOut. A cut at maxLaidOut would keep the first half alone, so it moves one back.
    EXPECT_EQ(SheetLayout::shownLength(doc->findBlockByNumber(2)), SheetLayout::maxLaidOut - 1);

    // Asking for the rectangle is what lays the block out, so it comes before the shown layout is
    // looked at.
    const QRectF rect = layout->blockBoundingRect(block);
    const QTextLayout* lines = layout->shownLayout(block);
    EXPECT_EQ(block.layout()->lineCount(), 0) << "Qt's layout of the whole block is left alone";
    ASSERT_GT(lines->lineCount(), 1);
    EXPECT_EQ(lines->position(), rect.topLeft());
    const QTextLine last = lines->lineAt(lines->lineCount() - 1);
    // The lines together cover exactly the characters shown: the last one ends at the cut.
    EXPECT_EQ(last.textStart() + last.textLength(), SheetLayout::maxLaidOut);
    for (int i = 0; i < lines->lineCount(); ++i) {
        EXPECT_LE(lines->lineAt(i).naturalTextWidth(), lines->lineAt(i).width()) << i;
    }
    EXPECT_NEAR(rect.height(), lines->boundingRect().height(), 1);

    // A point on its third line is a position on that line; below its lines, the next block.
    const QTextLine third = lines->lineAt(2);
    // A line's y counts from the top of its layout, so the block's top left corner is added to get
    // a point in the document. One pixel in from the left, the nearest position is the line's
    // start.
    const int hit =
        layout->hitTest(rect.topLeft() + QPointF(1, third.y() + third.height() / 2), Qt::FuzzyHit);
    EXPECT_EQ(hit, block.position() + third.textStart());
    const QTextBlock next = doc->findBlockByNumber(2);
    const double nextTop = layout->blockBoundingRect(next).top();
    EXPECT_GE(nextTop, rect.bottom());
    EXPECT_EQ(layout->hitTest(QPointF(30, nextTop - 1), Qt::FuzzyHit), next.position());

    // An edit that shortens it gives it back to Qt's own layout; one that joins two lines into
    // one of them shows the joined one.
    QTextCursor cut(doc.get());
    cut.setPosition(block.position() + 1000);
    // length() counts the block's end as well. Stopping one short of it keeps the first 1000
    // characters and leaves the next block a block of its own.
    cut.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    const QTextBlock shorter = doc->findBlockByNumber(1);
    EXPECT_FALSE(SheetLayout::isLong(shorter));
    // Called for its effect: the edited block is laid out again before its layout is looked at.
    layout->blockBoundingRect(shorter);
    EXPECT_EQ(layout->shownLayout(shorter), shorter.layout());
    EXPECT_GT(shorter.layout()->lineCount(), 0);
    QTextCursor join(doc.get());
    // The character before a block's start is the end of the block above, so deleting it joins the
    // two.
    join.setPosition(doc->findBlockByNumber(2).position() - 1);
    join.deleteChar();
    const QTextBlock joined = doc->findBlockByNumber(1);
    ASSERT_EQ(joined.text(), huge.left(1000) + pair);
    EXPECT_TRUE(SheetLayout::isLong(joined));
    layout->blockBoundingRect(joined);
    const QTextLayout* shown = layout->shownLayout(joined);
    ASSERT_NE(shown, joined.layout());
    // The 1000 characters in front push the emoji behind the cut, which now falls among the "x",
    // so the full maxLaidOut characters are shown and not one fewer.
    EXPECT_EQ(shown->text(), joined.text().left(SheetLayout::maxLaidOut));
    EXPECT_EQ(doc->findBlockByNumber(2).text(), QStringLiteral("last"));
}

// A long document is laid out only where asked, and an edit moves the blocks below it.
TEST(SheetLayout, LaysOutOnlyWhatIsAskedFor)
{
    auto doc = sheet(true);
    QString text;
    for (int i = 0; i < 5000; ++i) {
        // Short lines that do not wrap, so each block has the same height and positions can be
        // worked out by multiplying. The last line break leaves an empty block 5000.
        text += QStringLiteral("line %1\n").arg(i);
    }
    setText(*doc, text);
    auto* layout = static_cast<SheetLayout*>(doc->documentLayout());
    const QTextBlock far = doc->findBlockByNumber(4000);
    EXPECT_FALSE(layout->isLaidOut(far));
    // The distance from one block's top to the next, line distance included, measured and not
    // written as a number because it depends on the font.
    const double line = layout->blockBoundingRect(doc->begin().next()).top() -
                        layout->blockBoundingRect(doc->begin()).top();
    const QRectF before = layout->blockBoundingRect(far);
    EXPECT_TRUE(layout->isLaidOut(far));
    // Block 2000 lies above block 4000 and is still not laid out, so the exact top checked next
    // was found without laying out everything above it.
    EXPECT_FALSE(layout->isLaidOut(doc->findBlockByNumber(2000)));
    EXPECT_DOUBLE_EQ(before.top(), 8 + 4000 * line);
    EXPECT_GE(layout->hitTest(QPointF(30, before.center().y()), Qt::FuzzyHit), far.position());

    setMargin(*doc, 10, 48);
    // Two new blocks above make the old block 4000 number 4002. Its top moves by the margin of 48
    // and two lines.
    replace(*doc, doc->findBlockByNumber(20).position(), 0, QStringLiteral("a\nb\n"));
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(doc->findBlockByNumber(4002)).top(),
                     before.top() + 48 + 2 * line);
    const QTextBlock gone = doc->findBlockByNumber(30);
    // The length includes the block's end, so the whole line goes. The block looked at is now
    // 4001, and of the two lines added one remains in the sum.
    replace(*doc, gone.position(), gone.length(), QString());
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(doc->findBlockByNumber(4001)).top(),
                     before.top() + 48 + line);
    EXPECT_FALSE(layout->isLaidOut(doc->findBlockByNumber(2000)));
}

} // namespace
} // namespace tamsu::app
