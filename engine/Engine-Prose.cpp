// SPDX-License-Identifier: GPL-3.0-or-later
// Words of a line that read as prose although the engine knows them: a variable, a totals word
// or a unit name used as a word of a label ("unit cost 4.15 EUR", "velocidad media 350 km",
// "annual km 12000 km"). They are left out of every reading of the line. Words written with
// a hyphen inside ("Wi-Fi", "pre-boil") are joined here into one word before any reading.

#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Parser.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "engine/Words.h"
#include "platform/Unicode.h"

#include <cmath>
#include <unicode/uchar.h>

namespace tamsu {

namespace {

using Kind = Token::Kind;

bool isNumber(const Token& tk)
{
    return tk.kind == Kind::number;
}

// A number, or a currency sign written against one («€4.15», «$25»), which is an amount too.
bool startsAmount(const std::vector<Token>& tokens, size_t j)
{
    if (j >= tokens.size())
        return false;
    if (isNumber(tokens[j]))
        return true;
    const Token& sign = tokens[j];
    if (sign.kind != Kind::ident || sign.text.empty() || j + 1 >= tokens.size() ||
        !isNumber(tokens[j + 1]) ||
        tokens[j + 1].range.location != sign.range.location + sign.range.length ||
        u_isUAlphabetic(static_cast<UChar32>(platform::codePointAt(sign.text, 0))))
        return false;
    std::optional<UnitExpr> unit = Units::shared().lookup(sign.text);
    return unit && unit->parts.size() == 1 && unit->parts[0].exp == 1 &&
           unit->parts[0].atom->currency;
}

bool isOpToken(const Token& tk, std::u16string_view text)
{
    return tk.kind == Kind::op && tk.text == text;
}

// Letters only, at least two: a word, not a one-letter algebra name ("2 x", "5 m"). A name of
// several words ("unit cost") has the blanks that join them.
bool isWordName(std::u16string_view s)
{
    if (s.size() < 2)
        return false;
    for (char16_t c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0 || c == u' '))
            return false;
    return true;
}

// A word of running text before the prose word: an identifier that is no operator, conversion
// or unit-prefix word (after "of", "per", "in" or "sq" the word is what they take).
bool isTextWord(const Token& tk)
{
    if (tk.kind != Kind::ident)
        return false;
    std::u16string w = platform::lower(tk.text);
    return !convWords().count(w) && !opWords().count(w) && !unitPrefixWords().count(w);
}

// Unit symbols of one letter that also serve as labels ("bed B", "room C"); "A", "V" and "M"
// are dropped as such by the unknown-word retry already.
bool isLabelLetter(std::u16string_view s)
{
    return s.size() == 1 &&
           std::u16string_view(u"BCFJKLNW").find(s[0]) != std::u16string_view::npos;
}

// The word at i and the word after the number that follows it name the same unit, each alone.
bool namesUnitOfAmount(const std::vector<Token>& tokens, size_t i)
{
    if (i + 2 >= tokens.size() || !isNumber(tokens[i + 1]) || tokens[i + 2].kind != Kind::ident)
        return false;
    auto single = [](const Token& tk) -> const Atom* {
        std::optional<UnitExpr> unit = Units::shared().lookup(tk.text);
        if (!unit || unit->parts.size() != 1 || unit->parts[0].exp != 1)
            return nullptr;
        return unit->parts[0].atom;
    };
    const Atom* word = single(tokens[i]);
    return word && word == single(tokens[i + 2]);
}

bool isWholeCount(const Value& v)
{
    return v.unit.empty() && !v.percent && !v.date && !v.list && !v.countdown && v.im == 0 &&
           std::isfinite(v.v) && v.v == std::floor(v.v);
}

// A word whose last character is a letter, and one whose first is: a hyphen between them,
// touching both, is inside a word ("Wi-Fi"), where "x-1" or "5-3" are subtractions.
bool endsInLetter(const Token& tk)
{
    return tk.kind == Kind::ident && !tk.text.empty() &&
           u_isUAlphabetic(static_cast<UChar32>(tk.text.back()));
}

bool startsWithLetter(const Token& tk)
{
    return tk.kind == Kind::ident && !tk.text.empty() &&
           u_isUAlphabetic(static_cast<UChar32>(platform::codePointAt(tk.text, 0)));
}

bool touches(const Token& a, const Token& b)
{
    return a.range.location + a.range.length == b.range.location;
}

} // namespace

void Engine::joinHyphenated(std::vector<Token>& tokens) const
{
    const size_t n = tokens.size();
    // Most lines hold no hyphen between two words.
    auto hyphenAt = [&](size_t j) {
        return j + 1 < n && j > 0 && isOpToken(tokens[j], u"-") && endsInLetter(tokens[j - 1]) &&
               startsWithLetter(tokens[j + 1]) && touches(tokens[j - 1], tokens[j]) &&
               touches(tokens[j], tokens[j + 1]);
    };
    bool any = false;
    for (size_t j = 1; j + 1 < n && !any; ++j)
        any = hyphenAt(j);
    if (!any)
        return;
    // Equations and plots name their unknowns with single letters ("solve x-y = 1").
    if (tokens[0].kind == Kind::ident) {
        std::u16string first = platform::lower(tokens[0].text);
        if (solveWords().count(first) || plotWords().count(first))
            return;
    }
    for (const Token& tk : tokens)
        if (tk.kind == Kind::ident && calcWords().count(platform::lower(tk.text)))
            return;
    size_t kept = 0;
    for (size_t i = 0; i < n;) {
        size_t end = i + 1; // tokens[i, end) are a word, a hyphen and a word, and so on
        while (hyphenAt(end))
            end += 2;
        bool allKnown = true;
        for (size_t j = i; j < end && allKnown; j += 2)
            allKnown = isKnown(tokens[j]);
        // Where every part is a word the engine reads ("a-b" of two variables, "pi-e"), the
        // hyphen is a minus.
        if (end == i + 1 || allKnown) {
            for (; i < end; ++i, ++kept)
                if (kept != i)
                    tokens[kept] = std::move(tokens[i]);
            continue;
        }
        Token word = tokens[i];
        for (size_t j = i + 1; j < end; ++j)
            word.text += tokens[j].text;
        word.range.length =
            tokens[end - 1].range.location + tokens[end - 1].range.length - word.range.location;
        tokens[kept++] = std::move(word);
        i = end;
    }
    tokens.resize(kept);
}

void Engine::sizeUnits(std::vector<Token>& tokens) const
{
    // An "x" written between numbers, which fillerX or the lexer made a "*".
    auto byX = [&](size_t k) {
        const Token& tk = tokens[k];
        if (tk.kind != Kind::op || tk.text != u"*" || tk.range.length != 1)
            return false;
        const size_t at = static_cast<size_t>(tk.range.location);
        return at < code_.size() && (code_[at] == u'x' || code_[at] == u'X');
    };
    static const Dim length = Units::shared().lookup(u"m")->dim();
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isNumber(tokens[i]))
            continue;
        size_t end = i; // the last number of the size
        while (end + 2 < tokens.size() && byX(end + 1) && isNumber(tokens[end + 2]))
            end += 2;
        if (end == i || end + 1 >= tokens.size())
            continue;
        const Token& unit = tokens[end + 1];
        std::optional<UnitExpr> u = unit.kind == Kind::ident && !vars.count(unit.text)
                                        ? Units::shared().lookup(unit.text)
                                        : std::nullopt;
        const Token* after = end + 2 < tokens.size() ? &tokens[end + 2] : nullptr;
        // Sizes are measured in units up to the metre; with kilometres or miles, and where one
        // side is a whole count ten times smaller than the other, the line counts laps or
        // pieces («6 x 800 m»).
        const bool measure = u && u->parts.size() == 1 && u->parts[0].exp == 1 &&
                             u->dim() == length && u->parts[0].atom->scale <= 1;
        const double a = tokens[i].num, b = tokens[end].num;
        const bool count = end == i + 2 && a == std::floor(a) && a > 0 && b >= 10 * a;
        if (!measure || count ||
            (after && (isOpToken(*after, u"/") || isOpToken(*after, u"^") ||
                       (after->kind == Kind::ident && platform::lower(after->text) == u"per")))) {
            i = end;
            continue;
        }
        // Each side takes the unit; the copies cover the unit as written, for the highlights.
        const Token copy = unit;
        for (size_t k = end; k > i; k -= 2)
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(k - 1), copy);
        i = end + (end - i) / 2 + 1;
    }
}

std::vector<bool> Engine::proseWords(const std::vector<Token>& tokens) const
{
    const size_t n = tokens.size();
    std::vector<bool> prose(n, false);
    bool numberBefore = false; // a number stood somewhere before token i
    for (size_t i = 0; i < n; ++i) {
        const Token& tk = tokens[i];
        if (isFunctionAsWord(tokens, i)) {
            prose[i] = true;
            continue;
        }
        const bool beforeNumber = startsAmount(tokens, i + 1);
        const bool afterWord = i == 0 || isTextWord(tokens[i - 1]);
        if (tk.kind != Kind::ident || (!beforeNumber && !(i > 0 && isNumber(tokens[i - 1])))) {
            numberBefore = numberBefore || isNumber(tk);
            continue;
        }
        const std::u16string w = platform::lower(tk.text);
        if (const Value* var = vars.count(tk.text) ? &vars.at(tk.text) : nullptr) {
            // Only a name that means nothing else: a tax word, a function or a month name
            // takes the number after it.
            if (!isWordName(tk.text) || wordStyle(tk.text) != Style::text)
                continue;
            // Named in a label before a number: «unit cost 4.15 EUR», «gas used 1184 m³».
            if (beforeNumber && afterWord)
                prose[i] = true;
            // The thing counted after a whole number: «48 jars» with jars = 48 is no square.
            const Token* next = i + 1 < n ? &tokens[i + 1] : nullptr;
            if (i > 0 && isNumber(tokens[i - 1]) && isWholeCount(*var) &&
                tokens[i - 1].num == std::floor(tokens[i - 1].num) &&
                !(next &&
                  (isOpToken(*next, u"^") || isOpToken(*next, u"(") || isOpToken(*next, u"!"))))
                prose[i] = true;
            continue;
        }
        if (!beforeNumber)
            continue;
        // «line 2» is the result of line 2, not a length of a word of the label.
        if (w == u"line")
            continue;
        // A unit or currency word before an amount in that same unit is a word of the label
        // («litres 45 L», «bitcoin 0.15 BTC»): read as a unit it would add one more.
        if (namesUnitOfAmount(tokens, i) && afterWord && !numberBefore) {
            prose[i] = true;
            continue;
        }
        // A tax word before an amount written with its currency sign names that amount
        // («VAT £117.03», «road tax £190»), as it does before «117.03 EUR».
        if (taxWords().count(w) && !isNumber(tokens[i + 1]) && afterWord) {
            prose[i] = true;
            continue;
        }
        // A totals or average word before a number names what follows («velocidad media
        // 350 km / 3,5 h», «total 42 EUR»); with brackets it is a call.
        if (sumWords().count(w) || avgWords().count(w) || grandTotalWords().count(w)) {
            prose[i] = true;
            continue;
        }
        // A one-letter unit symbol between a word and a number, with no number before it.
        if (isLabelLetter(tk.text)) {
            if (i > 0 && isTextWord(tokens[i - 1]) && !numberBefore)
                prose[i] = true;
            continue;
        }
        // A unit name with no number before it, standing before a number, is a word of the
        // label: «annual km 12000 km», «hours per week 38 h». A currency code before a number is
        // the amount, and a function name may take the number.
        if (tk.text.size() < 2 || convWords().count(w) || opWords().count(w) ||
            functions().count(w))
            continue;
        std::optional<UnitExpr> unit = Units::shared().lookup(tk.text);
        if (!unit || unit->dim() == Dim{} || unit->parts.size() != 1 ||
            unit->parts[0].atom->currency)
            continue;
        size_t from = i; // the unit phrase may be a rate: "hours per week"
        while (from >= 2 && (isOpToken(tokens[from - 1], u"/") ||
                             (tokens[from - 1].kind == Kind::ident &&
                              platform::lower(tokens[from - 1].text) == u"per"))) {
            const Token& before = tokens[from - 2];
            if (before.kind != Kind::ident || vars.count(before.text) ||
                !Units::shared().lookup(before.text))
                break;
            from -= 2;
        }
        if (from > 0 && !isTextWord(tokens[from - 1]))
            continue;
        for (size_t j = from; j <= i; ++j)
            prose[j] = true;
    }
    // A variable's name that starts a label, before a word of it read as such above, is a
    // word of the label too («levain total 20 g + 100 g» with a variable "levain").
    for (size_t i = n; i-- > 1;) {
        const Token& tk = tokens[i - 1];
        if (!prose[i] || prose[i - 1] || tk.kind != Kind::ident || !isWordName(tk.text) ||
            wordStyle(tk.text) != Style::text || !vars.count(tk.text))
            continue;
        if (i == 1 || isTextWord(tokens[i - 2]))
            prose[i - 1] = true;
    }
    return prose;
}

bool Engine::isFunctionAsWord(const std::vector<Token>& tokens, size_t i) const
{
    const Token& tk = tokens[i];
    if (tk.kind != Kind::ident || i + 1 >= tokens.size())
        return false;
    const Token& next = tokens[i + 1];
    if (next.kind != Kind::ident)
        return false;
    std::u16string w = platform::lower(tk.text);
    // The totals and average words have rules of their own.
    if (!functions().count(w) || sumWords().count(w) || avgWords().count(w) || vars.count(tk.text))
        return false;
    // A name that is also a unit is the unit of its number («30 min break»).
    if (Units::shared().lookup(tk.text))
        return false;
    return !isKnown(next);
}

bool Engine::isRomanianAt(const std::vector<Token>& tokens, size_t i) const
{
    // «2,5 kg la 42 lei/kg», «3 bilete la 25 lei», «la €5»: a price or a rate follows.
    if (i == 0 || i + 2 >= tokens.size())
        return false;
    if (startsAmount(tokens, i + 1) && !isNumber(tokens[i + 1]))
        return true;
    const Token& unit = tokens[i + 2];
    if (!isNumber(tokens[i + 1]) || unit.kind != Kind::ident || vars.count(unit.text))
        return false;
    std::optional<UnitExpr> u = Units::shared().lookup(unit.text);
    return u && !u->parts.empty() && u->parts[0].exp == 1 && u->parts[0].atom->currency;
}

bool Engine::isSpanishWithout(const std::vector<Token>& tokens, size_t i) const
{
    if (i + 1 >= tokens.size())
        return false;
    const Token& next = tokens[i + 1];
    if (next.kind != Kind::ident || next.text == u"x" || vars.count(next.text))
        return false;
    return wordStyle(next.text) == Style::text || taxWords().count(platform::lower(next.text));
}

} // namespace tamsu
