// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"

#include "app/editor/FindBar.h"
#include "app/editor/Highlighter.h"
#include "app/editor/ResultsAccessible.h"
#include "app/editor/ResultsOverlay.h"
#include "app/editor/SheetLayout.h"
#include "app/look/Theme.h"
#include "app/platform/Beep.h"
#include "app/platform/StoredSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamsu::app {

namespace {

std::optional<double>& fontSizeSlot()
{
    static std::optional<double> size;
    return size;
}

std::u16string_view view(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

// The text as a load takes it: the document cannot hold "\r".
QString loadable(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The next size of a piece of work done `budget` at a time from the event loop, after one took
// `clock`'s time: as much as fits in `aimMs` at that speed (lines differ widely in cost), at
// least `least`, and at most double, so that one slow stretch cannot hold the event loop long.
size_t nextBudget(size_t budget, const QElapsedTimer& clock, int aimMs, size_t least)
{
    const double ms = std::max<double>(static_cast<double>(clock.nsecsElapsed()) / 1e6, 0.05);
    const double now = static_cast<double>(budget);
    const double floor = static_cast<double>(least);
    return static_cast<size_t>(std::clamp(now * aimMs / ms, floor, std::max(floor, now * 2)));
}

} // namespace

// ---- Font size ----

double Editor::normalizedFontSize(std::optional<double> stored)
{
    return StoredSettings::fontSize.normalise(stored);
}

double Editor::fontSize()
{
    auto& size = fontSizeSlot();
    if (!size) {
        size = StoredSettings::fontSize();
    }
    return *size;
}

void Editor::setFontSize(double points)
{
    fontSizeSlot() = normalizedFontSize(points);
}

QFont Editor::textFont(QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The size is in points of a 96 dpi screen, so 15 gives text 15 pixels high.
    font.setPointSizeF(fontSize() * 0.75);
    font.setWeight(weight);
    return font;
}

int Editor::lineSpacing()
{
    return static_cast<int>(std::lround(fontSize() * 0.55)); // [6, 22]
}

int Editor::plotSpacing()
{
    return static_cast<int>(std::lround(fontSize() * 3.2)); // [32, 128]
}

// ---- Set-up ----

Editor::Editor(QWidget* parent)
    : QTextEdit(parent)
    , beep([] { Beep::beep(); })
{
    // Installed before anything connects to the document's layout. Qt's own lays out and moves
    // every block from an edit to the end of the text; this one only the blocks an edit changed.
    document()->setDocumentLayout(new SheetLayout(document()));
    document()->documentLayout()->setPaintDevice(viewport());
    setAcceptRichText(false);
    setAutoFormatting(QTextEdit::AutoNone);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setTabChangesFocus(false);
    // The history of this view holds text only; the document's own would also record the
    // spacing of plot lines.
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    document()->setDefaultFont(textFont());
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);

    // Connected before the highlighter connects to the same signal: an edit is evaluated before
    // the highlighter styles the edited block, so that block is styled once, from its new
    // highlights, and within the same layout pass as the edit.
    connect(document(), &QTextDocument::contentsChange, this, &Editor::contentsChanged);
    connect(this, &QTextEdit::textChanged, this, &Editor::textEdited);
    highlighter = new Highlighter(document(), engine_);
    connect(&slicing, &QTimer::timeout, this, &Editor::evaluateSlice);
    connect(&pieces, &QTimer::timeout, this, [this] {
        QElapsedTimer clock;
        clock.start();
        loadPiece(pieceBudget);
        pieceBudget =
            nextBudget(pieceBudget, clock, pieceMs, std::min<size_t>(loadPieceLines, 1000));
    });
    overlay_ = new ResultsOverlay(this);
    findBar_ = new FindBar(this);
    // While the find bar is open the text and its results move down below it, so the field
    // covers neither the first line nor its result.
    connect(findBar_, &FindBar::openChanged, this,
            [this](bool open) { setViewportMargins(0, open ? findBar_->room() : 0, 0, 0); });

    // The text control asks to scroll to the caret by a rectangle it finds in the block's own
    // layout, which a very long block does not use: the request goes through this view.
    for (QObject* child : children()) {
        if (child->inherits("QWidgetTextControl")) {
            disconnect(child, SIGNAL(visibilityRequest(QRectF)), this,
                       SLOT(_q_ensureVisible(QRectF)));
            connect(child, SIGNAL(visibilityRequest(QRectF)), this, SLOT(showCaretRect(QRectF)));
        }
    }

    // Qt draws its caret by inverting what lies below; this view draws its own in the accent.
    setCursorWidth(0);
    const int flash = desktopFlashTime();
    caretBlink.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&caretBlink, &QTimer::timeout, this, [this] {
        // An idle caret stops blinking, shown, so that an untouched window sleeps.
        if (--blinksLeft <= 0) {
            caretBlink.stop();
            caretOn = true;
        } else {
            caretOn = !caretOn;
        }
        updateCaret();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, &Editor::caretMoved);
    connect(this, &QTextEdit::selectionChanged, this, &Editor::updateCaret);

    bubbleWork.setSingleShot(true);
    connect(&bubbleWork, &QTimer::timeout, this, [this] {
        if (pendingBubble && hoveredLine_ == pendingBubble) {
            bubbleLine_ = pendingBubble;
            overlay_->update();
        }
    });

    applyColors();
    applyGeometry();
    recompute();
}

Editor::~Editor() = default;

double Editor::containerWidth() const
{
    return std::max(viewport()->width() * (1 - resultFraction) - insetX, 120.0);
}

void Editor::applyGeometry()
{
    const bool wasQuiet = std::exchange(quiet, true);
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    if (root.leftMargin() != insetX || root.topMargin() != insetY ||
        root.bottomMargin() != insetY || root.rightMargin() != 0) {
        root.setLeftMargin(insetX);
        root.setRightMargin(0);
        root.setTopMargin(insetY);
        root.setBottomMargin(insetY);
        document()->rootFrame()->setFrameFormat(root);
    }
    const int width = static_cast<int>(std::lround(insetX + containerWidth()));
    if (lineWrapColumnOrWidth() != width) {
        setLineWrapColumnOrWidth(width);
    }
    quiet = wasQuiet;
    overlay_->setGeometry(viewport()->geometry());
}

void Editor::applyColors()
{
    const Theme::Colors c = Theme::colors();
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    // Every character carries its own colour from the highlighter; the text colour of the
    // palette is left to the caret, which Qt draws in it.
    p.setColor(QPalette::Text, c.accent);
    QColor selection = c.accent;
    selection.setAlphaF(0.2f);
    // The selection is a tint below the text only: selected tokens keep their colours (the
    // document layout draws no selected-text colour).
    p.setColor(QPalette::Highlight, selection);
    setPalette(p);
    viewport()->setPalette(p);
}

void Editor::themeChanged()
{
    applyColors();
    recompute();
    updateColumn(); // every result changes colour
}

void Editor::fontChanged()
{
    document()->setDefaultFont(textFont());
    applyGeometry();
    recompute();
    updateColumn();
}

// ---- Text in and out ----

// The text as of the last edit is the document's with the rest of a load: reading it is
// sharing it, where reading the document copies a sheet of millions of lines.
QString Editor::text() const
{
    return shadow;
}

QString Editor::documentText() const
{
    QString raw = document()->toRawText();
    raw.append(QStringView(rest).mid(restAt));
    raw.replace(QChar::ParagraphSeparator, u'\n');
    return raw;
}

// Puts a piece of a load at the end of the document, in the plain format, as no edit, and
// notes whether the document reads it back as it is (it holds no "\r", for one).
void Editor::appendPiece(QStringView piece)
{
    const bool wasQuiet = std::exchange(quiet, true);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const int from = cursor.position();
    QString sent = piece.toString();
    cursor.insertText(sent, highlighter->format(std::nullopt));
    cursor.setPosition(from, QTextCursor::KeepAnchor);
    QString back = cursor.selectedText();
    back.replace(QChar::ParagraphSeparator, u'\n');
    sent.replace(QChar::ParagraphSeparator, u'\n');
    piecesAsSent = piecesAsSent && back == sent;
    quiet = wasQuiet;
}

// Appends the next `lines` lines of the rest to the document; the last piece ends the load.
void Editor::loadPiece(size_t lines)
{
    const QStringView all(rest);
    qsizetype end = restAt;
    for (size_t n = 0; n < lines && end < all.size(); ++end) {
        const QChar c = all[end];
        n += c == u'\n' || c == QChar::ParagraphSeparator;
    }
    appendPiece(all.mid(restAt, end - restAt));
    // The spare is written as the document is, so that the first edit after the load finds
    // storage already touched (unless an edit meanwhile took it).
    if (spare.isDetached() && spare.capacity() - spare.size() >= end - restAt) {
        spare.append(all.mid(restAt, end - restAt));
    }
    restAt = end;
    if (restAt < rest.size()) {
        return;
    }
    pieces.stop();
    rest.clear();
    restAt = 0;
    // The document holds the text whole now: what it reads is what the shadow must be (read
    // again only when a piece did not read back as it went in).
    if (!piecesAsSent) {
        if (QString whole = documentText(); whole != shadow) {
            shadow = std::move(whole);
            shadowName = 0;
            setLineStarts(shadow);
            evaluate(shadow);
        }
    }
    // A loaded sheet shows its end, unless the caret was placed meanwhile.
    if (textCursor().position() == 0 && !textCursor().hasSelection()) {
        QTextCursor last(document());
        last.movePosition(QTextCursor::End);
        setTextCursor(last);
    }
    restyle();
    updateColumn();
}

// Puts the whole rest of a load into the document at once (before a change of the whole text).
void Editor::finishLoading()
{
    if (pieces.isActive()) {
        loadPiece(SIZE_MAX);
    }
}

void Editor::setText(const QString& newText)
{
    const QString loaded = loadable(newText);
    pieces.stop();
    rest.clear();
    restAt = 0;
    spare = QString();
    loading = true;
    QString expected = loaded;
    expected.replace(QChar::ParagraphSeparator, u'\n');
    // Evaluated before it goes in, so the highlighter styles each block once, before the first
    // layout, from the right results.
    setLineStarts(expected);
    evaluate(expected);
    highlighter->refreshFormats();
    {
        // One edit that empties the document and fills it again, the root frame's margins and
        // the line spacing set before the text goes in: the layout then lays out only the
        // blocks in view, and the highlighter styles nothing (restyle styles the blocks in
        // view).
        const bool wasQuiet = std::exchange(quiet, true);
        const QTextFrameFormat root = document()->rootFrame()->frameFormat();
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        document()->clear();
        document()->rootFrame()->setFrameFormat(root);
        QTextBlockFormat block;
        block.setLineHeight(lineSpacing(), QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        cursor.setCharFormat(highlighter->format(std::nullopt));
        // A long text goes in from its top, the rest in pieces after the window shows: a
        // document takes its blocks at some microseconds each.
        if (lineStarts_.size() > loadPieceLines + 1) {
            cursor.endEditBlock();
            rest = loaded;
            restAt = lineStart(loadPieceLines);
            piecesAsSent = true;
            appendPiece(QStringView(rest).left(restAt));
            spare.reserve(rest.size() + rest.size() / 8 + 64);
            spare.append(QStringView(rest).left(restAt));
        } else {
            cursor.insertText(loaded);
            cursor.endEditBlock();
        }
        quiet = wasQuiet;
    }
    applyGeometry();
    undoStack.clear();
    redoStack.clear();
    run = Run::none;
    Q_EMIT undoAvailable(false);
    Q_EMIT redoAvailable(false);
    // What the document reads back is what the shadow must be; a load in pieces compares it
    // once its last piece is in.
    shadowName = 0;
    if (restAt > 0) {
        shadow = expected;
    } else if (shadow = documentText(); shadow != expected) {
        evaluate(shadow);
        setLineStarts(shadow);
    }
    // A loaded sheet shows its end, with the caret there: only the last block and those in view
    // there are laid out for it. One that loads in pieces shows its top until the last is in.
    QTextCursor end(document());
    if (restAt > 0) {
        // A third of the first piece: each takes longer as the document grows.
        pieceBudget = std::max<size_t>(loadPieceLines / 3, 1);
        pieces.start(0);
    } else {
        end.movePosition(QTextCursor::End);
    }
    setTextCursor(end);
    loading = false;
    restyle();
    showWholeTopLine();
    reportTotal();
    overlay_->update();
}

// ---- Evaluation ----

void Editor::evaluate(const QString& text)
{
    // The text of the last edit is read where it is kept: a copy here would be copied again
    // by the next edit's change to it. Any other text (a composition) is kept here.
    ownText = &text != &shadow;
    evaluating = ownText ? text : QString();
    const size_t first = lineStarts_.size() <= wholeSheetLines ? firstSliceLines : sliceBudget;
    std::optional<tamsu::Engine::TextEdit> edit = std::exchange(shadowEdit, std::nullopt);
    if (!ownText && !edit) {
        // The shadow again, unchanged (a clock tick, a setting): named as an edit of nothing, the
        // engine takes it as the text it holds instead of comparing the two. The first time after
        // a load it has no name yet: the engine compares once and keeps the one given here.
        const uint64_t base = shadowName;
        if (shadowName == 0) {
            shadowName = ++namesGiven;
        }
        edit = tamsu::Engine::TextEdit{base, shadowName, 0, 0, 0};
    }
    if (ownText ? engine_.advance(engineText(), first)
                : engine_.advance(engineText(), first, *edit)) {
        slicing.stop();
    } else if (!slicing.isActive()) {
        slicing.start(0);
    }
}

std::u16string_view Editor::engineText() const
{
    return view(ownText ? evaluating : shadow);
}

void Editor::evaluateSlice()
{
    QElapsedTimer clock;
    clock.start();
    // The text is the one the evaluation started with: every change of it starts another. A
    // sheet that an edit evaluates at once has the rest of a load evaluated in this one slice:
    // every slice costs a restyle and a frame besides its lines.
    const bool whole = lineStarts_.size() <= wholeSheetLines;
    const bool done = engine_.advance(whole ? SIZE_MAX : sliceBudget);
    sliceBudget = nextBudget(sliceBudget, clock, sliceMs, minimumSlice);
    if (done) {
        slicing.stop();
        evaluationDone();
        return;
    }
    if (!composing()) {
        restyle();
    }
    updateColumn();
}

void Editor::evaluationDone()
{
    if (!composing()) {
        restyle();
    }
    reportTotal();
    updateColumn();
    describeCaretResult();
}

void Editor::finishEvaluation()
{
    if (slicing.isActive()) {
        engine_.advance(SIZE_MAX);
        slicing.stop();
        evaluationDone();
    }
}

// One start per "\n"-separated piece; a text ending in "\n" has a last start at its length.
void Editor::setLineStarts(const QString& text)
{
    lineStarts_.clear();
    shiftFrom = 0;
    shiftBy = 0;
    lineStarts_.push_back(0);
    const QStringView all(text);
    for (qsizetype i = all.indexOf(u'\n'); i >= 0; i = all.indexOf(u'\n', i + 1)) {
        lineStarts_.push_back(static_cast<int>(i + 1));
    }
}

const std::vector<int>& Editor::lineStarts() const
{
    shiftFromLine(lineStarts_.size());
    return lineStarts_;
}

// Puts the pending move into the starts between shiftFrom and `line`, so that it is pending
// from `line` on.
void Editor::shiftFromLine(size_t line) const
{
    line = std::min(line, lineStarts_.size());
    if (shiftBy != 0) {
        const int by = line > shiftFrom ? shiftBy : -shiftBy;
        for (size_t i = std::min(line, shiftFrom); i < std::max(line, shiftFrom); ++i) {
            lineStarts_[i] += by;
        }
    }
    shiftFrom = line;
}

size_t Editor::firstLineAfter(int position) const
{
    // Both parts, before shiftFrom and from it on, are in order by themselves.
    const auto split = lineStarts_.begin() + static_cast<ptrdiff_t>(shiftFrom);
    if (split != lineStarts_.begin() && *(split - 1) > position) {
        return static_cast<size_t>(std::upper_bound(lineStarts_.begin(), split, position) -
                                   lineStarts_.begin());
    }
    return static_cast<size_t>(std::upper_bound(split, lineStarts_.end(), position - shiftBy) -
                               lineStarts_.begin());
}

// The starts follow an edit without reading the text again: those of the line breaks it removed
// go, those of the ones it added come, and the later ones move by the change in length (left
// pending, see shiftFrom).
void Editor::moveLineStarts(const Change& change)
{
    const int removedEnd = change.pos + static_cast<int>(change.removed.size());
    const int delta = static_cast<int>(change.added.size() - change.removed.size());
    const size_t first = firstLineAfter(change.pos);
    const size_t last = std::max(first, firstLineAfter(removedEnd));
    shiftFromLine(last);
    std::vector<int> added;
    for (qsizetype i = 0; i < change.added.size(); ++i) {
        if (change.added[i] == u'\n') {
            added.push_back(change.pos + static_cast<int>(i) + 1);
        }
    }
    const auto at = lineStarts_.erase(lineStarts_.begin() + static_cast<ptrdiff_t>(first),
                                      lineStarts_.begin() + static_cast<ptrdiff_t>(last));
    lineStarts_.insert(at, added.begin(), added.end());
    shiftFrom = first + added.size();
    shiftBy += delta;
}

void Editor::recompute()
{
    const std::vector<Shown> before = shownResults();
    evaluate(shadow);
    if (!composing()) {
        restyle();
    }
    reportTotal();
    updateChanged(before);
}

bool Editor::composing() const
{
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

// The first block in view, or the one above it when it reaches into view (a plot's room).
QTextBlock Editor::firstVisibleBlock() const
{
    // A point inside the text column: the margins above and left of it hit nothing useful.
    const int position = document()->documentLayout()->hitTest(
        QPointF(insetX + 1, verticalScrollBar()->value() + insetY + 1), Qt::FuzzyHit);
    QTextBlock block = document()->findBlock(std::max(position, 0));
    if (!block.isValid()) {
        block = document()->begin();
    }
    return block.previous().isValid() ? block.previous() : block;
}

// Restyles the blocks in view whose highlights, palette or spacing differ from what they show
// (plot lines get room below them). Blocks out of view are styled when they come into view, so
// that neither a keystroke nor a load of a long sheet styles or lays out blocks nobody sees.
void Editor::restyle()
{
    // A load restyles once it has scrolled to where it shows the text.
    if (loading) {
        return;
    }
    const bool wasQuiet = std::exchange(quiet, true);
    const bool caretSeen = caretInView();
    highlighter->refreshFormats();
    const int spacing = lineSpacing();
    const int plotRoom = plotSpacing();
    const double bottom = verticalScrollBar()->value() + viewport()->height();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const std::vector<tamsu::Highlight> none;
    // A block whose colours and spacing both change is laid out once, when its rectangle is
    // asked for below.
    auto* sheetLayout = qobject_cast<SheetLayout*>(layout);
    if (sheetLayout) {
        sheetLayout->setDeferring(true);
    }
    QTextBlock block = firstVisibleBlock();
    for (size_t line = static_cast<size_t>(block.blockNumber()); block.isValid();
         block = block.next(), ++line) {
        const std::span<const tamsu::LineOutput> outputs = engine_.outputs();
        const tamsu::LineOutput* out = line < outputs.size() ? &outputs[line] : nullptr;
        if (!highlighter->shows(block, out ? out->highlights : none)) {
            highlighter->style(block);
        }
        // The room covers the line and its line break; an empty last line gets none.
        const bool hasRange = block.length() > 1 || block.next().isValid();
        const int margin = out && out->plot && hasRange ? plotRoom : 0;
        const QTextBlockFormat format = block.blockFormat();
        if (format.bottomMargin() != margin || format.lineHeight() != spacing ||
            format.lineHeightType() != QTextBlockFormat::LineDistanceHeight) {
            QTextBlockFormat wanted = format;
            wanted.setBottomMargin(margin);
            wanted.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
            QTextCursor(block).setBlockFormat(wanted);
        }
        if (layout->blockBoundingRect(block).top() > bottom) {
            break;
        }
    }
    if (sheetLayout) {
        sheetLayout->setDeferring(false);
    }
    // The room given to a plot line in view pushes the lines below it down: a caret in view
    // stays there (a loaded sheet's at its end).
    if (caretSeen && !caretInView()) {
        ensureCursorVisible();
    }
    quiet = wasQuiet;
}

// A view scrolled to show its caret can cut the line at its top (a loaded sheet a little taller
// than the view shows its end): it shows that line whole instead, or the next one at its top
// where the view can go that far. The caret stays in view, or at least its top does: a cut at
// the bottom of the caret's line is the smaller fault than half a line under the top row.
void Editor::showWholeTopLine()
{
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    if (value <= 0) {
        return;
    }
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const int position = layout->hitTest(QPointF(insetX + 1, value), Qt::FuzzyHit);
    const QTextBlock block = document()->findBlock(std::max(position, 0));
    if (!block.isValid()) {
        return;
    }
    const QRectF rect = layout->blockBoundingRect(block);
    const int top = static_cast<int>(std::floor(rect.top()));
    if (top >= value) {
        return;
    }
    const bool caretSeen = caretInView();
    const int below = static_cast<int>(std::ceil(rect.bottom()));
    if (below <= bar->maximum()) {
        bar->setValue(below);
        if (!caretSeen || caretInView()) {
            return;
        }
    }
    bar->setValue(top);
    if (caretSeen && caretRect().top() >= viewport()->height()) {
        bar->setValue(value);
    }
}

const QTextLayout* Editor::shownLayout(const QTextBlock& block) const
{
    const auto* layout = qobject_cast<const SheetLayout*>(document()->documentLayout());
    return layout ? layout->shownLayout(block) : block.layout();
}

QRect Editor::caretRect() const
{
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (!SheetLayout::isLong(block)) {
        return cursorRect();
    }
    // A caret past the shown part of the block stands at its end.
    const QRectF box = document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = shownLayout(block);
    if (layout->lineCount() == 0) {
        return cursorRect();
    }
    int at = cursor.position() - block.position();
    QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid()) {
        line = layout->lineAt(layout->lineCount() - 1);
        at = line.textStart() + line.textLength();
    }
    const QRectF rect(box.left() + line.cursorToX(at), box.top() + line.y(), 1, line.height());
    return rect.toRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

void Editor::showCaretRect(const QRectF& rect)
{
    QRectF wanted = rect;
    if (SheetLayout::isLong(textCursor().block())) {
        wanted = QRectF(caretRect())
                     .translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    }
    QMetaObject::invokeMethod(this, "_q_ensureVisible", Qt::DirectConnection,
                              Q_ARG(QRectF, wanted));
}

bool Editor::caretInView() const
{
    return viewport()->rect().contains(caretRect());
}

// A change of the document that changed its text is the user's edit (restyling changes only
// formats, and loads are quiet). It is evaluated at once; the rest waits for the end of the
// edit, when the document has laid itself out. The document names the stretch it replaced, so
// the text as of the last evaluation follows it without reading the whole document again.
void Editor::contentsChanged(int from, int removed, int added)
{
    if (quiet) {
        return;
    }
    // The counts may include the paragraph end that every document has after its text. While
    // a load is in pieces, the shadow goes on past the document's text with the rest.
    const int length = document()->characterCount() - 1;
    const int before = static_cast<int>(shadow.size() - (rest.size() - restAt));
    const int at = std::clamp(from, 0, before);
    const int gone = std::clamp(removed, 0, before - at);
    const int come = std::clamp(added, 0, length - at);
    Change change;
    if (before - gone + come == length) {
        QTextCursor cursor(document());
        cursor.setPosition(at);
        cursor.setPosition(at + come, QTextCursor::KeepAnchor);
        QString piece = cursor.selection().toRawText();
        piece.replace(QChar::ParagraphSeparator, u'\n');
        change = {at, shadow.mid(at, gone), std::move(piece)};
    } else {
        change = difference(shadow, documentText());
    }
    if (change.removed == change.added) {
        return;
    }
    // The engine, when it last evaluated the shadow as it was, finds where the new one differs
    // from this edit instead of comparing them.
    const uint64_t base = std::exchange(shadowName, ++namesGiven);
    shadowEdit = tamsu::Engine::TextEdit{base, shadowName, static_cast<size_t>(change.pos),
                                         static_cast<size_t>(change.removed.size()),
                                         static_cast<size_t>(change.added.size())};
    replaceInShadow(change.pos, change.removed.size(), change.added);
    // The blocks the edit began and ended in show highlights of their old text.
    Highlighter::forget(document()->findBlock(change.pos));
    Highlighter::forget(document()->findBlock(change.pos + static_cast<int>(change.added.size())));
    moveLineStarts(change);
    if (!replaying) {
        recordChange(std::move(change));
    }
    evaluate(shadow);
    editPending = true;
    // The edited blocks are laid out once, when the restyle at the end of the edit asks for
    // them with their new highlights: a long line costs one layout a key, not two.
    if (auto* layout = qobject_cast<SheetLayout*>(document()->documentLayout())) {
        layout->setDeferring(true);
    }
}

void Editor::replaceInShadow(int pos, qsizetype removed, const QString& added)
{
    if (shadow.isDetached() || shadow.size() < spareChars) {
        shadow.replace(pos, removed, added);
        return;
    }
    QString shared = shadow;
    const qsizetype size = shadow.size() - removed + added.size();
    if (spare.isDetached() && spare.capacity() >= size) {
        // Clearing keeps the storage of a string no one else holds.
        spare.resize(0);
        spare.append(QStringView(shadow).left(pos));
        spare.append(added);
        spare.append(QStringView(shadow).mid(pos + removed));
        shadow.swap(spare);
    } else {
        shadow.replace(pos, removed, added);
    }
    spare = std::move(shared);
}

void Editor::textEdited()
{
    if (!std::exchange(editPending, false)) {
        return;
    }
    if (!composing()) {
        restyle();
    }
    if (auto* layout = qobject_cast<SheetLayout*>(document()->documentLayout())) {
        layout->setDeferring(false);
    }
    caretMoved();
    reportTotal();
    updateColumn();
    ensureCursorVisible();
    if (speech_ && !fromProgram) {
        speech_->edited();
    }
    if (onEdit && !fromProgram) {
        onEdit();
    }
}

// The total describes the whole text: a sliced evaluation reports it when its last slice is done.
void Editor::reportTotal()
{
    if (onEvaluate && !slicing.isActive()) {
        onEvaluate(engine_.totalDisplay
                       ? std::optional<QString>(QString::fromStdU16String(*engine_.totalDisplay))
                       : std::nullopt);
    }
}

void Editor::replaceText(const QString& newText)
{
    const QString replacement = loadable(newText);
    finishLoading();
    if (replacement == text()) {
        return;
    }
    const int caret = textCursor().position();
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    // Its own step in the history: never merged into the word being typed before it.
    run = Run::none;
    fromProgram = true;
    cursor.insertText(replacement, highlighter->format(std::nullopt));
    fromProgram = false;
    run = Run::none;
    cursor.setPosition(std::min(caret, static_cast<int>(replacement.size())));
    setTextCursor(cursor);
}

// ---- Undo ----

// The smallest change that turns one text into the other.
Editor::Change Editor::difference(const QString& before, const QString& after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    return {static_cast<int>(prefix), before.mid(prefix, before.size() - prefix - suffix),
            after.mid(prefix, after.size() - prefix - suffix)};
}

void Editor::recordChange(Change change)
{
    // The stretch the document names may hold unchanged text at either end.
    if (change.removed.size() + change.added.size() > 2) {
        Change trimmed = difference(change.removed, change.added);
        trimmed.pos += change.pos;
        change = std::move(trimmed);
    }
    const bool typed = change.removed.isEmpty() && change.added.size() == 1 &&
                       change.added != QStringLiteral("\n");
    const bool deleted = deletingByKey && change.added.isEmpty() && !change.removed.isEmpty() &&
                         !change.removed.contains(u'\n');
    // Characters typed one after another undo together, as a word does; so do characters
    // deleted one after another in one direction (a run of Backspace, or of Delete).
    if (!undoStack.empty()) {
        Change& last = undoStack.back();
        if (typed && run == Run::typing && last.removed.isEmpty() &&
            last.pos + last.added.size() == change.pos) {
            last.added += change.added;
            redoStack.clear();
            return;
        }
        const bool deletingRun =
            run == Run::deleting || run == Run::deletingBack || run == Run::deletingForward;
        if (deleted && deletingRun && last.added.isEmpty()) {
            const bool back = change.pos + change.removed.size() == last.pos;
            const bool forward = change.pos == last.pos;
            if (back && run != Run::deletingForward) {
                last.pos = change.pos;
                last.removed.prepend(change.removed);
                run = Run::deletingBack;
                redoStack.clear();
                return;
            }
            if (forward && run != Run::deletingBack) {
                last.removed += change.removed;
                run = Run::deletingForward;
                redoStack.clear();
                return;
            }
        }
    }
    run = typed ? Run::typing : deleted ? Run::deleting : Run::none;
    undoStack.push_back(std::move(change));
    const bool hadRedo = !redoStack.empty();
    redoStack.clear();
    if (undoStack.size() == 1) {
        Q_EMIT undoAvailable(true);
    }
    if (hadRedo) {
        Q_EMIT redoAvailable(false);
    }
}

void Editor::applyChange(const Change& change, bool reverse)
{
    const QString& from = reverse ? change.added : change.removed;
    const QString& to = reverse ? change.removed : change.added;
    QTextCursor cursor(document());
    cursor.setPosition(change.pos);
    cursor.setPosition(change.pos + static_cast<int>(from.size()), QTextCursor::KeepAnchor);
    replaying = true;
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(to, highlighter->format(std::nullopt));
    cursor.endEditBlock();
    replaying = false;
    setTextCursor(cursor);
    run = Run::none;
}

void Editor::undo()
{
    if (undoStack.empty()) {
        beep();
        return;
    }
    Change change = std::move(undoStack.back());
    undoStack.pop_back();
    applyChange(change, true);
    redoStack.push_back(std::move(change));
    Q_EMIT undoAvailable(!undoStack.empty());
    Q_EMIT redoAvailable(true);
}

void Editor::redo()
{
    if (redoStack.empty()) {
        beep();
        return;
    }
    Change change = std::move(redoStack.back());
    redoStack.pop_back();
    applyChange(change, false);
    undoStack.push_back(std::move(change));
    Q_EMIT undoAvailable(true);
    Q_EMIT redoAvailable(!redoStack.empty());
}

// ---- Events ----

void Editor::showFindBar()
{
    findBar_->open();
}

void Editor::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Find) {
        showFindBar();
        return;
    }
    if (event == QKeySequence::Undo) {
        undo();
        return;
    }
    if (event == QKeySequence::Redo) {
        redo();
        return;
    }
    // Return and Enter, also with Shift, break the line once, every time. Qt's own handling, in
    // an empty block whose block format is not the default (every block here carries its line
    // spacing), only resets that format and inserts nothing: its way out of a list. Shift+Return
    // would insert U+2028, which the sheet does not count as a line break.
    const auto modifiers = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n"), highlighter->format(std::nullopt));
        setTextCursor(cursor);
        return;
    }
    if (moveInLongBlock(event)) {
        return;
    }
    // Backspace and Delete (also with Shift) delete one character next to the caret; their runs
    // undo together. With a selection they delete it, a step of its own.
    const bool deletion = (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
                          modifiers == Qt::NoModifier && !textCursor().hasSelection();
    deletingByKey = deletion;
    QTextEdit::keyPressEvent(event);
    deletingByKey = false;
}

// Qt moves its caret by the lines of the block's own layout, which a long block leaves empty:
// there Up and Down would leave the block and Home and End go to its ends. In a long block they
// move over the lines it shows; Up on its first line and Down on its last are Qt's.
bool Editor::moveInLongBlock(QKeyEvent* event)
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (!SheetLayout::isLong(block)) {
        return false;
    }
    enum class Move {
        up,
        down,
        home,
        end
    };

    struct Key {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        Move to;
    };

    static constexpr Key keys[] = {
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Move::up  },
        {QKeySequence::MoveToNextLine,     QKeySequence::SelectNextLine,     Move::down},
        {QKeySequence::MoveToStartOfLine,  QKeySequence::SelectStartOfLine,  Move::home},
        {QKeySequence::MoveToEndOfLine,    QKeySequence::SelectEndOfLine,    Move::end },
    };
    const auto found = std::find_if(std::begin(keys), std::end(keys), [&](const Key& key) {
        return event->matches(key.move) || event->matches(key.select);
    });
    if (found == std::end(keys)) {
        return false;
    }
    const bool select = event->matches(found->select);
    document()->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = shownLayout(block);
    if (layout->lineCount() == 0) {
        return false;
    }
    int at = cursor.position() - block.position();
    QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid()) {
        line = layout->lineAt(layout->lineCount() - 1);
        at = line.textStart() + line.textLength();
    }
    int target = at;
    switch (found->to) {
    case Move::home: target = line.textStart(); break;
    case Move::end:
        // A wrapped line ends before the blank it broke at, as Qt's End does.
        target = line.textStart() + line.textLength();
        if (line.lineNumber() < layout->lineCount() - 1 && target > line.textStart() &&
            layout->text().at(target - 1).isSpace()) {
            --target;
        }
        break;
    case Move::up:
    case Move::down: {
        const int number = line.lineNumber() + (found->to == Move::up ? -1 : 1);
        if (number < 0 || number >= layout->lineCount()) {
            return false;
        }
        target = layout->lineAt(number).xToCursor(line.cursorToX(at));
        break;
    }
    }
    cursor.setPosition(block.position() + target,
                       select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    return true;
}

// Text being composed by an input method is not in the document until it is committed, but the
// results and the total follow it already; the colours of its line wait for the commit.
void Editor::inputMethodEvent(QInputMethodEvent* event)
{
    QTextEdit::inputMethodEvent(event);
    const QString preedit = event->preeditString();
    const bool composingNow = !preedit.isEmpty();
    // A commit is an edit and has been evaluated; a cancelled composition has not.
    if (composingNow || (wasComposing && event->commitString().isEmpty())) {
        QString shown = text();
        if (composingNow) {
            shown.insert(textCursor().position(), preedit);
        }
        evaluate(shown);
        reportTotal();
        updateColumn();
    }
    wasComposing = composingNow;
}

// The caret is shown, blinking again, and its line's result described; during an edit, once
// the edit is over (the caret's rectangle would lay out its block before it is restyled).
void Editor::caretMoved()
{
    if (quiet || editPending) {
        return;
    }
    caretOn = true;
    if (caretBlink.isActive() || blinksLeft <= 0) {
        restartBlink();
    }
    updateCaret();
    describeCaretResult();
}

void Editor::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    caretOn = true;
    restartBlink();
    updateCaret();
}

// The desktop's caret flash period in milliseconds (0: no blinking). Qt's own text fields blink
// for as long as they have focus, waking the process twice a second even in an untouched window;
// they show a steady caret instead, and only the editor's caret blinks, for a while after it last
// moved.
int Editor::desktopFlashTime()
{
    static const int flash = [] {
        const int desktop = QGuiApplication::styleHints()->cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        return desktop;
    }();
    return flash;
}

void Editor::restartBlink()
{
    if (!hasFocus() || desktopFlashTime() <= 0) {
        return;
    }
    blinksLeft = std::max(1, blinkTimeout / std::max(1, caretBlink.interval()));
    caretBlink.start();
}

void Editor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    caretBlink.stop();
    caretOn = false;
    updateCaret();
}

void Editor::updateCaret()
{
    overlay_->update(caretShown.adjusted(-1, -1, 1, 1));
    caretShown = caretRect().adjusted(0, 0, 1, 0);
    overlay_->update(caretShown.adjusted(-1, -1, 1, 1));
}

// The insertion point: two pixels wide, while the view has focus and nothing is selected.
void Editor::drawCaret(QPainter& painter)
{
    caretShown = caretRect().adjusted(0, 0, 1, 0);
    if (!caretOn || !hasFocus() || textCursor().hasSelection() || isReadOnly()) {
        return;
    }
    painter.fillRect(QRectF(caretShown.left(), caretShown.top(), 2, caretShown.height()),
                     Theme::colors().accent);
}

void Editor::resizeEvent(QResizeEvent* event)
{
    const bool caretSeen = caretInView();
    QTextEdit::resizeEvent(event);
    applyGeometry();
    if (!composing()) {
        restyle();
    }
    if (caretSeen && !caretInView()) {
        ensureCursorVisible();
    }
    showWholeTopLine();
}

void Editor::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    // Blocks coming into view are styled before they are painted.
    if (dy != 0 && !composing()) {
        restyle();
    }
    overlay_->update();
}

void Editor::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(event->pos());
    // The standard entries act on the document's history, which this view does not keep.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-undo")) {
            action->setEnabled(canUndo());
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &Editor::undo);
        } else if (action->objectName() == QStringLiteral("edit-redo")) {
            action->setEnabled(canRedo());
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, &Editor::redo);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool Editor::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void Editor::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText()) {
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertText(loadable(source->text()), highlighter->format(std::nullopt));
    setTextCursor(cursor);
}

} // namespace tamsu::app
