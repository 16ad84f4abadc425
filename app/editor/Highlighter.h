// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/look/Theme.h"
#include "engine/Engine.h"
#include "engine/Value.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>
#include <optional>
#include <vector>

namespace tamsu::app {

// Colours each block from the engine's highlights of the matching line (block n is line n);
// it never reads the text for itself, and styles a block only when asked (rehighlightBlock):
// the editor styles the blocks in view, so that neither a load nor an edit of a long sheet
// styles blocks nobody sees. One Style → format table, built from the current palette
// (colour and weight only: the size and family are the document's default font, so a size
// change needs no restyling, and laying out a block merges few properties per run).
//
// Qt lays out a block in time that grows faster than the number of format ranges in it (each
// range splits the block's items, one insertion into their list at a time): a block gets at most
// maxRanges ranges. A very long line is styled from its start up to where that many would be
// exceeded, and the rest of it shows in the plain format. Qt shapes a block's text an item at a
// time as its lines reach it: the plain rest of a block longer than pieceChars goes in pieces of
// at least that many characters (alternately in the plain format and in an equal-looking copy,
// which Qt keeps apart), a quarter of the ranges at most, so that laying out its first lines
// does not shape all of it.
class Highlighter : public QSyntaxHighlighter {
public:
    Highlighter(QTextDocument* document, const tamsu::Engine& engine);

    static constexpr int maxRanges = 1000;
    static constexpr int pieceChars = 4096;

    // Styles a block from its line's highlights: through the base class, or, for a block
    // longer than the layout shows, only its shown part, handed to the layout (the base class
    // keeps a format for every character of the block, and lays the whole of it out).
    void style(const QTextBlock& block);

    // Builds the table again from the theme; true when it differs from the
    // table the blocks were styled with (then every block needs restyling, when next seen).
    bool refreshFormats();
    // The format of a style; none is the plain text of every line.
    const QTextCharFormat& format(std::optional<tamsu::Style> style) const;

    // The highlights a block was last styled with (of a very long line, the first of them, those
    // the block shows); nothing before its first styling.
    static const std::vector<tamsu::Highlight>* styledWith(const QTextBlock& block);
    // Whether a block shows these highlights in the current table, its text unchanged since.
    bool shows(const QTextBlock& block, const std::vector<tamsu::Highlight>& highlights) const;
    // Forgets how a block was styled (its text changed), so that it is styled again.
    static void forget(const QTextBlock& block);

protected:
    void highlightBlock(const QString& text) override;

private:
    // How many of a line's first highlights a block of `length` characters shows within
    // maxRanges format ranges.
    size_t shownCount(const std::vector<tamsu::Highlight>& highlights, int length) const;
    // Styles the first `length` characters of a line: notes the highlights shown in `styled`
    // and calls set(start, count, format) for each stretch, a later one over an earlier.
    template <class Set>
    void paint(int line, int length, std::vector<tamsu::Highlight>& shown, Set set) const;

    static constexpr size_t styleCount = 10;
    const tamsu::Engine& engine;
    std::array<QTextCharFormat, styleCount + 1> formats; // [0] plain, [1 + style]
    std::array<size_t, styleCount + 1> kinds{};          // per format, the first one equal to it
    QTextCharFormat piece; // looks like the plain format, is not equal to it
    int generation = 0;    // counts the tables; a block styled with an older one is stale
    std::optional<Theme::Colors> madeFrom; // the colours the table was made of
};

} // namespace tamsu::app
