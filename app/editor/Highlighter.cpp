// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Highlighter.h"

#include "app/editor/SheetLayout.h"
#include "app/look/Theme.h"

#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextDocument>

#include <algorithm>

namespace tamsu::app {

namespace {

// What a block was styled with, so that an evaluation restyles only the blocks whose
// highlights changed.
struct Styled : QTextBlockUserData {
    std::vector<tamsu::Highlight> highlights;
    int generation = 0;
};

QTextCharFormat make(const QColor& color, QFont::Weight weight = QFont::Normal)
{
    QTextCharFormat format;
    format.setForeground(color);
    if (weight != QFont::Normal) {
        format.setFontWeight(weight);
    }
    return format;
}

} // namespace

Highlighter::Highlighter(QTextDocument* document, const tamsu::Engine& engine)
    : QSyntaxHighlighter(document)
    , engine(engine)
{
    // The base class restyles every block an edit touches, a load's whole text included; here
    // the editor decides which blocks to style.
    QObject::disconnect(document, SIGNAL(contentsChange(int, int, int)), this,
                        SLOT(_q_reformatBlocks(int, int, int)));
    refreshFormats();
}

bool Highlighter::refreshFormats()
{
    using tamsu::Style;
    const Theme::Colors c = Theme::colors();
    // Every evaluation's restyle asks, a live sheet's every second: the table follows the
    // colours alone, which seldom changed since.
    if (madeFrom && madeFrom->text == c.text && madeFrom->dim == c.dim &&
        madeFrom->accent == c.accent && madeFrom->label == c.label && madeFrom->faint == c.faint) {
        return false;
    }
    madeFrom = c;
    std::array<QTextCharFormat, styleCount + 1> table;
    table[0] = make(c.text);
    auto at = [&](Style s) -> QTextCharFormat& { return table[1 + static_cast<size_t>(s)]; };
    at(Style::number) = make(c.text);
    at(Style::op) = make(c.dim);
    at(Style::unit) = make(c.dim);
    at(Style::keyword) = make(c.accent);
    at(Style::variable) = make(c.accent);
    at(Style::function) = make(c.text);
    at(Style::label) = make(c.label, QFont::Medium);
    at(Style::comment) = make(c.faint);
    at(Style::header) = make(c.text, QFont::DemiBold);
    at(Style::text) = make(c.text);
    if (table == formats) {
        return false;
    }
    formats = table;
    piece = formats[0];
    piece.setProperty(QTextFormat::UserProperty, true);
    for (size_t i = 0; i < formats.size(); ++i) {
        kinds[i] = static_cast<size_t>(std::find(formats.begin(), formats.end(), formats[i]) -
                                       formats.begin());
    }
    ++generation;
    return true;
}

// Qt makes one range of each run of equal formats: plain text between highlights is a run of its
// own, a highlight in a format equal to its neighbour's (a number is plain text) joins it, and
// one over an earlier highlight may split it in two.
size_t Highlighter::shownCount(const std::vector<tamsu::Highlight>& highlights, int length) const
{
    // A long block keeps a quarter of the ranges for the pieces of its plain rest.
    const int budget = length > pieceChars ? maxRanges - maxRanges / 4 : maxRanges;
    int runs = 1; // the plain text around everything
    int end = 0;
    size_t kind = kinds[0];
    for (size_t i = 0; i < highlights.size(); ++i) {
        const tamsu::Highlight& h = highlights[i];
        const int start = std::max(h.range.location, 0);
        const int stop = std::min(h.range.location + h.range.length, length);
        if (start >= stop) {
            continue;
        }
        const size_t next = kinds[1 + static_cast<size_t>(h.style)];
        if (start < end) {
            ++runs;
        } else if (start > end && kind != kinds[0]) {
            ++runs;
            kind = kinds[0];
        }
        if (next != kind) {
            ++runs;
        }
        // The plain text after it may be one more.
        if (runs + 1 > budget) {
            return i;
        }
        kind = next;
        end = std::max(end, stop);
    }
    return highlights.size();
}

const QTextCharFormat& Highlighter::format(std::optional<tamsu::Style> style) const
{
    return style ? formats[1 + static_cast<size_t>(*style)] : formats[0];
}

const std::vector<tamsu::Highlight>* Highlighter::styledWith(const QTextBlock& block)
{
    const auto* styled = static_cast<const Styled*>(block.userData());
    return styled ? &styled->highlights : nullptr;
}

bool Highlighter::shows(const QTextBlock& block,
                        const std::vector<tamsu::Highlight>& highlights) const
{
    const auto* styled = static_cast<const Styled*>(block.userData());
    if (!styled || styled->generation != generation) {
        return false;
    }
    const size_t shown = shownCount(highlights, SheetLayout::shownLength(block));
    return styled->highlights.size() == shown &&
           std::equal(highlights.begin(), highlights.begin() + static_cast<ptrdiff_t>(shown),
                      styled->highlights.begin());
}

void Highlighter::forget(const QTextBlock& block)
{
    if (auto* styled = static_cast<Styled*>(block.userData())) {
        styled->generation = -1;
    }
}

template <class Set>
void Highlighter::paint(int line, int length, std::vector<tamsu::Highlight>& shown, Set set) const
{
    set(0, length, formats[0]);
    const std::span<const tamsu::LineOutput> outputs = engine.outputs();
    if (line >= 0 && static_cast<size_t>(line) < outputs.size()) {
        const std::vector<tamsu::Highlight>& all = outputs[static_cast<size_t>(line)].highlights;
        shown.assign(all.begin(), all.begin() + static_cast<ptrdiff_t>(shownCount(all, length)));
    }
    int styledEnd = 0;
    for (const tamsu::Highlight& h : shown) {
        // A stretch never reaches into the next line.
        const int start = std::max(h.range.location, 0);
        const int end = std::min(h.range.location + h.range.length, length);
        if (start < end) {
            set(start, end - start, format(h.style));
            styledEnd = std::max(styledEnd, end);
        }
    }
    if (length - styledEnd > pieceChars) {
        const int size = std::max(pieceChars, (length - styledEnd) / (maxRanges / 4));
        for (int at = styledEnd + size; at < length; at += 2 * size) {
            set(at, std::min(size, length - at), piece);
        }
    }
}

void Highlighter::highlightBlock(const QString& text)
{
    auto* styled = new Styled;
    styled->generation = generation;
    paint(currentBlock().blockNumber(), static_cast<int>(text.size()), styled->highlights,
          [this](int start, int count, const QTextCharFormat& f) { setFormat(start, count, f); });
    setCurrentBlockUserData(styled);
}

void Highlighter::style(const QTextBlock& block)
{
    auto* layout = qobject_cast<SheetLayout*>(document()->documentLayout());
    if (!layout || !SheetLayout::isLong(block)) {
        rehighlightBlock(block);
        return;
    }
    // The stretches, a later one over an earlier, become ranges that do not overlap.
    const int length = SheetLayout::shownLength(block);
    std::vector<const QTextCharFormat*> at(static_cast<size_t>(length), nullptr);
    auto* styled = new Styled;
    styled->generation = generation;
    paint(block.blockNumber(), length, styled->highlights,
          [&at](int start, int count, const QTextCharFormat& f) {
              std::fill_n(at.begin() + start, count, &f);
          });
    QList<QTextLayout::FormatRange> ranges;
    for (int i = 0; i < length;) {
        int end = i + 1;
        while (end < length && at[size_t(end)] == at[size_t(i)]) {
            ++end;
        }
        ranges.append({i, end - i, *at[size_t(i)]});
        i = end;
    }
    QTextBlock(block).setUserData(styled);
    layout->setLongFormats(block, ranges);
}

} // namespace tamsu::app
