// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/editor/FindBar.h"
#include "app/editor/Highlighter.h"
#include "app/editor/ResultsOverlay.h"
#include "app/editor/SheetLayout.h"
#include "app/look/Theme.h"
#include "app/platform/Prefs.h"
#include "engine/Format.h"
#include "support/EditorFixture.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tamsu::app {
namespace {

using testing::EditorFixture;

QString q(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// The colour the highlighter gave the character at `pos` of a block.
QColor colourAt(const QTextBlock& block, int pos)
{
    QColor found;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.start <= pos && pos < range.start + range.length) {
            found = range.format.foreground().color();
        }
    }
    return found;
}

TEST(EditorFontSize, StoredValuesAreNormalised)
{
    const double inf = std::numeric_limits<double>::infinity();

    struct Row {
        std::optional<double> stored;
        double size;
    };

    const Row rows[] = {
        {std::nullopt, 15  },
        {0,            15  },
        {-3,           15  },
        {inf,          15  },
        {-inf,         15  },
        {std::nan(""), 15  },
        {1e9,          40  },
        {41,           40  },
        {5,            10  },
        {10,           10  },
        {17.5,         17.5},
        {40,           40  },
        {0.5,          10  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored ? std::to_string(*row.stored) : "absent");
        EXPECT_EQ(Editor::normalizedFontSize(row.stored), row.size);
    }
    Editor::setFontSize(15);
    EXPECT_EQ(Editor::lineSpacing(), 8);
    EXPECT_EQ(Editor::plotSpacing(), 48);
}

class EditorTest : public EditorFixture {
protected:
    // Whether the caret is drawn in this colour. The caret does not blink in tests (the test
    // program turns the desktop's blinking off), so it is drawn whenever the editor has focus.
    bool caretIn(const QColor& colour)
    {
        editor->activateWindow();
        editor->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }));
        QApplication::processEvents();
        const QRect caret = editor->cursorRect();
        const QImage image = editor->overlay()->grab().toImage();
        for (int y = caret.top(); y <= caret.bottom(); ++y) {
            for (int x = caret.left(); x <= caret.left() + 1; ++x) {
                if (QColor(image.pixel(x, y)) != colour) {
                    return false;
                }
            }
        }
        return caret.height() > 0;
    }

    // The editor's results are those of a fresh engine on its text.
    void expectAsAFreshEvaluation()
    {
        tamsu::Engine fresh;
        const QString now = editor->text();
        const auto expected = fresh.evaluate(
            {reinterpret_cast<const char16_t*>(now.utf16()), static_cast<size_t>(now.size())});
        ASSERT_EQ(editor->outputs().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(editor->outputs()[i].display, expected[i].display) << i;
            EXPECT_EQ(editor->outputs()[i].highlights, expected[i].highlights) << i;
        }
        EXPECT_EQ(editor->engine().totalDisplay, fresh.totalDisplay);
        EXPECT_EQ(editor->engine().isLive, fresh.isLive);
    }
};

TEST_F(EditorTest, LoadingEvaluatesOnceAndIsNoEdit)
{
    evaluations = edits = 0;
    editor->setText(QStringLiteral("12 + 3\n5"));
    QApplication::processEvents();
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(editor->canUndo());
    ASSERT_EQ(editor->outputs().size(), size_t(2));
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"15"));
    ASSERT_TRUE(lastTotal.has_value());
    EXPECT_EQ(*lastTotal, QString::fromStdU16String(*editor->engine().totalDisplay));
    // Undo after a load changes nothing.
    evaluations = 0;
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("12 + 3\n5"));
    EXPECT_EQ(evaluations, 0);
}

TEST_F(EditorTest, EachKeystrokeEvaluatesOnceAndRestylingNever)
{
    load(QString());
    QTest::keyClicks(editor.get(), QStringLiteral("12+3"));
    EXPECT_EQ(evaluations, 4);
    EXPECT_EQ(edits, 4);
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"15"));

    // A line becoming a plot changes the spacing of its block: still one evaluation per key.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    QTest::keyClicks(editor.get(), QStringLiteral("plot sin(x)"));
    EXPECT_EQ(evaluations, 5 + 11);
    EXPECT_EQ(edits, 5 + 11);
    ASSERT_TRUE(editor->outputs()[1].plot.has_value());
    EXPECT_EQ(block(1).blockFormat().bottomMargin(), 48);
    EXPECT_EQ(block(0).blockFormat().bottomMargin(), 0);
    EXPECT_EQ(block(0).blockFormat().lineHeight(), 8);
    EXPECT_EQ(block(1).blockFormat().lineHeight(), 8);

    // Restyling from outside evaluates (it is asked for) but is never an edit.
    editor->themeChanged();
    editor->recompute();
    EXPECT_EQ(evaluations, 18);
    EXPECT_EQ(edits, 16);
}

// Evaluating the same text again after a setting changed (the editor names it to the engine as
// an edit of nothing) gives a fresh evaluation's results: after a load, whose text has no name
// yet, and after an edit.
TEST_F(EditorTest, RecomputingTheSameTextFollowsTheSettings)
{
    NumberStyleGuard style;
    load(QStringLiteral("1234.5\n2/3\nx = 5\nx * 2"));
    for (const char16_t* preset : {u"1.234,56", u"1,234.56"}) {
        SCOPED_TRACE(QString::fromUtf16(preset).toStdString());
        NumberStyle::use(preset);
        editor->recompute();
        expectAsAFreshEvaluation();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClick(editor.get(), Qt::Key_1);
    }
    expectAsAFreshEvaluation();
}

// Every Return is one line break, also in an empty line, whatever spacing the line carries.
TEST_F(EditorTest, EveryReturnInsertsOneLineBreak)
{
    struct Row {
        const char16_t* loaded;
        int caret;            // where typing starts; -1 is the end
        const char16_t* keys; // "\n" is Return, "\r" the keypad's Enter, "\v" Shift+Return
        const char16_t* typed;
    };

    const Row rows[] = {
        {u"",               -1, u"a\n\nb\n\n\nc", u"a\n\nb\n\n\nc"     },
        {u"",               -1, u"\n\n\na",       u"\n\n\na"           },
        {u"",               -1, u"a\n\n\n\n",     u"a\n\n\n\n"         },
        {u"a\nb",           1,  u"\n\n\n",        u"a\n\n\n\nb"        },
        {u"a\nb",           0,  u"\n\n",          u"\n\na\nb"          },
        {u"plot sin(x)",    -1, u"\n\n\n1",       u"plot sin(x)\n\n\n1"},
        {u"1\nplot x^2\n2", 10, u"\n\n",          u"1\nplot x^2\n\n\n2"},
        {u"",               -1, u"1\r\r\v\v2",    u"1\n\n\n\n2"        },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(q(row.keys).toStdString());
        load(q(row.loaded));
        QTextCursor cursor(editor->document());
        cursor.setPosition(row.caret < 0 ? editor->document()->characterCount() - 1 : row.caret);
        editor->setTextCursor(cursor);
        for (const char16_t* k = row.keys; *k; ++k) {
            if (*k == u'\n') {
                QTest::keyClick(editor.get(), Qt::Key_Return);
            } else if (*k == u'\r') {
                QTest::keyClick(editor.get(), Qt::Key_Enter, Qt::KeypadModifier);
            } else if (*k == u'\v') {
                QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ShiftModifier);
            } else {
                QTest::keyClick(editor.get(), static_cast<char>(*k));
            }
        }
        EXPECT_EQ(editor->text(), q(row.typed));
        EXPECT_EQ(editor->document()->blockCount(), editor->text().count(u'\n') + 1);
        EXPECT_EQ(edits, static_cast<int>(std::char_traits<char16_t>::length(row.keys)));
        // Each Return is its own step in the history.
        int undos = 0;
        while (editor->canUndo() && undos < 20) {
            editor->undo();
            ++undos;
        }
        EXPECT_EQ(editor->text(), q(row.loaded));
    }
}

// A long sheet shows its end at once, with the caret there: only the blocks seen are laid out
// and styled, and blocks are styled as they come into view.
TEST_F(EditorTest, ALongSheetIsLaidOutAndStyledWhereSeen)
{
    QString text;
    for (int i = 1; i <= 4000; ++i) {
        text += QStringLiteral("x%1 = %1 + 1\n").arg(i);
    }
    text += QStringLiteral("plot sin(x)");
    editor->setText(text);
    const auto* layout = static_cast<const SheetLayout*>(editor->document()->documentLayout());
    const QTextBlock last = editor->document()->lastBlock();
    EXPECT_EQ(editor->textCursor().position(), editor->text().size());
    EXPECT_FALSE(layout->isLaidOut(block(2000))) << "laid out before the first paint";
    EXPECT_FALSE(layout->isLaidOut(block(0))) << "laid out before the first paint";
    EXPECT_EQ(Highlighter::styledWith(block(0)), nullptr) << "never in view";
    EXPECT_EQ(editor->outputs().size(), size_t(4001));

    settle();
    EXPECT_TRUE(editor->viewport()->rect().contains(editor->cursorRect()));
    // The last lines are in view and were styled, the plot with its room.
    ASSERT_NE(Highlighter::styledWith(last), nullptr);
    EXPECT_EQ(*Highlighter::styledWith(last), editor->outputs().back().highlights);
    EXPECT_EQ(block(3999).blockFormat().lineHeight(), 8);
    EXPECT_EQ(Highlighter::styledWith(block(2000)), nullptr) << "never in view";
    EXPECT_FALSE(layout->isLaidOut(block(2000))) << "never in view";

    // An edit far down restyles the edited line from its new highlights.
    QTest::keyClick(editor.get(), Qt::Key_Return);
    QTest::keyClicks(editor.get(), QStringLiteral("1+2"));
    EXPECT_EQ(editor->outputs().back().display, std::u16string(u"3"));
    EXPECT_EQ(*Highlighter::styledWith(editor->document()->lastBlock()),
              editor->outputs().back().highlights);
    EXPECT_EQ(editor->document()->lastBlock().blockFormat().bottomMargin(), 0);
    EXPECT_EQ(block(4000).blockFormat().bottomMargin(), 48);

    // Scrolled to the top, the first lines are laid out and styled where the estimate put them.
    editor->verticalScrollBar()->setValue(0);
    settle();
    ASSERT_NE(Highlighter::styledWith(block(0)), nullptr);
    EXPECT_EQ(layout->blockBoundingRect(block(0)).top(), Editor::insetY);
    EXPECT_EQ(editor->document()->documentLayout()->hitTest(
                  QPointF(Editor::insetX + 1, layout->blockBoundingRect(block(3)).center().y()),
                  Qt::FuzzyHit),
              block(3).position());

    // Typing and breaking lines at the top lays out nothing out of view, and the blocks below
    // move by the lines added.
    const double lastTop = layout->blockBoundingRect(editor->document()->lastBlock()).top();
    const double line =
        layout->blockBoundingRect(block(1)).top() - layout->blockBoundingRect(block(0)).top();
    editor->setTextCursor(QTextCursor(block(1)));
    QTest::keyClicks(editor.get(), QStringLiteral("7"));
    QTest::keyClick(editor.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(block(2000).layout()->lineCount(), 0);
    EXPECT_EQ(layout->blockBoundingRect(editor->document()->lastBlock()).top(), lastTop + line);
}

// A sheet a little taller than the view shows its end, with the caret there, and no line cut in
// half at the top of the view: at every height of the view.
TEST_F(EditorTest, ALoadedSheetShowsWholeLinesAtTheTop)
{
    QString text;
    for (int i = 1; i <= 15; ++i) {
        text += QStringLiteral("Line %1: %1 * 3\n").arg(i);
    }
    text.chop(1);
    for (int height : {300, 290, 311, 323}) {
        SCOPED_TRACE(height);
        editor->resize(600, height);
        load(text);
        settle();
        const int value = editor->verticalScrollBar()->value();
        ASSERT_GT(value, 0) << "the sheet is taller than the view";
        const QRect caret = editor->cursorRect();
        EXPECT_TRUE(editor->viewport()->rect().contains(caret.topLeft())) << "the caret shows";
        // The first block reaching into the view starts at or below its top.
        QAbstractTextDocumentLayout* layout = editor->document()->documentLayout();
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) {
            const QRectF rect = layout->blockBoundingRect(b);
            if (rect.bottom() > value) {
                EXPECT_GE(rect.top(), value) << "block " << b.blockNumber() << " is cut";
                break;
            }
        }
    }
}

// Typing right after a load of a long sheet goes where the caret is shown: at the end.
TEST_F(EditorTest, TypingRightAfterALoadGoesToTheEnd)
{
    QString text;
    for (int i = 1; i <= 4000; ++i) {
        text += QStringLiteral("%1 + 1\n").arg(i);
    }
    editor->setText(text);
    QTest::keyClicks(editor.get(), QStringLiteral("7"));
    QTest::qWait(50);
    EXPECT_EQ(editor->textCursor().position(), editor->text().size());
    EXPECT_TRUE(editor->text().endsWith(QStringLiteral("4000 + 1\n7")));
    EXPECT_EQ(editor->outputs().back().display, std::u16string(u"7"));
}

TEST_F(EditorTest, PlotRoomCoversTheLineAndItsBreakOnly)
{
    struct Row {
        const char16_t* text;
        std::vector<int> margins;
    };

    const Row rows[] = {
        {u"plot sin(x)\n1",       {48, 0}    },
        {u"1\nplot sin(x)",       {0, 48}    },
        {u"plot x^2\nplot x^2\n", {48, 48, 0}},
        {u"1\n\n2",               {0, 0, 0}  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(q(row.text).toStdString());
        load(q(row.text));
        ASSERT_EQ(editor->document()->blockCount(), static_cast<int>(row.margins.size()));
        for (int i = 0; i < editor->document()->blockCount(); ++i) {
            EXPECT_EQ(block(i).blockFormat().bottomMargin(), row.margins[size_t(i)]) << i;
        }
    }
}

TEST_F(EditorTest, UndoUndoesTextNeverSpacing)
{
    load(QStringLiteral("1+1"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    QTest::keyClicks(editor.get(), QStringLiteral("plot sin(x)"));
    EXPECT_EQ(block(1).blockFormat().bottomMargin(), 48);
    const int before = evaluations;

    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("1+1\n"));
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("1+1"));
    EXPECT_FALSE(editor->canUndo());
    EXPECT_EQ(evaluations, before + 2);
    EXPECT_EQ(block(0).blockFormat().bottomMargin(), 0);

    editor->redo();
    editor->redo();
    EXPECT_EQ(editor->text(), QStringLiteral("1+1\nplot sin(x)"));
    EXPECT_EQ(block(1).blockFormat().bottomMargin(), 48);
    EXPECT_FALSE(editor->canRedo());

    // Nothing left to undo beeps.
    while (editor->canUndo()) {
        editor->undo();
    }
    editor->undo();
    EXPECT_EQ(beeps, 1);
}

// Backspace and Delete pressed one after another undo together, as typed characters do; a run
// ends where the direction changes, at a line break and wherever the caret went elsewhere.
TEST_F(EditorTest, DeletionsInOneDirectionUndoAsOneStep)
{
    struct Press {
        Qt::Key key;
        int times;
    };

    struct Row {
        const char* name;
        const char16_t* text;
        int caret;
        std::vector<Press> presses;
        std::vector<const char16_t*> undone; // the text after each Ctrl+Z, to the first
    };

    const Row rows[] = {
        {"backspace run",       u"alpha beta", 10, {{Qt::Key_Backspace, 4}},                 {u"alpha beta"}     },
        {"delete run",          u"alpha beta", 0,  {{Qt::Key_Delete, 5}},                    {u"alpha beta"}     },
        {"back, then forward",
         u"abcdef",                            3,
         {{Qt::Key_Backspace, 2}, {Qt::Key_Delete, 2}},
         {u"adef", u"abcdef"}                                                                                    },
        {"over a line break",   u"ab\ncd",     5,  {{Qt::Key_Backspace, 3}},                 {u"ab\n", u"ab\ncd"}},
        {"typed, then deleted", u"1",          1,  {{Qt::Key_2, 2}, {Qt::Key_Backspace, 3}}, {u"122", u"1"}      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        load(q(row.text));
        QTextCursor caret(editor->document());
        caret.setPosition(row.caret);
        editor->setTextCursor(caret);
        for (const Press& press : row.presses) {
            for (int i = 0; i < press.times; ++i) {
                QTest::keyClick(editor.get(), press.key);
            }
        }
        for (const char16_t* undone : row.undone) {
            ASSERT_TRUE(editor->canUndo());
            QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(editor->text(), q(undone));
        }
        EXPECT_FALSE(editor->canUndo());
        EXPECT_EQ(beeps, 0);
    }
    // Redo takes a whole run again.
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("122"));
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor->text(), QStringLiteral(""));
}

TEST_F(EditorTest, ReplacingTheTextIsUndoableButNoEdit)
{
    load(QStringLiteral("1 + 1"));
    editor->moveCursor(QTextCursor::End);
    editor->replaceText(QStringLiteral("2 + 2\n3"));
    EXPECT_EQ(editor->text(), QStringLiteral("2 + 2\n3"));
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(editor->textCursor().position(), 5);
    // The menu sends Undo by name to the focused widget.
    QMetaObject::invokeMethod(editor.get(), "undo");
    EXPECT_EQ(editor->text(), QStringLiteral("1 + 1"));
    EXPECT_EQ(edits, 1); // an undo is the user's edit
    editor->replaceText(QStringLiteral("1 + 1"));
    EXPECT_EQ(evaluations, 2); // the same text changes nothing
}

TEST_F(EditorTest, TextComesBackExactly)
{
    struct Row {
        const char16_t* in;
        const char16_t* out;
        std::vector<int> starts;
    };

    const Row rows[] = {
        {u"a\u00A0b\u2028c\nd", u"a\u00A0b\u2028c\nd", {0, 6}    },
        {u"x\r\ny\rz",          u"x\ny\nz",            {0, 2, 4} },
        {u"",                   u"",                   {0}       },
        {u"a\n",                u"a\n",                {0, 2}    },
        {u"\t 5 \u202F km\n\n", u"\t 5 \u202F km\n\n", {0, 9, 10}},
        {u"1\u20292",           u"1\n2",               {0, 2}    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(q(row.in).toStdString());
        load(q(row.in));
        EXPECT_EQ(editor->text(), q(row.out));
        EXPECT_EQ(editor->lineStarts(), row.starts);
        EXPECT_EQ(editor->outputs().size(), row.starts.size());
        EXPECT_EQ(editor->document()->blockCount(), static_cast<int>(row.starts.size()));
    }
}

TEST_F(EditorTest, LineSeparatorKeepsResultsOnTheirLines)
{
    load(q(u"1+1\u2028x\n2+3\n4*5"));
    ASSERT_EQ(editor->outputs().size(), size_t(3));
    ASSERT_EQ(editor->document()->blockCount(), 3);
    EXPECT_EQ(editor->outputs()[1].display, std::u16string(u"5"));
    EXPECT_EQ(editor->outputs()[2].display, std::u16string(u"20"));
    const Theme::Colors colors = Theme::colors();
    EXPECT_EQ(colourAt(block(2), 1), colors.dim); // "*" of the third line
    editor->updateHits();
    for (const Editor::Hit& hit : editor->hits()) {
        SCOPED_TRACE(hit.line);
        const QRectF blockRect =
            editor->document()->documentLayout()->blockBoundingRect(block(hit.line));
        EXPECT_EQ(hit.rect.top(), blockRect.top());
    }
}

TEST_F(EditorTest, TokenColoursFollowHighlightsAndTheTheme)
{
    load(QStringLiteral("x = 5 // note\n# Head"));
    Theme::Colors colors = Theme::colors();
    EXPECT_EQ(colourAt(block(0), 0), colors.accent); // variable
    EXPECT_EQ(colourAt(block(0), 2), colors.dim);    // operator
    EXPECT_EQ(colourAt(block(0), 4), colors.text);   // number
    EXPECT_EQ(colourAt(block(0), 9), colors.faint);  // comment
    EXPECT_TRUE(caretIn(colors.accent));

    Prefs::shared().set("theme", "nord");
    Theme::apply();
    const int painted = editor->overlay()->paintCount();
    editor->themeChanged();
    settle();
    colors = Theme::colors();
    EXPECT_EQ(colors.accent, QColor(0x88, 0xC0, 0xD0));
    EXPECT_EQ(colourAt(block(0), 0), colors.accent);
    EXPECT_EQ(colourAt(block(0), 9), colors.faint);
    EXPECT_TRUE(caretIn(colors.accent));
    QColor selection = colors.accent;
    selection.setAlphaF(0.2f);
    EXPECT_EQ(editor->palette().color(QPalette::Highlight), selection);
    EXPECT_GT(editor->overlay()->paintCount(), painted);
    EXPECT_EQ(edits, 0);
}

// A sum of `terms` ones: "1+1+…+1", an operator every other character.
QString sumLine(int terms)
{
    return QStringLiteral("1") + QStringLiteral("+1").repeated(terms - 1);
}

// A line with many tokens is styled over a bounded stretch from its start, the rest plain, so
// that laying it out stays cheap; it keeps its text, and a line of fewer tokens (the short ones
// around it) is styled whole, as before. Typing in it styles it the same way again.
TEST_F(EditorTest, AVeryLongLineIsStyledOverABoundedStretch)
{
    const QString longLine = sumLine(20'000);
    const QString shortLine = sumLine(200);
    const QString text = QStringLiteral("x = 5 // note\n") + longLine + u'\n' + shortLine +
                         QStringLiteral("\ny = x * 2");
    load(text);
    settle();
    EXPECT_EQ(editor->text(), text);
    const Theme::Colors colors = Theme::colors();
    const auto expectBounded = [&](const QString& line) {
        ASSERT_EQ(block(1).text(), line);
        ASSERT_NE(Highlighter::styledWith(block(1)), nullptr) << "not styled";
        const qsizetype ranges = block(1).layout()->formats().size();
        EXPECT_LE(ranges, Highlighter::maxRanges);
        EXPECT_GE(ranges, Highlighter::maxRanges / 2) << "styled over less than it may be";
        EXPECT_EQ(colourAt(block(1), 1), colors.dim) << "the start is styled";
        EXPECT_EQ(colourAt(block(1), static_cast<int>(line.size()) - 2), colors.text)
            << "the end is plain";
        EXPECT_LT(Highlighter::styledWith(block(1))->size(),
                  editor->outputs()[1].highlights.size());
    };
    expectBounded(longLine);

    // The lines around it are styled whole.
    EXPECT_EQ(colourAt(block(0), 0), colors.accent);
    EXPECT_EQ(colourAt(block(0), 9), colors.faint);
    ASSERT_NE(Highlighter::styledWith(block(2)), nullptr);
    EXPECT_EQ(*Highlighter::styledWith(block(2)), editor->outputs()[2].highlights);
    EXPECT_EQ(colourAt(block(2), static_cast<int>(shortLine.size()) - 2), colors.dim);
    EXPECT_EQ(*Highlighter::styledWith(block(3)), editor->outputs()[3].highlights);

    // A key at the end of the long line: one edit, and the line is styled as bounded as before.
    QTextCursor caret(block(1));
    caret.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(caret);
    QTest::keyClicks(editor.get(), QStringLiteral("+2"));
    settle();
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(edits, 2);
    expectBounded(longLine + QStringLiteral("+2"));
    EXPECT_EQ(editor->text(), QStringLiteral("x = 5 // note\n") + longLine +
                                  QStringLiteral("+2\n") + shortLine +
                                  QStringLiteral("\ny = x * 2"));
}

// A line longer than the layout shows is styled and laid out over its shown part, in a layout
// of its own (Qt's layout of the block stays empty); the caret on it is found and kept in view
// there, a key typed on it goes where the caret shows, and the keys that move by lines move over
// the lines it shows.
TEST_F(EditorTest, ALineLongerThanIsLaidOutShowsItsStyledStart)
{
    const QString longLine = sumLine(SheetLayout::maxLaidOut);
    const QString text = QStringLiteral("x = 5\n") + longLine + QStringLiteral("\ny = x * 2");
    load(text);
    settle();
    EXPECT_EQ(editor->text(), text);
    ASSERT_TRUE(SheetLayout::isLong(block(1)));
    auto* layout = static_cast<SheetLayout*>(editor->document()->documentLayout());
    const QRectF rect = layout->blockBoundingRect(block(1));
    const QTextLayout* shown = layout->shownLayout(block(1));
    ASSERT_NE(shown, block(1).layout());
    EXPECT_EQ(block(1).layout()->lineCount(), 0);
    EXPECT_TRUE(block(1).layout()->formats().isEmpty());
    ASSERT_GT(shown->lineCount(), 100);
    ASSERT_NE(Highlighter::styledWith(block(1)), nullptr) << "not styled";
    const Theme::Colors colors = Theme::colors();
    const auto colour = [&](int pos) {
        QColor found;
        for (const QTextLayout::FormatRange& range : shown->formats()) {
            if (range.start <= pos && pos < range.start + range.length) {
                found = range.format.foreground().color();
            }
        }
        return found;
    };
    EXPECT_LE(shown->formats().size(), Highlighter::maxRanges);
    EXPECT_EQ(colour(1), colors.dim) << "the start is styled";
    EXPECT_EQ(colour(SheetLayout::maxLaidOut - 2), colors.text) << "the end is plain";
    ASSERT_TRUE(editor->outputs()[2].display);
    EXPECT_EQ(*editor->outputs()[2].display, u"10");

    // The caret on its last shown line: the view scrolls there, not to the block's top.
    const QTextLine line = shown->lineAt(shown->lineCount() - 1);
    QTextCursor caret(block(1));
    caret.setPosition(block(1).position() + line.textStart() + 2);
    editor->setTextCursor(caret);
    editor->ensureCursorVisible();
    const int lineTop = static_cast<int>(rect.top() + line.y());
    const auto inView = [&] {
        const int top = editor->verticalScrollBar()->value();
        return lineTop >= top && lineTop + line.height() <= top + editor->viewport()->height();
    };
    EXPECT_TRUE(inView());
    editor->verticalScrollBar()->setValue(0);
    QTest::keyClick(editor.get(), Qt::Key_9);
    settle();
    QString typed = longLine;
    typed.insert(line.textStart() + 2, u'9');
    EXPECT_EQ(editor->text(), QStringLiteral("x = 5\n") + typed + QStringLiteral("\ny = x * 2"));
    EXPECT_TRUE(inView()) << "the key scrolled the view back to the caret";
    EXPECT_EQ(layout->shownLayout(block(1))->text(), typed.left(SheetLayout::maxLaidOut));

    // Up, Down, Home and End move over its shown lines; Up on its first line leaves it.
    shown = layout->shownLayout(block(1));
    const auto lineOfCaret = [&] {
        return shown->lineForTextPosition(editor->textCursor().position() - block(1).position())
            .lineNumber();
    };
    QTextCursor second(block(1));
    second.setPosition(block(1).position() + shown->lineAt(1).textStart() + 3);
    editor->setTextCursor(second);
    QTest::keyClick(editor.get(), Qt::Key_Down);
    EXPECT_EQ(editor->textCursor().blockNumber(), 1);
    EXPECT_EQ(lineOfCaret(), 2);
    const int onThird = editor->textCursor().position() - block(1).position();
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(editor->textCursor().position() - block(1).position(), shown->lineAt(2).textStart());
    EXPECT_EQ(editor->textCursor().selectedText().size(), onThird - shown->lineAt(2).textStart());
    QTest::keyClick(editor.get(), Qt::Key_End);
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position() - block(1).position(),
              shown->lineAt(2).textStart() + shown->lineAt(2).textLength());
    editor->setTextCursor(second);
    QTest::keyClick(editor.get(), Qt::Key_Up);
    EXPECT_EQ(lineOfCaret(), 0);
    QTest::keyClick(editor.get(), Qt::Key_Up);
    EXPECT_EQ(editor->textCursor().blockNumber(), 0);
}

// The styles carry colour and weight only; the size and the family come from the document, so
// a new size must reach every character, styled or not.
TEST_F(EditorTest, TextFollowsTheFontSizeInEveryStyle)
{
    load(QStringLiteral("# Head\nx = 5 // note"));
    const auto width = [this](int line) {
        editor->document()->documentLayout()->blockBoundingRect(block(line));
        return block(line).layout()->lineAt(0).naturalTextWidth();
    };
    const auto advance = [](const QString& text, QFont::Weight weight) {
        return QFontMetricsF(Editor::textFont(weight)).horizontalAdvance(text);
    };
    for (const double size : {15.0, 30.0}) {
        SCOPED_TRACE(size);
        Editor::setFontSize(size);
        editor->fontChanged();
        settle();
        EXPECT_NEAR(width(0), advance(QStringLiteral("# Head"), QFont::DemiBold), 1.0);
        EXPECT_NEAR(width(1), advance(QStringLiteral("x = 5 // note"), QFont::Normal), 1.0);
    }
    Editor::setFontSize(15);
    EXPECT_EQ(edits, 0);
}

TEST_F(EditorTest, TextColumnLeavesRoomForResults)
{
    struct Row {
        int viewportWidth;
        double container;
    };

    const Row rows[] = {
        {150, 120            },
        {200, 120            },
        {600, 600 * 0.64 - 22}
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.viewportWidth);
        editor->resize(row.viewportWidth + (editor->width() - editor->viewport()->width()), 400);
        QApplication::processEvents();
        ASSERT_EQ(editor->viewport()->width(), row.viewportWidth);
        EXPECT_DOUBLE_EQ(editor->containerWidth(), row.container);
        EXPECT_EQ(editor->lineWrapColumnOrWidth(), std::lround(22 + row.container));
        EXPECT_EQ(editor->overlay()->geometry(), editor->viewport()->geometry());
    }
}

TEST_F(EditorTest, ComposedTextMovesResultsButNotColours)
{
    load(QStringLiteral("5 + 1\n2"));
    QTextCursor cursor(block(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(cursor);
    const auto styledBefore = *Highlighter::styledWith(block(0));
    const int caretBefore = editor->cursorRect().left();

    QInputMethodEvent compose(QStringLiteral("0"), {});
    QApplication::sendEvent(editor.get(), &compose);
    EXPECT_EQ(editor->text(), QStringLiteral("5 + 1\n2"));
    // The composed text is laid out with its line: the caret follows it.
    EXPECT_GT(editor->cursorRect().left(), caretBefore + 4);
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"15"));
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(*Highlighter::styledWith(block(0)), styledBefore); // not restyled

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("0"));
    QApplication::sendEvent(editor.get(), &commit);
    EXPECT_EQ(editor->text(), QStringLiteral("5 + 10\n2"));
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"15"));
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(edits, 1);

    // A composition given up goes back to the text's own results.
    QInputMethodEvent again(QStringLiteral("00"), {});
    QApplication::sendEvent(editor.get(), &again);
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"1,005"));
    QInputMethodEvent cancel;
    QApplication::sendEvent(editor.get(), &cancel);
    EXPECT_EQ(editor->outputs()[0].display, std::u16string(u"15"));
    EXPECT_EQ(edits, 1);
}

TEST_F(EditorTest, FindBarSearchesAsItIsTyped)
{
    load(QStringLiteral("rent 1200\nfood 300\nRent again"));
    QTest::keyClick(editor.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(editor->findBar()->isVisible());
    QTest::keyClicks(editor->findBar()->field(), QStringLiteral("rent"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 0);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("rent"));
    QTest::keyClick(editor->findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(editor->textCursor().selectionStart(), 19); // "Rent": letter case aside
    QTest::keyClick(editor->findBar()->field(), Qt::Key_Return);
    EXPECT_EQ(editor->textCursor().selectionStart(), 0); // wrapped
    QTest::keyClick(editor->findBar()->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editor->textCursor().selectionStart(), 19);
    QTest::keyClick(editor->findBar()->field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->findBar()->isVisible());
    EXPECT_EQ(evaluations, 0);
    EXPECT_EQ(edits, 0);
}

// A search that finds nothing marks the field red and leaves nothing selected that the next key
// would replace unseen; a match takes the mark away again.
TEST_F(EditorTest, FindBarMarksAFailedSearchAndSelectsNothing)
{
    load(QStringLiteral("rent 1200\nfood 300"));
    QTest::keyClick(editor.get(), Qt::Key_F, Qt::ControlModifier);
    QLineEdit* field = editor->findBar()->field();
    QTest::keyClicks(field, QStringLiteral("food"));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("food"));
    EXPECT_FALSE(editor->findBar()->failed());
    const QColor base = field->palette().color(QPalette::Base);

    QTest::keyClick(field, Qt::Key_X);
    EXPECT_TRUE(editor->findBar()->failed());
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position(), 10); // where "food" began
    const QColor marked = field->palette().color(QPalette::Base);
    EXPECT_NE(marked, base);
    EXPECT_GT(marked.red() - marked.green(), base.red() - base.green()) << "tinted red";
    // A tint of the style's field colour, light in a light look, not of the editor's
    // transparent base.
    const QColor styleBase = QApplication::palette(field).color(QPalette::Base);
    EXPECT_EQ(marked.alpha(), 255);
    EXPECT_LT(std::abs(marked.lightness() - styleBase.lightness()), 64);
    // Return finds nothing either, and selects nothing.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(editor->textCursor().hasSelection());

    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(editor->findBar()->failed());
    EXPECT_EQ(field->palette().color(QPalette::Base), base);
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("food"));

    QTest::keyClicks(field, QStringLiteral("zz"));
    EXPECT_TRUE(editor->findBar()->failed());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(editor->findBar()->failed());
    EXPECT_EQ(field->palette().color(QPalette::Base), base);
    EXPECT_EQ(editor->text(), QStringLiteral("rent 1200\nfood 300"));
}

// While the find bar is open, the text and the results column start below it: the field covers
// neither the first line nor that line's result.
TEST_F(EditorTest, FindBarMakesRoomAboveTheFirstLine)
{
    load(QStringLiteral("1200 + 34\n5"));
    editor->verticalScrollBar()->setValue(0);
    // The first line's result and text in the editor's own coordinates.
    auto firstLine = [this] {
        editor->updateHits();
        EXPECT_FALSE(editor->hits().empty());
        const QRect viewport = editor->viewport()->geometry();
        const double scroll = editor->verticalScrollBar()->value();
        QRectF result =
            editor->hits().front().rect.translated(viewport.topLeft()).translated(0, -scroll);
        QTextCursor start(editor->document());
        const QRect text = editor->cursorRect(start).translated(viewport.topLeft());
        return std::pair{result, text};
    };
    const auto [resultBefore, textBefore] = firstLine();
    QTest::keyClick(editor.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(editor->findBar()->isVisible());
    settle();
    const QRect bar = editor->findBar()->geometry();
    const auto [result, text] = firstLine();
    EXPECT_FALSE(QRectF(bar).intersects(result)) << "the result is not under the field";
    EXPECT_GE(text.top(), bar.bottom());
    EXPECT_GE(editor->overlay()->geometry().top(), bar.bottom());
    EXPECT_EQ(editor->overlay()->geometry(), editor->viewport()->geometry());
    QTest::keyClick(editor->findBar()->field(), Qt::Key_Escape);
    settle();
    const auto [resultAfter, textAfter] = firstLine();
    EXPECT_EQ(resultAfter, resultBefore);
    EXPECT_EQ(textAfter, textBefore);
}

// Selected text is tinted below, never recoloured: each token keeps its colour.
TEST_F(EditorTest, SelectedTextKeepsItsTokenColours)
{
    load(QStringLiteral("x = 5 // note"));
    QTest::keyClick(editor.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(editor->textCursor().hasSelection());
    settle();
    const QImage image = editor->viewport()->grab().toImage();
    const Theme::Colors colors = Theme::colors();
    // The most inked pixel between two caret positions: the one farthest from the background
    // (the most common colour there).
    auto inkBetween = [&](int from, int to) {
        QTextCursor a(editor->document());
        a.setPosition(from);
        QTextCursor b(editor->document());
        b.setPosition(to);
        const QRect r = editor->cursorRect(a).united(editor->cursorRect(b));
        QHash<QRgb, int> counts;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                ++counts[image.pixel(x, y)];
            }
        }
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        }
        auto distance = [](QRgb p, const QColor& c) {
            return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) +
                   std::abs(qBlue(p) - c.blue());
        };
        QRgb ink = background;
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (distance(it.key(), QColor(background)) > distance(ink, QColor(background))) {
                ink = it.key();
            }
        }
        return std::pair{QColor(ink), QColor(background)};
    };
    auto nearer = [](const QColor& ink, const QColor& a, const QColor& b) {
        auto d = [](const QColor& p, const QColor& c) {
            return std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) +
                   std::abs(p.blue() - c.blue());
        };
        return d(ink, a) < d(ink, b);
    };
    const auto [comment, behindComment] = inkBetween(8, 13);
    EXPECT_TRUE(nearer(comment, colors.faint, colors.text)) << comment.name().toStdString();
    const auto [variable, behindVariable] = inkBetween(0, 1);
    EXPECT_TRUE(nearer(variable, colors.accent, colors.text)) << variable.name().toStdString();
    EXPECT_EQ(behindComment, behindVariable) << "one tint below every selected token";
}

TEST_F(EditorTest, PastedTextIsPlainAndOneEdit)
{
    load(QStringLiteral("1"));
    editor->moveCursor(QTextCursor::End);
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>x</b>"));
    data->setText(QStringLiteral("\r\n2+2\r3"));
    QGuiApplication::clipboard()->setMimeData(data);
    editor->paste();
    EXPECT_EQ(editor->text(), QStringLiteral("1\n2+2\n3"));
    EXPECT_EQ(evaluations, 1);
    EXPECT_EQ(edits, 1);
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("1"));
}

std::vector<int> startsOf(const QString& text)
{
    std::vector<int> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            starts.push_back(static_cast<int>(i + 1));
        }
    }
    return starts;
}

// Edits leave the move of the line starts below them pending until an edit elsewhere or a reader
// of them all: every start reads right between edits, above, below and across each other.
TEST_F(EditorTest, LineStartsFollowEditsAboveAndBelowEachOther)
{
    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("v%1 = %1\n").arg(i);
    }
    load(text);

    struct Step {
        int line, column; // where the caret goes, in the text as it is then
        Qt::Key key;
        int extend = 0; // lines the selection reaches down before the key
    };

    const Step steps[] = {
        {8,  2, Qt::Key_5        }, // a digit below
        {8,  3, Qt::Key_6        },
        {2,  1, Qt::Key_Return   }, // a line break above it
        {11, 0, Qt::Key_Backspace}, // a line joined below
        {0,  0, Qt::Key_Return   }, // at the very top
        {5,  1, Qt::Key_Delete,    2}, // a removal across lines
        {3,  2,   Qt::Key_7                 },
        {11,  0,  Qt::Key_Return}, // the last line, empty
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        const std::vector<int> starts = startsOf(editor->text());
        QTextCursor caret(editor->document());
        caret.setPosition(starts[static_cast<size_t>(step.line)] + step.column);
        if (step.extend > 0) {
            caret.setPosition(starts[static_cast<size_t>(step.line + step.extend)] + 1,
                              QTextCursor::KeepAnchor);
        }
        editor->setTextCursor(caret);
        QTest::keyClick(editor.get(), step.key);
        const std::vector<int> now = startsOf(editor->text());
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(editor->lineStart(i), now[i]) << "line " << i;
        }
    }
    editor->undo();
    EXPECT_EQ(editor->lineStarts(), startsOf(editor->text()));
    expectAsAFreshEvaluation();
}

// A sheet longer than one slice shows its first lines at once and the rest from the event loop;
// typing meanwhile restarts from the edit, and the end is exactly a whole evaluation's, its
// total reported once, at the end. The line starts follow every kind of edit.
TEST_F(EditorTest, ALongEvaluationRunsInSlicesAndEndsAsAWholeEvaluation)
{
    QString text;
    for (int i = 1; i <= 3 * static_cast<int>(Editor::firstSliceLines); ++i) {
        text += QStringLiteral("v%1 = %1 * 2\n").arg(i);
    }
    text += QStringLiteral("sum");
    int reports = 0;
    editor->onEvaluate = [&](const std::optional<QString>&) { ++reports; };
    editor->setText(text);
    EXPECT_FALSE(editor->evaluated());
    EXPECT_GE(editor->outputs().size(), Editor::firstSliceLines);
    EXPECT_LT(editor->outputs().size(), editor->lineStarts().size());
    EXPECT_EQ(reports, 0) << "no total before the last line";

    QTextCursor caret(editor->document());
    caret.setPosition(0);
    editor->setTextCursor(caret);
    QTest::keyClicks(editor.get(), QStringLiteral("w = 5"));
    QTest::keyClick(editor.get(), Qt::Key_Return);
    EXPECT_EQ(editor->lineStarts(), startsOf(editor->text()));
    EXPECT_EQ(reports, 0);
    for (int i = 0; i < 2000 && !editor->evaluated(); ++i) {
        QTest::qWait(2);
    }
    ASSERT_TRUE(editor->evaluated());
    EXPECT_EQ(reports, 1);

    // A removal across lines and a paste of several.
    caret.setPosition(editor->lineStarts()[2] + 1);
    caret.setPosition(editor->lineStarts()[5] + 3, QTextCursor::KeepAnchor);
    editor->setTextCursor(caret);
    QTest::keyClick(editor.get(), Qt::Key_Delete);
    EXPECT_EQ(editor->lineStarts(), startsOf(editor->text()));
    editor->textCursor().insertText(QStringLiteral("1\n2\n\n3"));
    EXPECT_EQ(editor->lineStarts(), startsOf(editor->text()));
    editor->finishEvaluation();

    expectAsAFreshEvaluation();
}

// A long sheet goes into the document piece by piece after the load; whatever happens
// meanwhile, the text is never anything but the loaded text with the user's changes.
TEST_F(EditorTest, ALongSheetLoadsInPiecesAndLosesNothing)
{
    editor->loadPieceLines = 40;
    QString loaded;
    for (int i = 1; i <= 300; ++i) {
        loaded += QStringLiteral("v%1 = %1 * 2\n").arg(i);
    }
    // Characters a document could turn into something else, and line breaks of every kind.
    loaded += q(u"a\u00A0b\u2028c\r\nd\u2029e\rsum");
    QString expected = loaded;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expected.replace(u'\r', u'\n');
    expected.replace(QChar::ParagraphSeparator, u'\n');

    enum class Meanwhile {
        nothing,
        typeAtTheTop,
        replace,
        loadAnother
    };
    for (const Meanwhile meanwhile : {Meanwhile::nothing, Meanwhile::typeAtTheTop,
                                      Meanwhile::replace, Meanwhile::loadAnother}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        editor->setText(QStringLiteral("old"));
        editor->setText(loaded);
        ASSERT_TRUE(editor->loadingPieces());
        EXPECT_LT(editor->document()->blockCount(), 300);
        EXPECT_EQ(editor->text(), expected);
        EXPECT_EQ(editor->textCursor().position(), 0) << "the top shows while it loads";
        edits = 0;
        QString wanted = expected;
        switch (meanwhile) {
        case Meanwhile::nothing: break;
        case Meanwhile::typeAtTheTop:
            QTest::keyClicks(editor.get(), QStringLiteral("x"));
            QTest::keyClick(editor.get(), Qt::Key_Return);
            wanted = QStringLiteral("x\n") + expected;
            EXPECT_EQ(edits, 2);
            EXPECT_EQ(editor->text(), wanted);
            break;
        case Meanwhile::replace:
            wanted = QStringLiteral("1\n2");
            editor->replaceText(wanted);
            EXPECT_FALSE(editor->loadingPieces());
            break;
        case Meanwhile::loadAnother:
            wanted = QStringLiteral("3\n4");
            editor->setText(wanted);
            EXPECT_FALSE(editor->loadingPieces());
            break;
        }
        for (int i = 0; i < 2000 && (editor->loadingPieces() || !editor->evaluated()); ++i) {
            EXPECT_EQ(editor->text(), wanted);
            QTest::qWait(1);
        }
        ASSERT_FALSE(editor->loadingPieces());
        ASSERT_TRUE(editor->evaluated());
        QString whole = editor->document()->toRawText();
        whole.replace(QChar::ParagraphSeparator, u'\n');
        EXPECT_EQ(whole, wanted);
        EXPECT_EQ(editor->text(), wanted);
        EXPECT_EQ(editor->lineStarts(), startsOf(wanted));
        if (meanwhile == Meanwhile::nothing) {
            EXPECT_EQ(editor->textCursor().position(), wanted.size()) << "then its end shows";
        }
        if (meanwhile == Meanwhile::typeAtTheTop) {
            QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(editor->text(), expected);
        }
        expectAsAFreshEvaluation();
    }

    // A character the document makes a line break of, in a later piece: once in, the text is
    // what the document holds, as after any load.
    QString odd = loaded;
    odd.replace(QStringLiteral("v250 = "), q(u"v250\uFDD0= "));
    QTextDocument plain;
    QTextCursor(&plain).insertText(
        odd.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    QString held = plain.toRawText();
    held.replace(QChar::ParagraphSeparator, u'\n');
    ASSERT_NE(held.size(), 0);
    editor->setText(odd);
    for (int i = 0; i < 2000 && (editor->loadingPieces() || !editor->evaluated()); ++i) {
        QTest::qWait(1);
    }
    EXPECT_EQ(editor->text(), held);
    EXPECT_EQ(editor->lineStarts(), startsOf(held));
    EXPECT_EQ(editor->outputs().size(), editor->lineStarts().size());
}

// A text of millions of characters is edited in storage the editor keeps for it while a save
// holds the last version: every edit, at the top, in the middle or at the end, whether or not
// the save still holds what it took, leaves exactly the document's text.
TEST_F(EditorTest, ALongTextASaveHoldsIsEditedExactly)
{
    editor->loadPieceLines = 30'000;
    QString loaded;
    for (int i = 0; i < 120'000; ++i) {
        loaded += QStringLiteral("%1\n").arg(i % 1000, 8);
    }
    loaded += QStringLiteral("sum");
    editor->setText(loaded);
    for (int i = 0; i < 20'000 && (editor->loadingPieces() || !editor->evaluated()); ++i) {
        QTest::qWait(1);
    }
    ASSERT_FALSE(editor->loadingPieces());
    ASSERT_TRUE(editor->evaluated());

    auto documentText = [this] {
        QString whole = editor->document()->toRawText();
        whole.replace(QChar::ParagraphSeparator, u'\n');
        return whole;
    };
    auto caretAt = [this](int pos) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(pos);
        editor->setTextCursor(cursor);
    };
    QString saved = editor->text(); // what a save holds, as the sheet store does
    const int middle = static_cast<int>(loaded.size() / 2);

    struct Step {
        int at; // caret position, or -1 for the end
        Qt::Key key;
        bool save; // the save takes the text after the key
        bool letGo;
    };

    const Step steps[] = {
        {-1,     Qt::Key_5,         true,  false},
        {-1,     Qt::Key_Backspace, true,  true },
        {0,      Qt::Key_7,         false, true },
        {0,      Qt::Key_Delete,    true,  false},
        {middle, Qt::Key_Return,    true,  true },
        {middle, Qt::Key_Backspace, false, false},
        {middle, Qt::Key_X,         true,  true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        caretAt(step.at < 0 ? static_cast<int>(editor->document()->characterCount() - 1) : step.at);
        QTest::keyClick(editor.get(), step.key);
        EXPECT_EQ(editor->text(), documentText());
        if (step.save) {
            saved = editor->text();
        }
        if (step.letGo) {
            saved = QString();
        }
    }
    for (int i = 0; i < 20'000 && !editor->evaluated(); ++i) {
        QTest::qWait(1);
    }
    EXPECT_EQ(editor->lineStarts(), startsOf(editor->text()));
    expectAsAFreshEvaluation();
}

} // namespace
} // namespace tamsu::app
