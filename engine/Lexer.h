// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamsu {

struct Token {
    enum class Kind {
        number, // decimal numbers, radix, character and code-point literals
        ident,  // identifiers, symbol characters, degree/foot/inch signs, the root sign
        op,     // operators, in canonical text
        time,   // clock times; num is seconds since midnight
        date,   // ISO and dotted dates; num is seconds since 1970
    };

    Kind kind;
    std::u16string text;
    double num = 0;
    Range range; // UTF-16 range within the line
    friend bool operator==(const Token&, const Token&) = default;
};

// Tokens of `text`, whose first character stands at UTF-16 position `offset` of its line. Never
// fails: every character but the white space between tokens lands in exactly one token. Reads
// NumberStyle::decimal() for the decimal comma and the grouping it implies.
std::vector<Token> lex(std::u16string_view text, int offset);

// A user-perceived character as the lexer sees it: a letter when its first scalar is Alphabetic,
// so a word keeps its combining marks («किराया», a decomposed «café»).
struct TextChar {
    size_t at;     // UTF-16 offset within the text
    size_t length; // UTF-16 units
    bool letter;
};

std::vector<TextChar> textChars(std::u16string_view text);

} // namespace tamsu
