// SPDX-License-Identifier: GPL-3.0-or-later
// The results column of the editor: result rectangles, their drawing, the hover bubble, copying a
// result and inserting a line reference.
#include "app/editor/Editor.h"
#include "app/editor/ResultsAccessible.h"
#include "app/editor/ResultsOverlay.h"
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamsu::app {

namespace {

QString hint(const char* key)
{
    return L10n::t(QString::fromLatin1(key));
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QFont sizedFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Sizes count pixels of a 96 dpi screen while a font takes points of 1/72 inch, hence the
    // factor: 11.5 becomes 8.625 points.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

} // namespace

// The cache is keyed by the text alone, so every caller must pass the same family and weight;
// updateHits passes the medium text font. Only a change of font size is noticed here, and it
// empties the cache.
double Editor::resultWidth(const QString& display, const QFont& font)
{
    // The size limit keeps a sheet whose results keep changing from growing the cache without end.
    // It is emptied whole, and the lines in view are measured again at the next paint.
    if (widthCacheSize != fontSize() || widthCache.size() > 8192) {
        widthCache.clear();
        widthCacheSize = fontSize();
    }
    auto found = widthCache.constFind(display);
    if (found != widthCache.constEnd()) {
        return *found;
    }
    const double width = QFontMetricsF(font).horizontalAdvance(display);
    widthCache.insert(display, width);
    return width;
}

// The rectangle of a block's first visual row in content coordinates, including the spacing
// below it (and, for a one-row block, the room below the block). The blocks all sit in the root
// frame, so a block's layout position is its place in the document.
QRectF Editor::fragmentOf(const QTextBlock& block) const
{
    const QTextLayout* layout = shownLayout(block);
    // A block that is not laid out yet has no rows and gives an empty rectangle. updateHits
    // therefore asks for the block's bounding rectangle first, which lays it out.
    if (!layout || layout->lineCount() == 0) {
        return {};
    }
    const QTextLine first = layout->lineAt(0);
    const QPointF origin = layout->position();
    const double top = origin.y() + first.y();
    double height;
    if (layout->lineCount() > 1) {
        // The distance between two row tops already holds the line spacing. The next branch
        // measures to the top of the following block for the same reason, which also takes in the
        // room below a plot line.
        height = layout->lineAt(1).y() - first.y();
    } else if (const QTextBlock next = block.next(); next.isValid()) {
        height = document()->documentLayout()->blockBoundingRect(next).top() - top;
    } else {
        // The last block has nothing below it to measure against, so its spacing and bottom margin
        // are added by hand. At font size 15 the spacing is 8, and a plot line's margin adds 48.
        height = first.height() + lineSpacing() + block.blockFormat().bottomMargin();
    }
    return {origin.x() + first.x(), top, first.width(), height};
}

void Editor::describeCaretResult()
{
    const auto line = static_cast<size_t>(textCursor().blockNumber());
    const std::span<const tamsu::LineOutput> done = outputs();
    const QString result = line < done.size() && done[line].display
                               ? QString::fromStdU16String(*done[line].display)
                               : QString();
    setAccessibleDescription(result); // tells the tools when it changed
    // Made on first use. The lambda looks at onSpeak when something is to be said, so that
    // callback may be set or changed later.
    if (!speech_) {
        speech_ = std::make_unique<CaretResultSpeech>([this](const QString& said) {
            if (onSpeak) {
                onSpeak(said);
            }
        });
    }
    speech_->update(static_cast<int>(line), result);
}

// The rectangles of the lines in view: the pointer can only meet those, and a long sheet's
// lines out of view are neither laid out nor measured for a paint.
void Editor::updateHits()
{
    // The list is rebuilt from nothing, in content coordinates and in ascending line order.
    // drawResults subtracts the scroll value and hitLine adds it to the pointer; updateChanged
    // relies on the order to merge two lists.
    hits_.clear();
    const double width = viewport()->width();
    const double right = width - insetX - 4;
    // The column starts 8 pixels right of the text's share of the width and ends insetX + 4 pixels
    // before the right edge. drawResults and columnLeft repeat this arithmetic, so a change here
    // must be made there too.
    const double left = width * (1 - resultFraction) + 8;
    const double column = right - left;
    const double bottom = verticalScrollBar()->value() + viewport()->height();
    // The document counts the paragraph end after its text as a character; without it this is the
    // length of the text.
    const int length = document()->characterCount() - 1;
    const QFont font = textFont(QFont::Medium);
    const double textHeight = QFontMetricsF(font).height();
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QTextBlock block = firstVisibleBlock();
    for (size_t i = static_cast<size_t>(block.blockNumber());
         i < outputs().size() && block.isValid(); ++i, block = block.next()) {
        // Lays the block out if the document has not yet (it does so lazily after a load).
        if (layout->blockBoundingRect(block).top() > bottom) {
            break;
        }
        const tamsu::LineOutput& out = outputs()[i];
        // While a load is in pieces, outputs() can describe lines the document does not hold yet.
        // Its last block is then empty and starts at the text's length, and the result at that
        // index belongs to the line still to come, so it is skipped.
        if ((!out.display && !out.plot) || i >= lineStarts_.size() || lineStart(i) >= length) {
            continue;
        }
        const QRectF fragment = fragmentOf(block);
        if (out.plot) {
            // A plot wins over a text result and fills the column. It starts 3 pixels down and is
            // 8 shorter than the row, so a row of 60 holds a plot of 52 with 5 pixels free below.
            hits_.push_back({
                static_cast<int>(i),
                {left, fragment.top() + 3, column, std::max(fragment.height() - 8, 20.0)}
            });
        } else {
            // Results are aligned to the right by moving the rectangle's left edge. One wider than
            // the column is cut to it here, and drawResults shortens its text with an ellipsis to
            // the same width.
            const double w =
                std::min(column, resultWidth(QString::fromStdU16String(*out.display), font));
            hits_.push_back({
                static_cast<int>(i), {right - w, fragment.top(), w, textHeight}
            });
        }
    }
}

void Editor::drawResults(QPainter& painter, const QRectF& dirty)
{
    updateHits();
    const Theme::Colors colors = Theme::colors();
    const QFont font = textFont(QFont::Medium);
    const double scroll = verticalScrollBar()->value();
    const double width = viewport()->width();
    const double column = (width - insetX - 4) - (width * (1 - resultFraction) + 8);
    for (const Hit& hit : hits_) {
        const QRectF rect = hit.rect.translated(0, -scroll);
        if (!rect.intersects(dirty)) {
            continue;
        }
        const tamsu::LineOutput& out = outputs()[static_cast<size_t>(hit.line)];
        if (out.plot) {
            drawPlot(painter, *out.plot, rect);
            continue;
        }
        painter.setFont(font);
        painter.setPen(flashLine_ == hit.line ? colors.accent : colors.result);
        const QString display = QString::fromStdU16String(*out.display);
        const QString shown = QFontMetricsF(font).elidedText(display, Qt::ElideRight, column);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
        if (out.swatch) {
            // At font size 15 the swatch is 13 pixels wide (12.75 rounded), and its left edge lies
            // 20 pixels left of the text. It is outside the hit rectangle, so pointing at it
            // beyond hitLine's small margin is no hit.
            const double side = std::lround(fontSize() * 0.85);
            const QRectF square(rect.left() - side - 7, rect.center().y() - side / 2, side, side);
            QColor fill = QColor::fromRgbF(static_cast<float>(std::clamp(out.swatch->r, 0.0, 1.0)),
                                           static_cast<float>(std::clamp(out.swatch->g, 0.0, 1.0)),
                                           static_cast<float>(std::clamp(out.swatch->b, 0.0, 1.0)));
            painter.setPen(QPen(withAlpha(colors.dim, 0.35), 0.5));
            painter.setBrush(fill);
            painter.drawRoundedRect(square, 3, 3);
            painter.setBrush(Qt::NoBrush);
        }
    }
    // The caret and then the bubble come last, so that the bubble covers both the results and the
    // caret. A bubble whose line has no rectangle in view is not drawn, though bubbleLine_ stays
    // set.
    drawCaret(painter);
    if (bubbleLine_) {
        for (const Hit& hit : hits_) {
            if (hit.line == *bubbleLine_) {
                drawBubble(painter, hit.line, hit.rect.translated(0, -scroll));
                break;
            }
        }
    }
}

void Editor::drawPlot(QPainter& painter, const tamsu::Plot& plot, const QRectF& r)
{
    std::vector<double> present;
    // Missing and non-finite samples are left out of the range, since one infinity would make
    // every scaled height useless. With no usable sample nothing is drawn, not even the axes.
    for (const auto& y : plot.ys) {
        if (y && std::isfinite(*y)) {
            present.push_back(*y);
        }
    }
    if (present.empty()) {
        return;
    }
    const auto [minIt, maxIt] = std::minmax_element(present.begin(), present.end());
    double lo = *minIt;
    double hi = *maxIt;
    // A flat curve has no height to scale by, and the divisions below would be by zero. All
    // samples at 5 give 4 to 6, with padding 3.84 to 6.16, and the line runs through the middle.
    if (lo == hi) {
        lo -= 1;
        hi += 1;
    }
    const double pad = (hi - lo) * 0.08;
    const double bottom = lo - pad;
    const double top = hi + pad;
    const Theme::Colors colors = Theme::colors();
    painter.setPen(QPen(withAlpha(colors.dim, 0.35), 0.5));
    // The horizontal axis is drawn only when zero lies strictly inside the padded range. Screen y
    // grows downwards, so heights are taken off the bottom: a range of -1 to 3 in 40 pixels puts
    // zero 10 above it.
    if (bottom < 0 && 0 < top) {
        const double y = r.bottom() - (0 - bottom) / (top - bottom) * r.height();
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    // This condition also ensures that plot.to exceeds plot.from, so the division is by a positive
    // number. From -2 to 6 across 80 pixels, the axis stands 20 from the left.
    if (plot.from < 0 && 0 < plot.to) {
        const double x = r.left() - plot.from / (plot.to - plot.from) * r.width();
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    // Samples are spread evenly from edge to edge: five across 80 pixels lie 20 apart. Counting at
    // least two keeps a single sample from dividing by zero.
    const double step = r.width() / (std::max<double>(static_cast<double>(plot.ys.size()), 2) - 1);
    QPainterPath path;
    bool drawing = false;
    for (size_t k = 0; k < plot.ys.size(); ++k) {
        const auto& y = plot.ys[k];
        if (!y || !std::isfinite(*y)) {
            // A gap in the samples lifts the pen, and the next usable sample starts a new stretch,
            // so the curve is not joined across the gap.
            drawing = false;
            continue;
        }
        const QPointF point(r.left() + step * static_cast<double>(k),
                            r.bottom() - (*y - bottom) / (top - bottom) * r.height());
        if (drawing) {
            path.lineTo(point);
        } else {
            path.moveTo(point);
            drawing = true;
        }
    }
    painter.setPen(QPen(colors.result, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void Editor::drawBubble(QPainter& painter, int line, const QRectF& near)
{
    if (line < 0 || static_cast<size_t>(line) >= outputs().size()) {
        return;
    }
    const tamsu::LineOutput& out = outputs()[static_cast<size_t>(line)];
    const Theme::Colors colors = Theme::colors();
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QTextCursor cursor(&doc);
    if (out.explain) {
        QTextCharFormat explain;
        explain.setFont(sizedFont(11.5));
        explain.setForeground(colors.text);
        QString text = QString::fromStdU16String(*out.explain);
        // A line feed would start a new paragraph in the small document; a line separator only
        // breaks the row. The one added after the explanation puts the hint on a row of its own.
        text.replace(u'\n', QChar::LineSeparator);
        cursor.insertText(text, explain);
        cursor.insertText(QString(QChar::LineSeparator), explain);
    }
    QTextCharFormat hintFormat;
    hintFormat.setFont(sizedFont(10.5));
    hintFormat.setForeground(colors.dim);
    QString hintLine = QStringLiteral("L") + QString::number(line + 1);
    if (out.display) {
        const QString dot = QStringLiteral("  \u00B7  ");
        hintLine += dot + hint("hoverCopy") + dot + L10n::withKeyNames(hint("hoverInsert"));
    }
    cursor.insertText(hintLine, hintFormat);
    doc.setTextWidth(320);
    // The text wraps at 320, but a shorter text makes a narrower bubble. The 20 and 14 are the
    // padding of 10 and 7 on both sides, so an ideal width of 180.3 gives 201. Text higher than
    // 400 is clipped by the rectangle given to drawContents.
    const double w = std::ceil(std::min(doc.idealWidth(), 320.0)) + 20;
    const double h = std::ceil(std::min(doc.size().height(), 400.0)) + 14;
    const QRectF bounds = overlay_->rect();
    // The bubble lines up with the result's right edge and sits below it, or above when there is
    // no room below. The left limit is applied last, so in a narrow view it wins over the right
    // one.
    double x = std::min(near.right(), bounds.right() - 8) - w;
    double y = near.bottom() + 6;
    if (y + h > bounds.bottom() - 4) {
        y = near.top() - 6 - h;
    }
    x = std::max(x, 8.0);
    const QRectF bubble(x, y, w, h);

    // A soft shadow below the fill: rings of falling alpha, offset downwards.
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int ring = 10; ring >= 1; ring -= 3) {
        // Each of the four rings (10, 7, 4 and 1) has the same alpha of 14. The shadow gets darker
        // inwards because the smaller rings lie on top of the larger ones.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.22 * 255 / 4)));
        painter.drawRoundedRect(
            bubble.translated(0, 3).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
            9 + ring / 2.0, 9 + ring / 2.0);
    }
    painter.setBrush(colors.background);
    painter.drawRoundedRect(bubble, 9, 9);
    painter.restore();
    painter.setPen(QPen(withAlpha(colors.text, 0.1), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bubble, 9, 9);
    painter.save();
    painter.translate(bubble.left() + 10, bubble.top() + 7);
    doc.drawContents(&painter, QRectF(0, 0, w - 20, h - 14));
    painter.restore();
    lastBubble = bubble;
}

// Where the results column's paint begins: the swatches sit left of their results, up to the
// column's width further left.
int Editor::columnLeft() const
{
    const double width = viewport()->width();
    const double left = width * (1 - resultFraction) + 8;
    const double column = (width - insetX - 4) - left;
    const double swatch = std::lround(fontSize() * 0.85) + 7 + 2;
    return std::max(0, static_cast<int>(std::floor(left - column - swatch)));
}

// Repaints the results column only, so that the text below the overlay is not painted again. A
// shown bubble may reach over the text: then everything.
void Editor::updateColumn()
{
    if (bubbleLine_) {
        overlay_->update();
        return;
    }
    const int from = columnLeft();
    overlay_->update(QRect(from, 0, overlay_->width() - from, overlay_->height()));
}

namespace {

bool samePlot(const tamsu::Plot* a, const tamsu::Plot* b)
{
    // Two absent plots are equal, an absent and a present one are not. A NaN sample is unequal
    // even to itself, so a copied plot holding one counts as changed and is repainted.
    return a == b || (a && b && a->ys == b->ys && a->from == b->from && a->to == b->to);
}

bool sameSwatch(const tamsu::Swatch* a, const tamsu::Swatch* b)
{
    return a == b || (a && b && a->r == b->r && a->g == b->g && a->b == b->b);
}

} // namespace

std::vector<Editor::Shown> Editor::shownResults()
{
    updateHits();
    std::vector<Shown> shown;
    shown.reserve(hits_.size());
    for (const Hit& hit : hits_) {
        const tamsu::LineOutput& out = outputs()[static_cast<size_t>(hit.line)];
        // The snapshot holds its own plot and swatch, so it can still be compared after the
        // evaluation has put new results into outputs(). recompute takes it before evaluating, and
        // updateChanged takes a second one.
        shown.push_back({hit, out.display,
                         out.plot ? std::optional<tamsu::Plot>(*out.plot) : std::nullopt,
                         out.swatch ? std::optional<tamsu::Swatch>(*out.swatch) : std::nullopt});
    }
    return shown;
}

// Repaints the rows of the results in view that differ from `before` (the results as shown
// before an evaluation): a result that changes every second repaints itself, not the column.
void Editor::updateChanged(const std::vector<Shown>& before)
{
    // A bubble may cover any row, and a sliced evaluation still has results to come, so comparing
    // rows would not be enough.
    if (bubbleLine_ || slicing.isActive()) {
        updateColumn();
        return;
    }
    const std::vector<Shown> after = shownResults();
    const int from = columnLeft();
    const double scroll = verticalScrollBar()->value();
    const auto row = [&](const QRectF& rect) {
        const QRectF area = rect.translated(0, -scroll);
        // Rounding outwards plus a margin of 2 covers fractional edges: a top of 10.4 and a height
        // of 18.2 repaint 8 to 31. The row starts at columnLeft, which takes in the swatch.
        overlay_->update(QRect(from, static_cast<int>(std::floor(area.top())) - 2,
                               overlay_->width() - from,
                               static_cast<int>(std::ceil(area.height())) + 4));
    };
    size_t a = 0;
    size_t b = 0;
    while (a < before.size() || b < after.size()) {
        if (b == after.size() || (a < before.size() && before[a].hit.line < after[b].hit.line)) {
            row(before[a++].hit.rect);
        } else if (a == before.size() || after[b].hit.line < before[a].hit.line) {
            row(after[b++].hit.rect);
        } else {
            const Shown& was = before[a++];
            const Shown& now = after[b++];
            const bool same =
                was.hit.rect == now.hit.rect && was.display == now.display &&
                samePlot(was.plot ? &*was.plot : nullptr, now.plot ? &*now.plot : nullptr) &&
                sameSwatch(was.swatch ? &*was.swatch : nullptr,
                           now.swatch ? &*now.swatch : nullptr);
            if (!same) {
                // Both places are repainted, since a moved or narrower result would otherwise
                // leave its old pixels behind.
                row(was.hit.rect);
                row(now.hit.rect);
            }
        }
    }
}

// ---- Copying ----

void Editor::copyResult(int line)
{
    if (line < 0 || static_cast<size_t>(line) >= outputs().size() ||
        !outputs()[static_cast<size_t>(line)].copy) {
        beep();
        return;
    }
    QGuiApplication::clipboard()->setText(
        QString::fromStdU16String(*outputs()[static_cast<size_t>(line)].copy),
        QClipboard::Clipboard);
    flashLine_ = line;
    updateColumn();
    // Each copy clears the flash at its own time, also after a newer copy.
    QTimer::singleShot(delays.flash, this, [this] {
        flashLine_.reset();
        updateColumn();
    });
}

// ---- Pointer ----

std::optional<int> Editor::hitLine(QPointF point) const
{
    const QPointF content(point.x(), point.y() + verticalScrollBar()->value());
    for (const Hit& hit : hits_) {
        // A margin of 4 pixels sideways and 2 up and down makes small results easier to meet.
        // Where two grown rectangles overlap, the upper line wins.
        if (hit.rect.adjusted(-4, -2, 4, 2).contains(content)) {
            return hit.line;
        }
    }
    return std::nullopt;
}

void Editor::setHover(std::optional<int> line)
{
    // Moving within one result must not restart the timer, or the bubble would wait until the
    // pointer rests.
    if (line == hoveredLine_) {
        return;
    }
    hoveredLine_ = line;
    bubbleWork.stop();
    if (line) {
        pendingBubble = line;
        // With a bubble already shown, the old one stays until the switch delay has passed. When
        // the timer fires, its handler shows the pending line only if it is still the hovered one.
        bubbleWork.start(bubbleLine_ ? delays.bubbleSwitch : delays.bubble);
    } else if (bubbleLine_) {
        bubbleLine_.reset();
        overlay_->update();
    }
}

void Editor::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    // While a button is held, as when selecting text by dragging, the hover and the pointer shape
    // stay as they are.
    if (event->buttons() != Qt::NoButton || !isActiveWindow()) {
        return;
    }
    const auto line = hitLine(event->position());
    viewport()->setCursor(line ? Qt::PointingHandCursor : Qt::IBeamCursor);
    setHover(line);
}

void Editor::leaveEvent(QEvent* event)
{
    QTextEdit::leaveEvent(event);
    setHover(std::nullopt);
}

// The pointer is followed only in the active window. A window that stops being active gets no
// leave event for a pointer resting on a result: its bubble goes here, or it would stay drawn,
// frozen, until the window is active again and the pointer leaves that result.
bool Editor::event(QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        setHover(std::nullopt);
    }
    return QTextEdit::event(event);
}

bool Editor::viewportEvent(QEvent* event)
{
    // The pointer can leave the viewport for a scroll bar without leaving the editor. When both
    // leave events arrive, the second changes nothing, because setHover returns early for an
    // unchanged line.
    if (event->type() == QEvent::Leave) {
        setHover(std::nullopt);
    }
    return QTextEdit::viewportEvent(event);
}

void Editor::mousePressEvent(QMouseEvent* event)
{
    const auto line = event->button() == Qt::LeftButton ? hitLine(event->position()) : std::nullopt;
    if (!line) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    // The press is not passed on to QTextEdit, so the caret stays where it was. That is what lets
    // Ctrl+click insert the reference at the place being typed in: clicking the third line's
    // result inserts "L3", replacing any selection.
    event->accept();
    if (event->modifiers() & Qt::ControlModifier) {
        // Typed text: undoable, and evaluated like any edit.
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("L") + QString::number(*line + 1));
        setTextCursor(cursor);
        return;
    }
    // The rectangles may be older than the last edit: the line may be gone.
    if (static_cast<size_t>(*line) < outputs().size() &&
        outputs()[static_cast<size_t>(*line)].display) {
        copyResult(*line);
    }
}

} // namespace tamsu::app
