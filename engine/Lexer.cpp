// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Lexer.h"

#include "engine/Format.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace tamsu {
namespace {

// ---- Tables --------------------------------------------------------------------------------

// Characters that stand for an operator, with the operator's canonical text.
struct OpEntry {
    char32_t c;
    const char16_t* text;
};

constexpr std::array<OpEntry, 23> opMap{
    {
     {U'-', u"-"}, {U'\u2212', u"-"}, {U'\u2013', u"-"}, {U'*', u"*"},
     {U'\u00D7', u"*"}, {U'\u00B7', u"*"}, {U'\u22C5', u"*"}, {U'/', u"/"},
     {U'\u00F7', u"/"}, {U',', u","}, {U';', u","}, {U'\u2192', u"\u2192"},
     {U'+', u"+"}, {U'^', u"^"}, {U'%', u"%"}, {U'(', u"("},
     {U')', u")"}, {U'=', u"="}, {U'!', u"!"}, {U'&', u"&"},
     {U'|', u"|"}, {U'[', u"["}, {U']', u"]"},
     }
};

// Non-letters that make an identifier of their own: currency signs, feet and inches, and the
// one-character temperature units.
constexpr std::array<char32_t, 16> symbolIdents{
    U'$',      U'\u20AC', U'\u00A3', U'\u00A5', U'\u20B9', U'\u20BD', U'\u20BF', U'\u20A9',
    U'\u20BA', U'\u20B4', U'\u20AA', U'\u0E3F', U'\u2032', U'\u2033', U'\u2103', U'\u2109',
};

// Character classes, taken from the first scalar of a user-perceived character.
enum : uint8_t {
    white = 1,  // White_Space
    letter = 2, // Alphabetic
    digit = 4,  // "0" to "9" only
    hex = 8,    // Hex_Digit: ASCII and full-width 0-9, a-f, A-F
};

// Marks a user-perceived character made of more than one scalar: it equals no single character.
constexpr char32_t cluster = 0xFFFFFFFF;

uint8_t classOf(char32_t c)
{
    uint8_t k = 0;
    if (u_isUWhiteSpace(static_cast<UChar32>(c)))
        k |= white;
    if (u_isUAlphabetic(static_cast<UChar32>(c)))
        k |= letter;
    if (c >= U'0' && c <= U'9')
        k |= digit;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_HEX_DIGIT))
        k |= hex;
    return k;
}

// Everything the main loop asks about an ASCII character, looked up once.
struct AsciiTables {
    std::array<uint8_t, 128> cls{};
    std::array<const char16_t*, 128> op{};
    std::array<bool, 128> symbol{};

    AsciiTables()
    {
        for (char32_t c = 0; c < 128; ++c)
            cls[c] = classOf(c);
        for (const OpEntry& e : opMap)
            if (e.c < 128)
                op[e.c] = e.text;
        for (char32_t c : symbolIdents)
            if (c < 128)
                symbol[c] = true;
    }
};

// Built before first use, at start-up, so the hot path reads it without a guard.
const AsciiTables asciiTables;

const AsciiTables& ascii()
{
    return asciiTables;
}

uint8_t classify(char32_t c)
{
    return c < 128 ? ascii().cls[c] : classOf(c);
}

const char16_t* opText(char32_t c)
{
    if (c < 128)
        return ascii().op[c];
    for (const OpEntry& e : opMap)
        if (e.c == c)
            return e.text;
    return nullptr;
}

bool isSymbolIdent(char32_t c)
{
    if (c < 128)
        return ascii().symbol[c];
    for (char32_t s : symbolIdents)
        if (s == c)
            return true;
    return false;
}

// ---- User-perceived characters -------------------------------------------------------------

struct Char {
    size_t at;      // UTF-16 offset of its first code unit within the lexed text
    char32_t c;     // the character when it is a single scalar, else `cluster`
    char32_t first; // its first scalar (a lone surrogate stands for itself)
    uint8_t cls;
};

// A code unit that forms a user-perceived character of its own whatever stands around it: its
// grapheme break class joins nothing (Other, Control, LF). A text of only such units needs no
// break iterator, which is the common case by far.
bool standsAlone(char16_t u)
{
    if (u < 0x80)
        return u != u'\r';
    if (U16_IS_SURROGATE(u))
        return false;
    int32_t gcb = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_LF;
}

void pushChar(std::vector<Char>& out, std::u16string_view s, size_t a, size_t b)
{
    size_t length = 0;
    char32_t first = platform::codePointAt(s, a, &length);
    out.push_back({a, length == b - a ? first : cluster, first, classify(first)});
}

// Grapheme clusters through ICU. The iterator is built once: its construction costs far more
// than lexing a line.
bool splitClusters(std::u16string_view s, std::vector<Char>& out)
{
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(bi) : nullptr;
    }();
    if (!iterator || s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUChars(&text, s.data(), static_cast<int64_t>(s.size()), &status);
    iterator->setText(&text, status);
    if (U_SUCCESS(status)) {
        int32_t a = iterator->first();
        for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE;
             a = b, b = iterator->next())
            pushChar(out, s, static_cast<size_t>(a), static_cast<size_t>(b));
    }
    // Leave the iterator on a text that outlives this call.
    static const char16_t none[1] = {0};
    UErrorCode ignored = U_ZERO_ERROR;
    utext_openUChars(&text, none, 0, &ignored);
    iterator->setText(&text, ignored);
    utext_close(&text);
    return U_SUCCESS(status);
}

void split(std::u16string_view s, std::vector<Char>& out)
{
    // Room for the characters and the end; each code unit is taken as a character of its own
    // until one shows that the text needs the break iterator.
    out.reserve(s.size() + 1);
    out.resize(s.size());
    bool simple = true;
    for (size_t k = 0; k < s.size(); ++k) {
        char16_t u = s[k];
        if (!standsAlone(u)) {
            simple = false;
            break;
        }
        out[k] = {k, u, u, classify(u)};
    }
    if (!simple)
        out.clear();
    if (!simple && !splitClusters(s, out)) {
        // Without a break iterator every scalar counts as a character.
        out.clear();
        for (size_t k = 0, length = 0; k < s.size(); k += length) {
            platform::codePointAt(s, k, &length);
            pushChar(out, s, k, k + length);
        }
    }
    out.push_back({s.size(), cluster, cluster, 0}); // the end
}

// ---- Dates ---------------------------------------------------------------------------------

struct Civil {
    int year, month, day;                 // [0, 9999], [1, 12], [1, 31]
    int hour = 0, minute = 0, second = 0; // [0, 23], [0, 59], [0, 99]
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; a day past the month's
// end carries into the next month.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;                                   // [0, 399]
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1; // [0, 365] (+30 carried)
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096] (+30)
    return era * 146097 + doe - 719468;
}

// Seconds since 1970 of a civil time at a fixed offset from UTC (seconds), or else in the
// current zone through the user's calendar (a wall time that a clock change skips moves
// forward, a repeated one is its first occurrence). Days and seconds past their field's end
// carry into the next field.
std::optional<double> instant(const Civil& t, std::optional<int> offset)
{
    const int clock = t.hour * 3600 + t.minute * 60 + t.second; // [0, 86439]
    if (offset)
        return static_cast<double>(daysFromCivil(t.year, t.month, t.day) * 86400 + clock - *offset);
    return platform::Calendar::current().dateTimeLenient(t.year, t.month, t.day + clock / 86400,
                                                         clock % 86400);
}

// ---- Numbers -------------------------------------------------------------------------------

// The value of a clean number text (digits, at most one ".", an optional exponent). A value
// beyond the range of a double reads as infinity, one too small as 0.
double readNumber(std::string_view clean)
{
    // Up to 15 digits and no exponent, as nearly every number is typed: the digits are exact as
    // an integer and so is the power of ten that scales them, so one division, rounded
    // correctly, gives exactly what from_chars does.
    static constexpr double scales[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t digits = 0; // [0, 10^15)
    size_t count = 0, decimals = 0;
    bool point = false, plain = true;
    for (char ch : clean) {
        if (ch == '.' && !point) {
            point = true;
        } else if (ch >= '0' && ch <= '9' && count < 15) {
            digits = digits * 10 + static_cast<uint64_t>(ch - '0');
            ++count;
            decimals += point;
        } else {
            plain = false;
            break;
        }
    }
    if (plain && count > 0)
        return static_cast<double>(digits) / scales[decimals];
    double value = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    if (end != clean.data() + clean.size())
        return std::nan("");
    if (ec == std::errc::result_out_of_range) {
        // Decimal magnitude: significant digits before the point, or minus the zeros after it,
        // plus the exponent (saturated: its digits may be many).
        size_t e = clean.find_first_of("eE");
        std::string_view mantissa = clean.substr(0, e);
        size_t point = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, point);
        size_t lead = whole.find_first_not_of('0');
        long long magnitude = 0;
        if (lead != std::string_view::npos) {
            magnitude = static_cast<long long>(whole.size() - lead);
        } else if (point != std::string_view::npos) {
            std::string_view fraction = mantissa.substr(point + 1);
            size_t nonzero = fraction.find_first_not_of('0');
            magnitude = -static_cast<long long>(nonzero == std::string_view::npos ? fraction.size()
                                                                                  : nonzero);
        }
        if (e != std::string_view::npos) {
            long long exponent = 0;
            size_t k = e + 1;
            bool negative = k < clean.size() && clean[k] == '-';
            if (k < clean.size() && (clean[k] == '-' || clean[k] == '+'))
                ++k;
            for (; k < clean.size(); ++k)
                exponent = std::min(exponent * 10 + (clean[k] - '0'), 1'000'000'000LL);
            magnitude += negative ? -exponent : exponent;
        }
        return magnitude > 0 ? HUGE_VAL : 0.0;
    }
    if (ec != std::errc())
        return std::nan("");
    return value;
}

int clampInt(long long x)
{
    constexpr long long lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::min(std::max(x, lo), hi));
}

// ---- The lexer -----------------------------------------------------------------------------

using Found = std::optional<std::pair<double, size_t>>; // a date's seconds and its length

class Lexer {
public:
    Lexer(std::u16string_view text, int offset, const std::vector<Char>& chars,
          std::vector<Token>& out)
        : src(text)
        , offset(offset)
        , chars(chars)
        , n(chars.size() - 1)
        , out(out)
    {}

    void run();

private:
    std::u16string_view src;
    int offset;
    const std::vector<Char>& chars; // n characters and the end
    size_t n;
    std::vector<Token>& out;
    long long depth = 0; // bracket depth; a stray closing bracket makes it negative
    std::string clean;   // the number being read: ASCII digits, at most one ".", an exponent

    // Lookahead is by index; every position past the end holds "no character".
    char32_t c(size_t k) const { return k < n ? chars[k].c : cluster; }

    bool is(size_t k, uint8_t cls) const { return k < n && (chars[k].cls & cls); }

    bool isDigit(size_t k) const { return is(k, digit); }

    bool isLetter(size_t k) const { return is(k, letter); }

    int digitAt(size_t k) const { return static_cast<int>(chars[k].first - U'0'); }

    // The value of a hex digit in `base`, or -1 when it has none there.
    int digitIn(size_t k, int base) const
    {
        return chars[k].c == cluster ? -1 : u_digit(static_cast<UChar32>(chars[k].c), base);
    }

    // Read at each decision, so a change of style shows at the next evaluation.
    static bool decimalComma() { return NumberStyle::decimal() == u","; }

    std::u16string_view typed(size_t i, size_t j) const
    {
        return src.substr(chars[i].at, chars[j].at - chars[i].at);
    }

    // A token over the characters i to j - 1.
    // Built in place: a token's text is its only allocation, and short texts need none.
    Token& emit(Token::Kind kind, size_t i, size_t j, std::u16string_view text, double num = 0)
    {
        long long from = static_cast<long long>(chars[i].at);
        long long to = static_cast<long long>(chars[j].at);
        Token& t = out.emplace_back();
        t.kind = kind;
        t.text.assign(text);
        t.num = num;
        t.range = Range{clampInt(offset + from), clampInt(to - from)};
        return t;
    }

    void emitTyped(Token::Kind kind, size_t i, size_t j, double num = 0)
    {
        emit(kind, i, j, typed(i, j), num);
    }

    std::optional<int> digits(size_t start, size_t count) const;
    std::optional<int> field(size_t& k, size_t most) const;
    std::optional<int> zone(size_t& end) const;
    Found isoDate(size_t i) const;
    Found dottedDate(size_t i) const;
    bool groupOfThree(size_t j) const;
    bool dotGrouped(size_t j, bool grouped) const;

    // Each form returns the position after its characters when it applies.
    std::optional<size_t> characterLiteral(size_t i);
    std::optional<size_t> codePoint(size_t i);
    std::optional<size_t> radix(size_t i);
    size_t number(size_t i);
    size_t scan(size_t i, bool& dot);
    size_t identifier(size_t i);
    size_t symbol(size_t i);
};

// line -> { white | isoDate | charLiteral | codePoint | number | identifier | symbol }
void Lexer::run()
{
    size_t i = 0;
    while (i < n) {
        if (is(i, white)) {
            ++i;
            continue;
        }
        if (isDigit(i)) {
            if (Found date = isoDate(i)) {
                emitTyped(Token::Kind::date, i, i + date->second, date->first);
                i += date->second;
                continue;
            }
        }
        std::optional<size_t> end;
        char32_t ch = c(i);
        bool quote = ch == U'\'' || ch == U'\u2018' || ch == U'\u2019';
        if ((quote && (end = characterLiteral(i))) ||
            ((ch == U'U' || ch == U'u') && (end = codePoint(i))))
            i = *end;
        else if (isDigit(i) || (c(i) == U'.' && isDigit(i + 1)))
            i = number(i);
        else if (isLetter(i) || c(i) == U'_')
            i = identifier(i);
        else
            i = symbol(i);
    }
}

// charLiteral -> quote scalar quote, with quote one of ' ‘ ’ (they need not match)
std::optional<size_t> Lexer::characterLiteral(size_t i)
{
    auto quote = [](char32_t q) { return q == U'\'' || q == U'\u2018' || q == U'\u2019'; };
    if (!quote(c(i)) || !quote(c(i + 2)))
        return std::nullopt;
    // After a digit an apostrophe is a foot mark: «6'2''» is six feet two inches.
    if (c(i) == U'\'' && i > 0 && isDigit(i - 1))
        return std::nullopt;
    char32_t middle = c(i + 1);
    if (middle == cluster || U_IS_SURROGATE(middle))
        return std::nullopt;
    emitTyped(Token::Kind::number, i, i + 3, static_cast<double>(middle));
    return i + 3;
}

// codePoint -> ("U" | "u") "+" hex{4,6}, standing apart from letters and digits on both sides
std::optional<size_t> Lexer::codePoint(size_t i)
{
    if ((c(i) != U'U' && c(i) != U'u') || c(i + 1) != U'+' || !is(i + 2, hex))
        return std::nullopt;
    if (i > 0 && is(i - 1, letter | digit))
        return std::nullopt;
    size_t k = i + 2;
    uint32_t value = 0; // at most 6 hex digits: [0, 0xFFFFFF]
    for (; k < i + 8 && is(k, hex); ++k) {
        int d = digitIn(k, 16);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    if (k - (i + 2) < 4 || is(k, letter | digit))
        return std::nullopt;
    emit(Token::Kind::number, i, k, u"U+", value).text.append(typed(i + 2, k));
    return k;
}

// radix -> "0" ("x" | "b" | "o") hex { hex | "_" }, read as an unsigned 64-bit integer
std::optional<size_t> Lexer::radix(size_t i)
{
    if (c(i) != U'0' || !is(i + 2, hex))
        return std::nullopt;
    int base = 0;
    switch (c(i + 1)) {
    case U'x':
    case U'X': base = 16; break;
    case U'b':
    case U'B': base = 2; break;
    case U'o':
    case U'O': base = 8; break;
    default: return std::nullopt;
    }
    uint64_t value = 0;
    size_t k = i + 2;
    for (; is(k, hex) || c(k) == U'_'; ++k) {
        if (c(k) == U'_')
            continue;
        int d = digitIn(k, base);
        if (d < 0)
            return std::nullopt;
        auto digitValue = static_cast<uint64_t>(d);
        if (value > (std::numeric_limits<uint64_t>::max() - digitValue) / base)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + digitValue;
    }
    emitTyped(Token::Kind::number, i, k, static_cast<double>(value));
    return k;
}

// number -> radix | dottedDate | decimal [exponent] (":" minutes | ["k" | "M"] ["x" → "*"])
size_t Lexer::number(size_t i)
{
    if (std::optional<size_t> end = c(i) == U'0' ? radix(i) : std::nullopt)
        return *end;
    if (Found date = dottedDate(i)) {
        emitTyped(Token::Kind::date, i, i + date->second, date->first);
        return i + date->second;
    }
    bool dot = false;
    size_t j = scan(i, dot);
    if (c(j) == U'e' || c(j) == U'E') {
        size_t k = j + 1;
        bool sign = c(k) == U'+' || c(k) == U'-';
        if (sign)
            ++k;
        if (isDigit(k)) {
            clean.push_back('e');
            if (sign)
                clean.push_back(static_cast<char>(c(j + 1)));
            for (; isDigit(k); ++k)
                clean.push_back(static_cast<char>('0' + digitAt(k)));
            j = k;
        }
    }
    if (c(j) == U':' && isDigit(j + 1) && isDigit(j + 2) && !isDigit(j + 3) && !dot) {
        double hours = readNumber(clean);
        int minutes = digitAt(j + 1) * 10 + digitAt(j + 2);
        if (hours < 24 && minutes < 60) {
            emitTyped(Token::Kind::time, i, j + 3, hours * 3600 + minutes * 60);
            return j + 3;
        }
    }
    double value = readNumber(clean);
    if ((c(j) == U'k' || c(j) == U'M') && !isLetter(j + 1)) {
        value *= c(j) == U'k' ? 1e3 : 1e6;
        ++j;
    }
    emitTyped(Token::Kind::number, i, j, value);
    // "2x3": an x between a number and a digit or bracket is a multiplication sign.
    if ((c(j) == U'x' || c(j) == U'X') && (isDigit(j + 1) || c(j + 1) == U'(')) {
        emit(Token::Kind::op, j, j + 1, u"*");
        ++j;
    }
    return j;
}

// Reads the digits of a decimal number from i into `clean`, skipping grouping separators and
// turning a decimal comma into "."; returns the position of the first character after it.
size_t Lexer::scan(size_t i, bool& dot)
{
    clean.clear();
    bool grouped = false; // a dot of this number was skipped as a thousands separator
    size_t j = i;
    for (;; ++j) {
        char32_t ch = c(j);
        // Under a decimal comma a comma between digits is no separator, so numbers read alike
        // inside brackets ("(95,40 + 102,15) / 2"); a stray closing bracket still turns the
        // separators off.
        if (ch == U'.' && depth >= 0 && !dot && (clean.size() <= 3 || grouped) && decimalComma() &&
            dotGrouped(j, grouped)) {
            grouped = true;
            continue;
        }
        if (isDigit(j)) {
            clean.push_back(static_cast<char>('0' + digitAt(j)));
            continue;
        }
        if (ch == U'.') {
            if (dot)
                break;
            clean.push_back('.');
            dot = true;
            continue;
        }
        // Apostrophe grouping works inside brackets too: it cannot be mistaken for a separator.
        if ((ch == U'\'' || ch == U'\u2019') && !clean.empty() && !dot && groupOfThree(j))
            continue;
        if (ch == U' ' && depth == 0 && !dot && groupOfThree(j))
            continue;
        if (ch == U'_' && isDigit(j + 1))
            continue;
        // A decimal comma stands between two digits; ";" or a comma before a blank separates
        // arguments and list elements. Under a decimal point a comma inside brackets always
        // separates.
        if (ch == U',' && decimalComma()) {
            if (depth >= 0 && !dot && isDigit(j + 1)) {
                clean.push_back('.');
                dot = true;
                continue;
            }
        } else if (ch == U',' && depth == 0 && !dot && groupOfThree(j)) {
            continue;
        }
        break;
    }
    return j;
}

// Exactly three digits follow the separator at j.
bool Lexer::groupOfThree(size_t j) const
{
    return isDigit(j + 1) && isDigit(j + 2) && isDigit(j + 3) && !isDigit(j + 4);
}

// Whether the dot at j separates thousands (asked with a decimal comma only): two groups of
// ".ddd" in a row, one that a decimal comma follows, one after an earlier skipped dot, or any
// one where the dot is the grouping separator.
bool Lexer::dotGrouped(size_t j, bool grouped) const
{
    int groups = 0; // counted up to 2, which already decides
    size_t k = j;
    while (groups < 2 && c(k) == U'.' && groupOfThree(k)) {
        ++groups;
        k += 4;
    }
    if (groups == 2)
        return true;
    // Where the dot is also the grouping separator a single group reads as thousands, as a
    // comma does where the comma groups: «1.120 EUR» is 1120 there, while «1.5» and «1.2345»
    // stay decimals.
    if (groups == 1)
        return grouped || (c(k) == U',' && isDigit(k + 1)) || NumberStyle::grouping() == u".";
    return false;
}

// identifier -> (letter | "_") { letter | digit | "_" | "²" | "³" }
size_t Lexer::identifier(size_t i)
{
    size_t j = i + 1;
    while (is(j, letter | digit) || c(j) == U'_' || c(j) == U'\u00B2' || c(j) == U'\u00B3')
        ++j;
    emitTyped(Token::Kind::ident, i, j);
    return j;
}

// The signs, the multi-character operators and every other single character.
size_t Lexer::symbol(size_t i)
{
    using K = Token::Kind;
    char32_t ch = c(i);
    switch (ch) {
    case U'\u00B0': {
        char32_t unit = c(i + 1);
        bool celsius = unit == U'C' || unit == U'c';
        if ((celsius || unit == U'F' || unit == U'f') && !isLetter(i + 2)) {
            emit(K::ident, i, i + 2, celsius ? u"\u00B0C" : u"\u00B0F");
            return i + 2;
        }
        emit(K::ident, i, i + 1, u"\u00B0");
        return i + 1;
    }
    case U'\'':
        // After a digit an apostrophe is feet, two of them inches.
        if (i > 0 && isDigit(i - 1)) {
            bool inches = c(i + 1) == U'\'';
            emit(K::ident, i, i + (inches ? 2 : 1), inches ? u"\u2033" : u"\u2032");
            return i + (inches ? 2 : 1);
        }
        break;
    case U'\u221A': emit(K::ident, i, i + 1, u"sqrt"); return i + 1;
    case U'*':
        if (c(i + 1) == U'*') {
            emit(K::op, i, i + 2, u"^");
            return i + 2;
        }
        break;
    case U'>':
        if (c(i + 1) == U'>') {
            bool logical = c(i + 2) == U'>';
            emit(K::op, i, i + (logical ? 3 : 2), logical ? u">>>" : u">>");
            return i + (logical ? 3 : 2);
        }
        break;
    case U'<':
        if (c(i + 1) == U'<') {
            emit(K::op, i, i + 2, u"<<");
            return i + 2;
        }
        break;
    case U'-':
        if (c(i + 1) == U'>') {
            emit(K::op, i, i + 2, u"\u2192");
            return i + 2;
        }
        break;
    case U'(':
    case U'[': ++depth; break;
    case U')':
    case U']': --depth; break;
    default: break;
    }
    if (ch != cluster && isSymbolIdent(ch)) {
        emitTyped(K::ident, i, i + 1);
        return i + 1;
    }
    const char16_t* op = ch == cluster ? nullptr : opText(ch);
    emit(K::op, i, i + 1, op ? std::u16string_view(op) : typed(i, i + 1));
    return i + 1;
}

// ---- Dates ---------------------------------------------------------------------------------

// Exactly `count` ASCII digits at `start`, as a number.
std::optional<int> Lexer::digits(size_t start, size_t count) const
{
    int value = 0;
    for (size_t k = start; k < start + count; ++k) {
        if (!isDigit(k))
            return std::nullopt;
        value = value * 10 + digitAt(k);
    }
    return value;
}

// One to `most` ASCII digits at k, which moves past them.
std::optional<int> Lexer::field(size_t& k, size_t most) const
{
    int value = 0;
    size_t start = k;
    for (; k < start + most && isDigit(k); ++k)
        value = value * 10 + digitAt(k);
    if (k == start)
        return std::nullopt;
    return value;
}

// zone -> "Z" | ("+" | "-") hh [[":"] mm]; the offset in seconds, which `end` moves past. An
// offset beyond 18 hours makes no zone, though its characters still belong to the date.
std::optional<int> Lexer::zone(size_t& end) const
{
    if (c(end) == U'Z') {
        ++end;
        return 0;
    }
    if (c(end) != U'+' && c(end) != U'-')
        return std::nullopt;
    std::optional<int> hours = digits(end + 1, 2);
    if (!hours)
        return std::nullopt;
    int sign = c(end) == U'-' ? -1 : 1;
    int minutes = 0;
    size_t length = 3;
    if (std::optional<int> m = c(end + 3) == U':' ? digits(end + 4, 2) : std::nullopt) {
        minutes = *m;
        length = 6;
    } else if (std::optional<int> m2 = digits(end + 3, 2)) {
        minutes = *m2;
        length = 5;
    }
    end += length;
    int offset = sign * (*hours * 3600 + minutes * 60); // [-99:99, +99:99] in seconds
    if (std::abs(offset) > 18 * 3600)
        return std::nullopt;
    return offset;
}

// isoDate -> yyyy "-" mm "-" dd [("T" | " ") hh ":" mm [":" ss] ["." digits] [zone]]
Found Lexer::isoDate(size_t i) const
{
    std::optional<int> year = digits(i, 4);
    if (!year || c(i + 4) != U'-' || c(i + 7) != U'-')
        return std::nullopt;
    std::optional<int> month = digits(i + 5, 2), day = digits(i + 8, 2);
    if (!month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    Civil t{*year, *month, *day};
    std::optional<int> offset;
    size_t end = i + 10;
    if (i + 15 < n && (c(end) == U'T' || c(end) == U' ')) {
        std::optional<int> h = digits(i + 11, 2), m = digits(i + 14, 2);
        if (h && m && c(i + 13) == U':' && *h <= 23 && *m <= 59) {
            t.hour = *h;
            t.minute = *m;
            end = i + 16;
            if (std::optional<int> s = c(end) == U':' ? digits(end + 1, 2) : std::nullopt) {
                t.second = *s; // any two digits; the calendar carries 60 to 99
                end += 3;
            }
            if (c(end) == U'.' && isDigit(end + 1)) {
                for (++end; isDigit(end); ++end) {
                }
            }
            offset = zone(end);
        }
    }
    if (is(end, letter | digit))
        return std::nullopt;
    std::optional<double> seconds = instant(t, offset);
    if (!seconds)
        return std::nullopt;
    return std::pair{*seconds, end - i};
}

// dottedDate -> d[d] "." m[m] "." yyyy, local midnight; a day past the month's end is none
Found Lexer::dottedDate(size_t i) const
{
    size_t k = i;
    std::optional<int> day = field(k, 2);
    if (!day || c(k) != U'.')
        return std::nullopt;
    ++k;
    std::optional<int> month = field(k, 2);
    if (!month || c(k) != U'.')
        return std::nullopt;
    std::optional<int> year = digits(++k, 4);
    if (!year)
        return std::nullopt;
    k += 4;
    if (is(k, digit | letter) || c(k) == U'.')
        return std::nullopt;
    if (*day < 1 || *day > 31 || *month < 1 || *month > 12)
        return std::nullopt;
    // Local midnight; a day the month does not have (31 February) makes no date.
    std::optional<double> seconds = platform::Calendar::current().date(*year, *month, *day);
    if (!seconds)
        return std::nullopt;
    return std::pair{*seconds, k - i};
}

} // namespace

namespace {

// What `use` makes of the characters of `text`, split into a list kept between calls so that a
// line costs no allocation for it; a very long line's buffer is given back afterwards.
template <class Use> auto withChars(std::u16string_view text, Use use)
{
    thread_local std::vector<Char> chars;
    split(text, chars);
    auto result = use(chars);
    if (chars.capacity() > 65536)
        std::vector<Char>().swap(chars);
    return result;
}

} // namespace

std::vector<Token> lex(std::u16string_view text, int offset)
{
    return withChars(text, [&](const std::vector<Char>& chars) {
        // A line rarely holds more tokens than this: one allocation for the list.
        std::vector<Token> tokens;
        tokens.reserve(std::min<size_t>(chars.size() / 2 + 1, 32));
        Lexer(text, offset, chars, tokens).run();
        return tokens;
    });
}

std::vector<TextChar> textChars(std::u16string_view text)
{
    return withChars(text, [](const std::vector<Char>& chars) {
        std::vector<TextChar> out;
        out.reserve(chars.size() - 1);
        for (size_t k = 0; k + 1 < chars.size(); ++k)
            out.push_back(
                {chars[k].at, chars[k + 1].at - chars[k].at, (chars[k].cls & letter) != 0});
        return out;
    });
}

} // namespace tamsu
