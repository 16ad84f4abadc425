// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dev.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Rates.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "engine/Words.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <unicode/uchar.h>

namespace tamsu {

namespace {

constexpr double defaultPpi = 96;
constexpr int64_t autoFractionMaxDen = 1000;

// White space trimmed from a line: tab and the Unicode space separators (not line breaks).
bool isTrimSpace(char16_t c)
{
    if (c < 0x80)
        return c == u'\t' || c == u' '; // the one ASCII space separator, without a table lookup
    return u_charType(c) == U_SPACE_SEPARATOR;
}

std::u16string_view trimmed(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isTrimSpace(s[b]))
        ++b;
    while (e > b && isTrimSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// White space before a tag: tab, line feed, form feed, carriage return and the separators.
bool isTagSpace(char32_t c)
{
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r')
        return true;
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

// Letters as the lexer reads them: the Alphabetic property, not only general category L.
bool isLetter(char32_t c)
{
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool isTagStart(char32_t c)
{
    return c == u'_' || isLetter(c);
}

// After the first letter a combining mark belongs to the character before it.
bool isTagRest(char32_t c)
{
    if (c == u'_' || c == u'-' || isLetter(c))
        return true;
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER ||
           t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

bool isHexColour(std::u16string_view name)
{
    if (name.size() != 3 && name.size() != 4 && name.size() != 6 && name.size() != 8)
        return false;
    for (char16_t c : name) {
        bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

void mark(LineOutput& out, size_t location, size_t length, Style style)
{
    out.highlights.push_back({
        {static_cast<int>(location), static_cast<int>(length)},
        style
    });
}

// The tokens are marked last, after the comments, quotes, tags and label: room for exactly
// them, where a vector grown one mark at a time leaves about a mark's room unused on each of
// a sheet's millions of lines.
void roomForTokens(LineOutput& out, const std::vector<Token>& tokens)
{
    out.highlights.reserve(out.highlights.size() + tokens.size());
}

// Each token in the engine's own style.
void markTokens(LineOutput& out, const std::vector<Token>& tokens, const Engine& engine)
{
    roomForTokens(out, tokens);
    for (const Token& tk : tokens)
        mark(out, tk.range.location, tk.range.length, engine.style(tk));
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A double quote right after the inches of a foot mark («5'11"», «5' 11"») is the inch mark,
// not a quote.
bool isInchMark(std::u16string_view code, size_t at)
{
    size_t i = at;
    while (i > 0 && (isAsciiDigit(code[i - 1]) || code[i - 1] == u'.'))
        --i;
    if (i == at || !isAsciiDigit(code[at - 1]))
        return false;
    while (i > 0 && code[i - 1] == u' ')
        --i;
    if (i < 2)
        return false;
    return (code[i - 1] == u'\'' || code[i - 1] == u'\u2032') && isAsciiDigit(code[i - 2]);
}

// Each span from a double quote to the next one (or to the end) is highlighted as a comment
// and blanked, so that later positions stay valid. An inch mark becomes "″", of the same length.
void stripQuotes(std::u16string& code, LineOutput& out)
{
    size_t from = 0;
    while (true) {
        size_t open = code.find(u'"', from);
        if (open == std::u16string::npos)
            return;
        // Right after a digit, a quote is the inch mark too when no other follows («36"») or
        // the next one is an inch mark as well («36" x 24"»).
        const size_t next = code.find(u'"', open + 1);
        const bool inch = open > 0 && isAsciiDigit(code[open - 1]) &&
                          (next == std::u16string::npos || isAsciiDigit(code[next - 1]));
        if (inch || isInchMark(code, open)) {
            code[open] = u'\u2033';
            from = open + 1;
            continue;
        }
        size_t close = code.find(u'"', open + 1);
        size_t end = close == std::u16string::npos ? code.size() : close + 1;
        mark(out, open, end - open, Style::comment);
        std::fill(code.begin() + static_cast<std::ptrdiff_t>(open),
                  code.begin() + static_cast<std::ptrdiff_t>(end), u' ');
        from = end;
    }
}

struct TagMatch {
    size_t start;  // position of "#"
    size_t length; // "#" and the name
};

// Tag words: "#" after white space, a letter or "_", then letters, numbers, "_" and "-".
std::vector<TagMatch> findTags(std::u16string_view code)
{
    std::vector<TagMatch> found;
    size_t i = 1;
    while (i < code.size()) {
        size_t before = 0;
        char32_t prev = code[i - 1];
        if (i >= 2 && U16_IS_TRAIL(code[i - 1]) && U16_IS_LEAD(code[i - 2]))
            prev = platform::codePointAt(code, i - 2, &before);
        if (code[i] != u'#' || !isTagSpace(prev) || i + 1 >= code.size()) {
            ++i;
            continue;
        }
        size_t n = 0;
        if (!isTagStart(platform::codePointAt(code, i + 1, &n))) {
            ++i;
            continue;
        }
        size_t end = i + 1 + n;
        while (end < code.size()) {
            char32_t c = platform::codePointAt(code, end, &n);
            if (!isTagRest(c))
                break;
            end += n;
        }
        found.push_back({i, end - i});
        i = end;
    }
    return found;
}

// Removes the tag words from the code (last to first), returning their lower-cased names, each
// once: "#food #Food" files the line under one tag.
std::vector<std::u16string> stripTags(std::u16string& code, LineOutput& out)
{
    std::vector<std::u16string> tags;
    auto matches = findTags(code);
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        std::u16string_view name = std::u16string_view(code).substr(m->start + 1, m->length - 1);
        if (isHexColour(name))
            continue;
        std::u16string tag = platform::lower(name);
        if (std::find(tags.begin(), tags.end(), tag) == tags.end())
            tags.push_back(std::move(tag));
        mark(out, m->start, m->length, Style::label);
        std::fill(code.begin() + static_cast<std::ptrdiff_t>(m->start),
                  code.begin() + static_cast<std::ptrdiff_t>(m->start + m->length), u' ');
    }
    return tags;
}

bool isDecimalDigitAt(std::u16string_view s, size_t i)
{
    return i < s.size() && u_charType(s[i]) == U_DECIMAL_DIGIT_NUMBER;
}

// The start of the expression after a label prefix ("Rent:"), highlighting the label; 0 when the
// line has none. A colon between digits is a clock time, not a label.
size_t labelEnd(std::u16string_view code, LineOutput& out)
{
    size_t colon = std::u16string_view::npos;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] != u':')
            continue;
        bool between = i > 0 && isDecimalDigitAt(code, i - 1) && isDecimalDigitAt(code, i + 1);
        if (!between) {
            colon = i;
            break;
        }
    }
    if (colon == std::u16string_view::npos)
        return 0;
    std::u16string_view prefix = code.substr(0, colon);
    if (prefix.find_first_of(u"=+*/^()") != std::u16string_view::npos)
        return 0;
    std::vector<TextChar> chars = textChars(prefix);
    if (std::none_of(chars.begin(), chars.end(), [](const TextChar& c) { return c.letter; }))
        return 0;
    mark(out, 0, colon + 1, Style::label);
    return colon + 1;
}

std::u16string noteNumber(double n)
{
    return formatNumber(n, std::nullopt, false, NumberStyle::grouping(), std::fabs(n) >= 1);
}

std::optional<std::u16string> joinedNotes()
{
    if (notes.empty())
        return std::nullopt;
    std::u16string s;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i)
            s += u'\n';
        s += notes[i];
    }
    return s;
}

// Merges adjacent identifiers that form a phrase ("tea spoons" → "tsp"), in place; a merged
// token is not merged again with the one after it.
void mergePhrases(std::vector<Token>& tokens)
{
    std::u16string key, second; // lower-cased: the two words joined by a space, the second word
    size_t kept = 0;            // tokens[0, kept) are the merged tokens so far
    bool lastMerged = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& tk = tokens[i];
        if (kept > 0 && !lastMerged && tokens[kept - 1].kind == Token::Kind::ident &&
            tk.kind == Token::Kind::ident) {
            Token& first = tokens[kept - 1];
            platform::lower(first.text, key);
            // Most words start no phrase. A lower-cased word with a space, which no identifier
            // gives, could match a phrase in another way: it is looked up all the same.
            if (phraseStarts().count(key) || key.find(u' ') != std::u16string::npos) {
                platform::lower(tk.text, second);
                key += u' ';
                key += second;
                auto found = phrases().find(key);
                if (found != phrases().end()) {
                    first.text = found->second;
                    int end = std::max(first.range.location + first.range.length,
                                       tk.range.location + tk.range.length);
                    first.range.location = std::min(first.range.location, tk.range.location);
                    first.range.length = end - first.range.location;
                    lastMerged = true;
                    continue;
                }
            }
        }
        if (kept != i)
            tokens[kept] = std::move(tk);
        ++kept;
        lastMerged = false;
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(kept), tokens.end());
}

bool isOp(const Token& tk, std::u16string_view text)
{
    return tk.kind == Token::Kind::op && tk.text == text;
}

bool allDecimalDigits(std::u16string_view s)
{
    if (s.empty())
        return false;
    for (char16_t c : s)
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER)
            return false;
    return true;
}

// A line of plain integers, the four operators, "^" and brackets, with at least two divisions:
// its non-whole result is shown as a fraction ("1/3 + 1/6").
bool wantsFraction(const Value& v, const std::vector<Token>& tokens)
{
    if (!v.unit.empty() || v.percent || v.date || v.list || v.im != 0 || v.text ||
        !std::isfinite(v.v) || v.v == std::floor(v.v))
        return false;
    int slashes = 0;
    for (const Token& tk : tokens) {
        if (isOp(tk, u"/"))
            ++slashes;
        bool digits = tk.kind == Token::Kind::number && allDecimalDigits(tk.text);
        bool arith = tk.kind == Token::Kind::op && tk.text.size() == 1 &&
                     std::u16string_view(u"+-*/()^").find(tk.text[0]) != std::u16string_view::npos;
        if (!digits && !arith)
            return false;
    }
    return slashes >= 2 && fraction(v.v, autoFractionMaxDen).has_value();
}

// Whether every user-perceived character is a letter, or a hyphen between two letters of a
// joined word ("Wi-Fi"); `count` receives how many letters there are.
bool allLetters(std::u16string_view s, size_t* count)
{
    // Most words are ASCII, whose characters stand alone (all but "\r") and whose letters are
    // A to Z: no need to split them, which allocates.
    auto asciiLetter = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80 && c != u'\r'; })) {
        *count = 0;
        for (size_t k = 0; k < s.size(); ++k) {
            if (asciiLetter(s[k]))
                ++*count;
            else if (s[k] != u'-' || k == 0 || k + 1 == s.size() || !asciiLetter(s[k + 1]))
                return false;
        }
        return true;
    }
    std::vector<TextChar> chars = textChars(s);
    *count = 0;
    for (size_t k = 0; k < chars.size(); ++k) {
        if (chars[k].letter)
            ++*count;
        else if (s[chars[k].at] != u'-' || chars[k].length != 1 || k == 0 ||
                 k + 1 == chars.size() || !chars[k + 1].letter)
            return false;
    }
    return true;
}

bool hasNonIdent(const std::vector<Token>& tokens)
{
    for (const Token& tk : tokens)
        if (tk.kind != Token::Kind::ident)
            return true;
    return false;
}

// Whether the tokens end in an operator that takes an operand after it, which no reading
// finds there: such a list never parses, and neither does any list that drops words from it.
// Retries that drop words often leave one ("distance / 100 km * fuel use" without "fuel use",
// "3% of subtotal" without "subtotal"). "of" is read only before what it takes a share of, and as
// an operator word it names no variable.
bool endsWantingOperand(const std::vector<Token>& tokens)
{
    if (tokens.empty())
        return false;
    const Token& last = tokens.back();
    if (last.kind == Token::Kind::ident)
        return platform::lower(last.text) == u"of";
    const std::u16string& op = last.text;
    return last.kind == Token::Kind::op &&
           (op == u"+" || op == u"-" || op == u"*" || op == u"/" || op == u"^" || op == u"=");
}

// A currency code or sign ("EUR", "€").
bool namesCurrency(const Token& tk)
{
    if (tk.kind != Token::Kind::ident)
        return false;
    std::optional<UnitExpr> unit = Units::shared().lookup(tk.text);
    return unit && unit->parts.size() == 1 && unit->parts[0].exp == 1 &&
           unit->parts[0].atom->currency;
}

// A tax word directly before a number that reads as a rate: the tax-rate form, whose rate must
// carry "%" ("vat 7"). A number with its currency after it is an amount ("road tax 190 EUR").
bool hasBareTaxRate(const std::vector<Token>& tokens)
{
    for (size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i].kind == Token::Kind::ident && tokens[i + 1].kind == Token::Kind::number &&
            taxWords().count(platform::lower(tokens[i].text)) &&
            !(i + 2 < tokens.size() && namesCurrency(tokens[i + 2])))
            return true;
    return false;
}

// A function name directly followed by "(" is a call, never prose: no retry drops it, so a call
// that fails leaves its line without a result ("factor(1e12)", "npv(10%)"). So is any word
// written against "(": a call of a function the engine does not have ("INT(2.1)"), whose
// argument alone is no result of the line.
bool isCall(const std::vector<Token>& tokens, size_t i)
{
    if (tokens[i].kind != Token::Kind::ident || i + 1 >= tokens.size() ||
        !isOp(tokens[i + 1], u"("))
        return false;
    const Token& name = tokens[i];
    if (name.range.location + name.range.length == tokens[i + 1].range.location)
        return true;
    std::u16string w = platform::lower(name.text);
    return functions().count(w) || calcWords().count(w);
}

// A developer word where a developer form would take it: "chmod", an uptime word, or a word
// right after an amount («5 timestamp», «300 u8», «101% uptime»). A form that fails there shows
// nothing, not the number left once the word is dropped; elsewhere the word is prose like any
// other («ISO 3200 / 100», «aspect ratio 6000 / 4000»).
bool isDevFormWord(const std::vector<Token>& tokens, size_t i)
{
    std::u16string w = platform::lower(tokens[i].text);
    if (!isDevWord(w))
        return false;
    if (w == u"chmod" || uptimeWords().count(w))
        return true;
    return i > 0 && (tokens[i - 1].kind == Token::Kind::number || isOp(tokens[i - 1], u"%"));
}

// "interest" first on a line that gives no rate ("interest 1000"): the interest of an amount
// is no amount, so dropping the word would show the bare amount instead of no result. With a
// rate the word names what the line computes («interest 3.8% of 320000 EUR»).
bool startsWithPrefix(const std::vector<Token>& tokens, size_t i)
{
    if (i > 1 || tokens[0].kind != Token::Kind::ident)
        return false;
    std::u16string w = platform::lower(tokens[0].text);
    if (w == u"simple" && tokens.size() > 1)
        w = platform::lower(tokens[1].text);
    else if (i == 1)
        return false;
    return w == u"interest" && std::none_of(tokens.begin(), tokens.end(),
                                            [](const Token& tk) { return isOp(tk, u"%"); });
}

// "at" or "on" right after a conversion target asks for a past day's rate («100 USD in EUR at»):
// without a date after it the line fails, rather than showing the conversion of today.
bool asksForPastRate(const std::vector<Token>& tokens, size_t i)
{
    if (i < 2 || tokens[i - 2].kind != Token::Kind::ident)
        return false;
    std::u16string w = platform::lower(tokens[i].text);
    return (w == u"at" || w == u"on") && convWords().count(platform::lower(tokens[i - 2].text));
}

// "workdays" before the dates it counts between («workdays until 30 apr»): without it the
// line would count something else, so the finance retry keeps it.
bool leadsWorkdayRange(const std::vector<Token>& tokens, size_t i)
{
    if (i + 1 >= tokens.size() || platform::lower(tokens[i].text) != u"workdays")
        return false;
    const Token& next = tokens[i + 1];
    if (next.kind == Token::Kind::date || next.kind == Token::Kind::number)
        return true;
    std::u16string w = platform::lower(next.text);
    return next.kind == Token::Kind::ident && (w == u"until" || w == u"from" || w == u"between");
}

// The conversion is waiting for a day's reference rates, or that day has none.
bool waitsForHistoricalRates()
{
    for (const auto& n : notes)
        if (n.starts_with(u"Loading rates for ") || n.starts_with(u"No reference rate"))
            return true;
    return false;
}

// The time of the rates for their note: the clock time when it is today, else day and month.
std::u16string ratesTime(double seconds)
{
    const bool today = platform::Calendar::current().isToday(seconds);
    return platform::formatSkeleton(seconds, today ? "jj:mm" : "d MMM jj:mm").value_or(u"");
}

using Gap = Parser::Gap;

// A token list with some words dropped for a re-parse, remembering where they stood.
struct Reduced {
    std::vector<Token> tokens;
    std::vector<Gap> gaps; // what was dropped right before the token
};

// What a gap holds once another one, or the dropped token, joins it.
Gap joined(Gap a, Gap b)
{
    return a == Gap::at || b == Gap::at ? Gap::at : a == Gap::word ? a : b;
}

// Keeps the tokens not marked in `drop`; `gaps` are the gaps the list already had.
Reduced reduce(const std::vector<Token>& tokens, const std::vector<Gap>& gaps,
               const std::vector<bool>& drop)
{
    Reduced r;
    r.tokens.reserve(tokens.size());
    r.gaps.reserve(tokens.size());
    Gap pending = Gap::none;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (i < gaps.size())
            pending = joined(pending, gaps[i]);
        if (drop[i]) {
            const bool at =
                tokens[i].kind == Token::Kind::ident && platform::lower(tokens[i].text) == u"at";
            pending = joined(pending, at ? Gap::at : Gap::word);
            continue;
        }
        r.tokens.push_back(tokens[i]);
        r.gaps.push_back(pending);
        pending = Gap::none;
    }
    return r;
}

bool isConversionWord(const Token& tk)
{
    return (tk.kind == Token::Kind::ident && convWords().count(platform::lower(tk.text))) ||
           isOp(tk, u"\u2192");
}

bool endsOperand(const Token& tk)
{
    return tk.kind == Token::Kind::number || isOp(tk, u")");
}

// A word dropped right after a conversion word was its target, and one dropped between a number
// and a conversion word was the number's unit («4 sticks in g»): without it the conversion
// means something else, so the line is left without a result.
bool dropsConversionPart(const std::vector<Token>& tokens, const std::vector<bool>& drop)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!drop[i])
            continue;
        if (i > 0 && isConversionWord(tokens[i - 1]))
            return true;
        if (i > 0 && i + 1 < tokens.size() && endsOperand(tokens[i - 1]) &&
            isConversionWord(tokens[i + 1]))
            return true;
    }
    return false;
}

// `unknown` receives the index of a word that the reading stopped at as naming nothing.
// A list with words dropped (`gaps`) is a re-parse, which assigns only when the line was an
// `assignment`.
std::optional<Value> tryParse(const std::vector<Token>& tokens, Engine& engine,
                              std::optional<EvalError>& error,
                              const std::vector<Gap>* gaps = nullptr,
                              std::optional<size_t>* unknown = nullptr, bool assignment = true)
{
    try {
        Parser parser(tokens, engine, Parser::InPlace{});
        if (gaps) {
            parser.gaps = *gaps;
            parser.retried = true;
            parser.mayAssign = assignment;
        }
        std::optional<Value> value;
        if (std::optional<EvalError> stop = parser.stopsAtFirstOperand())
            error = stop;
        else if (value = parser.lineOrStop(); !value)
            error = parser.stopped;
        if (unknown)
            *unknown = parser.unknownWord;
        return value;
    } catch (EvalError e) {
        error = e;
        return std::nullopt;
    }
}

} // namespace

std::vector<LineOutput> Engine::evaluate(std::u16string_view text)
{
    begin(text);
    textName_ = 0;
    proceed(SIZE_MAX);
    return {outputs_.begin(), outputs_.begin() + static_cast<std::ptrdiff_t>(outputs().size())};
}

bool Engine::advance(std::u16string_view text, size_t budget)
{
    // Half-way through, only another text or other settings start again: the clock moves on
    // while a large sheet is evaluated in slices, and its live lines are read as they come.
    if (!sameText(text) || stale()) {
        begin(text);
        textName_ = 0;
    }
    return proceed(budget);
}

bool Engine::advance(std::u16string_view text, size_t budget, const TextEdit& edit)
{
    // The edit holds when it names the text evaluated in whole last and its lengths add up.
    const bool holds = done_ && edit.base != 0 && edit.next != 0 && edit.base == textName_ &&
                       edit.from <= text_.size() && edit.removed <= text_.size() - edit.from &&
                       text.size() == text_.size() - edit.removed + edit.added;
    if (!holds) {
        // Compared in full, the text is the one the edit names all the same.
        const bool done = advance(text, budget);
        textName_ = edit.next;
        return done;
    }
    if (edit.removed != 0 || edit.added != 0 || stale())
        begin(text, &edit);
    textName_ = edit.next;
    return proceed(budget);
}

bool Engine::advance(size_t budget)
{
    if (stale()) {
        const std::u16string again = text_; // begin() compares with text_ and then rewrites it
        begin(again);
    }
    return proceed(budget);
}

bool Engine::proceed(size_t budget)
{
    if (done_)
        return true;
    // A reused line costs a small fraction of an evaluated one.
    size_t work = 0;
    const size_t limit = budget > SIZE_MAX / reuseShare ? SIZE_MAX : budget * reuseShare;
    while (work < limit) {
        // Folding a line's tail costs about what reusing it does.
        if (folding_) {
            if (!foldTails(limit - work))
                return false;
            finish();
            if (!widening_.rewind)
                return true;
            // A line read a clock reader's result that was kept past its instant: the sheet
            // is evaluated again with each such reader due.
            rewindWidened();
            const std::u16string again = text_; // begin() compares with text_, then rewrites it
            const size_t evaluated = evaluated_;
            begin(again);
            evaluated_ += evaluated;
            widening_.barred = true;
            continue;
        }
        const Step taken = step();
        if (taken == Step::none) {
            beginTails();
            continue;
        }
        work += taken == Step::evaluated ? reuseShare : 1;
    }
    return false;
}

bool Engine::stale() const
{
    return done_ ? !upToDate() : !(env_ && environment() == *env_);
}

bool Engine::upToDate() const
{
    if (!env_ || !(environment() == *env_))
        return false;
    const double t = platform::peekSheetNow();
    return validFrom_ <= t && t <= validTo_;
}

namespace {

constexpr size_t compareBlock = 512; // characters compared at a time with memcmp

// The length of the start that a and b share.
size_t commonStart(std::u16string_view a, std::u16string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i + compareBlock <= n &&
           std::memcmp(a.data() + i, b.data() + i, compareBlock * sizeof(char16_t)) == 0)
        i += compareBlock;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// The length of the end that a and b share, at most `limit`.
size_t commonEnd(std::u16string_view a, std::u16string_view b, size_t limit)
{
    size_t i = 0;
    while (i + compareBlock <= limit && std::memcmp(a.data() + a.size() - i - compareBlock,
                                                    b.data() + b.size() - i - compareBlock,
                                                    compareBlock * sizeof(char16_t)) == 0)
        i += compareBlock;
    while (i < limit && a[a.size() - 1 - i] == b[b.size() - 1 - i])
        ++i;
    return i;
}

} // namespace

bool Engine::sameText(std::u16string_view text) const
{
    return text.size() == text_.size() && commonStart(text, text_) == text.size();
}

void Engine::findLines(std::u16string_view text)
{
    starts_.clear();
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts_.push_back(i + 1);
}

std::pair<size_t, size_t> Engine::placeLines(std::u16string_view text, std::u16string_view base,
                                             const TextEdit* edit)
{
    // The lines the two texts share at their start and at their end have the same text; only
    // the line breaks between them are counted anew.
    // An edit that holds says where they differ, which spares reading them both through.
    const size_t shortest = std::min(base.size(), text.size());
    const size_t same = edit ? edit->from : commonStart(text, base);
    const size_t tail =
        edit ? base.size() - edit->from - edit->removed : commonEnd(text, base, shortest - same);
    // The index of the first line that begins after offset p of the base.
    auto after = [&](size_t p) {
        return static_cast<size_t>(std::upper_bound(starts_.begin() + 1, starts_.end(), p) -
                                   starts_.begin());
    };
    const size_t kept = after(same);                // lines that begin in the shared start
    const size_t moved = after(base.size() - tail); // the first that begins in the shared end
    const size_t shared = baseLines_ - moved;       // line breaks in the shared end
    std::vector<size_t> middle;
    for (size_t i = same; i < text.size() - tail; ++i)
        if (text[i] == u'\n')
            middle.push_back(i + 1);
    starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(kept),
                  starts_.begin() + static_cast<std::ptrdiff_t>(moved));
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(kept), middle.begin(),
                   middle.end());
    const size_t shift = text.size() - base.size(); // wraps around when the text got shorter
    for (size_t i = kept + middle.size(); i < starts_.size(); ++i)
        starts_[i] += shift;
    newLines_ = starts_.size();
    prefix_ = same == text.size() && same == base.size() ? newLines_ : kept - 1;
    // The lines that begin after a line break of the shared end, and the one that begins
    // right where it begins when both texts have a line break (or their start) before it.
    suffix_ = shared;
    const bool newStart = tail == text.size() || text[text.size() - tail - 1] == u'\n';
    const bool baseStart = tail == base.size() || base[base.size() - tail - 1] == u'\n';
    if (newStart && baseStart)
        ++suffix_;
    if (prefix_ == newLines_)
        suffix_ = 0;
    // Lines from the first changed one on may hold other records, or sit where others did.
    touchedFrom_ = std::min(touchedFrom_, prefix_);
    // Lines noted before that moved since are no longer where they were noted.
    if (newLines_ != baseLines_ && !touched_.empty())
        touchedKnown_ = false;
    touched_.push_back(prefix_);
    return {same, tail};
}

void Engine::keepRecords(const Environment& env)
{
    // After a whole evaluation in the same settings every record stays with its line: those of
    // lines that are gone are set aside, lines that came in get empty ones. Otherwise the
    // records move to the base side with the outputs. The vectors change places, so their
    // storage serves again without being touched anew.
    dropped_.clear();
    shifted_ = newLines_ != baseLines_;
    // A text mostly new (a sheet loaded in place of another) starts afresh instead.
    const size_t keptLines = prefix_ + suffix_;
    const size_t newMiddle = newLines_ - std::min(newLines_, keptLines);
    if (done_ && env_ && env == *env_ && records_.size() == baseLines_ && shifted_ &&
        prefix_ < newLines_ && newMiddle <= keptLines)
        spliceLines();
    recordsInPlace_ = done_ && records_.size() == newLines_ && outputs_.size() == newLines_;
    if (!recordsInPlace_) {
        baseOutputs_.swap(outputs_);
        outputs_.clear();
        baseRecords_.swap(records_);
        records_.clear();
    }
    if (!env_ || !(env == *env_)) {
        baseRecords_.clear();
        baseOutputs_.clear();
        if (recordsInPlace_) {
            records_.clear();
            outputs_.clear();
        }
        recordsInPlace_ = false;
    }
    // The index of each stretch holds while its records stay where they are.
    if (!recordsInPlace_) {
        stretches_.clear();
        touchedKnown_ = false;
    } else if (shifted_)
        dropStretches(prefix_);
}

void Engine::keepLastState()
{
    // The state a whole evaluation ended with is kept aside when every line stays where it
    // was: the end of this evaluation may be taken over from it.
    drift_ = Drift{};
    tailsFrom_ = SIZE_MAX;
    base_ = Base{};
    if (recordsInPlace_ && tails_.size() == newLines_ + 1)
        base_.phase = Phase::walking;
    if (base_.kept()) {
        vars.swapContents(base_.vars);
        prev.swapValue(base_.prev);
        block.swapValues(base_.block);
        all.swapValues(base_.all);
        tagged.Map::swap(base_.tagged);
        base_.samplingLeft = samplingLeft;
        base_.samplingSpent = samplingSpent;
    }

    vars.clear();
    lineValues.clear();
    if (!lineValues.fromSheet) {
        lineValues.fromSheet = [this](int64_t n) -> const Value* {
            // Below the line being evaluated, each record is this evaluation's.
            const auto k = static_cast<size_t>(n - 1);
            return n >= 1 && k < records_.size() && records_[k].shown ? &*records_[k].shown
                                                                      : nullptr;
        };
    }
    tagged.clear();
    prev.reset();
    block.clear();
    all.clear();
    grandFold = Fold{};
    samplingLeft = samplingAllowance;
    samplingSpent = false;
    validFrom_ = -std::numeric_limits<double>::infinity();
    validTo_ = std::numeric_limits<double>::infinity();
    nextChange_ = std::numeric_limits<double>::infinity();
    liveSeen_ = false;
    reach_ = LiveReach{};
}

void Engine::begin(std::u16string_view text, const TextEdit* edit)
{
    // An evaluation stopped while it folded its tails leaves none to trust.
    if (folding_) {
        folding_ = false;
        tails_.clear();
        touchedFrom_ = 0;
        touchedKnown_ = false;
    }
    // The lines evaluated so far are the ones the new evaluation may reuse: the new text is
    // compared with them where they are, and replaces them in place once it has been.
    const size_t baseSize = done_ ? text_.size() : std::min(next_, text_.size());
    // Records kept in place past the lines done belong to an older evaluation.
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(linesDone_), records_.end());
    const std::u16string_view base(text_.data(), baseSize);
    // starts_ holds where each line of the base begins; afterwards, those of the new text.
    if (!done_)
        findLines(base);
    baseLines_ = starts_.size();
    const auto [same, tail] = placeLines(text, base, edit);
    Environment env = environment();
    keepRecords(env);
    env_ = std::move(env);
    clock_ = platform::peekSheetNow();
    keepLastState();
    // Widened records that moved are known to lie from the first changed line on.
    widening_.barred = widening_.rewind = false;
    if (shifted_ && widening_.from != SIZE_MAX)
        widening_.from = std::min(widening_.from, prefix_);
    // Only what differs is written, and what follows it moves within the same storage: a
    // keystroke in a sheet of millions of lines would otherwise copy the whole text into new
    // storage, which the kernel first clears page by page.
    text_.resize(baseSize);
    makeRoom(text_, text.size());
    text_.replace(same, baseSize - tail - same, text.substr(same, text.size() - tail - same));
    next_ = 0;
    done_ = false;
    evaluated_ = 0;
    linesDone_ = 0;

    makeRoom(outputs_, newLines_);
    makeRoom(records_, newLines_);
    // The records above the first changed line stay as they are, unless they moved aside.
    keepSummariesAbove(recordsInPlace_ ? prefix_ : 0);
    if (base_.kept())
        resumeAt(prefix_);
    // The sums of the total's stretches of results stay while the results are compared line
    // by line with the last ones (drift() cuts them at the first amount that differs).
    if (!base_.kept())
        totalScans_.clear();
    // A fresh walk fills the state anew, so every line files at most one result and its room is
    // taken at once. One that keeps the last state soon takes the last results' room over
    // (keepBehind) or has none to file, and room taken here would be fresh pages every key.
    if (base_.phase == Phase::fresh) {
        all.reserve(newLines_);
        vars.reserve(newLines_ / 2);
    }
}

LineOutput Engine::evaluateInto(LineRecord& r, std::u16string_view piece)
{
    reads_.clear();
    reads_.active = true;
    effects_ = &r;
    platform::takeClockSpan();
    samplingTouched = false;
    const size_t samplingIn = samplingLeft;
    const bool spentIn = samplingSpent;
    usedNow = false;
    const Value* ppi = vars.peek(*ppiName());
    const uint64_t ppiIn = ppi ? valueHash(*ppi) : absentHash;
    Units::shared().screenLooked = false;
    LineOutput out;
    try {
        out = line(piece);
    } catch (EvalError) {
        // A calculator that fails outside a parse leaves its line without a result.
    } catch (const std::exception&) {
    }
    effects_ = &unrecorded_;
    tagQuery.clear();
    reads_.active = false;
    // The density as the line found it, when it took in or named a screen unit.
    if (reads_.screen || Units::shared().screenLooked) {
        auto& vs = reads_.vars;
        if (std::ranges::none_of(vs, [](const auto& read) { return read.first == ppiName(); }))
            vs.emplace_back(ppiName(), ppiIn);
    }

    r.varWrites.reserve(reads_.written.size());
    for (std::u16string& name : reads_.written) {
        auto& write = r.varWrites.emplace_back(std::move(name), std::nullopt);
        if (const Value* v = vars.peek(write.first))
            write.second.emplace(*v);
    }
    // The record's reads take what they need; the scratch list keeps its room for the next line.
    auto scratch = std::move(reads_.vars);
    r.reads = std::move(static_cast<LineInputs&>(reads_));
    r.reads.vars.assign(scratch.begin(), scratch.end());
    for (const auto& [name, digest] : r.reads.vars)
        r.names |= nameBit(*name);
    for (const auto& [name, value] : r.varWrites)
        r.names |= nameBit(name);
    scratch.clear();
    reads_ = LineReads{};
    reads_.vars = std::move(scratch);
    const platform::ClockSpan span = platform::takeClockSpan();
    r.clockFrom = span.from;
    r.clockTo = span.to;
    r.samplingTouched = samplingTouched || samplingLeft != samplingIn || samplingSpent != spentIn;
    r.samplingIn = static_cast<uint32_t>(samplingIn);
    r.spentIn = spentIn;
    r.samplingOut = static_cast<uint32_t>(samplingLeft);
    r.spentOut = samplingSpent;
    r.live = usedNow;
    r.changeAt = changeAt(r);
    r.noteKinds(!piece.empty() && piece.front() == u'\uFEFF');
    return out;
}

Engine::Step Engine::step()
{
    if (next_ > text_.size())
        return Step::none;
    if (!dropped_.empty() && linesDone_ + suffix_ == newLines_) {
        // The lines that are gone did what they did last time; now nothing in their place.
        static const LineRecord none;
        if (base_.kept())
            for (const LineRecord& r : dropped_)
                drift(r, none);
        dropped_.clear();
    }
    // The rest is taken over once every line from here on has the text it had: below the
    // changed lines, or anywhere when no line changed (the clock moved on, or the settings
    // page asked again), so a tick re-evaluates the clock readers and what reads them, not
    // every line after the first of them.
    if (base_.kept() && (linesDone_ + suffix_ >= newLines_ || prefix_ == newLines_) &&
        takeOver(linesDone_))
        return Step::none;
    // Lines that read nothing that differs from last time are taken a stretch at a time.
    if (skipStretch() > 0 || skipUnreached() > 0)
        return Step::reused;
    std::u16string_view text(text_);
    size_t end = text.find(u'\n', next_);
    std::u16string_view piece = text.substr(
        next_, end == std::u16string_view::npos ? std::u16string_view::npos : end - next_);
    next_ = end == std::u16string_view::npos ? text_.size() + 1 : end + 1;
    const size_t k = linesDone_++;
    lineIndex = static_cast<int>(k) + 1;
    lineValues.limit = lineIndex;

    // The same line of the last evaluation, when it has the same text; in place, its record
    // and output are at the line's own index.
    std::optional<size_t> was;
    if (k < prefix_)
        was = k;
    else if (newLines_ - k <= suffix_)
        was = baseLines_ - (newLines_ - k);
    // A byte-order mark reads as a space on line 1 only, so such a line that moved is read again.
    const bool markMoved = !piece.empty() && piece.front() == u'\uFEFF' && was && *was != k;
    if (was && recordsInPlace_)
        was = k;
    std::vector<LineRecord>& baseRecords = recordsInPlace_ ? records_ : baseRecords_;
    if (was && recordsInPlace_ &&
        !(records_[k].clockFrom <= clock_ && clock_ <= records_[k].clockTo))
        widen(k);
    if (was && !markMoved && *was < baseRecords.size() && reusable(baseRecords[*was])) {
        reuseLine(k, *was);
        return Step::reused;
    }
    evaluateLine(k, piece);
    return Step::evaluated;
}

void Engine::reuseLine(size_t k, size_t was)
{
    LineRecord& r = (recordsInPlace_ ? records_ : baseRecords_)[was];
    replay(r);
    if (base_.kept()) {
        // The line did what it did last time: what it set is as it was then.
        for (const auto& [name, value] : r.varWrites)
            drift_.vars.erase(name);
        drift_.prev = drift_.prev && !r.shown;
        drift_.block = drift_.block && !r.clearsBlock;
    }
    validFrom_ = std::max(validFrom_, r.clockFrom);
    validTo_ = std::min(validTo_, r.clockTo);
    noteChange(r);
    if (!recordsInPlace_) {
        outputs_.push_back(std::move(baseOutputs_[was]));
        records_.push_back(std::move(r));
    }
    summarizePassed(k);
}

void Engine::evaluateLine(size_t k, std::u16string_view piece)
{
    ++evaluated_;
    touchedFrom_ = std::min(touchedFrom_, k);
    touched_.push_back(k);
    keepSummariesAbove(k);
    // The line's effects go straight into its record, at the end of the records; one in place
    // is compared with the last evaluation's before it replaces it.
    std::optional<LineRecord> replacing;
    LineRecord& r = recordsInPlace_ ? replacing.emplace() : records_.emplace_back();
    LineOutput out = evaluateInto(r, piece);
    widening_.rewind = widening_.rewind || readsWidened(k, r);
    if (recordsInPlace_)
        outputs_[k] = std::move(out);
    else
        outputs_.push_back(std::move(out));
    validFrom_ = std::max(validFrom_, r.clockFrom);
    validTo_ = std::min(validTo_, r.clockTo);
    noteChange(r);
    if (recordsInPlace_) {
        if (base_.kept()) {
            drift_.lines.push_back(k);
            drift(records_[k], r);
        }
        // The index of the line's stretch holds when the line reads and leaves the same kinds
        // of things as before, whatever their values.
        if (!sameShape(records_[k], r) || (!piece.empty() && piece.front() == u'\uFEFF'))
            dropStretch(k);
        records_[k] = std::move(r);
    }
    summarizePassed(k);
}

void Engine::finish()
{
    done_ = true;
    // Results kept for a takeover that did not come.
    all.dropKept();
    for (auto it = tagged.begin(); it != tagged.end();) {
        it->second.dropKept();
        it = it->second.empty() ? tagged.Map::erase(it) : std::next(it);
    }
    baseOutputs_.clear();
    baseRecords_.clear();
    base_ = Base{};
    lineValues.limit = std::numeric_limits<int64_t>::max();
    // Whether any line read the clock, gathered by this engine as its lines came: another
    // engine may have evaluated between two slices.
    isLive = liveSeen_;
    finishedChange_ = nextChange_;
    try {
        computeTotal();
    } catch (EvalError) {
        totalDisplay.reset();
        totalCopy.reset();
    } catch (const std::exception&) {
        totalDisplay.reset();
        totalCopy.reset();
    }
}

const Atom* Engine::currencyOf(const Value& x)
{
    const auto& parts = x.unit.parts;
    return parts.size() == 1 && parts[0].exp == 1 && parts[0].atom->currency ? parts[0].atom
                                                                             : nullptr;
}

// Goes on adding the currency amounts among `values` from `from` to `to` to `s`, in order
// exactly as aggregate() adds them but without copying each amount, as a sheet of 100,000
// lines is totalled on every keystroke. It stops where an amount needs more than an addition
// (a list, a complex number, a percentage), which aggregate() then does.
void Engine::scanTotal(TotalScan& s, std::span<const Value> values, size_t from, size_t to)
{
    for (size_t i = from; i < to && s.plain; ++i) {
        const Value& x = values[i];
        const Atom* atom = currencyOf(x);
        if (!atom)
            continue;
        if (s.first == SIZE_MAX) {
            s.first = i;
            s.plain = !(x.list || x.im != 0 || x.date);
            s.unit = atom;
            s.sum = x.v;
            s.radians = x.radians;
            s.count = 1;
            continue;
        }
        ++s.count;
        if (x.date)
            continue;
        if (x.list || x.im != 0 || x.percent) {
            s.plain = false;
            return;
        }
        const double n = x.v;
        // convertTo's arithmetic, step for step.
        const double converted =
            atom == s.unit ? n : (n * atom->scale + atom->offset - s.unit->offset) / s.unit->scale;
        s.sum = s.sum + converted;
        s.radians = s.radians && x.radians;
    }
}

void Engine::computeTotal()
{
    totalDisplay.reset();
    totalCopy.reset();
    // Screen lengths are totalled with the density the sheet ends with, not with the one the
    // last line evaluated left in the unit registry (a line far above, the rest reused).
    static const std::u16string ppiName = u"ppi";
    const Value* ppi = vars.peek(ppiName);
    screenPpi = ppi && ppi->v > 0 ? ppi->v : defaultPpi;
    Units::shared().setScreen(screenPpi);
    // The scan goes on from the last stretch of results unchanged since it was made.
    const std::span<const Value> values = all.values();
    totalScans_.resize(std::min(totalScans_.size(), values.size() / summaryStride));
    TotalScan scan = totalScans_.empty() ? TotalScan{} : totalScans_.back();
    for (size_t at = totalScans_.size() * summaryStride; at < values.size() && scan.plain;) {
        const size_t to = std::min(at + summaryStride, values.size());
        scanTotal(scan, values, at, to);
        at = to;
        if (at % summaryStride == 0 && scan.plain)
            totalScans_.push_back(scan);
    }
    if (scan.plain && scan.first != SIZE_MAX && scan.count >= 2) {
        widening_.money = true;
        Value fast = values[scan.first];
        fast.text.reset();
        fast.v = scan.sum;
        fast.radians = scan.radians;
        fast.radix.reset();
        fast.fraction = false;
        totalDisplay = format(fast, NumberStyle::grouping());
        totalCopy = copyText(fast);
        return;
    }
    std::vector<Value> candidates;
    for (const Value& x : all.values())
        if (currencyOf(x))
            candidates.push_back(x);
    // Without amounts of money the total may add up the time left until a date, which a
    // widened countdown holds as it was a few seconds ago.
    widening_.money = !candidates.empty();
    if (candidates.empty() && widening_.countdowns)
        widening_.rewind = true;
    if (candidates.empty() && !all.empty()) {
        Dim first = all.values().front().unit.dim();
        for (const Value& x : all.values())
            if (!x.date && x.unit.dim() == first)
                candidates.push_back(x);
    }
    if (candidates.size() < 2)
        return;
    Value total = aggregate(candidates, false);
    total.radix.reset();
    total.fraction = false;
    totalDisplay = format(total, NumberStyle::grouping());
    totalCopy = copyText(total);
}

LineOutput Engine::line(std::u16string_view text)
{
    LineOutput out;
    // A byte-order mark that a file brought along is nothing the user typed; read as a space it
    // keeps every position of the line.
    std::u16string unmarked;
    if (lineIndex == 1 && !text.empty() && text.front() == u'\uFEFF') {
        unmarked = text;
        unmarked.front() = u' ';
        text = unmarked;
    }
    std::u16string_view trim = trimmed(text);
    if (trim.empty()) {
        block.clear();
        effects_->clearsBlock = true;
        return out;
    }
    if (trim.front() == u'#' && !isColorLine(trim)) {
        block.clear();
        effects_->clearsBlock = true;
        mark(out, 0, text.size(), Style::header);
        return out;
    }
    if (text.size() > maxLineLength)
        return out;
    std::u16string& code = code_;
    code.assign(text);
    size_t comment = code.find(u"//");
    if (comment != std::u16string::npos) {
        mark(out, comment, code.size() - comment, Style::comment);
        code.resize(comment);
    }
    stripQuotes(code, out);
    std::vector<std::u16string> tags = stripTags(code, out);
    size_t start = labelEnd(code, out);
    std::u16string_view expr = std::u16string_view(code).substr(start);
    if (trimmed(expr).empty())
        return out;

    notes.clear();
    usedRates = false;
    std::vector<Token> tokens = lex(expr, static_cast<int>(start));
    if (auto dev = devLine(expr)) {
        markTokens(out, tokens, *this);
        out.display = dev->display;
        out.copy = dev->copy;
        out.swatch = dev->swatch;
        out.explain = dev->explain;
        return out;
    }
    joinNames(tokens);
    rewriteWords(tokens);
    // The screen density is set for every line, and read by those that take in a value in px
    // or em (step() notes the read).
    const Value* ppi = vars.peek(*ppiName());
    screenPpi = ppi && ppi->v > 0 ? ppi->v : defaultPpi;
    Units::shared().setScreen(screenPpi);
    // Solve and plot lines count workdays as well as parsed ones: the sheet's holidays (which
    // another engine may have left otherwise) are taken at the line's first count.
    HolidaysAsked asked(*this);

    // The solve, plot and totals words are looked up as the first token lower-cased.
    const std::u16string first =
        tokens.empty() ? std::u16string() : platform::lower(tokens[0].text);
    if (!tokens.empty() && tokens[0].kind == Token::Kind::ident) {
        // Every return hands back `out` itself, which is then built in place of the result.
        if (tokens.size() >= 2 && solveWords().count(first)) {
            out = solveLine(tokens, std::move(out));
            return out;
        }
        if (plotWords().count(first)) {
            out = plotLine(tokens, std::move(out));
            return out;
        }
    }
    fillerX(tokens);
    sizeUnits(tokens);
    parseLine(tokens, first, tags, out);
    tagQuery.clear();
    return out;
}

const std::u16string* Engine::ppiName()
{
    static const std::u16string* const name = internName(u"ppi");
    return name;
}

Engine* Engine::HolidaysAsked::current = nullptr;

Engine::HolidaysAsked::HolidaysAsked(Engine& engine)
{
    engine.holidaysTaken_ = false;
    current = &engine;
    holidaysWanted = &take;
}

Engine::HolidaysAsked::~HolidaysAsked()
{
    current = nullptr;
    holidaysWanted = nullptr;
}

void Engine::HolidaysAsked::take()
{
    Engine* e = current;
    if (!e || e->holidaysTaken_)
        return;
    e->holidaysTaken_ = true;
    if (e->reads_.active && !e->reads_.holidays) {
        // A line that set a holidays variable before it counted read the list it made: such
        // a line is never reused, as the digest of the holidays before it tells nothing.
        const bool madeThem = std::ranges::any_of(
            e->reads_.written, [](const std::u16string& n) { return isHolidaysName(n); });
        e->reads_.holidays = madeThem ? neverReused : e->vars.holidaysHash();
    }
    extraHolidays = e->holidayList();
}

void Engine::rewriteWords(std::vector<Token>& tokens) const
{
    joinHyphenated(tokens);
    mergePhrases(tokens);
    std::u16string w;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& tk = tokens[i];
        if (tk.kind != Token::Kind::ident || vars.count(tk.text))
            continue;
        platform::lower(tk.text, w);
        if (w == u"sin" && isSpanishWithout(tokens, i)) {
            tk.text = u"without";
            continue;
        }
        if (w == u"la" && isRomanianAt(tokens, i)) {
            tk.text = u"at";
            continue;
        }
        auto found = synonyms().find(w);
        if (found == synonyms().end())
            continue;
        // "ans" is the previous result, and the French years only after an amount ("3 ans").
        if (prevWords().count(w) &&
            !(i > 0 && (tokens[i - 1].kind == Token::Kind::number || isOp(tokens[i - 1], u")"))))
            continue;
        tk.text = found->second;
    }
}

void Engine::fillerX(std::vector<Token>& tokens) const
{
    // Most lines have no "x" between two tokens: then nothing here can change them, and they
    // depend neither on the words nor on a variable "x".
    auto isFiller = [](const Token& tk) {
        return tk.kind == Token::Kind::ident && tk.text == u"x";
    };
    if (tokens.size() < 3 || std::none_of(tokens.begin() + 1, tokens.end() - 1, isFiller))
        return;
    for (const Token& tk : tokens)
        if (tk.kind == Token::Kind::ident && calcWords().count(platform::lower(tk.text)))
            return;
    if (vars.count(u"x"))
        return;
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (isFiller(tokens[i])) {
            tokens[i].kind = Token::Kind::op;
            tokens[i].text = u"*";
        }
    }
}

LineOutput Engine::solveLine(const std::vector<Token>& tokens, LineOutput out)
{
    samplingTouched = true;
    notes.clear();
    roomForTokens(out, tokens);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& tk = tokens[i];
        Style s = i == 0                                                       ? Style::keyword
                  : tk.kind == Token::Kind::ident && tk.text.starts_with(u"x") ? Style::variable
                                                                               : style(tk);
        mark(out, tk.range.location, tk.range.length, s);
    }
    std::optional<Value> value;
    try {
        value = solve(std::vector<Token>(tokens.begin() + 1, tokens.end()));
    } catch (EvalError) {
        value.reset();
    }
    if (!value)
        return out;
    auto text = format(*value, NumberStyle::grouping());
    if (!text)
        return out;
    out.display = *text;
    out.copy = *text;
    out.explain = joinedNotes();
    if (std::isfinite(value->v)) {
        prev = *value;
        lineValues.set(lineIndex, *value);
        effects_->shown = *value;
    }
    return out;
}

LineOutput Engine::plotLine(const std::vector<Token>& tokens, LineOutput out)
{
    samplingTouched = true;
    std::optional<Plot> result =
        plot(expandPowers(std::vector<Token>(tokens.begin() + 1, tokens.end())));
    roomForTokens(out, tokens);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& tk = tokens[i];
        Style s = i == 0                                             ? Style::keyword
                  : tk.kind == Token::Kind::ident && tk.text == u"x" ? Style::variable
                                                                     : style(tk);
        mark(out, tk.range.location, tk.range.length, s);
    }
    if (!result)
        return out;
    std::optional<double> low, high;
    for (const auto& y : result->ys) {
        if (!y)
            continue;
        low = low ? std::min(*low, *y) : *y;
        high = high ? std::max(*high, *y) : *y;
    }
    if (low) {
        out.explain = u"x: " + noteNumber(result->from) + u" … " + noteNumber(result->to) +
                      u"\ny: " + noteNumber(*low) + u" … " + noteNumber(*high);
    }
    out.plot = std::move(result);
    return out;
}

std::optional<Value> Engine::parseWithRetries(const std::vector<Token>& line)
{
    bool assignment = line.size() >= 2 && isOp(line[1], u"=");
    // Known words used as prose are left out of every reading ("unit cost 4.15 EUR").
    Reduced plain = reduce(line, {}, proseWords(line));
    const bool hasProse = plain.tokens.size() < line.size() && hasNonIdent(plain.tokens);
    const std::vector<Token>& tokens = hasProse ? plain.tokens : line;
    const std::vector<Gap> noGaps;
    const std::vector<Gap>& gaps = hasProse ? plain.gaps : noGaps;

    std::optional<EvalError> error;
    // The word the reading stopped at was found unknown already, and nothing since could have
    // made it known.
    std::optional<size_t> unknown;
    std::optional<Value> value =
        tryParse(tokens, *this, error, hasProse ? &gaps : nullptr, &unknown, assignment);
    if (value)
        return value;

    // Unknown-word retry: drop words the engine does not know ("5 apples + 3").
    const size_t n = tokens.size();
    std::vector<bool> drop(n, false);
    for (size_t i = 0; i < n; ++i) {
        const Token& tk = tokens[i];
        if (wordlikeSymbols().count(tk.text) &&
            (i == 0 || tokens[i - 1].kind != Token::Kind::number)) {
            drop[i] = true;
            continue;
        }
        size_t letters = 0;
        drop[i] = tk.kind == Token::Kind::ident && !(assignment && i == 0) && !isCall(tokens, i) &&
                  allLetters(tk.text, &letters) && letters >= 2 && (i == unknown || !isKnown(tk)) &&
                  !isDevFormWord(tokens, i);
    }
    Reduced kept = reduce(tokens, gaps, drop);
    // A totals or previous-result word before a word the retry drops is prose ("average speed
    // 110 km/h", "last month electricity 85"): it goes with the words up to the dropped one,
    // unless nothing to compute would be left ("total groceries" stays the total).
    std::vector<bool> prose = drop;
    for (size_t i = 0; i < n; ++i) {
        const Token& tk = tokens[i];
        if (tk.kind != Token::Kind::ident || drop[i] || vars.count(tk.text))
            continue;
        std::u16string w = platform::lower(tk.text);
        if (!sumWords().count(w) && !avgWords().count(w) && !prevWords().count(w) &&
            !grandTotalWords().count(w))
            continue;
        for (size_t j = i + 1; j < n && tokens[j].kind == Token::Kind::ident; ++j) {
            if (drop[j]) {
                std::fill(prose.begin() + static_cast<std::ptrdiff_t>(i),
                          prose.begin() + static_cast<std::ptrdiff_t>(j), true);
                break;
            }
        }
    }
    if (prose != drop) {
        Reduced reading = reduce(tokens, gaps, prose);
        if (hasNonIdent(reading.tokens)) {
            drop = std::move(prose);
            kept = std::move(reading);
        }
    }
    const bool dropped = kept.tokens.size() < n;
    if (dropped && dropsConversionPart(tokens, drop))
        return std::nullopt;
    if (dropped && !kept.tokens.empty() && hasNonIdent(kept.tokens)) {
        // Nor would the finance retry, which drops words only.
        if (endsWantingOperand(kept.tokens))
            return std::nullopt;
        usedAggregate = false;
        error.reset();
        value = tryParse(kept.tokens, *this, error, &kept.gaps, nullptr, assignment);
        if (value)
            return value;
    }

    // Finance-word retry: drop finance words used as prose ("Lunch at 12 EUR"). It does not run
    // when the line was read but its values do not fit ("5 km vs 3 s", "100 + 100% margin"), when
    // a tax word stands before a rate without "%" ("vat 7"), or while the line waits for a day's
    // reference rates: each of those lines has no result rather than a different one.
    const std::vector<Token>& base = dropped ? kept.tokens : tokens;
    if (error == EvalError::domain || error == EvalError::incompatible || hasBareTaxRate(base) ||
        waitsForHistoricalRates())
        return std::nullopt;
    std::vector<bool> finance(base.size(), false);
    for (size_t i = 0; i < base.size(); ++i) {
        const Token& tk = base[i];
        finance[i] = tk.kind == Token::Kind::ident && !vars.count(tk.text) && !isCall(base, i) &&
                     !startsWithPrefix(base, i) && !asksForPastRate(base, i) &&
                     !leadsWorkdayRange(base, i) && isFinanceWord(platform::lower(tk.text));
    }
    Reduced reduced = reduce(base, dropped ? kept.gaps : gaps, finance);
    if (reduced.tokens.size() < base.size() && dropsConversionPart(base, finance))
        return std::nullopt;
    if (reduced.tokens.size() < base.size() && !reduced.tokens.empty() &&
        hasNonIdent(reduced.tokens) && !endsWantingOperand(reduced.tokens)) {
        notes.clear();
        usedAggregate = false;
        return tryParse(reduced.tokens, *this, error, &reduced.gaps, nullptr, assignment);
    }
    return std::nullopt;
}

void Engine::parseLine(const std::vector<Token>& tokens, const std::u16string& first,
                       const std::vector<std::u16string>& tags, LineOutput& out)
{
    tagQuery =
        sumWords().count(first) || avgWords().count(first) ? tags : std::vector<std::u16string>();
    usedHistorical = false;
    usedAggregate = false;

    std::optional<Value> value = parseWithRetries(tokens);
    markTokens(out, tokens, *this);
    if (!value)
        return;
    if (wantsFraction(*value, tokens))
        value->fraction = true;
    if (value->fraction && value->unit.empty())
        note(u"= " + noteNumber(value->v));
    auto text = format(*value, NumberStyle::grouping());
    if (!text)
        return;
    out.display = std::move(*text);
    out.copy = copyText(*value);
    if (usedRates && !usedHistorical && Rates::shared().updated())
        note(u"⟳ " + ratesTime(*Rates::shared().updated()));
    out.explain = joinedNotes();
    if (!usedAggregate && !value->percent && !value->list && !value->countdown && value->im == 0 &&
        !value->text) {
        block.push_back(*value);
        all.push_back(*value);
        effects_->filed = true;
        if (tagQuery.empty()) {
            for (const auto& tag : tags)
                tagged[tag].push_back(*value);
            if (!tags.empty())
                effects_->tags = tags;
        }
    }
    lineValues.set(lineIndex, *value);
    effects_->shown = *value;
    prev = std::move(value);
}

} // namespace tamsu
