// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tamsu {

// Hash that accepts both owned texts and views, so the tables can be searched with a view. The
// words are short and looked up several times a line: FNV-1a over the code units, inline, costs
// a fraction of std::hash's out-of-line byte hash. Nothing depends on the tables' order.
struct WordHash {
    using is_transparent = void;

    size_t operator()(std::u16string_view s) const
    {
        uint64_t h = 14695981039346656037u;
        for (char16_t c : s) {
            h ^= c;
            h *= 1099511628211u;
        }
        return static_cast<size_t>(h);
    }
};

using WordSet = std::unordered_set<std::u16string, WordHash, std::equal_to<>>;
template <class T> using WordMap = std::unordered_map<std::u16string, T, WordHash, std::equal_to<>>;

// The calculator's vocabulary: read-only tables built on first use and shared by all engines.
// Keys are lower-case except in wordlikeSymbols; callers lower-case a word before looking it up.

// Two adjacent words, lower-cased and joined by one space, merged into one canonical word.
const WordMap<std::u16string>& phrases();
// The first words of the phrases: a word that is none of them starts no phrase.
const WordSet& phraseStarts();
// One word of any of the six languages to its canonical English spelling.
const WordMap<std::u16string>& synonyms();

const WordSet& convWords();           // conversion words: "in", "to", "as", "into"
const WordSet& opWords();             // operator words: "plus", "times", "of", ...
const WordMap<int>& fmtTargets();     // radix words to their base
const WordSet& sciWords();            // scientific-notation words
const WordSet& prevWords();           // the previous result
const WordSet& sumWords();            // the sum of the block
const WordSet& grandTotalWords();     // the sum of the whole sheet
const WordSet& avgWords();            // the average of the block
const WordSet& unitPrefixWords();     // "sq", "cubic", ... before a unit
const WordMap<double>& constants();   // pi, e, tau, phi
const WordMap<double>& multipliers(); // "hundred", "dozen", ...
const WordSet& smartWords();          // words handled where they occur ("until", "line", ...)
const WordSet& aggregateFunctions();  // functions that take a list argument whole
const WordSet& wordlikeSymbols(); // unit symbols kept by the unknown-word retry only after a number
const WordSet& parenOnly();       // functions only when "(" or "[" follows
const WordSet& plotWords();       // a line starting with one of these is a plot line

} // namespace tamsu
