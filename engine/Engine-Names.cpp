// SPDX-License-Identifier: GPL-3.0-or-later
// Names of several words ("monthly savings", "hours worked"). A line that starts with two to
// four words and "=" assigns the words joined by one space; on every line a run of words that
// spells a stored name becomes one identifier of that name, the longest first, before the words
// are rewritten and read. So «hours worked * 12» reads the variable, not the unit "hours" of a
// product, and no retry drops a word of a name. A one-word name is left to the parser's rules.

#include "engine/Engine.h"
#include "engine/Study.h"
#include "engine/Words.h"
#include "platform/Unicode.h"

#include <unicode/uchar.h>

namespace tamsu {

namespace {

constexpr size_t maxNameWords = 4;

// A letter, then letters or decimal digits: "savings", "Q3", "Überstunden".
bool isNameWord(const Token& tk)
{
    if (tk.kind != Token::Kind::ident || tk.text.empty())
        return false;
    for (size_t i = 0; i < tk.text.size();) {
        size_t length = 1;
        auto c = static_cast<UChar32>(platform::codePointAt(tk.text, i, &length));
        if (!u_isUAlphabetic(c) && (i == 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER))
            return false;
        i += length;
    }
    return true;
}

// A word the line would otherwise read as an operator or a conversion ("per", "of", "in").
bool isOperatorWord(const Token& tk)
{
    std::u16string w = platform::lower(tk.text);
    return opWords().count(w) || convWords().count(w);
}

// Words of one name stand apart, each after white space ("km²" is no two words).
bool apart(const Token& a, const Token& b)
{
    return b.range.location > a.range.location + a.range.length;
}

// How many name words start at `from`, each apart from the one before, at most maxNameWords.
size_t nameWordsAt(const std::vector<Token>& tokens, size_t from)
{
    size_t n = 0;
    while (from + n < tokens.size() && n < maxNameWords && isNameWord(tokens[from + n]) &&
           (n == 0 || apart(tokens[from + n - 1], tokens[from + n])))
        ++n;
    return n;
}

bool hasNameWord(const std::vector<Token>& tokens, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (!isOperatorWord(tokens[i]))
            return true;
    return false;
}

std::u16string joinedText(const std::vector<Token>& tokens, size_t from, size_t count)
{
    std::u16string name = tokens[from].text;
    for (size_t i = from + 1; i < from + count; ++i)
        name += u" " + tokens[i].text;
    return name;
}

// The words become one identifier of the joined name, spanning them all.
void join(std::vector<Token>& tokens, size_t from, size_t count, std::u16string name)
{
    Token& first = tokens[from];
    const Token& last = tokens[from + count - 1];
    first.text = std::move(name);
    first.range.length = last.range.location + last.range.length - first.range.location;
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(from + 1),
                 tokens.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The first word of a whole-line form that has its own "=" («solve x = 4», «plot y = x»).
bool leadsEquation(const Token& tk)
{
    std::u16string w = platform::lower(tk.text);
    return solveWords().count(w) || plotWords().count(w) || calcWords().count(w);
}

} // namespace

void Engine::joinNames(std::vector<Token>& tokens) const
{
    size_t from = 0;
    const size_t assigned = nameWordsAt(tokens, 0);
    if (assigned >= 2 && assigned < tokens.size() && tokens[assigned].kind == Token::Kind::op &&
        tokens[assigned].text == u"=" && !leadsEquation(tokens[0]) &&
        hasNameWord(tokens, 0, assigned)) {
        join(tokens, 0, assigned, joinedText(tokens, 0, assigned));
        from = 2;
    }
    for (size_t i = from; i + 1 < tokens.size(); ++i) {
        // Each lookup is an input of the line, found or not: a name assigned above later
        // changes how this line reads.
        for (size_t count = nameWordsAt(tokens, i); count >= 2; --count) {
            if (!hasNameWord(tokens, i, count))
                continue;
            std::u16string name = joinedText(tokens, i, count);
            if (vars.count(name)) {
                join(tokens, i, count, std::move(name));
                break;
            }
        }
    }
}

} // namespace tamsu
