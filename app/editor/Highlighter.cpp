// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Highlighter.h"

#include "app/look/Theme.h"

#include <QTextBlockUserData>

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
    ++generation;
    return true;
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
    return styled && styled->generation == generation && styled->highlights == highlights;
}

void Highlighter::forget(const QTextBlock& block)
{
    if (auto* styled = static_cast<Styled*>(block.userData())) {
        styled->generation = -1;
    }
}

void Highlighter::highlightBlock(const QString& text)
{
    const int length = static_cast<int>(text.size());
    setFormat(0, length, formats[0]);
    auto* styled = new Styled;
    styled->generation = generation;
    const int line = currentBlock().blockNumber();
    const std::span<const tamsu::LineOutput> outputs = engine.outputs();
    if (line >= 0 && static_cast<size_t>(line) < outputs.size()) {
        styled->highlights = outputs[static_cast<size_t>(line)].highlights;
        for (const tamsu::Highlight& h : styled->highlights) {
            // A stretch never reaches into the next line.
            const int start = std::max(h.range.location, 0);
            const int end = std::min(h.range.location + h.range.length, length);
            if (start < end) {
                setFormat(start, end - start, format(h.style));
            }
        }
    }
    setCurrentBlockUserData(styled);
}

} // namespace tamsu::app
