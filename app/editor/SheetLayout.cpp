// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/SheetLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <bit>
#include <cmath>

namespace tamsu::app {

namespace {

// Qt's layouts keep positions in 1/64 pixel.
double fixed(double value)
{
    return std::round(value * 64) / 64;
}

// Blocks an edit changes are laid out at once, up to this many; more (a load, a large paste)
// get estimated heights and are laid out when needed.
constexpr int eagerBlocks = 64;

constexpr double huge = 1e9;

// Blocks of more characters than this are wrapped with a look ahead of this many characters.
constexpr int lookAhead = 1024;

} // namespace

SheetLayout::SheetLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document)
{}

void SheetLayout::setCursorWidth(int width)
{
    cursorWidth_ = width;
}

void SheetLayout::setDeferring(bool on)
{
    deferring = on;
}

// Lengths in the document are in pixels of a screen at the default resolution; a device of
// another resolution scales them, as Qt's own layout does.
double SheetLayout::scale() const
{
    const QPaintDevice* device = paintDevice();
    if (!device) {
        return 1;
    }
    int base = 96;
    if (!QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            base = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
        }
    }
    return device->logicalDpiY() == base ? 1.0 : double(device->logicalDpiY()) / base;
}

SheetLayout::Frame SheetLayout::measureFrame() const
{
    Frame f;
    const QTextDocument* doc = document();
    const QSizeF page = doc->pageSize();
    f.null = page.isNull();
    const QTextFrameFormat format = doc->rootFrame()->frameFormat();
    const double s = scale();
    const auto length = [s](double value) { return std::round(value * s); };
    const double edge = length(format.border()) + length(format.padding());
    f.pageWidth = std::max(0.0, page.width());
    f.left = length(format.leftMargin()) + edge;
    f.top = length(format.topMargin()) + edge;
    f.bottom = length(format.bottomMargin()) + edge;
    f.width = std::max(0.0, f.pageWidth - f.left - length(format.rightMargin()) - edge);
    const QFontMetricsF metrics(doc->defaultFont(), paintDevice());
    f.line = std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
    f.scale = s;
    return f;
}

// The height of a block not laid out: one line of the default font with the block's spacing.
double SheetLayout::estimate(const QTextBlock& block) const
{
    const QTextBlockFormat format = block.blockFormat();
    return fixed(format.lineHeight(frame.line, frame.scale)) +
           fixed(format.bottomMargin() * frame.scale);
}

// Lays out a block's lines relative to the block and returns its height: its lines' advances
// and its bottom margin.
bool SheetLayout::isLong(const QTextBlock& block)
{
    return block.length() - 1 > maxLaidOut;
}

int SheetLayout::shownLength(const QTextBlock& block)
{
    if (!isLong(block)) {
        return std::max(block.length() - 1, 0);
    }
    const QTextDocument* doc = block.document();
    return doc->characterAt(block.position() + maxLaidOut - 1).isHighSurrogate() ? maxLaidOut - 1
                                                                                 : maxLaidOut;
}

// The layout that shows a block: a long block's shown part gets one of its own, made on demand;
// a block no longer long loses it.
QTextLayout* SheetLayout::layoutOf(const QTextBlock& block, int number) const
{
    const auto at = std::lower_bound(longs.begin(), longs.end(), number,
                                     [](const Long& l, int n) { return l.number < n; });
    const bool found = at != longs.end() && at->number == number;
    if (!isLong(block)) {
        if (found) {
            longs.erase(at);
        }
        return block.layout();
    }
    // Lines the block's own layout kept from before it was long would send Qt's caret there,
    // and so through the analysis of the whole block.
    if (block.layout()->lineCount() > 0) {
        block.layout()->clearLayout();
    }
    if (!found) {
        return longs.insert(at, Long{number, std::make_unique<QTextLayout>(), {}})->layout.get();
    }
    return at->layout.get();
}

const QTextLayout* SheetLayout::shownLayout(const QTextBlock& block) const
{
    if (!block.isValid() || block.document() != document()) {
        return block.layout();
    }
    return layoutOf(block, block.blockNumber());
}

void SheetLayout::setLongFormats(const QTextBlock& block,
                                 const QList<QTextLayout::FormatRange>& formats)
{
    const int number = block.blockNumber();
    if (!isLong(block) || number < 0 || static_cast<size_t>(number) >= laid.size()) {
        return;
    }
    layoutOf(block, number);
    const auto at = std::lower_bound(longs.begin(), longs.end(), number,
                                     [](const Long& l, int n) { return l.number < n; });
    at->formats = formats;
    // Laid out again when next needed (a restyle asks for its rectangle at once).
    laid[size_t(number)] = 0;
    Q_EMIT update(QRectF(0, topOf(number), huge, heights[size_t(number)]));
}

double SheetLayout::layBlock(const QTextBlock& block) const
{
    const int number = block.blockNumber();
    QTextLayout* layout = layoutOf(block, number);
    const bool isLongBlock = layout != block.layout();
    // The shown part of a long block: its text, the document's font, the formats given for it,
    // and the composition the input method keeps in the block's own layout.
    QString shown;
    if (isLongBlock) {
        // Read a character at a time: the block's text would copy all of it.
        const QTextDocument* doc = document();
        const int length = shownLength(block);
        shown.resize(length);
        for (int i = 0, at = block.position(); i < length; ++i, ++at) {
            shown[i] = doc->characterAt(at);
        }
        const auto at = std::lower_bound(longs.begin(), longs.end(), number,
                                         [](const Long& l, int n) { return l.number < n; });
        QList<QTextLayout::FormatRange> formats;
        for (const QTextLayout::FormatRange& range : at->formats) {
            if (range.start < shown.size()) {
                formats.append({range.start,
                                std::min<int>(range.length, int(shown.size()) - range.start),
                                range.format});
            }
        }
        layout->setText(shown);
        const QFont font = document()->defaultFont();
        layout->setFont(paintDevice() ? QFont(font, paintDevice()) : font);
        layout->setFormats(formats);
        const QTextLayout* own = block.layout();
        if (own->preeditAreaPosition() >= 0 && own->preeditAreaPosition() <= shown.size()) {
            layout->setPreeditArea(own->preeditAreaPosition(), own->preeditAreaText());
        } else {
            layout->setPreeditArea(-1, QString());
        }
    }
    const QTextBlockFormat format = block.blockFormat();
    // A block's direction is that of its first strong character: of a long block, of its shown
    // part (Qt would read all of it when it has none, as a sum of digits has not).
    Qt::LayoutDirection direction = isLongBlock ? format.layoutDirection() : block.textDirection();
    if (isLongBlock) {
        if (direction == Qt::LayoutDirectionAuto) {
            direction = document()->defaultTextOption().textDirection();
        }
        if (direction == Qt::LayoutDirectionAuto) {
            direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        }
    }
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = option.alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        alignment = format.alignment();
    }
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    if (format.nonBreakableLines() || document()->pageSize().width() < 0) {
        option.setWrapMode(QTextOption::ManualWrap);
    }
    layout->setTextOption(option);
    // Qt drops what it learnt of a block's text at the end of its layout, and learns it again for
    // the first paint or caret after it: a pass over the whole text, which a long block keeps.
    layout->setCacheEnabled(block.length() > lookAhead);
    // Wrapping at word boundaries, Qt looks for the end of the word that overflows a line before
    // it breaks it anywhere: in a stretch without a space (1+1+1…) that is the rest of the block,
    // once for every line. A line of a long block with no space or tab within the look ahead is
    // broken anywhere at once (giving up a break after a hyphen, say, in a thousand characters
    // without a space); every other line as before.
    const bool wordWrap = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    const QString text = !wordWrap || block.length() <= lookAhead ? QString()
                         : isLongBlock                            ? shown
                                                                  : block.text();
    QTextOption anywhere = option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);

    const double indent = format.indent() * document()->indentWidth();
    const bool rtl = direction == Qt::RightToLeft;
    const double left = format.leftMargin() + (rtl ? 0 : indent);
    const double right = frame.width - format.rightMargin() - (rtl ? indent : 0);
    double y = 0;
    bool first = true;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        if (!text.isEmpty()) {
            const QStringView ahead = QStringView(text).mid(line.textStart(), lookAhead);
            layout->setTextOption(ahead.contains(u' ') || ahead.contains(u'\t') ? option
                                                                                : anywhere);
        }
        line.setLeadingIncluded(true);
        double lineLeft = left;
        double lineRight = right;
        if (first) {
            (rtl ? lineRight : lineLeft) += (rtl ? -1 : 1) * format.textIndent();
            first = false;
        }
        line.setLineWidth(std::max(0.0, lineRight - lineLeft));
        const double raw = std::ceil(line.ascent() + line.descent() + line.leading());
        const double advance = fixed(format.lineHeight(raw, frame.scale));
        // A fixed line height sets the baseline four fifths down; the others leave it.
        double adjustment = 0;
        if (format.lineHeightType() == QTextBlockFormat::FixedHeight) {
            adjustment =
                fixed(line.ascent() + std::max(line.leading(), 0.0)) - fixed(advance * 4 / 5);
        } else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight) {
            adjustment = fixed(line.height()) - advance;
        }
        line.setPosition(QPointF(lineLeft, y - adjustment));
        y += advance;
    }
    layout->endLayout();
    if (!text.isEmpty()) {
        layout->setTextOption(option);
    }
    return y + fixed(format.bottomMargin() * frame.scale);
}

bool SheetLayout::isLaidOut(const QTextBlock& block) const
{
    const int number = block.blockNumber();
    return number >= 0 && static_cast<size_t>(number) < laid.size() && laid[size_t(number)] &&
           layoutOf(block, number)->lineCount() > 0;
}

void SheetLayout::ensureLaidOut(const QTextBlock& block, int number) const
{
    if (number < 0 || static_cast<size_t>(number) >= heights.size()) {
        return;
    }
    const auto n = static_cast<size_t>(number);
    QTextLayout* layout = layoutOf(block, number);
    if (!laid[n] || layout->lineCount() == 0) {
        const double height = layBlock(block);
        laid[n] = 1;
        if (height != heights[n]) {
            setHeight(number, height);
            announceLater(topOf(number));
        }
    }
    layout->setPosition(QPointF(frame.left, topOf(number)));
}

// ---- Heights ----

void SheetLayout::rebuildTree() const
{
    const size_t n = heights.size();
    // assign() past the capacity allocates exactly n + 1 afresh: a document that grows piece by
    // piece would take (and fault in) a new tree every time.
    if (tree.capacity() < n + 1) {
        tree.reserve(std::max(n + 1, tree.capacity() * 2));
    }
    tree.assign(n + 1, 0);
    total = 0;
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += heights[i - 1];
        total += heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n) {
            tree[parent] += tree[i];
        }
    }
}

void SheetLayout::setHeight(int number, double height) const
{
    const auto n = static_cast<size_t>(number);
    const double delta = height - heights[n];
    heights[n] = height;
    total += delta;
    for (size_t i = n + 1; i < tree.size(); i += i & (~i + 1)) {
        tree[i] += delta;
    }
}

double SheetLayout::topOf(int number) const
{
    double sum = 0;
    for (auto i = static_cast<size_t>(std::clamp(number, 0, static_cast<int>(heights.size())));
         i > 0; i -= i & (~i + 1)) {
        sum += tree[i];
    }
    return frame.top + sum;
}

// The block whose extent (lines and the margin below them) holds a height, the first above
// the text and the last below it.
int SheetLayout::blockAt(double y) const
{
    const size_t n = heights.size();
    if (n == 0) {
        return 0;
    }
    double rest = y - frame.top;
    size_t at = 0;
    for (size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        if (at + step <= n && tree[at + step] <= rest) {
            at += step;
            rest -= tree[at];
        }
    }
    return static_cast<int>(std::min(at, n - 1));
}

// The room below the last block is not part of the document.
double SheetLayout::contentHeight() const
{
    const double room = fixed(document()->lastBlock().blockFormat().bottomMargin() * frame.scale);
    return frame.top + total - room + frame.bottom;
}

// ---- Changes ----

void SheetLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    const QTextDocument* doc = document();
    const int count = doc->blockCount();
    const auto oldCount = static_cast<int>(heights.size());
    const Frame measured = measureFrame();
    const bool reframed = !(measured == frame);
    const bool reestimate = measured.line != frame.line || measured.scale != frame.scale;
    frame = measured;

    QTextBlock first = doc->findBlock(std::max(from, 0));
    if (!first.isValid()) {
        first = doc->lastBlock();
    }
    QTextBlock last = doc->findBlock(std::max(from, 0) + charsAdded);
    if (!last.isValid()) {
        last = doc->lastBlock();
    }
    int b0 = first.blockNumber();
    int b1 = std::max(last.blockNumber(), b0);
    // A change that ends where a block begins leaves that block as it was, unless blocks came
    // or went.
    if (count == oldCount && b1 > b0 && last.position() == std::max(from, 0) + charsAdded) {
        --b1;
    }
    int oldB1 = b1 - (count - oldCount);
    if (oldB1 < b0 - 1 || oldB1 >= oldCount) {
        // The change does not match the blocks known: take every block as new.
        b0 = 0;
        b1 = count - 1;
        oldB1 = oldCount - 1;
    }
    const double top = topOf(b0);
    double oldSum = 0;
    for (int i = b0; i <= oldB1; ++i) {
        oldSum += heights[size_t(i)];
    }
    const int changed = b1 - b0 + 1;
    const bool structural = count != oldCount;
    const bool eager = changed <= eagerBlocks && !frame.null && (structural || !deferring);
    if (structural) {
        // The shown parts of the blocks that went are dropped; those below move with them.
        std::erase_if(longs, [&](const Long& l) { return l.number >= b0 && l.number <= oldB1; });
        for (Long& l : longs) {
            if (l.number > oldB1) {
                l.number += count - oldCount;
            }
        }
        heights.erase(heights.begin() + b0, heights.begin() + (oldB1 + 1));
        laid.erase(laid.begin() + b0, laid.begin() + (oldB1 + 1));
        heights.insert(heights.begin() + b0, size_t(changed), 0.0);
        laid.insert(laid.begin() + b0, size_t(changed), uint8_t(0));
    }
    if (reframed) {
        std::fill(laid.begin(), laid.end(), uint8_t(0));
    }
    // Blocks of one format have one estimate, and most of a sheet's blocks share a format: a
    // sheet's load would otherwise read every block's format from the document's collection.
    int estimatedFormat = -1;
    double estimated = 0;
    const auto estimateOf = [&](const QTextBlock& block) {
        if (const int index = block.blockFormatIndex(); index != estimatedFormat) {
            estimatedFormat = index;
            estimated = estimate(block);
        }
        return estimated;
    };
    // Blocks that came or went move every block below them: the tree is built again. Otherwise
    // only the changed blocks' heights change in it.
    if (eager || structural) {
        QTextBlock block = first.blockNumber() == b0 ? first : doc->findBlockByNumber(b0);
        for (int i = b0; i <= b1 && block.isValid(); ++i, block = block.next()) {
            const double height = eager ? layBlock(block) : estimateOf(block);
            laid[size_t(i)] = eager ? 1 : 0;
            if (structural) {
                heights[size_t(i)] = height;
            } else {
                setHeight(i, height);
            }
        }
    } else {
        // A whole-document relayout (a new page width or font), or a change while deferring:
        // the blocks keep their heights as estimates until they are needed.
        std::fill(laid.begin() + b0, laid.begin() + (b1 + 1), uint8_t(0));
    }
    if (reestimate) {
        QTextBlock block = doc->begin();
        for (size_t i = 0; i < heights.size() && block.isValid(); ++i, block = block.next()) {
            if (!laid[i]) {
                heights[i] = estimateOf(block);
            }
        }
    }
    if (structural || reestimate || tree.size() != heights.size() + 1) {
        rebuildTree();
    }

    double newSum = 0;
    for (int i = b0; i <= b1; ++i) {
        newSum += heights[size_t(i)];
    }
    if (reframed || reestimate) {
        Q_EMIT update(QRectF(0, 0, huge, huge));
    } else if (!structural && newSum == oldSum) {
        Q_EMIT update(QRectF(0, top, huge, newSum));
    } else {
        Q_EMIT update(QRectF(0, top, huge, huge));
    }
    if (contentHeight() != lastHeight || reframed) {
        lastHeight = contentHeight();
        Q_EMIT documentSizeChanged(documentSize());
    }
}

// Blocks laid out while answering a query may have moved the blocks below them; the view
// hears of it once the query is over.
void SheetLayout::announceLater(double fromY) const
{
    changedFrom = changedFrom < 0 ? fromY : std::min(changedFrom, fromY);
    if (!announcing) {
        announcing = true;
        QMetaObject::invokeMethod(const_cast<SheetLayout*>(this), &SheetLayout::announce,
                                  Qt::QueuedConnection);
    }
}

void SheetLayout::announce()
{
    announcing = false;
    if (changedFrom < 0) {
        return;
    }
    Q_EMIT update(QRectF(0, changedFrom, huge, huge));
    changedFrom = -1;
    if (contentHeight() != lastHeight) {
        lastHeight = contentHeight();
        Q_EMIT documentSizeChanged(documentSize());
    }
}

// ---- Queries ----

QSizeF SheetLayout::documentSize() const
{
    if (frame.null) {
        return {};
    }
    return {frame.pageWidth, contentHeight()};
}

int SheetLayout::pageCount() const
{
    return 1;
}

QRectF SheetLayout::frameBoundingRect(QTextFrame* f) const
{
    if (f != document()->rootFrame()) {
        return {};
    }
    return {QPointF(0, 0), documentSize()};
}

QRectF SheetLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (frame.null || !block.isValid() || block.document() != document()) {
        return {};
    }
    ensureLaidOut(block, block.blockNumber());
    const QTextLayout* layout = shownLayout(block);
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

// As Qt's layout answers: a point on a line gives the nearest cursor position on it, a point
// between lines the start of the next line, above the text the start, below it the end.
int SheetLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument* doc = document();
    if (frame.null || heights.empty()) {
        return accuracy == Qt::ExactHit ? -1 : 0;
    }
    // Laying the block out may change its height and so the block at the point.
    int number = blockAt(point.y());
    QTextBlock block = doc->findBlockByNumber(number);
    for (int tries = 0; tries < 4; ++tries) {
        ensureLaidOut(block, number);
        const int again = blockAt(point.y());
        if (again == number) {
            break;
        }
        number = again;
        block = doc->findBlockByNumber(number);
    }
    const QTextLayout* layout = layoutOf(block, number);
    QRectF lines = layout->boundingRect();
    lines.moveTopLeft(layout->position());
    int position = block.position();
    bool exact = false;
    const QTextLayout* inside = nullptr;
    if (point.y() > lines.bottom()) {
        position += block.length();
    } else if (point.y() >= lines.top()) {
        inside = layout;
        const QPointF at = point - layout->position();
        int offset = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF rect = line.naturalTextRect();
            if (rect.top() > at.y()) {
                offset = std::min(offset, line.textStart());
            } else if (rect.bottom() <= at.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                exact = rect.left() <= at.x() && at.x() <= rect.right();
                offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit
                                                    ? QTextLine::CursorOnCharacter
                                                    : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position += offset;
    }
    if (accuracy == Qt::ExactHit && !exact) {
        return -1;
    }
    int lastPosition = doc->rootFrame()->lastPosition();
    if (inside && !inside->preeditAreaText().isEmpty()) {
        lastPosition += static_cast<int>(inside->preeditAreaText().size());
    }
    return std::clamp(position, 0, lastPosition);
}

void SheetLayout::draw(QPainter* painter, const PaintContext& context)
{
    if (frame.null || heights.empty()) {
        return;
    }
    const QRectF clip = context.clip;
    const bool clipped = clip.isValid();
    int number = clipped ? blockAt(clip.top()) : 0;
    QTextBlock block = document()->findBlockByNumber(number);
    for (; block.isValid(); block = block.next(), ++number) {
        ensureLaidOut(block, number);
        const QTextLayout* layout = layoutOf(block, number);
        const QRectF rect = layout->boundingRect().translated(layout->position());
        if (clipped && rect.top() > clip.bottom()) {
            break;
        }
        if (!block.isVisible() || (clipped && rect.bottom() < clip.top())) {
            continue;
        }
        const int start = block.position();
        // A long block shows its first characters only: a selection or the caret beyond them
        // is not drawn.
        const int length = isLong(block) ? shownLength(block) : block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            // A selection tints the background only: the text keeps its token colours.
            QTextCharFormat tint = selection.format;
            tint.clearForeground();
            if (from < length && to > 0 && to > from) {
                selections.append({from, to - from, tint});
            } else if (!selection.cursor.hasSelection() &&
                       selection.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(selection.cursor.position())) {
                // A full-width selection marks the line of its cursor.
                const QTextLine line =
                    layout->lineForTextPosition(selection.cursor.position() - start);
                QTextLayout::FormatRange range{line.textStart(), line.textLength(), tint};
                if (range.start + range.length == length - 1) {
                    ++range.length;
                }
                selections.append(range);
            }
        }
        const QPen pen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        layout->draw(painter, QPointF(), selections, clipped ? clip : QRectF());
        const int cursor = context.cursorPosition;
        const bool preedit = cursor < -1 && !layout->preeditAreaText().isEmpty();
        if (cursorWidth_ > 0 && ((cursor >= start && cursor < start + length) || preedit)) {
            const int at = preedit ? layout->preeditAreaPosition() - (cursor + 2) : cursor - start;
            layout->drawCursor(painter, QPointF(), at, cursorWidth_);
        }
        painter->setPen(pen);
    }
}

} // namespace tamsu::app
