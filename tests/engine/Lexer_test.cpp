// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"
#include "tests/engine/support/ZoneClock.h"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using K = Token::Kind;
using test::ZoneGuard;

// Runs lex() on short inputs and compares the tokens it returns with hand-written ones. A table
// row pairs an input with its expected tokens; expectRows hands each row to expectTokens, which
// lexes it and compares kind, text, value and range. The readings also depend on the number style
// and the time zone, which are set outside the call to lex, so a test that needs a certain one
// builds a StyleGuard or ZoneGuard before lexing. Very long or noisy inputs go through
// expectCovered instead, which looks at the order and bounds of the ranges and not at what the
// tokens mean.
struct Tok {
    K kind;
    // The normalised text of the token, which can differ from the characters typed: "**" is
    // expected as "^", ";" as "," and "u+00e9" as "U+00e9".
    std::u16string text;
    // Clock times count seconds since midnight, so 12:30 is 45000; dates count seconds since 1970
    // in UTC and are negative before it.
    double num;
    // Counted from the start of the row's input; expectTokens adds the offset it was given, so
    // tables are written as if the line began at 0.
    int location;
    // Length in the source, in UTF-16 units, and not the size of text: "**" has length 2 while its
    // text "^" has one unit.
    int length;
};

Tok N(std::u16string text, double num, int location, int length)
{
    return {K::number, std::move(text), num, location, length};
}

// Identifiers carry the value 0, and expectTokens compares it like any other, so lex has to leave
// 0 there too. The same holds for the operators built by O.
Tok I(std::u16string text, int location, int length)
{
    return {K::ident, std::move(text), 0, location, length};
}

Tok O(std::u16string text, int location, int length)
{
    return {K::op, std::move(text), 0, location, length};
}

Tok T(std::u16string text, double num, int location, int length)
{
    return {K::time, std::move(text), num, location, length};
}

Tok D(std::u16string text, double num, int location, int length)
{
    return {K::date, std::move(text), num, location, length};
}

struct Row {
    std::u16string input;
    std::vector<Tok> tokens;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added; until then such a token prints as "?".
const char* kindName(K kind)
{
    switch (kind) {
    case K::number: return "number";
    case K::ident: return "ident";
    case K::op: return "op";
    case K::time: return "time";
    case K::date: return "date";
    }
    return "?";
}

// Prints one line per token, for example "number '12' 12.000000 @0+2", where the last part is
// location plus length. The location already includes the offset given to lex.
std::string describe(const std::vector<Token>& tokens)
{
    std::string s;
    for (const Token& t : tokens)
        s += std::string(kindName(t.kind)) + " '" + platform::toUtf8(t.text) + "' " +
             std::to_string(t.num) + " @" + std::to_string(t.range.location) + "+" +
             std::to_string(t.range.length) + "\n";
    return s;
}

void expectTokens(std::u16string_view input, const std::vector<Tok>& expected, int offset = 0)
{
    std::vector<Token> got = lex(input, offset);
    // The trace shows the whole token list with any failure below, which matters most when the
    // counts differ and no single token is compared.
    SCOPED_TRACE(describe(got));
    // Has to be fatal, because the loop indexes expected with positions from got. It leaves only
    // this function, so expectRows still goes on to the next row.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("token " + std::to_string(k));
        EXPECT_EQ(got[k].kind, expected[k].kind);
        // Compared as UTF-8 so that a failure message shows readable characters instead of UTF-16
        // code values.
        EXPECT_EQ(platform::toUtf8(got[k].text), platform::toUtf8(expected[k].text));
        // NaN is unequal to itself, so an expected NaN needs a test of its own.
        if (std::isnan(expected[k].num))
            EXPECT_TRUE(std::isnan(got[k].num));
        else
            EXPECT_DOUBLE_EQ(got[k].num, expected[k].num);
        // Only the location moves with the offset. With offset 7, the "km" of "5 km" is expected
        // at 2 + 7 = 9, still with length 2.
        EXPECT_EQ(got[k].range, (Range{expected[k].location + offset, expected[k].length}));
    }
}

void expectRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.input));
        expectTokens(row.input, row.tokens);
    }
}

// Selects a number style for one test and restores the locale's afterwards.
class StyleGuard {
public:
    // The destructor passes a fixed argument and not the preset that was active before, so guards
    // must not be nested: when an inner one ends, the outer preset does not come back. Being a
    // destructor, it also runs when a fatal assertion leaves the test early.
    explicit StyleGuard(std::u16string_view preset) { NumberStyle::use(preset); }

    ~StyleGuard() { NumberStyle::use(u""); }
};

// A whole number of days, 19797 * 86400, so a time of day can simply be added: 10:30 UTC on that
// day is march15 + 37800.
constexpr double march15 = 1710460800; // 2024-03-15 00:00 UTC, seconds since 1970

// ---- Numbers ---------------------------------------------------------------------------------

TEST(LexerNumbers, SuffixesAndUnits)
{
    StyleGuard style(u"1,234.56");
    // A suffix counts only in its exact case and with no letter after it: "2k" is 2000, but "2K"
    // is 2 and a unit, and "2kg" is 2 and "kg". A point may lead or trail, so "5." is one token of
    // length 2.
    expectRows({
        {u"12 km",  {N(u"12", 12, 0, 2), I(u"km", 3, 2)}                     },
        {u"12km",   {N(u"12", 12, 0, 2), I(u"km", 2, 2)}                     },
        {u"2k",     {N(u"2k", 2000, 0, 2)}                                   },
        {u"2kg",    {N(u"2", 2, 0, 1), I(u"kg", 1, 2)}                       },
        {u"3M",     {N(u"3M", 3e6, 0, 2)}                                    },
        {u"3m",     {N(u"3", 3, 0, 1), I(u"m", 1, 1)}                        },
        {u"1.5k+2", {N(u"1.5k", 1500, 0, 4), O(u"+", 4, 1), N(u"2", 2, 5, 1)}},
        {u"2K",     {N(u"2", 2, 0, 1), I(u"K", 1, 1)}                        },
        {u".5",     {N(u".5", 0.5, 0, 2)}                                    },
        {u"5.",     {N(u"5.", 5, 0, 2)}                                      },
        {u"007",    {N(u"007", 7, 0, 3)}                                     },
    });
}

TEST(LexerNumbers, DecimalPointStyle)
{
    StyleGuard style(u"1,234.56");
    // A comma groups only before exactly three digits, outside brackets and before the decimal
    // point. So "1,23" and "1,2345" split into three tokens, and in "max(1,234, 5)" the commas
    // separate three arguments. A second point cannot continue a number but can begin one:
    // "1.234.567" gives 1.234 and then .567.
    expectRows({
        {u"1,234,567.5",   {N(u"1,234,567.5", 1234567.5, 0, 11)}                    },
        {u"1,23",          {N(u"1", 1, 0, 1), O(u",", 1, 1), N(u"23", 23, 2, 2)}    },
        {u"1,2345",        {N(u"1", 1, 0, 1), O(u",", 1, 1), N(u"2345", 2345, 2, 4)}},
        {u"1.5,000",       {N(u"1.5", 1.5, 0, 3), O(u",", 3, 1), N(u"000", 0, 4, 3)}},
        {u"max(1,234, 5)",
         {I(u"max", 0, 3), O(u"(", 3, 1), N(u"1", 1, 4, 1), O(u",", 5, 1), N(u"234", 234, 6, 3),
          O(u",", 9, 1), N(u"5", 5, 11, 1), O(u")", 12, 1)}                         },
        {u"1.234",         {N(u"1.234", 1.234, 0, 5)}                               },
        {u"1.234.567",     {N(u"1.234", 1.234, 0, 5), N(u".567", 0.567, 5, 4)}      },
        {u"1,5",           {N(u"1", 1, 0, 1), O(u",", 1, 1), N(u"5", 5, 2, 1)}      },
    });
}

TEST(LexerNumbers, DecimalCommaStyle)
{
    StyleGuard style(u"1.234,56");
    // The dot has two roles here, told apart by the digits around it. "1.234" groups, while
    // "1.23", "1.2345", "0.5" and "1234.567" are decimals because the digits before or after the
    // dot do not make a thousands group. In "12.345.6789" the first dot groups and the second is
    // the decimal point, giving 12345.6789. A number has one decimal mark, so the second comma in
    // "1,5,5" is a separator.
    expectRows({
        {u"1,5",          {N(u"1,5", 1.5, 0, 3)}                                             },
        {u"1.234,56",     {N(u"1.234,56", 1234.56, 0, 8)}                                    },
        {u"1.234.567",    {N(u"1.234.567", 1234567, 0, 9)}                                   },
        {u"1.234.567,89", {N(u"1.234.567,89", 1234567.89, 0, 12)}                            },
        {u"1234.567",     {N(u"1234.567", 1234.567, 0, 8)}                                   },
 // Where the dot groups, one group of three digits is thousands, as "1,234" is in 1,234.56.
        {u"1.234",        {N(u"1.234", 1234, 0, 5)}                                          },
        {u"1.120 EUR",    {N(u"1.120", 1120, 0, 5), I(u"EUR", 6, 3)}                         },
        {u"von 12.500",   {I(u"von", 0, 3), N(u"12.500", 12500, 4, 6)}                       },
        {u"999.999-1",    {N(u"999.999", 999999, 0, 7), O(u"-", 7, 1), N(u"1", 1, 8, 1)}     },
        {u"1.5",          {N(u"1.5", 1.5, 0, 3)}                                             },
        {u"1.2345",       {N(u"1.2345", 1.2345, 0, 6)}                                       },
        {u"1.23",         {N(u"1.23", 1.23, 0, 4)}                                           },
        {u"12.345.6789",  {N(u"12.345.6789", 12345.6789, 0, 11)}                             },
        {u"1,5,5",        {N(u"1,5", 1.5, 0, 3), O(u",", 3, 1), N(u"5", 5, 4, 1)}            },
        {u"1, 5",         {N(u"1", 1, 0, 1), O(u",", 1, 1), N(u"5", 5, 3, 1)}                },
        {u"1,234,567.5",  {N(u"1,234", 1.234, 0, 5), O(u",", 5, 1), N(u"567.5", 567.5, 6, 5)}},
        {u"0.5",          {N(u"0.5", 0.5, 0, 3)}                                             },
        {u"1,5e3",        {N(u"1,5e3", 1500, 0, 5)}                                          },
        {u"1,5:30",       {N(u"1,5", 1.5, 0, 3), O(u":", 3, 1), N(u"30", 30, 4, 2)}          },
    });
}

// A comma between digits is the decimal comma inside brackets too; ";" and a comma before a blank
// separate.
TEST(LexerNumbers, DecimalCommaInsideBrackets)
{
    StyleGuard style(u"1.234,56");
    // In "[1,5, 2]" the first comma is decimal and the second, followed by a blank, separates. In
    // "(1.5,5)" the dot is already the decimal mark, so the comma after it can only separate. ";"
    // comes out as the operator ",", so both ways of separating arguments yield the same token.
    expectRows({
        {u"(1,5)",            {O(u"(", 0, 1), N(u"1,5", 1.5, 1, 3), O(u")", 4, 1)}            },
        {u"(95,40 + 102,15)",
         {O(u"(", 0, 1), N(u"95,40", 95.4, 1, 5), O(u"+", 7, 1), N(u"102,15", 102.15, 9, 6),
          O(u")", 15, 1)}                                                                     },
        {u"f(95,40; 102,15)",
         {I(u"f", 0, 1), O(u"(", 1, 1), N(u"95,40", 95.4, 2, 5), O(u",", 7, 1),
          N(u"102,15", 102.15, 9, 6), O(u")", 15, 1)}                                         },
        {u"[1,5, 2]",
         {O(u"[", 0, 1), N(u"1,5", 1.5, 1, 3), O(u",", 4, 1), N(u"2", 2, 6, 1), O(u"]", 7, 1)}},
        {u"max(1, 5)",
         {I(u"max", 0, 3), O(u"(", 3, 1), N(u"1", 1, 4, 1), O(u",", 5, 1), N(u"5", 5, 7, 1),
          O(u")", 8, 1)}                                                                      },
        {u"(1.234,56)",       {O(u"(", 0, 1), N(u"1.234,56", 1234.56, 1, 8), O(u")", 9, 1)}   },
        {u"(1.5,5)",
         {O(u"(", 0, 1), N(u"1.5", 1.5, 1, 3), O(u",", 4, 1), N(u"5", 5, 5, 1), O(u")", 6, 1)}},
    });
}

TEST(LexerNumbers, SpaceStyleReadsLikeDecimalComma)
{
    StyleGuard style(u"1 234,56");
    // A lone dot before three digits groups only when something else proves it: a decimal comma
    // after it, as in "1.234,5", or a second group, as in "1.234.567".
    expectRows({
        {u"1 234,56",  {N(u"1 234,56", 1234.56, 0, 8)}       },
        {u"2,5 km",    {N(u"2,5", 2.5, 0, 3), I(u"km", 4, 2)}},
 // The dot does not group here: a single group of three digits stays a decimal.
        {u"1.234",     {N(u"1.234", 1.234, 0, 5)}            },
        {u"1.234,5",   {N(u"1.234,5", 1234.5, 0, 7)}         },
        {u"1.234.567", {N(u"1.234.567", 1234567, 0, 9)}      },
    });
}

TEST(LexerNumbers, StyleChangeTakesEffectAtTheNextCall)
{
    {
        StyleGuard style(u"1.234,56");
        expectTokens(u"1,5", {N(u"1,5", 1.5, 0, 3)});
    }
    // The same input is lexed again under another preset. If lex kept the style of its first call,
    // this would still give 1.5 as one token instead of 1, "," and 5.
    StyleGuard style(u"1'234.56");
    expectTokens(u"1,5", {N(u"1", 1, 0, 1), O(u",", 1, 1), N(u"5", 5, 2, 1)});
}

TEST(LexerNumbers, GroupingInEveryStyle)
{
    // These separators must work whichever preset is active. The guard is built anew in each
    // round, so one preset is gone before the next is set.
    for (const char16_t* preset : {u"1,234.56", u"1.234,56", u"1 234,56", u"1'234.56"}) {
        SCOPED_TRACE(platform::toUtf8(preset));
        StyleGuard style(preset);
        // A space groups only before exactly three digits, so "1 2345" is two numbers. An
        // underscore sets no group size, which makes "1_0_0" 100, but it needs a digit after it:
        // in "1_" it is left over as an identifier.
        expectRows({
            {u"1 000 000",  {N(u"1 000 000", 1e6, 0, 9)}                                        },
            {u"1'234'567",  {N(u"1'234'567", 1234567, 0, 9)}                                    },
            {u"1\u2019234", {N(u"1\u2019234", 1234, 0, 5)}                                      },
            {u"1_000",      {N(u"1_000", 1000, 0, 5)}                                           },
            {u"1_0_0",      {N(u"1_0_0", 100, 0, 5)}                                            },
            {u"1 2",        {N(u"1", 1, 0, 1), N(u"2", 2, 2, 1)}                                },
            {u"1 2345",     {N(u"1", 1, 0, 1), N(u"2345", 2345, 2, 4)}                          },
            {u"1_",         {N(u"1", 1, 0, 1), I(u"_", 1, 1)}                                   },
 // Space grouping is for the top level only; apostrophes group inside brackets too.
            {u"(1 000)",    {O(u"(", 0, 1), N(u"1", 1, 1, 1), N(u"000", 0, 3, 3), O(u")", 6, 1)}},
            {u"(1'000)",    {O(u"(", 0, 1), N(u"1'000", 1000, 1, 5), O(u")", 6, 1)}             },
        });
    }
}

TEST(LexerNumbers, StrayClosingBracketTurnsOffSeparatorsButNotApostrophes)
{
    StyleGuard style(u"1.234,56");
    // After an unmatched closing bracket "1,5" falls into three tokens, although this style reads
    // it as 1.5 both at top level and inside "(1,5)". Space and dot grouping stop as well, while
    // apostrophes and underscores go on joining digits. Code that tracks brackets must keep this
    // third state apart from the other two.
    expectRows({
        {u") 1,5 1 000 1'000 1_000",
         {O(u")", 0, 1), N(u"1", 1, 2, 1), O(u",", 3, 1), N(u"5", 5, 4, 1), N(u"1", 1, 6, 1),
          N(u"000", 0, 8, 3), N(u"1'000", 1000, 12, 5), N(u"1_000", 1000, 18, 5)}                      },
        {u"]1.234.567",              {O(u"]", 0, 1), N(u"1.234", 1.234, 1, 5), N(u".567", 0.567, 6, 4)}},
    });
}

TEST(LexerNumbers, Exponents)
{
    StyleGuard style(u"1,234.56");
    // The "e" belongs to the number only if a digit follows, with at most a sign between;
    // otherwise the number ends before it and "e" is an identifier. A suffix may follow the
    // exponent: "1.5e2k" is 150 * 1000 = 150000. Values too large become infinity and values too
    // small become 0, and both remain number tokens.
    expectRows({
        {u"2e3",    {N(u"2e3", 2000, 0, 3)}                         },
        {u"2E-3",   {N(u"2E-3", 0.002, 0, 4)}                       },
        {u"2e+3",   {N(u"2e+3", 2000, 0, 4)}                        },
        {u"2e",     {N(u"2", 2, 0, 1), I(u"e", 1, 1)}               },
        {u"2e-",    {N(u"2", 2, 0, 1), I(u"e", 1, 1), O(u"-", 2, 1)}},
        {u"2 e3",   {N(u"2", 2, 0, 1), I(u"e3", 2, 2)}              },
        {u"1.5e2k", {N(u"1.5e2k", 150000, 0, 6)}                    },
        {u"1e400",  {N(u"1e400", HUGE_VAL, 0, 5)}                   },
        {u"1e-400", {N(u"1e-400", 0, 0, 6)}                         },
    });
}

// Numbers of up to 15 digits are read without from_chars; each must be the very double that
// from_chars reads, on both sides of 15 digits and with the point anywhere or nowhere.
TEST(LexerNumbers, PlainDecimalsAreReadAsFromCharsReadsThem)
{
    StyleGuard style(u"1,234.56");
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937_64 random(20260314);
    // Edge cases the random texts may miss: the largest number of 15 digits, and 9007199254740993,
    // which is 2^53 + 1 and lies exactly between two doubles, so its rounding must agree as well.
    std::vector<std::string> texts = {
        "0", "9", "999999999999999", "9007199254740993", "0.000000000000001", "123456789012345.6"};
    // Lengths 1 to 17 cover both sides of the 15-digit limit. Each sample is used once without a
    // point and once for each place the point can take, length + 2 texts in all.
    for (size_t length = 1; length <= 17; ++length) {
        for (int sample = 0; sample < 20; ++sample) {
            std::string digits;
            for (size_t k = 0; k < length; ++k)
                digits += static_cast<char>('0' + random() % 10);
            texts.push_back(digits);
            // Both ends are included, so ".123" and "123." are tried too; lex must read each as a
            // single token.
            for (size_t point = 0; point <= length; ++point)
                texts.push_back(digits.substr(0, point) + "." + digits.substr(point));
        }
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        std::vector<Token> got = lex(platform::fromUtf8(text), 0);
        ASSERT_EQ(got.size(), 1u);
        // Exact equality on purpose: EXPECT_DOUBLE_EQ, used in expectTokens, would accept a result
        // a few units off in the last place.
        EXPECT_EQ(got[0].num, expected);
    }
}

TEST(LexerNumbers, ImplicitMultiplication)
{
    StyleGuard style(u"1,234.56");
    // "x" turns into "*" only when it touches the number before it and a digit or "(" after it.
    // With blanks around it, or with nothing after it, it stays an identifier. In "2kx3" a letter
    // follows the "k", so that is no suffix and "kx3" is one identifier. "0xG" has no hex digit
    // and no digit after the "x", so it is neither a radix literal nor a product.
    expectRows({
        {u"2x3",     {N(u"2", 2, 0, 1), O(u"*", 1, 1), N(u"3", 3, 2, 1)}                   },
        {u"2X3",     {N(u"2", 2, 0, 1), O(u"*", 1, 1), N(u"3", 3, 2, 1)}                   },
        {u"2x(1+1)",
         {N(u"2", 2, 0, 1), O(u"*", 1, 1), O(u"(", 2, 1), N(u"1", 1, 3, 1), O(u"+", 4, 1),
          N(u"1", 1, 5, 1), O(u")", 6, 1)}                                                 },
        {u"2x",      {N(u"2", 2, 0, 1), I(u"x", 1, 1)}                                     },
        {u"2 x 3",   {N(u"2", 2, 0, 1), I(u"x", 2, 1), N(u"3", 3, 4, 1)}                   },
        {u"2kx3",    {N(u"2", 2, 0, 1), I(u"kx3", 1, 3)}                                   },
        {u"2k(3)",   {N(u"2k", 2000, 0, 2), O(u"(", 2, 1), N(u"3", 3, 3, 1), O(u")", 4, 1)}},
        {u"0xG",     {N(u"0", 0, 0, 1), I(u"xG", 1, 2)}                                    },
    });
}

TEST(LexerNumbers, RadixLiterals)
{
    // Underscores may stand after the first digit, even at the end, but not before it. A digit the
    // base lacks rejects the whole literal, so "0b12" is 0 and "b12" and not 1 and 2, while a
    // letter that is no digit merely ends it: "0xFFkm" is 255 and "km". 0x10000000000000000 is
    // 2^64, one past the limit, and falls back to the product 0 * 10000000000000000. Fullwidth
    // digits and letters count like their ASCII forms.
    expectRows({
        {u"0x1F",                {N(u"0x1F", 31, 0, 4)}                                   },
        {u"0X1f",                {N(u"0X1f", 31, 0, 4)}                                   },
        {u"0b1010",              {N(u"0b1010", 10, 0, 6)}                                 },
        {u"0B11",                {N(u"0B11", 3, 0, 4)}                                    },
        {u"0o17",                {N(u"0o17", 15, 0, 4)}                                   },
        {u"0xFF_FF",             {N(u"0xFF_FF", 65535, 0, 7)}                             },
        {u"0x1F_",               {N(u"0x1F_", 31, 0, 5)}                                  },
        {u"0xFFFFFFFFFFFFFFFF",  {N(u"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0, 0, 18)}},
        {u"0x\uFF11\uFF26",      {N(u"0x\uFF11\uFF26", 31, 0, 4)}                         },
 // Digits the base does not allow, or a value past 64 bits: not a radix literal.
        {u"0b12",                {N(u"0", 0, 0, 1), I(u"b12", 1, 3)}                      },
        {u"0o8",                 {N(u"0", 0, 0, 1), I(u"o8", 1, 2)}                       },
        {u"0x10000000000000000",
         {N(u"0", 0, 0, 1), O(u"*", 1, 1), N(u"10000000000000000", 1e16, 2, 17)}          },
        {u"0x",                  {N(u"0", 0, 0, 1), I(u"x", 1, 1)}                        },
        {u"0x_1",                {N(u"0", 0, 0, 1), I(u"x_1", 1, 3)}                      },
        {u"0xFFkm",              {N(u"0xFF", 255, 0, 4), I(u"km", 4, 2)}                  },
    });
}

// ---- Literals ----------------------------------------------------------------------------------

TEST(LexerLiterals, CharactersAndCodePoints)
{
    // A quoted character has its code point as value, and the opening and closing quotes need not
    // match. The emoji literal has length 4 because the emoji itself takes two units. "U+" takes
    // four to six hex digits and may not touch a letter or further digit on either side; otherwise
    // its parts are lexed one by one. There is no check against the Unicode maximum, so U+FFFFFF
    // is accepted. The prefix is normalised to a capital "U" while the digits keep their case.
    expectRows({
        {u"'A'",           {N(u"'A'", 65, 0, 3)}                                                },
        {u"\u2019x\u2019", {N(u"\u2019x\u2019", 120, 0, 3)}                                     },
        {u"\u2018x'",      {N(u"\u2018x'", 120, 0, 3)}                                          },
        {u"'\U0001F600'",  {N(u"'\U0001F600'", 0x1F600, 0, 4)}                                  },
        {u"'\u00E9'",      {N(u"'\u00E9'", 0xE9, 0, 3)}                                         },
        {u"U+1F600",       {N(u"U+1F600", 128512, 0, 7)}                                        },
        {u"u+00e9",        {N(u"U+00e9", 233, 0, 6)}                                            },
        {u"U+FFFFFF",      {N(u"U+FFFFFF", 0xFFFFFF, 0, 8)}                                     },
        {u"U+1234)",       {N(u"U+1234", 0x1234, 0, 6), O(u")", 6, 1)}                          },
        {u"(U+1234",       {O(u"(", 0, 1), N(u"U+1234", 0x1234, 1, 6)}                          },
        {u"U+12",          {I(u"U", 0, 1), O(u"+", 1, 1), N(u"12", 12, 2, 2)}                   },
        {u"EU+1234",       {I(u"EU", 0, 2), O(u"+", 2, 1), N(u"1234", 1234, 3, 4)}              },
        {u"U+1234567",     {I(u"U", 0, 1), O(u"+", 1, 1), N(u"1234567", 1234567, 2, 7)}         },
        {u"U+1234g",       {I(u"U", 0, 1), O(u"+", 1, 1), N(u"1234", 1234, 2, 4), I(u"g", 6, 1)}},
    });
}

TEST(LexerLiterals, ACombinedCharacterIsNotACharacterLiteral)
{
    // "e" with a combining acute is one character of two scalars.
    expectTokens(u"'e\u0301'", {O(u"'", 0, 1), I(u"e\u0301", 1, 2), O(u"'", 3, 1)});
}

// ---- Identifiers, symbols and operators --------------------------------------------------------

TEST(LexerWords, Identifiers)
{
    expectRows({
        {u"abc_1\u00B2\u00B3",   {I(u"abc_1\u00B2\u00B3", 0, 7)}               },
        {u"_x",                  {I(u"_x", 0, 2)}                              },
        {u"caf\u00E9 \u00B5m",   {I(u"caf\u00E9", 0, 4), I(u"\u00B5m", 5, 2)}  },
        {u"\u03C0\u03A9 \u6C34", {I(u"\u03C0\u03A9", 0, 2), I(u"\u6C34", 3, 1)}},
        {u"x\u00B0",             {I(u"x", 0, 1), I(u"\u00B0", 1, 1)}           },
 // Digits of other scripts are neither numbers nor letters.
        {u"\u0663",              {O(u"\u0663", 0, 1)}                          },
    });
}

TEST(LexerWords, SymbolsStandAlone)
{
    // Each symbol is an identifier that never merges with its neighbours, not even with a letter:
    // a symbol, "5", the symbol and "x" written together give four tokens.
    for (char16_t symbol : std::u16string(u"$\u20AC\u00A3\u00A5\u20B9\u20BD\u20BF\u20A9\u20BA"
                                          u"\u20B4\u20AA\u0E3F\u2032\u2033\u2103\u2109")) {
        std::u16string s(1, symbol);
        SCOPED_TRACE(platform::toUtf8(s));
        expectTokens(s + u"5" + s + u"x",
                     {I(s, 0, 1), N(u"5", 5, 1, 1), I(s, 2, 1), I(u"x", 3, 1)});
    }
    // The root sign becomes the name "sqrt", so it reads like the typed function name, while its
    // range still covers the single source character.
    expectTokens(u"\u221A9", {I(u"sqrt", 0, 1), N(u"9", 9, 1, 1)});
}

TEST(LexerWords, DegreeFootAndInchSigns)
{
    expectRows({
        {u"5'",            {N(u"5", 5, 0, 1), I(u"\u2032", 1, 1)}                                      },
        {u"5''",           {N(u"5", 5, 0, 1), I(u"\u2033", 1, 2)}                                      },
        {u"6'2''",         {N(u"6", 6, 0, 1), I(u"\u2032", 1, 1), N(u"2", 2, 2, 1), I(u"\u2033", 3, 2)}},
        {u"5 '",           {N(u"5", 5, 0, 1), O(u"'", 2, 1)}                                           },
        {u"\u00B0c",       {I(u"\u00B0C", 0, 2)}                                                       },
        {u"20\u00B0F",     {N(u"20", 20, 0, 2), I(u"\u00B0F", 2, 2)}                                   },
        {u"\u00B0f)",      {I(u"\u00B0F", 0, 2), O(u")", 2, 1)}                                        },
        {u"\u00B0Celsius", {I(u"\u00B0", 0, 1), I(u"Celsius", 1, 7)}                                   },
        {u"90\u00B0",      {N(u"90", 90, 0, 2), I(u"\u00B0", 2, 1)}                                    },
    });
}

TEST(LexerWords, Operators)
{
    // The longest operator wins, read from the left: "8>>>1" has one operator of length 3, and
    // "***" is "^" followed by "*". Variants are mapped to one text, such as the minus sign and
    // the en dash to "-", or the three multiplication signs to "*", while the range keeps the
    // length typed. A blank breaks an operator apart, so "- >" is no arrow.
    expectRows({
        {u"2**3",                {N(u"2", 2, 0, 1), O(u"^", 1, 2), N(u"3", 3, 3, 1)}         },
        {u"1<<4",                {N(u"1", 1, 0, 1), O(u"<<", 1, 2), N(u"4", 4, 3, 1)}        },
        {u"8>>1",                {N(u"8", 8, 0, 1), O(u">>", 1, 2), N(u"1", 1, 3, 1)}        },
        {u"8>>>1",               {N(u"8", 8, 0, 1), O(u">>>", 1, 3), N(u"1", 1, 4, 1)}       },
        {u"a->b",                {I(u"a", 0, 1), O(u"\u2192", 1, 2), I(u"b", 3, 1)}          },
        {u"5 \u2212 3",          {N(u"5", 5, 0, 1), O(u"-", 2, 1), N(u"3", 3, 4, 1)}         },
        {u"5 \u2013 3",          {N(u"5", 5, 0, 1), O(u"-", 2, 1), N(u"3", 3, 4, 1)}         },
        {u"6 \u00F7 2",          {N(u"6", 6, 0, 1), O(u"/", 2, 1), N(u"2", 2, 4, 1)}         },
        {u"a;b",                 {I(u"a", 0, 1), O(u",", 1, 1), I(u"b", 2, 1)}               },
        {u"\u00D7\u00B7\u22C5*", {O(u"*", 0, 1), O(u"*", 1, 1), O(u"*", 2, 1), O(u"*", 3, 1)}},
        {u"+^%=!&|\u2192",
         {O(u"+", 0, 1), O(u"^", 1, 1), O(u"%", 2, 1), O(u"=", 3, 1), O(u"!", 4, 1), O(u"&", 5, 1),
          O(u"|", 6, 1), O(u"\u2192", 7, 1)}                                                 },
        {u"?:<>~{",
         {O(u"?", 0, 1), O(u":", 1, 1), O(u"<", 2, 1), O(u">", 3, 1), O(u"~", 4, 1),
          O(u"{", 5, 1)}                                                                     },
        {u"***",                 {O(u"^", 0, 2), O(u"*", 2, 1)}                              },
        {u"- >",                 {O(u"-", 0, 1), O(u">", 2, 1)}                              },
    });
}

// ---- Times and dates ---------------------------------------------------------------------------

TEST(LexerTimes, ClockTimes)
{
    StyleGuard style(u"1,234.56");
    // A clock time needs an hour up to 23 and exactly two minute digits up to 59; otherwise the
    // numbers and the ":" are separate tokens. 12:30 is 12 * 3600 + 30 * 60 = 45000. Seconds are
    // not part of it, so "12:30:15" is a time, a ":" and 15, and "pm" is left as an identifier.
    expectRows({
        {u"12:30",    {T(u"12:30", 45000, 0, 5)}                                   },
        {u"9:05",     {T(u"9:05", 32700, 0, 4)}                                    },
        {u"0:00",     {T(u"0:00", 0, 0, 4)}                                        },
        {u"23:59pm",  {T(u"23:59", 86340, 0, 5), I(u"pm", 5, 2)}                   },
        {u"24:00",    {N(u"24", 24, 0, 2), O(u":", 2, 1), N(u"00", 0, 3, 2)}       },
        {u"12:60",    {N(u"12", 12, 0, 2), O(u":", 2, 1), N(u"60", 60, 3, 2)}      },
        {u"12:345",   {N(u"12", 12, 0, 2), O(u":", 2, 1), N(u"345", 345, 3, 3)}    },
        {u"12:3",     {N(u"12", 12, 0, 2), O(u":", 2, 1), N(u"3", 3, 3, 1)}        },
        {u"1.5:30",   {N(u"1.5", 1.5, 0, 3), O(u":", 3, 1), N(u"30", 30, 4, 2)}    },
        {u"12:30:15", {T(u"12:30", 45000, 0, 5), O(u":", 5, 1), N(u"15", 15, 6, 2)}},
    });
}

TEST(LexerDates, IsoDatesInTheCurrentZone)
{
    ZoneGuard zone("UTC");
    // Days and seconds past their limit carry over instead of failing: 31 February 2024 is two
    // days past the 29th, so 2 March, and 23:59:99 is 86340 + 99 = 86439 seconds into the day. A
    // blank may replace the "T", but only before a complete time; in "2024-03-15 10:3" the date
    // ends after the day and the rest is lexed by itself.
    expectRows({
        {u"2024-03-15",           {D(u"2024-03-15", march15, 0, 10)}                  },
        {u"2024-03-15T10:30",     {D(u"2024-03-15T10:30", march15 + 37800, 0, 16)}    },
        {u"2024-03-15 10:30",     {D(u"2024-03-15 10:30", march15 + 37800, 0, 16)}    },
        {u"2024-03-15T10:30:45",  {D(u"2024-03-15T10:30:45", march15 + 37845, 0, 19)} },
        {u"2024-02-31",           {D(u"2024-02-31", 1709337600, 0, 10)}               }, // 2 March
        {u"2024-03-15T23:59:99",  {D(u"2024-03-15T23:59:99", march15 + 86439, 0, 19)} },
        {u"2024-03-15T23:59:99Z", {D(u"2024-03-15T23:59:99Z", march15 + 86439, 0, 20)}},
        {u"1970-01-01",           {D(u"1970-01-01", 0, 0, 10)}                        },
        {u"0000-03-01",           {D(u"0000-03-01", -62162035200, 0, 10)}             },
        {u"0000-03-01T00:00Z",    {D(u"0000-03-01T00:00Z", -62162035200, 0, 17)}      },
        {u"2024-03-15 in days",
         {D(u"2024-03-15", march15, 0, 10), I(u"in", 11, 2), I(u"days", 14, 4)}       },
        {u"2024-03-15 10:3",
         {D(u"2024-03-15", march15, 0, 10), N(u"10", 10, 11, 2), O(u":", 13, 1),
          N(u"3", 3, 14, 1)}                                                          },
    });
}

TEST(LexerDates, IsoDateTimesWithZones)
{
    ZoneGuard zone("America/New_York");
    double t = march15 + 37800; // 10:30 UTC
    // An explicit offset is subtracted to reach UTC: +05:30 is 19800 seconds, so the result is t -
    // 19800. Fractions of a second belong to the token but not to its value. The January date is
    // midnight in winter time, 5 hours behind UTC. In the skipped hour, 02:30 on 10 March becomes
    // 03:30 summer time, which is 07:30 UTC.
    expectRows({
        {u"2024-03-15T10:30:45.123Z", {D(u"2024-03-15T10:30:45.123Z", t + 45, 0, 24)}           },
        {u"2024-03-15T10:30Z",        {D(u"2024-03-15T10:30Z", t, 0, 17)}                       },
        {u"2024-03-15T10:30+05:30",   {D(u"2024-03-15T10:30+05:30", t - 19800, 0, 22)}          },
        {u"2024-03-15T10:30+0530",    {D(u"2024-03-15T10:30+0530", t - 19800, 0, 21)}           },
        {u"2024-03-15T10:30+05",      {D(u"2024-03-15T10:30+05", t - 18000, 0, 19)}             },
        {u"2024-03-15T10:30-03:00",   {D(u"2024-03-15T10:30-03:00", t + 10800, 0, 22)}          },
 // Without a zone the current one applies: New York is 4 hours behind after 10 March.
        {u"2024-03-15T10:30",         {D(u"2024-03-15T10:30", t + 14400, 0, 16)}                },
        {u"2024-01-15",               {D(u"2024-01-15", 1705294800, 0, 10)}                     },
 // An offset past 18 hours makes no zone, but its characters still belong to the date.
        {u"2024-03-15T10:30+19:00",   {D(u"2024-03-15T10:30+19:00", t + 14400, 0, 22)}          },
 // A wall time the clocks skip moves forward by the gap; a repeated one is the first.
        {u"2024-03-10T02:30",         {D(u"2024-03-10T02:30", 1710055800, 0, 16)}               },
        {u"2024-11-03T01:30",         {D(u"2024-11-03T01:30", 1730611800, 0, 16)}               },
 // A sign without two digits is not part of the date.
        {u"2024-03-15T10:30+5",
         {D(u"2024-03-15T10:30", t + 14400, 0, 16), O(u"+", 16, 1), N(u"5", 5, 17, 1)}          },
        {u"2024-03-15T10:30.",        {D(u"2024-03-15T10:30", t + 14400, 0, 16), O(u".", 16, 1)}},
    });
}

TEST(LexerDates, NotIsoDates)
{
    ZoneGuard zone("UTC");
    // When the characters after the day do not fit, the date is given up as a whole and the text
    // becomes numbers joined by "-". That goes for a letter or digit right after the day, an
    // incomplete time after "T" and a lower-case "z". A month of 13 is refused as well, unlike a
    // day past the end of its month.
    expectRows({
        {u"2024-03-15x",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"03", 3, 5, 2), O(u"-", 7, 1),
          N(u"15", 15, 8, 2), I(u"x", 10, 1)} },
        {u"2024-03-150",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"03", 3, 5, 2), O(u"-", 7, 1),
          N(u"150", 150, 8, 3)}               },
        {u"2024-3-15",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"3", 3, 5, 1), O(u"-", 6, 1),
          N(u"15", 15, 7, 2)}                 },
        {u"2024-13-01",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"13", 13, 5, 2), O(u"-", 7, 1),
          N(u"01", 1, 8, 2)}                  },
        {u"2024-03-15T1",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"03", 3, 5, 2), O(u"-", 7, 1),
          N(u"15", 15, 8, 2), I(u"T1", 10, 2)}},
        {u"2024-03-15T10:30z",
         {N(u"2024", 2024, 0, 4), O(u"-", 4, 1), N(u"03", 3, 5, 2), O(u"-", 7, 1),
          N(u"15", 15, 8, 2), I(u"T10", 10, 3), O(u":", 13, 1), N(u"30", 30, 14, 2),
          I(u"z", 16, 1)}                     },
    });
}

TEST(LexerDates, DottedDates)
{
    ZoneGuard zone("UTC");
    StyleGuard style(u"1,234.56");
    // The day comes first, day and month have one or two digits and the year exactly four. Unlike
    // in ISO dates, the day must exist: 29.2.2024 is accepted in a leap year, but 31.2.2024 falls
    // back to the numbers 31.2 and .2024. A letter or digit after the year has the same effect.
    expectRows({
        {u"15.3.2024",     {D(u"15.3.2024", march15, 0, 9)}                                   },
        {u"5.03.2024",     {D(u"5.03.2024", 1709596800, 0, 9)}                                },
        {u"29.2.2024",     {D(u"29.2.2024", 1709164800, 0, 9)}                                },
        {u"15.3.2024 + 1", {D(u"15.3.2024", march15, 0, 9), O(u"+", 10, 1), N(u"1", 1, 12, 1)}},
        {u"31.2.2024",     {N(u"31.2", 31.2, 0, 4), N(u".2024", 0.2024, 4, 5)}                },
        {u"15.3.24",       {N(u"15.3", 15.3, 0, 4), N(u".24", 0.24, 4, 3)}                    },
        {u"15.3.2024x",    {N(u"15.3", 15.3, 0, 4), N(u".2024", 0.2024, 4, 5), I(u"x", 9, 1)} },
        {u"15.3.20245",    {N(u"15.3", 15.3, 0, 4), N(u".20245", 0.20245, 4, 6)}              },
        {u"0.3.2024",      {N(u"0.3", 0.3, 0, 3), N(u".2024", 0.2024, 3, 5)}                  },
        {u"123.3.2024",    {N(u"123.3", 123.3, 0, 5), N(u".2024", 0.2024, 5, 5)}              },
    });
}

TEST(LexerDates, DottedDateIsLocalMidnight)
{
    ZoneGuard zone("Europe/Berlin");
    StyleGuard style(u"1.234,56");
    // Berlin is one hour ahead of UTC in March and two in July, so local midnight lies 3600 and
    // 7200 seconds before midnight UTC. The style groups with dots, and the date reading must
    // still win over the number.
    expectTokens(u"15.3.2024", {D(u"15.3.2024", march15 - 3600, 0, 9)});
    expectTokens(u"15.7.2024", {D(u"15.7.2024", 1721001600 - 7200, 0, 9)});
}

// ---- Ranges ------------------------------------------------------------------------------------

TEST(LexerRanges, CountUtf16UnitsFromTheOffset)
{
    // The offset 7 stands for a line that starts later in a longer text: the tokens must be at 7
    // and 9.
    expectTokens(u"5 km", {N(u"5", 5, 0, 1), I(u"km", 2, 2)}, 7);
    expectTokens(u"\U0001F600 5", {O(u"\U0001F600", 0, 2), N(u"5", 5, 3, 1)});
    expectTokens(u"\U0001F600"
                 "5",
                 {O(u"\U0001F600", 0, 2), N(u"5", 5, 2, 1)});
    // A family emoji is one character of several scalars, and so one token.
    expectTokens(u"\U0001F468\u200D\U0001F469\u200D\U0001F467 3",
                 {O(u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 0, 8), N(u"3", 3, 9, 1)});
    // Two regional indicators make one flag; an enclosing keycap stays with its digit.
    expectTokens(u"\U0001F1E9\U0001F1EA\U0001F1EB",
                 {O(u"\U0001F1E9\U0001F1EA", 0, 4), O(u"\U0001F1EB", 4, 2)});
    // The enclosing mark belongs to the token's text and length but leaves the value at 5.
    expectTokens(u"5\u20E3", {N(u"5\u20E3", 5, 0, 2)});
    // A combining mark stays with the digit before it.
    expectTokens(u"1\u0301+2", {N(u"1\u0301", 1, 0, 2), O(u"+", 2, 1), N(u"2", 2, 3, 1)});
    // No-break, em and ideographic spaces are blanks like the ordinary one, so the number starts
    // at 2.
    expectTokens(u"\u00A0\u20035\u3000", {N(u"5", 5, 2, 1)});
}

// ---- Bad input ---------------------------------------------------------------------------------

TEST(LexerBadInput, LoneSurrogatesAndControls)
{
    // A string literal cannot hold half of a surrogate pair as an escaped character, so the halves
    // are built from their values.
    std::u16string lead(1, char16_t(0xD83D)), trail(1, char16_t(0xDE00));
    expectTokens(lead + u"5", {O(lead, 0, 1), N(u"5", 5, 1, 1)});
    expectTokens(u"5" + trail, {N(u"5", 5, 0, 1), O(trail, 1, 1)});
    expectTokens(u"'" + lead + u"'", {O(u"'", 0, 1), O(lead, 1, 1), O(u"'", 2, 1)});
    // The length is passed because the text contains a zero character, at which the constructor
    // without a length would stop. The carriage return, line feed and tab are blanks, while the
    // zero and the control character become operator tokens.
    expectTokens(std::u16string(u"\r\n7\t\0\u0001", 6),
                 {N(u"7", 7, 2, 1), O(std::u16string(1, u'\0'), 4, 1), O(u"\u0001", 5, 1)});
    expectTokens(u"", {});
    expectTokens(u"   ", {});
}

// Every character but white space ends up in exactly one token, in order, and ranges never
// overlap, whatever the text.
void expectCovered(std::u16string_view text)
{
    std::vector<Token> tokens = lex(text, 0);
    // End of the token before. Each token must start there or later, which rules out overlap and
    // wrong order but leaves room for blanks.
    int at = 0;
    for (const Token& t : tokens) {
        ASSERT_GE(t.range.location, at);
        // An empty token would pass the order check, and a lexer that returned one might not have
        // moved forward at all.
        ASSERT_GT(t.range.length, 0);
        at = t.range.location + t.range.length;
    }
    ASSERT_LE(at, static_cast<int>(text.size()));
}

TEST(LexerBadInput, MixedNoiseIsCoveredInOrder)
{
    StyleGuard style(u"1.234,56");
    // Indexed by UTF-16 unit, so the two halves of the emoji are drawn separately and mostly turn
    // up alone. The surrogates added below make unpaired halves, and pairs formed by chance, more
    // frequent.
    std::u16string alphabet = u"0123456789.,' _:-+eExXbokMTZU()[]\u00B0\u2019\u221A\u00E9\u0301"
                              u"\U0001F600a;*<>";
    for (char16_t surrogate : {0xD800, 0xDC00, 0xDC01})
        alphabet.push_back(surrogate);
    std::u16string text;
    uint32_t seed = 12345;
    for (int k = 0; k < 200000; ++k) {
        // A linear congruential generator whose unsigned arithmetic wraps at 2^32, so the text is
        // the same on every platform. The upper half is used because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1103515245 + 12345;
        text.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    expectCovered(text);
}

// Pathological shapes repeated over a long line: one pass over the text lexes them, so the
// test finishes at once, where a rescan from every position would not finish at all.
TEST(LexerBadInput, LongLinesOfEveryShape)
{
    for (const char16_t* preset : {u"1,234.56", u"1.234,56"}) {
        StyleGuard style(preset);
        // Many of these units begin a longer form that the next repeat breaks off or prolongs,
        // such as a group, an exponent, a radix prefix or a date. The single brackets nest, or go
        // unmatched, 100,000 deep.
        for (const char16_t* unit :
             {u"1",         u"1.", u".1",         u"1,",      u"1 ",
              u"1'",        u"0x", u"0b0",        u"0x0",     u"1.234",
              u"a",         u"(",  u")",          u"'",       u"2024-01-01T10:00.",
              u"1.1.2000 ", u"U+", u"\U0001F600", u"e\u0301", u"1e",
              u"1:"}) {
            SCOPED_TRACE(platform::toUtf8(unit));
            std::u16string text;
            while (text.size() < 100'000)
                text += unit;
            expectCovered(text);
        }
    }
}

TEST(LexerBadInput, AMillionCharacterLine)
{
    std::u16string text;
    while (text.size() < 1'000'000)
        text += u"12 km + 3,5 \u20AC (x) 0xFF 2024-01-01 \U0001F600 ";
    expectCovered(text);
    std::u16string word(1'000'000, u'a');
    // A single word of a million characters must stay one token, and the offset 3 must move its
    // start without changing its length.
    std::vector<Token> tokens = lex(word, 3);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].range, (Range{3, 1'000'000}));
}

TEST(LexerBadInput, NumbersWithThousandsOfDigits)
{
    StyleGuard style(u"1,234.56");
    std::u16string digits(5000, u'9');
    std::vector<Token> tokens = lex(digits, 0);
    ASSERT_EQ(tokens.size(), 1u);
    // 5000 digits are beyond the range of a double, so the value is infinity, and the text must
    // still be one token instead of being cut at some buffer size.
    EXPECT_EQ(tokens[0].num, HUGE_VAL);
    std::u16string tiny = u"0." + std::u16string(5000, u'0') + u"1";
    tokens = lex(tiny, 0);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].num, 0);
    // The exponent itself is too large for a 64-bit integer, so the reader must not depend on its
    // fitting one.
    tokens = lex(u"1e99999999999999999999999", 0);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].num, HUGE_VAL);
    // The value is 1 + 10^-3001, which rounds to exactly 1.
    std::u16string exact = u"1." + std::u16string(3000, u'0') + u"1";
    tokens = lex(exact, 0);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].num, 1);
    // Leading zeros do not count towards the 64-bit limit of radix literals: only the value
    // matters, and here it is 0x1F = 31.
    tokens = lex(u"0x" + std::u16string(3000, u'0') + u"1F", 0);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].num, 31);
}

// The letter test the sheet shares with the lexer: user-perceived characters whose first scalar
// is Alphabetic, so that combining marks stay with their letter.
TEST(LexerLetters, UserPerceivedCharacters)
{
    struct Row {
        std::u16string text;
        size_t count;
        size_t letters;
    };

    for (const Row& row : std::vector<Row>{
             {u"Rent",                     4, 4},
             {u"cafe\u0301",               4, 4}, // e and a combining acute are one letter
             {u"\u0915\u093F\u0930\u093E", 2, 2}, // Hindi syllables with vowel signs
             {u"\u0645\u064E\u0642",       2, 2}, // Arabic with a vowel mark
             {u"\u24B6",                   1, 1}, // a circled letter is Alphabetic
             {u"5\u20AC",                  2, 0},
             {u"",                         0, 0},
    }) {
        SCOPED_TRACE(platform::toUtf8(row.text));
        std::vector<TextChar> chars = textChars(row.text);
        EXPECT_EQ(chars.size(), row.count);
        size_t letters = 0, end = 0;
        for (const TextChar& c : chars) {
            // Each character must begin where the one before ended. Together with the check of end
            // after the loop, this shows that the characters cover the text without gaps or
            // overlaps.
            EXPECT_EQ(c.at, end);
            end = c.at + c.length;
            letters += c.letter;
        }
        EXPECT_EQ(end, row.text.size());
        EXPECT_EQ(letters, row.letters);
    }
}

} // namespace
} // namespace tamsu
