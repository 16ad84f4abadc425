// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Engine.h"
#include "engine/Value.h"

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QTextLayout;
class QPainter;

namespace tamsu::app {

class FindBar;
class Highlighter;
class CaretResultSpeech;
class ResultsOverlay;

// The sheet's text view. It owns one engine for its whole life and evaluates the text again after
// every edit by the user: one edit, one evaluation, in which the engine reuses the lines the edit
// did not reach. A long evaluation (a large sheet loaded) runs in slices from the event loop, so
// the window paints and takes keys meanwhile; the results column shows the lines done so far. Token
// colours come from the engine's highlights through the highlighter; results are drawn beside the
// text by the results overlay.
//
// Loading text (setText) is not an edit: it evaluates once, reports nothing to onEdit and leaves
// the undo history empty. The undo history holds text changes only, never colours or spacing.
class Editor : public QTextEdit {
    Q_OBJECT

public:
    explicit Editor(QWidget* parent = nullptr);
    ~Editor() override;

    // Point size of the editor text and of the results, shared by every editor; read from
    // "fontSize" on first use. The writers store the value themselves, then call fontChanged().
    static double fontSize();
    static void setFontSize(double points);
    // A stored size as the editor takes it: nothing, 0 or less, or not finite gives 15; anything
    // else is kept within 10...40, the range the font commands write.
    static double normalizedFontSize(std::optional<double> stored);
    // The text font at fontSize() (DejaVu Sans, whose digits are all one width).
    static QFont textFont(QFont::Weight weight = QFont::Normal);
    // round(fontSize × 0.55), the line spacing of every line, in pixels.
    static int lineSpacing();
    // round(fontSize × 3.2), the room below a plot line in which its chart is drawn.
    static int plotSpacing();

    // Replaces the whole text as a load (a sheet opened or switched): "\r\n" and a lone "\r"
    // become "\n". Evaluates once, restyles, reports the total; no onEdit, empty undo history.
    void setText(const QString& text);
    // The text exactly as the user sees it: U+00A0 and U+2028 survive, lines end in "\n".
    QString text() const;

    // Evaluates the whole text and restyles what changed; reports the total and repaints the
    // results. Called after anything that changes results without an edit.
    void recompute();
    // Caret, selection and every token colour follow the current palette.
    void themeChanged();
    // Fonts and spacing follow fontSize() (after setFontSize).
    void fontChanged();

    // After every evaluation, with the sheet total's display text (none without a total).
    std::function<void(const std::optional<QString>& totalDisplay)> onEvaluate;
    // After every change of the text by the user (typing, pasting, undo, inserting a reference).
    std::function<void()> onEdit;
    // The caret line's result as a screen reader should say it by itself (CaretResultSpeech).
    std::function<void(const QString& result)> onSpeak;
    // Sounds the system beep; tests replace it to count.
    std::function<void()> beep;

    tamsu::Engine& engine() { return engine_; }

    // The outputs of the lines evaluated so far: every line's once evaluated() is true.
    std::span<const tamsu::LineOutput> outputs() const { return engine_.outputs(); }

    // Whether the last evaluation has reached the end of the text (no slices pending).
    bool evaluated() const { return !slicing.isActive(); }

    // Evaluates what the slices have not reached yet, at once (a command that reads every line).
    void finishEvaluation();

    // A loaded sheet of more lines than this goes into the document in pieces of about pieceMs
    // from the event loop, the first before the window shows, since the document takes some
    // microseconds a line: until the last piece is in, the view shows the sheet's top and text()
    // gives the whole text. Tests shorten it.
    size_t loadPieceLines = 100'000;
    static constexpr int pieceMs = 100;

    // Whether pieces of a loaded text are still to go into the document.
    bool loadingPieces() const { return pieces.isActive(); }

    // Lines the first slice of an evaluation takes at least (engine budget) in a sheet of up to
    // wholeSheetLines lines: such a sheet is always evaluated at once, so that an edit, its
    // results and the total arrive together. A longer one's slices, the first included, aim at
    // sliceMs each, since even replaying its unchanged lines takes longer than a frame.
    static constexpr size_t firstSliceLines = 5000;
    static constexpr size_t wholeSheetLines = 20'000;
    static constexpr int sliceMs = 10;
    // A slice takes this many lines at least, so that the work every slice does whatever its
    // size (restyling the lines in view, the results column) never makes up most of it.
    static constexpr size_t minimumSlice = 100;

    // UTF-16 offset of the first character of each line of the last evaluated text. Reading
    // them all puts in the moves that edits left pending (see moveLineStarts).
    const std::vector<int>& lineStarts() const;

    // The start of one line, as lineStarts()[line] but without putting in what is pending.
    int lineStart(size_t line) const
    {
        return lineStarts_[line] + (line >= shiftFrom ? shiftBy : 0);
    }

    // Replaces the whole text as a change that Undo can take back, without being the user's
    // edit: evaluates once, reports no onEdit (merging a sheet changed elsewhere).
    void replaceText(const QString& text);

    bool canUndo() const { return !undoStack.empty(); }

    bool canRedo() const { return !redoStack.empty(); }

public Q_SLOTS:
    // Text-only undo and redo (the document's own history is off; see recordChange). Slots, so
    // that a command sent by name to the focused widget reaches these, not the base class's.
    void undo();
    void redo();

public:
    // The find bar over the text (Ctrl+F); opening it focuses its field.
    FindBar* findBar() const { return findBar_; }

    void showFindBar();

    // Width of the text column: max(width × 0.64 − 22, 120).
    double containerWidth() const;
    static constexpr double resultFraction = 0.36;
    static constexpr int insetX = 22; // horizontal text inset
    static constexpr int insetY = 8;  // vertical text inset

    // ---- Results column (drawn by ResultsOverlay) ----
    struct Hit {
        int line;
        QRectF rect; // in content coordinates: x in the viewport, y from the document's top
    };

    // Result rectangles of every result line, rebuilt by each drawing pass (also for lines
    // scrolled out of view, since hit testing needs them).
    const std::vector<Hit>& hits() const { return hits_; }

    // Rebuilds the result rectangles without painting.
    void updateHits();
    // Paints the visible results, swatches, plots and the bubble into `view` (the overlay).
    void drawResults(QPainter& painter, const QRectF& dirty);
    // The caret line's result becomes the editor's accessible description, so a screen reader
    // can speak it as the caret moves and after each evaluation.
    void describeCaretResult();
    // Puts a line's copy text on the clipboard and flashes its result; beeps without one.
    void copyResult(int line);
    // Draws a plot's curve (and its zero axes) into a rectangle of the overlay.
    static void drawPlot(QPainter& painter, const tamsu::Plot& plot, const QRectF& rect);

    ResultsOverlay* overlay() const { return overlay_; }

    std::optional<int> flashLine() const { return flashLine_; }

    std::optional<int> hoveredLine() const { return hoveredLine_; }

    std::optional<int> bubbleLine() const { return bubbleLine_; }

    // The line whose result (grown by 4 and 2) holds a point in viewport coordinates.
    std::optional<int> hitLine(QPointF viewportPoint) const;
    // Hover bookkeeping: shows the line's bubble after a delay, hides it at once for none.
    void setHover(std::optional<int> line);

    // Delays in milliseconds; tests shorten them.
    struct Delays {
        int bubble = 350;      // pointer came to rest on a result
        int bubbleSwitch = 50; // a bubble is already shown
        int flash = 450;       // a copied result stays in the accent colour
    };

    Delays delays;

    QTimer& bubbleTimer() { return bubbleWork; }

    // Where the bubble was last drawn, in overlay coordinates.
    QRectF bubbleRect() const { return lastBubble; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct Change {
        int pos;         // UTF-16 offset where the texts differ
        QString removed; // text before the change
        QString added;   // text after the change
    };

    static Change difference(const QString& before, const QString& after);
    void contentsChanged(int from, int removed, int added);
    QTextBlock firstVisibleBlock() const;
    void textEdited();
    void reportTotal();
    void recordChange(Change change);
    void applyChange(const Change& change, bool reverse);
    void evaluate(const QString& text);
    void evaluateSlice();
    void appendPiece(QStringView piece);
    void loadPiece(size_t lines);
    void finishLoading();
    std::u16string_view engineText() const; // the text the engine is working on
    void evaluationDone();
    // What the document holds, read from it, with the rest of a load after it.
    QString documentText() const;
    void setLineStarts(const QString& text);
    void moveLineStarts(const Change& change);
    void restyle();
    bool caretInView() const;
    void showWholeTopLine();
    void applyColors();
    void applyGeometry();
    bool composing() const;
    void updateColumn();
    int columnLeft() const;

    // A result in view as drawn: a re-evaluation without an edit (a clock line ticking) repaints
    // only the results that changed.
    struct Shown {
        Hit hit;
        std::optional<std::u16string> display;
        std::optional<tamsu::Plot> plot;
        std::optional<tamsu::Swatch> swatch;
    };

    std::vector<Shown> shownResults();
    void updateChanged(const std::vector<Shown>& before);
    void updateCaret();
    void caretMoved();
    void drawCaret(QPainter& painter);
    void drawBubble(QPainter& painter, int line, const QRectF& near);
    QRectF fragmentOf(const QTextBlock& block) const;
    // The layout that shows a block (a very long one's is not its own; see SheetLayout).
    const QTextLayout* shownLayout(const QTextBlock& block) const;
    // The caret's rectangle in the viewport, as cursorRect() but also in a very long block.
    QRect caretRect() const;
    // Qt's request to scroll a rectangle of the document into view after the caret moved; in a
    // very long block, Qt knows no lines and asks for the block's top.
    Q_SLOT void showCaretRect(const QRectF& rect);
    // Up, Down, Home and End (also selecting) within a very long block; false for other keys.
    bool moveInLongBlock(QKeyEvent* event);
    double resultWidth(const QString& display, const QFont& font);

    tamsu::Engine engine_;
    QString evaluating;       // the text the engine is working on, unless it is the shadow
    bool ownText = false;     // the engine is working on `evaluating`, not on `shadow`
    QTimer slicing;           // the next slice of a long evaluation
    size_t sliceBudget = 200; // lines per slice of a long sheet, adapted to sliceMs
    // The end of a loaded text not yet in the document, from restAt on. The document's text and
    // it are the shadow: an edit meanwhile changes the document's part, the rest follows it.
    QString rest;
    qsizetype restAt = 0;
    QTimer pieces;            // the next piece of the rest
    size_t pieceBudget = 0;   // lines of the next piece, adapted to pieceMs
    bool piecesAsSent = true; // the document read back every piece as it went in
    // The line starts; those from shiftFrom on are shiftBy short of their value. An edit moves
    // the starts below it by changing shiftBy, and moves shiftFrom to itself by putting shiftBy
    // into the starts between: typing costs the lines between two edits, not all below them.
    mutable std::vector<int> lineStarts_;
    mutable size_t shiftFrom = 0;
    mutable int shiftBy = 0;
    void shiftFromLine(size_t line) const;
    size_t firstLineAfter(int position) const; // the first line that starts after position
    std::vector<Hit> hits_;
    std::optional<int> flashLine_;
    std::optional<int> hoveredLine_;
    std::optional<int> bubbleLine_;
    std::optional<int> pendingBubble;
    QTimer bubbleWork;
    QTimer caretBlink;                          // the caret is ours, drawn in the accent colour
    int blinksLeft = 0;                         // blinks until an idle caret rests
    static constexpr int blinkTimeout = 10'000; // milliseconds of blinking after the last move
    void restartBlink();
    static int desktopFlashTime();
    bool caretOn = false;
    QRect caretShown; // where it was last drawn, in viewport coordinates
    ResultsOverlay* overlay_ = nullptr;
    std::unique_ptr<CaretResultSpeech> speech_;
    Highlighter* highlighter = nullptr;
    FindBar* findBar_ = nullptr;

    QString shadow; // the text as of the last evaluation of an edit
    // The shadow's name for the engine while edits made it (0 otherwise), the last name given,
    // and the edit that made it, which the evaluation of it hands on.
    uint64_t shadowName = 0;
    uint64_t namesGiven = 0;
    std::optional<tamsu::Engine::TextEdit> shadowEdit;
    bool quiet = false;        // a load or a restyle is changing the document: not an edit
    bool loading = false;      // setText is replacing the text: restyling waits for its end
    bool replaying = false;    // undo or redo is changing the text
    bool wasComposing = false; // an input method showed composed text at the last event
    bool editPending = false;  // an edit was evaluated; its restyling waits for the edit to end
    bool fromProgram = false;  // replaceText is changing the text: not the user's edit
    std::vector<Change> undoStack;
    std::vector<Change> redoStack;
    // What the last change was, for the next to join it in one undo step: a typed character, or
    // a deletion by Backspace or Delete (either, until a second one shows the direction).
    enum class Run {
        none,
        typing,
        deleting,
        deletingBack,
        deletingForward
    };
    Run run = Run::none;
    bool deletingByKey = false; // a Backspace or Delete key without a selection is being handled

    // The storage of a long shadow's next version. A save shares the shadow, and Qt copies a
    // shared text whole into new storage when it changes: past what the C library recycles
    // (tens of megabytes), storage the kernel first clears, page by page. The spare is the text
    // the last such edit left to the save, which is the shadow's own again once the save lets
    // go of it, or a copy made as a long load goes in.
    QString spare;
    static constexpr qsizetype spareChars = 1 << 20;
    void replaceInShadow(int pos, qsizetype removed, const QString& added);

    QRectF lastBubble;
    QHash<QString, double> widthCache; // result text → width at the current font
    double widthCacheSize = 0;         // font size the cache was measured at
};

} // namespace tamsu::app
