// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Rates.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "engine/Words.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"
#include "tests/engine/support/RatesFixture.h"
#include "tests/engine/support/SheetTest.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

// Feeds whole sheets of text to the engine and checks, line by line, what comes back: display
// text, copy text, explanation, highlights and plot. Most tests walk a table of rows, with
// SCOPED_TRACE naming the row that failed, and go through run() or the base fixture's displays().
// Others ask the engine's members directly, such as style(), isKnown(), aggregate() and
// holidayList(), after setting variables by hand. The sheet total, the live flag and the filed
// results belong to the last sheet evaluated, so a test reads them before it runs another one.
// Expected dates and countdowns depend on the pinned clock.
constexpr double pinnedNow = test::sheetNow; // 2026-03-14T09:30:00Z

// A fresh engine per test, with the process-wide settings pinned and put back afterwards.
class EngineTest : public test::SheetTest {
protected:
    // Returns the raw outputs, one per line, for tests that look beyond the display text. The
    // engine keeps the state of this sheet afterwards, which is why total(), engine.isLive and
    // engine.all are read right after a call and before the next one.
    std::vector<LineOutput> run(const std::string& sheet)
    {
        return engine.evaluate(fromUtf8(sheet));
    }

    // Turns an absent total into "", so that a table row can state "no total" as plain text. It
    // speaks of the last sheet that was run, not of a sheet of its own.
    std::string total() const { return engine.totalDisplay ? toUtf8(*engine.totalDisplay) : ""; }
};

// Builds the token of a single word standing at the start of a line: numeric value 0, range from 0
// over the length of the text in UTF-16 units. With it style() and isKnown() can be asked about a
// word without evaluating a sheet.
Token ident(const std::u16string& text)
{
    return Token{
        Token::Kind::ident, text, 0, {0, static_cast<int>(text.size())}
    };
}

// The number of outputs is the number of line breaks plus one, so "1\n" gives two, the second for
// the empty line after the break. A "\r\n" pair is one break: "1\r\n2\r\n" gives three outputs,
// not five. The editor relies on this to place results beside their lines.
TEST_F(EngineTest, OneOutputPerLine)
{
    struct Row {
        std::string sheet;
        size_t count;
        // A sheet total needs at least two results to add: "1\n" has one and shows none, while
        // "1\n2\n3" has one.
        bool total;
    } rows[] = {
        {"",           1, false},
        {"1\n",        2, false},
        {"1\n2\n3",    3, true },
        {"\n\n",       3, false},
        {"1\r\n2\r\n", 3, true },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        EXPECT_EQ(run(row.sheet).size(), row.count);
        // The display text and the copy text of the total are checked together because they must
        // be present or absent as a pair.
        EXPECT_EQ(engine.totalDisplay.has_value(), row.total);
        EXPECT_EQ(engine.totalCopy.has_value(), row.total);
    }
}

TEST_F(EngineTest, EmptyLinesCarryNothing)
{
    // Three lines that hold nothing, spaces and a tab. Blank space counts as empty here, so none
    // of the three may carry even a highlight.
    auto out = run("\n   \n\t");
    for (const auto& o : out) {
        EXPECT_FALSE(o.display);
        EXPECT_FALSE(o.copy);
        EXPECT_FALSE(o.explain);
        EXPECT_TRUE(o.highlights.empty());
    }
}

TEST_F(EngineTest, HeadersCommentsQuotesAndLabels)
{
    // Ranges are a start and a length. In the last row "//" stands inside quotes and still begins
    // the comment: it starts at 5 and runs the 7 characters to the end, leaving only the words
    // before it, which give no result. An unclosed quote likewise runs to the end of the line, as
    // in the row with "open", where it starts at 2 and covers 5 characters.
    struct Row {
        std::string line;
        std::string display;
        std::vector<Highlight> first; // the leading highlights, in order
    } rows[] = {
        {"# Costs",        "",      {{{0, 7}, Style::header}} },
        {"  # Costs",      "",      {{{0, 9}, Style::header}} },
        {"#fff",           "",      {{{0, 4}, Style::header}} },
        {"10 // note",     "10",    {{{3, 7}, Style::comment}}},
        {"// 10",          "",      {{{0, 5}, Style::comment}}},
        {"5 \"apples\"",   "5",     {{{2, 8}, Style::comment}}},
        {"5 \"open",       "5",     {{{2, 5}, Style::comment}}},
        {"Rent: 1200",     "1,200", {{{0, 5}, Style::label}}  },
        {"1x: 5",          "5",     {{{0, 3}, Style::label}}  },
        {"Label only:",    "",      {{{0, 11}, Style::label}} },
        {"a \"b // c\" 3", "",      {{{5, 7}, Style::comment}}},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto out = run(row.line);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].display ? toUtf8(*out[0].display) : "", row.display);
        // A row lists just the leading highlights, so more of them may follow. The size is
        // asserted first because the loop below indexes the output by the row's positions.
        ASSERT_GE(out[0].highlights.size(), row.first.size());
        for (size_t i = 0; i < row.first.size(); ++i)
            EXPECT_EQ(out[0].highlights[i], row.first[i]) << "highlight " << i;
    }
}

// The mark keeps the positions of the first line as the editor holds it.
TEST_F(EngineTest, ByteOrderMarkKeepsPositions)
{
    // The escape takes exactly four hexadecimal digits, so the "12" after it is text. The mark
    // occupies position 0 of the line, which puts the number at 1 with length 2. If the mark were
    // cut off before the ranges are made, they would all be one too low for the editor.
    auto out = run("\uFEFF12 + 3\n\uFEFF# Costs");
    ASSERT_EQ(out.size(), 2u);
    ASSERT_FALSE(out[0].highlights.empty());
    EXPECT_EQ(out[0].highlights[0].range, (Range{1, 2}));
    EXPECT_FALSE(out[1].display) << "only the start of the sheet carries a mark";
    // Behind the mark "#" still counts as the start of the line, so the line becomes a header
    // instead of ordinary text.
    out = run("\uFEFF# Costs");
    ASSERT_EQ(out[0].highlights.size(), 1u);
    EXPECT_EQ(out[0].highlights[0].style, Style::header);
}

TEST_F(EngineTest, HeaderIsItsOnlyHighlight)
{
    // A header takes the whole line: neither the number nor the "//" after it is read, so there is
    // one highlight and no result.
    auto out = run("# Costs 12 // x");
    ASSERT_EQ(out[0].highlights.size(), 1u);
    EXPECT_FALSE(out[0].display);
}

TEST_F(EngineTest, ColonBetweenDigitsIsNoLabel)
{
    // The colon in "12:30" belongs to a value, which must still be shown. If it ended a label, the
    // line would show 30 instead. In "a+b: 3" the operator before the colon keeps the text from
    // being a label.
    auto out = run("12:30");
    for (const auto& h : out[0].highlights)
        EXPECT_NE(h.style, Style::label);
    EXPECT_TRUE(out[0].display);
    out = run("a+b: 3");
    for (const auto& h : out[0].highlights)
        EXPECT_NE(h.style, Style::label);
}

TEST_F(EngineTest, TagsFileResultsOnceAndTotalThem)
{
    // Tags ignore case, and a line that repeats a tag counts once for it: the snack line adds 3 to
    // food, giving 12 + 3 = 15, not 21. The average 7.5 also shows that the "sum #food" line is
    // not filed under its own tag, since 12, 3 and 15 would average 10. A tag without results sums
    // to 0 rather than to nothing.
    auto d = displays("lunch 12 #food #Trip\n"
                      "taxi 30 #trip\n"
                      "snack 3 #food #Food #FOOD\n"
                      "sum #food\n"
                      "total #trip\n"
                      "avg #food\n"
                      "sum #nothing");
    EXPECT_EQ(d[0], "12");
    EXPECT_EQ(d[1], "30");
    EXPECT_EQ(d[2], "3");
    EXPECT_EQ(d[3], "15");
    EXPECT_EQ(d[4], "42");
    EXPECT_EQ(d[5], "7.5");
    EXPECT_EQ(d[6], "0");
}

TEST_F(EngineTest, TagHighlightsAndHexColoursStay)
{
    auto out = run("lunch 12 #food #Trip");
    std::vector<Highlight> labels;
    for (const auto& h : out[0].highlights)
        if (h.style == Style::label)
            labels.push_back(h);
    // Found from the last tag to the first.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].range, (Range{15, 5}));
    EXPECT_EQ(labels[1].range, (Range{9, 5}));

    // "abc" consists of hexadecimal digits, so "#abc" is left as a colour and does not become a
    // tag. A tag name made of such digits can therefore be mistaken for a colour.
    out = run("5 #abc");
    for (const auto& h : out[0].highlights)
        EXPECT_NE(h.style, Style::label);
    out = run("x#food 5");
    for (const auto& h : out[0].highlights)
        EXPECT_NE(h.style, Style::label) << "a tag needs white space before it";
}

TEST_F(EngineTest, BlockTotalsSinceBlankOrHeader)
{
    // A blank line or a header starts a new block for sum, total and avg, while grandtotal reads
    // across blocks: 1 + 2 + 10 + 20 + 5 + 7 = 45. Were the totals lines filed as results too, it
    // would add 3, 30 and 6 on top and show 84.
    auto d = displays("1\n2\nsum\n\n10\n20\ntotal\n# Part\n5\n// comment\n7\navg\ngrandtotal");
    EXPECT_EQ(d[2], "3");
    EXPECT_EQ(d[6], "30");
    EXPECT_EQ(d[11], "6") << "a comment line keeps the block";
    EXPECT_EQ(d[12], "45") << "totals lines are not filed";
}

TEST_F(EngineTest, PreviousResultsLineReferencesAndVariables)
{
    // Line references count from 1, so "L3 + L1" is 60 + 20 = 80. The line of plain words has no
    // result and is passed over by the next one: "last" is the 61 from before it, which gives 122.
    // A reference past the end of the sheet shows nothing.
    auto d = displays("price = 20\n"
                      "qty = 3\n"
                      "price * qty\n"
                      "prev + 1\n"
                      "nonsense words\n"
                      "last * 2\n"
                      "L3 + L1\n"
                      "L99");
    EXPECT_EQ(d[2], "60");
    EXPECT_EQ(d[3], "61");
    EXPECT_EQ(d[4], "");
    EXPECT_EQ(d[5], "122") << "a line without a result leaves prev alone";
    EXPECT_EQ(d[6], "80");
    EXPECT_EQ(d[7], "");
}

TEST_F(EngineTest, SheetTotalChoosesCandidates)
{
    // A total appears when at least two results can be added in one dimension. Percentages and
    // lists do not take part, nor does the result of a solve line, which leaves the 5 below it
    // alone and without a total. In "1\n2\nsum" the total is 3, because the line with the totals
    // word is not counted again.
    struct Row {
        std::string sheet;
        std::string total;
    } rows[] = {
        {"5 km\n3 km",       "8 km"},
        {"5 km\n3 kg",       ""    },
        {"42",               ""    },
        {"1\n2\n3",          "6"   },
        {"15%\n20%",         ""    },
        {"1\n2\nsum",        "3"   },
        {"[1, 2]\n[3, 4]",   ""    },
        {"solve x^2 = 4\n5", ""    },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        run(row.sheet);
        EXPECT_EQ(total(), row.total);
        EXPECT_EQ(engine.totalCopy.has_value(), !row.total.empty());
    }
}

TEST_F(EngineTest, SheetTotalPrefersCurrencies)
{
    applyRates();
    // As soon as amounts of money are present they are the candidates, and the 5 km between them
    // does not prevent a total. The sum is given in the currency of the first amount. A single
    // amount, as in the next sheet, is not enough for one.
    run("10 USD\n5 km\n20 EUR");
    // 10 + 20 × 1.08 = 31.6 USD
    ASSERT_TRUE(engine.totalDisplay);
    EXPECT_NE(total().find("31.6"), std::string::npos) << total();
    run("10 USD");
    EXPECT_EQ(total(), "");
}

// The sheet total of currency amounts is added in place rather than through aggregate(); it
// must read exactly as aggregate() over the same amounts, to the last digit of the copy text.
TEST_F(EngineTest, SheetTotalOfAmountsReadsAsTheirAggregate)
{
    applyRates();
    // The amounts are chosen so that the way of adding shows in the last digits: 0.1 and 0.3 have
    // no exact binary form, 1e-9 is tiny beside 1234.567, and signs and currencies vary. The
    // length, the bare 12 and the date are there to be passed over by the currency total.
    const char* const amounts[] = {"0.1 EUR",   "0.2 USD",  "1234.567 GBP", "3 EUR",
                                   "-7.25 USD", "1e-9 EUR", "19.99 GBP",    "5 km",
                                   "12",        "today",    "0.3 EUR",      "1/3 USD"};
    // The seed is fixed and the sequence of mt19937 is laid down by the standard, so the same
    // sheets are made on each run and a failing one can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        std::string sheet;
        // Sheets grow from 2 lines in the first round to 41 in the last, so both short sums and
        // sums with many rounding steps are compared.
        for (int i = 0; i < 2 + round; ++i)
            sheet += std::string(amounts[random() % std::size(amounts)]) + "\n";
        SCOPED_TRACE(sheet);
        run(sheet);
        std::vector<Value> candidates;
        // Picks the amounts from the filed results by the shape of their unit: exactly one part,
        // with exponent 1, that is a currency. The order of the sheet is kept, because the first
        // amount decides the currency of the sum and the order of adding decides its rounding.
        for (const Value& x : engine.all.values()) {
            const auto& parts = x.unit.parts;
            if (parts.size() == 1 && parts[0].exp == 1 && parts[0].atom->currency)
                candidates.push_back(x);
        }
        // With fewer than two amounts there is no total of currencies to compare. The engine may
        // still total the plain numbers of that sheet, which this test does not look at.
        if (candidates.size() < 2) {
            continue;
        }
        // The second argument chooses between sum (false) and average (true). The radix and the
        // fraction mark are display traits that an aggregate may take over from its values, and
        // they are cleared because the sheet total is written as a plain number. Without that, a
        // correct sum could still differ in its text.
        Value expected = engine.aggregate(candidates, false);
        expected.radix.reset();
        expected.fraction = false;
        ASSERT_TRUE(engine.totalDisplay);
        EXPECT_EQ(toUtf8(*engine.totalDisplay), toUtf8(*format(expected, NumberStyle::grouping())));
        ASSERT_TRUE(engine.totalCopy);
        EXPECT_EQ(toUtf8(*engine.totalCopy), toUtf8(*copyText(expected)));
    }
}

TEST_F(EngineTest, GrandTotalsAgreeWithAFreshFold)
{
    applyRates();
    // The second grand total continues the first one's fold; it must read exactly as a grand
    // total over the same results without an earlier one, explanation included.
    auto both = run("10 USD\n20 EUR\ngrandtotal\n5 GBP\n3 km\ngrandtotal");
    // The blank line takes the place of the first grand total, so the last line has index 5 in
    // both sheets. It changes nothing in the sum, since a grand total reads across blocks. The 3
    // km cannot join the money, which makes the comparison of the explanations count as well.
    auto single = run("10 USD\n20 EUR\n\n5 GBP\n3 km\ngrandtotal");
    ASSERT_TRUE(both[5].display);
    ASSERT_TRUE(single[5].display);
    EXPECT_EQ(toUtf8(*both[5].display), toUtf8(*single[5].display));
    EXPECT_EQ(both[5].explain, single[5].explain);
    EXPECT_NE(toUtf8(*both[5].display).find("37.95"), std::string::npos)
        << toUtf8(*both[5].display); // 10 + 20 × 1.08 + 5 × 1.27
}

// Rates of past days come from a loopback server that has none, so the day stays loading until
// its reply (a 404) arrives.
class EngineHistoricalTest : public test::RatesTest {};

TEST_F(EngineHistoricalTest, ConversionAtAPastDayWaitsForItsRates)
{
    // This test makes its own engine and sets its own style and rates. Today's rates are set on
    // purpose: with them the engine could answer 4 × 1.27 / 1.08 = 4.70 EUR, so an empty display
    // proves that it waits for the past day instead of falling back to today.
    NumberStyle::use(u"1,234.56");
    Units::shared().setCurrency(u"EUR", 1.08);
    Units::shared().setCurrency(u"GBP", 1.27);
    Engine engine;
    for (const char* line : {"4 GBP in EUR at 2024-01-05", "4 GBP in EUR on 2024-01-08"}) {
        SCOPED_TRACE(line);
        auto out = engine.evaluate(fromUtf8(line));
        EXPECT_FALSE(out[0].display) << toUtf8(out[0].display.value_or(u""));
        EXPECT_FALSE(out[0].explain);
    }
    NumberStyle::use(u"");
}

// A past day's rate converts the term it ends; the terms before it keep today's conversion.
TEST_F(EngineHistoricalTest, APastDaysRateConvertsTheTermItEnds)
{
    // The day's rates are put on disk before the engine asks for them, since the loopback server
    // has none to give. The file states units per dollar, so on that day 1 EUR is 150.10 / 0.924 =
    // 162.4459 JPY and 500 EUR are 81,222.94 JPY.
    std::filesystem::create_directories(supportFolder());
    std::ofstream(supportFolder() / "historical-rates.json")
        << R"({"2024-03-01":{"date":"2024-03-01",)"
        << R"("rates":{"EUR":0.924,"JPY":150.10,"USD":1}}})";
    NumberStyle::use(u"1,234.56");
    // setCurrency() takes the worth of one unit in dollars, the reverse of the figures in the
    // file. Dividing 1.08 by 160.29 therefore makes 500 EUR worth 80,145 JPY today, which is
    // 1,077.94 less than on the past day.
    Units::shared().setCurrency(u"EUR", 1.08);
    Units::shared().setCurrency(u"JPY", 1.08 / 160.29); // today 1 EUR = 160.29 JPY
    Engine engine;

    // In the row with 600 EUR nothing is converted before the final "in", so the whole difference
    // of 500 EUR goes at the past rate. In the last row the first term has its own conversion and
    // keeps today's 80,145, while 1,000 EUR go at the past rate: 80,145 - 162,445.89 = -82,300.89.
    struct Row {
        const char* line;
        const char* display;
    } rows[] = {
        {"500 EUR in JPY - 500 EUR in JPY on 2024-03-01",     "-1,077.94 JPY" },
        {"500 EUR in JPY on 2024-03-01 - 500 EUR in JPY",     "1,077.94 JPY"  },
        {"500 EUR in JPY + 500 EUR in JPY on 2024-03-01",     "161,367.94 JPY"},
        {"500 EUR in JPY on 2024-03-01",                      "81,222.94 JPY" },
        {"500 EUR in JPY",                                    "80,145 JPY"    },
        {"600 EUR - 100 EUR in JPY on 2024-03-01",            "81,222.94 JPY" },
        {"500 EUR in JPY - 500 EUR * 2 in JPY on 2024-03-01", "-82,300.89 JPY"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto out = engine.evaluate(fromUtf8(row.line));
        EXPECT_EQ(toUtf8(out[0].display.value_or(u"")), row.display);
    }
    NumberStyle::use(u"");
}

TEST_F(EngineTest, RatesTimeNoteFollowsCurrencyConversions)
{
    // This runs before applyRates(), while there is nothing to convert with. The order of the two
    // steps matters, because after the rates are set the same line has a result.
    auto out = run("10 GBP in EUR");
    EXPECT_FALSE(out[0].display) << "no rates, no conversion";
    applyRates();
    out = run("10 GBP in EUR\n10 EUR in EUR");
    ASSERT_TRUE(out[0].display);
    ASSERT_TRUE(out[0].explain);
    EXPECT_NE(toUtf8(*out[0].explain).find("⟳ "), std::string::npos);
    // Converting a currency to itself uses no rate, so its explanation may be absent or speak of
    // something else. The check is conditional for that reason: what is ruled out is the note
    // about the time of the rates.
    if (out[1].explain) {
        EXPECT_EQ(toUtf8(*out[1].explain).find("⟳ "), std::string::npos);
    }
}

TEST_F(EngineTest, UnknownWordRetry)
{
    // When a line does not compute as written, the engine tries again without the words it does
    // not know. "5 apples + 3" becomes 5 + 3. A line made of nothing but words leaves nothing to
    // compute, and a single letter is kept because it may be a variable not yet set, so "q + 3"
    // stays empty rather than showing 3.
    struct Row {
        std::string line;
        std::string display;
    } rows[] = {
        {"5 apples + 3",     "8"},
        {"Coffee 4 + tea 3", "7"},
        {"q + 3",            "" }, // one letter is never dropped
        {"apples",           "" }, // nothing but words
        {"mode 3",           "3"},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto d = displays(row.line);
        EXPECT_EQ(d[0], row.display);
    }
    // The retry may drop "apples" but must leave the word before "=" in place. Otherwise the line
    // would show 5 and the next one would find no variable to double.
    auto d = displays("rate = 5 apples\nrate * 2");
    EXPECT_EQ(d[1], "10") << "the name being assigned is kept";
}

TEST_F(EngineTest, WordlikeSymbolsKeptOnlyAfterNumbers)
{
    // "A" is a unit symbol that can also be an ordinary word. Right after a number it stays the
    // unit and appears in the result; after the word "plan" it is dropped, leaving 5 + 3 = 8.
    auto d = displays("2 A * 3");
    EXPECT_NE(d[0].find("A"), std::string::npos) << d[0];
    d = displays("plan A 5 + 3");
    EXPECT_EQ(d[0], "8");
}

TEST_F(EngineTest, RetriesKeepFailingFormsWithoutResult)
{
    // These forms are understood but have no answer, and a retry that dropped their keyword would
    // invent one: without "margin" the first line would read 100 + 100% and show 200. The line
    // still gets its highlights, so it looks read even though it shows nothing.
    for (const char* line : {"100 + 100% margin", "5 km vs 3 s", "vat 7", "5 vs 0"}) {
        SCOPED_TRACE(line);
        auto out = run(line);
        EXPECT_FALSE(out[0].display);
        EXPECT_FALSE(out[0].explain);
        EXPECT_FALSE(out[0].highlights.empty());
    }
}

// Lines of ordinary sheets that once showed a number that was not theirs, by cause. Each sheet's
// last line is checked.
TEST_F(EngineTest, LinesShowTheirOwnValue)
{
    // The rates must be set, or some rows would pass for the wrong reason: "100 USD in EUR at" is
    // expected to be empty because of its dangling "at", not because no rate is known.
    applyRates();

    // An empty expected text means the line must show nothing, which matters as much as a right
    // number. Traced: in "5 ft 11 in cm" the bare 11 after feet is read as inches and "in" as the
    // conversion, giving 152.4 + 27.94 = 180.34 cm. In "111.6 L / 2.4 L/h * 6 kn" the litres
    // cancel to 46.5 h, and 46.5 h at 6 knots are 279 nmi.
    struct Row {
        std::string sheet;
        std::string last;
    } rows[] = {
  // A function name before "(" is a call, never prose: no retry drops it.
        {"factor(1e12)",                                     ""           },
        {"npv(10%)",                                         ""           },
        {"percentile(5)",                                    ""           },
        {"Lunch sqrt(16)",                                   "4"          },
        {"100 USD in EUR at",                                ""           },
        {"interest 1000",                                    ""           },
        {"Lunch at 12 EUR",                                  "€12"      },
        {"5 apples + 3 pears",                               "8"          },
 // A date, or the countdown to one, is no factor.
        {"until xmas 2027",                                  ""           },
        {"25 dec 1899",                                      ""           },
        {"workdays today 31 dec",                            ""           },
        {"today / 2",                                        ""           },
 // A currency sign before a number is that amount wherever an operand stands.
        {"€1200 / €400",                                 "3"          },
        {"$10 / $4",                                         "2.5"        },
        {"2 * €5",                                         "€10"      },
 // Words that other tables also claim.
        {"10\naverage([1, 2])",                              "1.5"        },
        {"average(85, 92, 78, 90)",                          "86.25"      },
        {"10\naverage",                                      "10"         },
        {"10\nans * 2",                                      "20"         },
        {"3 ans",                                            "3 years"    },
 // The angle of a negative real number.
        {"arg(-1)",                                          "180°"      },
        {"arg(-1 + 0i)",                                     "180°"      },
 // The ASCII double quote as the inch mark of a foot mark.
        {"5'11\" in cm",                                     "180.34 cm"  },
        {"5'11'' in cm",                                     "180.34 cm"  },
        {"5 \"note\"",                                       "5"          },
 // Results computed from a text result show their number.
        {"factor(360) + 1",                                  "361"        },
        {"isprime(97) + 1",                                  "2"          },
        {"factor(360) in hex",                               "0x168"      },
        {"-factor(12)",                                      "-12"        },
        {"solve x^2 = 4\nprev + 1",                          "-1"         },
 // Sheet variables named after the prefix words of the interest and loan forms.
        {"loan = 1000\nloan * 2",                            "2,000"      },
        {"loan = 1000\npmt(5%, 10, loan)",                   "129.5046"   },
        {"loan = 1000\nloan 200000 at 5% for 30 years",      "1,073.6432" },
        {"mortgage = 5\nmortgage + 1",                       "6"          },
        {"interest = 7\ninterest * 2",                       "14"         },
        {"interest = 7\ninterest on 1000 at 5% for 3 years", "157.625"    },
        {"years = 25\n1000 at 5% for 25 years",              "3,386.3549" },
 // The inch mark of a height also after a space.
        {"5' 11\" in cm",                                    "180.34 cm"  },
        {"Height: 5' 4.5\" in cm",                           "163.83 cm"  },
        {"6 kg\nbed 6'  8\" in m",                           "2.03 m"     },
 // A double quote right after a digit that no other closes is the inch mark.
        {"width 36\"",                                       "36 in"      },
        {"5 * 1/8\"",                                        "0.625 in"   },
        {"36\" in cm",                                       "91.44 cm"   },
        {"12\"box\"",                                        "12"         },
        {"12 \"box",                                         "12"         },
        {"36\" x 24\" in sq ft",                             "6 ft²"     },
        {"width 36\" + 2\"",                                 "38 in"      },
 // A bare number after a quantity: inches after feet, minutes after hours, else nothing.
        {"5 ft 11 in cm",                                    "180.34 cm"  },
        {"14 h 30 + 2 h",                                    "16.5 h"     },
        {"6 feet 2 in m",                                    "1.88 m"     },
        {"x = 2\nshift 9 h 45 * 2",                          "19.5 h"     },
        {"run 10 km 45",                                     ""           },
        {"30° 15",                                          ""           },
        {"1 h 30 min 20",                                    ""           },
        {"2 m 3 kg",                                         "6 m·kg"    },
 // Operands that a dropped word stood between form no implied product.
        {"200 per month for 20 years at 6%",                 ""           },
        {"2 weeks vacation 1500",                            ""           },
        {"50 per week for 8 weeks",                          ""           },
        {"10 EUR\nbudget 3 days trip 150",                   ""           },
        {"4 big cups in ml",                                 "946.35 mL"  },
 // Except a rate of what the left side measures, or a price after a count and "at".
        {"Anna: 38 h at 12.60 GBP/h",                        "£478.80"   },
        {"tank filled 1500 litres at 1.08 EUR/l",            "€1,620"   },
        {"7 nights at 145 EUR",                              "€1,015"   },
        {"3 tickets at $25",                                 "$75"        },
        {"38 hours at £12.60/h",                            "£478.80"   },
        {"40 h at 15 EUR per hour",                          "€600"     },
        {"2 hours at 30 EUR",                                ""           },
        {"38 h at 12.60 GBP/km",                             ""           },
        {"Flat 2 rent 1200 EUR",                             ""           },
        {"2 weeks at 1500 EUR",                              ""           },
 // Nor does a conversion whose number lost its word.
        {"35 mpg in l/100km",                                ""           },
        {"4 sticks in g",                                    ""           },
        {"3 scoops in g",                                    ""           },
        {"2 eggs\n100 km in laps",                           ""           },
        {"5 in laps",                                        ""           },
        {"Rent 1200 EUR for 3 months at 2%",                 ""           },
        {"5 kg apples in lb",                                "11.02 lb"   },
 // Totals and previous-result words before a dropped word are prose.
        {"average speed 110 km/h",                           "110 km/h"   },
        {"100\nlast month electricity 85",                   "85"         },
        {"10\n30\nmean temperature 21 °C",                  "21 °C"     },
        {"5\nprevious balance 300 + 20",                     "320"        },
        {"10\n30\naverage",                                  "20"         },
 // After "/" or "per" inside a unit phrase the unit wins over a variable of that name.
        {"h = 45 m\nspeed = 72 km/h",                        "72 km/h"    },
        {"h = 45 m\n72 km per h",                            "72 km/h"    },
        {"h = 45 m\n20 m/s in km/h",                         "72 km/h"    },
        {"s = 10\nfall 9.81 m/s^2",                          "9.81 m/s²" },
        {"h = 45 m\nd = 90 km\nd / h",                       "2,000"      },
        {"m = 2\n5 m",                                       "10"         },
 // A width after "~" gives the complement its width.
        {"~0 in u8",                                         "255"        },
        {"~0 in u8 in hex",                                  "0xFF"       },
        {"flags = 0x0F\n~flags in u8",                       "240"        },
        {"~5",                                               "5"          },
 // A byte-order mark at the start of a sheet is not part of its first line.
        {"\uFEFF12 + 3",                                     "15"         },
        {"\uFEFFRent: 1200\nFood: 300\nsum",                 "1,500"      },
        {"\uFEFF# Costs\n5\n6\nsum",                         "11"         },
 // A fraction of two whole literals right before a unit is one amount of it.
        {"1/3 cup + 1/4 cup",                                "0.583 cups" },
        {"3/4 cup in ml",                                    "177.44 mL"  },
        {"flour 2/3 cup + 1/3 cup in ml",                    "236.59 mL"  },
        {"eggs 4\nButter: 1/2 lb in g",                      "226.8 g"    },
        {"10/4 h",                                           "2.5 h"      },
        {"1 / 3 cup",                                        "0.333 1/cup"}, // spaced: a quotient
        {"6/2/3 cup",                                        "1 1/cup"    },
        {"1/3 + 1/6",                                        "1/2"        },
 // After "in", "%" asks for a percentage; "in" is the inch before other operators.
        {"87 / 120 in %",                                    "72.5%"      },
        {"0.725 in %",                                       "72.5%"      },
        {"0.725 as %",                                       "72.5%"      },
        {"50 in % of 200",                                   "25%"        },
        {"5 in + 1 in",                                      "6 in"       },
        {"5 in in cm",                                       "12.7 cm"    },
 // Units whose dimensions cancel fold into the plainer unit the product amounts to.
        {"2.2 kW * 1 h * 0.27 GBP/kWh",                      "£0.59"     },
        {"100 W * 5 h * 0.30 EUR/kWh",                       "€0.15"    },
        {"0.27 GBP/kWh * 2.2 kW * 1 h",                      "£0.59"     },
        {"111.6 L / 2.4 L/h * 6 kn",                         "279 nmi"    },
        {"2 kW * 3 h",                                       "6 kWh"      },
        {"3 N * 2 m",                                        "6 N·m"     },
        {"60 km/h * 2 h",                                    "120 km"     },
 // A tax word before an amount with its currency is prose; before a bare number, a rate.
        {"road tax 190 EUR",                                 "€190"     },
        {"council tax 1650 GBP",                             "£1,650"    },
        {"VAT 117.03 EUR",                                   "€117.03"  },
        {"VAT £117.03",                                     "£117.03"   },
        {"road tax £190",                                   "£190"      },
        {"vat 20% of £100",                                 "£20"       },
        {"£100 + vat 20%",                                  "£120"      },
        {"vat 7",                                            ""           },
        {"19% vat in 119",                                   "19"         },
 // An inverse trigonometric result is in radians when it is converted to an angle.
        {"asin(0.5) in degrees",                             "30°"       },
        {"asin(0.5)",                                        "0.5236"     },
        {"acos(0) in degrees",                               "90°"       },
        {"angle = asin(0.5)\nangle in degrees",              "30°"       },
        {"x = 3\n2 * atan(1) in deg",                        "90°"       },
        {"asin(0.5)^2 in degrees",                           "0.274°"    },
        {"0.5 in degrees",                                   "0.5°"      },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        // Only the last line is compared. The lines before it set variables or earlier results,
        // and an error in them shows here through its effect on the last one.
        EXPECT_EQ(displays(row.sheet).back(), row.last);
    }
}

// Words the engine knows that a line uses as words of its label: a variable, a totals word, a
// unit name or a one-letter unit symbol. The reading leaves them out, and keeps every form in
// which they compute. Each sheet's last line is checked.
TEST_F(EngineTest, KnownWordsAsProse)
{
    applyRates();

    // Traced for the counted things: with jars = 48, "48 jars * 7.50 EUR / 1.19" is 48 × 7.50 /
    // 1.19 = 302.52, because the variable after the count is dropped and not multiplied in. In "2
    // jars^2" the power marks it as a variable, so the product stays: 2 × 48² = 4,608. A variable
    // with a unit or a fraction is no count, hence 3 × 5 EUR = €15.
    struct Row {
        std::string sheet;
        std::string last;
    } rows[] = {
  // A variable word with no number before it, standing before a number, names the amount.
        {"cost = 3.20 EUR\nunit cost 4.15 EUR",     "€4.15"  },
        {"cost = 3.20 EUR\ncost 4.15 EUR",          "€4.15"  },
        {"cost = 3.20 EUR\nunit cost €4.15",      "€4.15"  },
        {"used = 44518 - 41236\ngas used 1184 m³", "1,184 m³"},
        {"price = 6.90 EUR\nshelf price 7.50 EUR",  "€7.50"  },
 // With an operator, or after one, it is the variable.
        {"cost = 3.20 EUR\ncost + 4.15 EUR",        "€7.35"  },
        {"cost = 3.20 EUR\nunit cost * 2",          "€6.40"  },
        {"cost = 3.20 EUR\ntotal = cost 2",         ""         },
 // After a whole number, a variable holding a whole count is the thing counted.
        {"jars = 48\n30% of 48 jars",               "14.4"     },
        {"jars = 48\n48 jars * 7.50 EUR / 1.19",    "€302.52"},
        {"jars = 48\n10 jars * 2 EUR",              "€20"    },
        {"jars = 48\n2 jars^2",                     "4,608"    },
 // What algebra users type stays a product: one-letter names, amounts, rates.
        {"x = 3\n2x",                               "6"        },
        {"x = 3\n2 x",                              "6"        },
        {"x = 3\n2 * x",                            "6"        },
        {"m = 2\n5 m",                              "10"       },
        {"price = 5 EUR\n3 price",                  "€15"    },
        {"rate = 0.5\n4 rate",                      "2"        },
 // An implied sum is between written amounts only, never a variable.
        {"5 ft 3 in",                               "5.25 ft"  },
        {"a = 2 m\nb = 3 m\na b",                   "6 m²"    },
        {"a = 2 m\na + 3 m",                        "5 m"      },
 // A totals or average word before a number names what follows.
        {"10\n20\nvelocidad media 350 km / 3.5 h",  "100 km/h" },
        {"10\n20\nmedia 350 km / 3.5 h",            "100 km/h" },
        {"10\n20\ntotal 42 EUR",                    "€42"    },
        {"10\n20\ntotal $42",                       "$42"      },
        {"10\n20\naverage",                         "15"       },
        {"10\n20\nsum * 2",                         "60"       },
        {"average(85, 92)",                         "88.5"     },
 // A unit name with no number before it, before a number, is a word of the label.
        {"annual km 12000 km",                      "12,000 km"},
        {"hours per week 38 h",                     "38 h"     },
        {"60 km/h",                                 "60 km/h"  },
        {"72 km per h",                             "72 km/h"  },
        {"1 h 30 min",                              "1.5 h"    },
        {"3 sq ft",                                 "3 ft²"   },
        {"EUR 12",                                  ""         },
 // So is a one-letter unit symbol between a word and a number.
        {"bed B 3 m * 1.2 m",                       "3.6 m²"  },
        {"room C 20 m²",                           "20 m²"   },
        {"5 B",                                     "5 B"      },
        {"20 C",                                    "20 °C"   },
        {"1 KB in B",                               "1,000 B"  },
        {"file 1 KB in B",                          "1,000 B"  },
        {"100 W * 2",                               "200 W"    },
 // Plural abbreviations.
        {"1150 yds",                                "1,150 yd" },
        {"12 kms",                                  "12 km"    },
        {"4 ozs in g",                              "113.4 g"  },
        {"3 lbs",                                   "3 lb"     },
        {"10 cms",                                  "10 cm"    },
        {"500 mls in L",                            "0.5 L"    },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        EXPECT_EQ(displays(row.sheet).back(), row.last);
    }

    // A variable word in a label reads as the line does without it.
    const std::u16string region = Finance::region();
    // The tax rate of "incl VAT" depends on the region, so it is set here and put back at the end.
    // Both sheets run under the same region, and the second must read as though its word "price"
    // were not there, although a variable has that name.
    Finance::setRegion(u"DE");
    const std::string bare = displays("shelf 7.50 EUR incl VAT").back();
    EXPECT_EQ(displays("price = 6.90 EUR\nshelf price 7.50 EUR incl VAT").back(), bare);
    // Two empty results would also be equal, so the comparison above means something only if the
    // line without the variable has a result.
    EXPECT_NE(bare, "");
    Finance::setRegion(region);
}

// A name of two words before "=" assigns nothing: no retry makes a line an assignment.
TEST_F(EngineTest, RetriesMakeNoAssignment)
{
    // The middle line shows 5 × 1.1 = 5.50 under a name of two words. Taking "new" for an unknown
    // word and dropping it would turn the line into "price = price * 1.1" and overwrite price,
    // which must still be €5 on the last line.
    auto d = displays("price = 5 EUR\nnew price = price * 1.1\nprice");
    EXPECT_EQ(d[1], "€5.50");
    EXPECT_EQ(d[2], "€5");
    // The same without an earlier price: the last word of the name is still unset afterwards,
    // while the name written in full reads back 5.5.
    d = displays("new price = 5 * 1.1\nprice\nnew price");
    EXPECT_EQ(d[0], "5.5") << "a name of two words";
    EXPECT_EQ(d[1], "") << "the assignment sets no other name";
    EXPECT_EQ(d[2], "5.5");
    d = displays("rate = 5 apples\nrate * 2");
    EXPECT_EQ(d[1], "10") << "an assignment keeps its name";
}

// A unit of time before "until" is the unit the countdown is shown in; the countdown stays
// out of the totals.
TEST_F(EngineTest, CountdownsInAUnitOfTime)
{
    // The clock stands at 09:30 on 14 March, and the countdown runs to the start of the target
    // day, which leaves 188 days 14 h 30 min. Divided by 7 days that is 26.94 weeks. "days until"
    // and "time until" keep the mixed form, while weeks, months and hours give one decimal number.
    // Multiplying a countdown has no result.
    struct Row {
        std::string line;
        std::string display;
    } rows[] = {
        {"weeks until 19 sep 2026",     "26.94 weeks"         },
        {"months until 19 sep 2026",    "6.2 months"          },
        {"until 19 sep 2026 in weeks",  "26.94 weeks"         },
        {"hours until 15 mar 2026",     "14.5 h"              },
        {"until 19 sep 2026",           "188 days 14 h 30 min"},
        {"days until 19 sep 2026",      "188 days 14 h 30 min"},
        {"time until 19 sep 2026",      "188 days 14 h 30 min"},
        {"weeks until 19 sep 2026 * 2", ""                    },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(displays(row.line)[0], row.display);
        // This holds for the last row too, which shows nothing: the line has read the clock, and
        // the sheet counts as live whether or not a result came of it.
        EXPECT_TRUE(engine.isLive);
    }
    // The countdown is in weeks like its neighbours and could be added to them. Both the sum and
    // the sheet total must stay at 5 + 2 = 7 weeks, because a value that changes with the clock
    // would make them drift.
    auto d = displays("5 weeks\nweeks until 19 sep 2026\n2 weeks\nsum");
    EXPECT_EQ(d[3], "7 weeks");
    EXPECT_EQ(total(), "7 weeks");
}

// The same, with the dot grouping thousands and the comma as the decimal separator.
TEST_F(EngineTest, LinesShowTheirOwnValueWithDecimalComma)
{
    // The style has to be chosen before the sheets are read, since it decides how numbers are
    // parsed as well as how they are written: under it "1.120" is one thousand one hundred and
    // twenty.
    NumberStyle::use(u"1.234,56");
    applyRates();

    // Traced: in "1.5 + 1.2345" neither dot is followed by a single group of three digits, so both
    // are decimal points and the sum is 2,7345. "2.400 / 12" has such a group and gives 200.
    // Inside brackets "max(1, 5)" has a space after the comma and so two arguments, while
    // "max(1,5; 2)" compares 1.5 with 2.
    struct Row {
        std::string sheet;
        std::string last;
    } rows[] = {
  // A single dot group of three digits is thousands; other dots stay decimal points.
        {"Miete: 1.120 EUR",                     "€1.120"   },
        {"12,5 % von 1.200",                     "150"        },
        {"Miete: 1.120 EUR\nStrom: 85 EUR\nsum", "€1.205"   },
        {"Kaution 3 * 1.120",                    "3.360"      },
        {"Rate 2.400 / 12",                      "200"        },
        {"1.5 + 1.2345",                         "2,7345"     },
        {"1.234,5 + 0,5",                        "1.235"      },
        {"giorni fino a 1 agosto 2026",          "139,6 days" },
        {"settimane fino a 1 agosto 2026",       "19,94 weeks"},
        {"velocidad media 350 km / 3,5 horas",   "100 km/h"   },
 // A comma between digits is the decimal comma inside brackets too; ";" or ", " separates.
        {"(95,40 + 102,15) / 2",                 "98,775"     },
        {"promedio(95,40; 102,15)",              "98,775"     },
        {"2 * (1,5 + 1)",                        "5"          },
        {"max(1, 5)",                            "5"          },
        {"max(1,5; 2)",                          "2"          },
        {"(1.234,5 + 0,5) * 2",                  "2.470"      },
        {"IVA 117,03 €",                       "€117,03"  },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        EXPECT_EQ(displays(row.sheet).back(), row.last);
    }

    // The Spanish "sin" before a word that names no value is "without"; before a number, a
    // bracket, a variable or a constant it is the sine.
    const std::u16string region = Finance::region();
    // The region supplies the tax rate for the lines with "sin IVA". The expected amount is 899 /
    // 1.21 = 742.98, the price with the tax taken out, and "ohne" must lead to the same figure.
    Finance::setRegion(u"ES");

    struct Sine {
        std::string sheet;
        std::string last;
    } sines[] = {
        {"899 € sin IVA",             "€742,98"},
        {"899 € ohne IVA",            "€742,98"},
        {"899 EUR sin iva",             "€742,98"},
        {"sin(30°)",                   "0,5"      },
        {"sin 30°",                    "0,5"      },
        {"x = 3\nsin x",                "0,1411"   },
        {"ángulo = 30°\nsin ángulo", "0,5"      },
        {"sin pi + 1",                  "1"        },
    };

    for (const auto& row : sines) {
        SCOPED_TRACE(row.sheet);
        EXPECT_EQ(displays(row.sheet).back(), row.last);
    }
    Finance::setRegion(region);
    // In this style a space groups the digits, so the dot is free to be a decimal point: 1.234 + 1
    // = 2.234. Under the style used above the same line would be 1234 + 1.
    NumberStyle::use(u"1 234,56");
    EXPECT_EQ(displays("1.234 + 1").back(), "2,234") << "the dot does not group here";
}

// Workdays until a date count from today, as with "from today"; no retry turns the line into
// the countdown to the date.
TEST_F(EngineTest, WorkdaysUntilADateCountFromToday)
{
    const std::u16string region = Finance::region();
    // The region decides which public holidays are left out. 14 March 2026 is a Saturday, so
    // counting begins on Monday the 16th: 12 weekdays in March and 22 in April, less the two
    // holidays, make 32. The end day is included, as the row for 20 March shows with its 5 days.
    Finance::setRegion(u"GB"); // Good Friday and Easter Monday fall before 30 April 2026

    // "until" needs a date after it, so a bare 5 gives nothing. "till" is not accepted in this
    // form, and that line must stay empty rather than show the countdown to the date. The count is
    // a plain number, which is why adding 1 to it works.
    struct Row {
        std::string line;
        std::string display;
    } rows[] = {
        {"workdays until 30 apr 2026",            "32"},
        {"workdays from today until 30 apr 2026", "32"},
        {"working days until 30 apr 2026",        "32"},
        {"workdays bis 30 apr 2026",              "32"},
        {"workdays until 2026-03-20",             "5" },
        {"workdays until 5",                      ""  },
        {"workdays till 30 apr 2026",             ""  },
        {"workdays until 30 apr 2026 + 1",        "33"},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(displays(row.line).back(), row.display);
    }
    Finance::setRegion(region);
}

// Words of scripts with combining marks are letters, as the lexer reads them.
TEST_F(EngineTest, LettersAsTheLexerReadsThem)
{
    // A combining mark has to stay with the letter before it. If the word ended at the mark, the
    // mark would be left over as a separate piece, the retry could not drop the word as a whole,
    // and the tag with the accent would be cut short on both lines and no longer match what was
    // typed.
    struct Row {
        std::string line;
        std::string display;
    } rows[] = {
        {"किराया 500",               "500"},
        {"مَقهى 50",                        "50" },
        {"cafe\u0301 5 + 2",                     "7"  }, // decomposed: e and a combining acute
        {"Rent 500",                             "500"},
        {"\u24B6: 5",                            "5"  }, // a circled letter makes a label
        {"lunch 5 #cafe\u0301\nsum #cafe\u0301", "5"  },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(displays(row.line).back(), row.display);
    }
}

TEST_F(EngineTest, AutomaticFraction)
{
    // A sum of fractions written with whole numbers is shown as a fraction, with its decimal value
    // in an explanation that begins with "= ". A lone division such as 1/3 stays decimal, a
    // decimal literal anywhere turns the form off, and 1/2 + 1/2 comes out whole, so there is
    // nothing to show as a fraction.
    struct Row {
        std::string line;
        bool fraction;
    } rows[] = {
        {"1/3 + 1/6",        true },
        {"(1/3 + 1/6) / 2",  true },
        {"0.25 + 1/3 + 1/6", false},
        {"1/2 + 1/2",        false},
        {"1/3",              false},
        {"1.5/3/4",          false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto out = run(row.line);
        ASSERT_TRUE(out[0].display);
        // The leading "= " is what marks the fraction form. The explanation is tested for presence
        // first, since a line without a fraction may have none.
        bool noted = out[0].explain && toUtf8(*out[0].explain).starts_with("= ");
        EXPECT_EQ(noted, row.fraction);
    }
    auto out = run("1/3 + 1/6");
    EXPECT_EQ(toUtf8(*out[0].display), "1/2");
    EXPECT_EQ(toUtf8(*out[0].explain), "= 0.5");
}

TEST_F(EngineTest, ScreenDensityFromPpi)
{
    auto d = displays("ppi = 220\n100 px in mm");
    // 100 / 220 inch = 11.5455 mm, shown compact
    EXPECT_NE(d[1].find("11.55 mm"), std::string::npos) << d[1];
    // The second sheet sets no density and must be back at 96 pixels per inch: 100 / 96 × 25.4 =
    // 26.46 mm. This also shows that the 220 of the sheet before does not carry over.
    d = displays("100 px in mm");
    EXPECT_NE(d[0].find("26.46 mm"), std::string::npos) << d[0];
    // A density of 0 would mean dividing by zero, so it is ignored and the line is converted at 96
    // as before.
    d = displays("ppi = 0\n100 px in mm");
    EXPECT_NE(d[1].find("26.46 mm"), std::string::npos) << d[1];
}

TEST_F(EngineTest, LiveWhileALineReadsTheClock)
{
    // The flag tells that a result can change without an edit. It has to fall again with the next
    // sheet that does not read the clock, otherwise the flag from "now" would stick.
    run("now");
    EXPECT_TRUE(engine.isLive);
    run("5");
    EXPECT_FALSE(engine.isLive);
}

TEST_F(EngineTest, StateStartsOverOnEveryEvaluation)
{
    // The first sheet leaves behind a variable, filed results and a tag. In the second sheet the
    // variable is unknown and both sums are 0, so nothing from an earlier evaluation may reach the
    // next one.
    run("a = 5\n1\n2 #t");
    auto d = displays("a\nsum\nsum #t");
    EXPECT_EQ(d[0], "");
    EXPECT_EQ(d[1], "0");
    EXPECT_EQ(d[2], "0");
}

TEST_F(EngineTest, FillerX)
{
    // Between two values "x" stands for multiplication, 3 × 4 = 12. Once a variable x exists the
    // word is read as that variable and the values beside it multiply by implication: 3 × 2 × 4 =
    // 24.
    auto d = displays("width = 3\nheight = 4\nwidth x height\nx = 2\nwidth x height");
    EXPECT_EQ(d[2], "12");
    EXPECT_EQ(d[4], "24") << "with a variable x the word is that variable";
}

TEST_F(EngineTest, PhrasesAndSynonyms)
{
    struct Row {
        std::string sheet;
        // The phrase "grand total" and words from other languages must reach the same totals as
        // the English words. "media" over 1 and 3 gives the average 2, not the sum. In the last
        // row the name belongs to a variable, which takes precedence over any other meaning of the
        // word.
        std::string last;
    } rows[] = {
        {"3 dozen",           "36" },
        {"2 hundred",         "200"},
        {"1\n2\ngrand total", "3"  },
        {"1\n2\ngesamtsumme", "3"  },
        {"1\n2\nsuma",        "3"  },
        {"1\n3\nmedia",       "2"  },
        {"an = 4\nan * 2",    "8"  },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        EXPECT_EQ(displays(row.sheet).back(), row.last);
    }
}

TEST_F(EngineTest, PhraseHighlightCoversBothWords)
{
    // The two words are read as one unit, but the highlight must cover the text as typed: it
    // starts at 2 and is 10 characters long, capitals and the space between the words included.
    // The position in the list is left open, so the loop looks for the range anywhere.
    auto out = run("5 Tea Spoons in ml");
    bool merged = false;
    for (const auto& h : out[0].highlights)
        merged = merged || h.range == Range{2, 10};
    EXPECT_TRUE(merged);
}

TEST_F(EngineTest, WordTablesHaveTheirRows)
{
    // The counts must be changed along with the tables. They also catch a key entered twice: a map
    // or set keeps one entry per key and drops the other silently, and the size then comes out
    // lower than the number of rows written.
    EXPECT_EQ(phrases().size(), 47u);
    EXPECT_EQ(synonyms().size(), 186u);
    EXPECT_EQ(opWords().size(), 29u);
    EXPECT_EQ(aggregateFunctions().size(), 17u);
    EXPECT_EQ(parenOnly().size(), 16u);
    EXPECT_EQ(plotWords().size(), 6u);
    EXPECT_EQ(phrases().at(u"tea spoons"), u"tsp");
    EXPECT_EQ(phrases().at(u"giorni lavorativi"), u"workdays");
    EXPECT_EQ(synonyms().at(u"kilometri"), u"km");
    EXPECT_EQ(synonyms().at(u"litri"), u"L");
    EXPECT_EQ(synonyms().at(u"la"), u"by");
    EXPECT_DOUBLE_EQ(constants().at(u"tau"), 2 * constants().at(u"pi"));
    EXPECT_DOUBLE_EQ(multipliers().at(u"bn"), 1e9);
    // These symbols are matched by case: "A" can be a unit, whereas "a" is just a word.
    EXPECT_TRUE(wordlikeSymbols().count(u"A"));
    EXPECT_FALSE(wordlikeSymbols().count(u"a"));
    // Each phrase key is exactly two words with a single space between them. The merging of
    // phrases works on pairs of words, so a key of another form would sit in the table without
    // ever matching.
    for (const auto& [key, value] : phrases())
        EXPECT_EQ(std::count(key.begin(), key.end(), u' '), 1) << toUtf8(key);
}

TEST_F(EngineTest, LineReference)
{
    // The whole word has to fit the form, a letter L in either case followed by an optional sign
    // and digits, so "L1.5" and "Lx" are refused rather than read in part. Negative numbers are
    // returned as they are; whether such a line exists is not decided here. Digits beyond the
    // range of int64_t give no value instead of a wrapped one.
    struct Row {
        std::u16string word;
        std::optional<int64_t> n;
    } rows[] = {
        {u"L1",                    1           },
        {u"l12",                   12          },
        {u"L-1",                   -1          },
        {u"L+2",                   2           },
        {u"L",                     std::nullopt},
        {u"L-",                    std::nullopt},
        {u"Lx",                    std::nullopt},
        {u"M1",                    std::nullopt},
        {u"L1.5",                  std::nullopt},
        {u"L99999999999999999999", std::nullopt},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(toUtf8(row.word));
        EXPECT_EQ(lineReference(row.word), row.n);
    }
}

TEST_F(EngineTest, AssignableNames)
{
    // A name must begin with a letter, so "1x", "_x" and the empty name are refused. Words that
    // the parser takes for itself are refused whatever their case, as "Plus" and "Workdays" show.
    // If one were accepted, the variable could be set but not read back, since its word would be
    // taken for the operator or the form.
    struct Row {
        std::u16string name;
        bool ok;
    } rows[] = {
        {u"rate",       true },
        {u"Über",      true },
        {u"in",         false},
        {u"Plus",       false},
        {u"sqrt",       false},
        {u"prev",       false},
        {u"sum",        false},
        {u"mean",       false},
        {u"grandtotal", false},
        {u"Workdays",   false},
        {u"1x",         false},
        {u"_x",         false},
        {u"",           false},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(toUtf8(row.name));
        EXPECT_EQ(engine.isAssignable(row.name), row.ok);
    }
}

TEST_F(EngineTest, StyleOfTokens)
{
    // The variable is put straight into the engine, as if a line had assigned it. "rate" would not
    // be styled as a variable otherwise, because the style of a word depends on the variables
    // known at that moment.
    engine.vars.insert_or_assign(u"rate", Value{5});

    struct Row {
        std::u16string text;
        Style style;
    } rows[] = {
        {u"rate",   Style::variable},
        {u"in",     Style::keyword },
        {u"Hex",    Style::keyword },
        {u"sum",    Style::keyword },
        {u"L2",     Style::keyword },
        {u"today",  Style::keyword },
        {u"sqrt",   Style::function},
        {u"pi",     Style::number  },
        {u"dozen",  Style::number  },
        {u"km",     Style::unit    },
        {u"apples", Style::text    },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(toUtf8(row.text));
        EXPECT_EQ(engine.style(ident(row.text)), row.style);
    }
    EXPECT_EQ(engine.style(Token{
                  Token::Kind::number, u"5", 5, {0, 1}
    }),
              Style::number);
    EXPECT_EQ(engine.style(Token{
                  Token::Kind::op, u"+", 0, {0, 1}
    }),
              Style::op);
    EXPECT_EQ(engine.style(Token{
                  Token::Kind::date, u"2026-01-01", 0, {0, 10}
    }),
              Style::number);
}

TEST_F(EngineTest, KnownWords)
{
    // A word becomes known as soon as a variable has its name, so the retry will not drop "apples"
    // from here on. "mode" and "range" are not known as bare words, which is how "mode 3"
    // elsewhere comes to show 3.
    engine.vars.insert_or_assign(u"apples", Value{5});
    for (const char16_t* w : {u"apples", u"in", u"pi", u"PI", u"thousand", u"sqrt", u"km", u"pm",
                              u"L4", u"until", u"loan", u"grandtotal", u"i"})
        EXPECT_TRUE(engine.isKnown(ident(w))) << toUtf8(w);
    for (const char16_t* w : {u"pears", u"mode", u"range"})
        EXPECT_FALSE(engine.isKnown(ident(w))) << toUtf8(w);
}

// The words of a table, whether it is a set or a map.
template <class Table> std::vector<std::u16string> wordsOf(const Table& table)
{
    std::vector<std::u16string> words;
    for (const auto& entry : table) {
        // Decided at compile time, because the entries differ in type: those of a map are pairs
        // and have a first, those of a set are the words themselves. The branch not taken is
        // discarded, which is needed since appending a pair to a list of strings would not
        // compile.
        if constexpr (requires { entry.first; })
            words.push_back(entry.first);
        else
            words.push_back(entry);
    }
    return words;
}

// Every word of the engine's own tables is highlighted and kept by the unknown-word retry (a
// function only where it needs no bracket); the words the parser reads first are no names.
TEST_F(EngineTest, EveryTableWordIsKnown)
{
    // The functions table is split because its words are not treated alike: those that need a
    // bracket are dropped as prose when they stand without one, and the others are kept. This list
    // holds the others, so that the stronger check can be made for them.
    std::vector<std::u16string> bracketFree;
    for (const std::u16string& f : wordsOf(functions()))
        if (!parenOnly().count(f))
            bracketFree.push_back(f);

    // To add a table of words to the engine, add a row here. A false under "known" states nothing
    // about the words, since the loop tests that column only when it is true; the same goes for a
    // true under "assignable".
    struct Row {
        const char* table;
        std::vector<std::u16string> words;
        bool known;      // to the unknown-word retry
        bool assignable; // false: never a name left of "="; true: not decided by this table
    } rows[] = {
        {"convWords",         wordsOf(convWords()),         true,  false},
        {"opWords",           wordsOf(opWords()),           true,  false},
        {"fmtTargets",        wordsOf(fmtTargets()),        true,  true },
        {"sciWords",          wordsOf(sciWords()),          true,  true },
        {"prevWords",         wordsOf(prevWords()),         true,  false},
        {"sumWords",          wordsOf(sumWords()),          true,  false},
        {"avgWords",          wordsOf(avgWords()),          true,  false},
        {"grandTotalWords",   wordsOf(grandTotalWords()),   true,  false},
        {"unitPrefixWords",   wordsOf(unitPrefixWords()),   true,  true },
        {"constants",         wordsOf(constants()),         true,  true },
        {"multipliers",       wordsOf(multipliers()),       true,  true },
        {"smartWords",        wordsOf(smartWords()),        true,  true },
        {"functions",         wordsOf(functions()),         false, false},
        {"bracketFree",       bracketFree,                  true,  true },
        {"parenOnly",         wordsOf(parenOnly()),         false, true },
        {"calcWords",         wordsOf(calcWords()),         false, true },
        {"dateWords",         wordsOf(dateWords()),         true,  true },
        {"monthNames",        wordsOf(monthNames()),        true,  true },
        {"namedDays",         wordsOf(namedDays()),         true,  true },
        {"taxWords",          wordsOf(taxWords()),          true,  true },
        {"financeWords",      wordsOf(financeWords()),      true,  true },
        {"compoundingWords",  wordsOf(compoundingWords()),  true,  true },
        {"financeFunctions",  wordsOf(financeFunctions()),  true,  false},
        {"physicalConstants", wordsOf(physicalConstants()), true,  true },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.table);
        for (const std::u16string& w : row.words) {
            SCOPED_TRACE(toUtf8(w));
            // This holds for each table regardless of the two flags: a word the engine has a
            // meaning for must not look like plain text in the editor, even if a retry would drop
            // it.
            EXPECT_NE(engine.style(ident(w)), Style::text);
            if (row.known) {
                EXPECT_TRUE(engine.isKnown(ident(w)));
            }
            if (!row.assignable) {
                EXPECT_FALSE(engine.isAssignable(w));
            }
        }
    }
}

// A plain number joins the sum of amounts (and amounts a sum of plain numbers); the values of
// another dimension that are still left out are counted in the explanation.
TEST_F(EngineTest, TotalsWordsTakePlainNumbersAmongAmounts)
{
    applyRates();

    // A bare number takes on the unit of the amounts around it, even when it comes first: 139.60 +
    // 107.78 + 17 + 720 is €984.38. The average counts it too, (60 + 24.50 + 178) / 3 = 87.50.
    // Where dimensions differ the first one wins: 5 km and the bare 2 make 7 km, and the kilogram
    // and second values are reported as left out.
    struct Row {
        std::string sheet;
        std::string display;
        std::string explain;
    } rows[] = {
        {"paint: 139.60\ntiles: 107.78\ngrout 17\nlabour: 16 h * 45 EUR/h\nsum", "€984.38", ""                                },
        {"labour: 16 h * 45 EUR/h\npaint 139.60\nsum",                           "€859.60", ""                                },
        {"# Trip\nfuel 60 EUR\ntolls 24.50\nhotel 2 * 89 EUR\navg",              "€87.50",  ""                                },
        {"5 km\n3 kg\n2\n10 s\nsum",                                             "7 km",      "2 values in other units left out"},
        {"1 km\n2 kg\ntotal",                                                    "1 km",      "1 value in another unit left out"},
        {"5\n3\nsum",                                                            "8",         ""                                },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.sheet);
        auto out = run(row.sheet);
        ASSERT_TRUE(out.back().display);
        EXPECT_EQ(toUtf8(*out.back().display), row.display);
        // An absent explanation reads as "", so the rows without a left-out note also prove that
        // no explanation was given.
        EXPECT_EQ(out.back().explain ? toUtf8(*out.back().explain) : "", row.explain);
    }
}

TEST_F(EngineTest, AggregateSkipsOtherDimensionsAndDates)
{
    auto km = *Units::shared().lookup(u"km");
    auto m = *Units::shared().lookup(u"m");
    auto kg = *Units::shared().lookup(u"kg");
    Value a{2};
    a.unit = km;
    Value b{500};
    b.unit = m;
    Value c{7};
    c.unit = kg;
    Value d{1e9};
    d.date = true;
    // The result takes the unit of the first value, and later ones are converted to it: 2 km + 500
    // m = 2.5 km. The mass and the date are skipped, so the order of the list decides which
    // dimension is summed.
    Value sum = engine.aggregate(std::vector<Value>{a, b, c, d}, false);
    EXPECT_DOUBLE_EQ(sum.v, 2.5);
    ASSERT_EQ(sum.unit.parts.size(), 1u);
    EXPECT_EQ(sum.unit.parts[0].atom->symbol, u"km");
    Value avg = engine.aggregate(std::vector<Value>{a, b, c, d}, true);
    // The average divides by the values that were used, 2.5 / 2 = 1.25. Dividing by the length of
    // the list would give 0.625.
    EXPECT_DOUBLE_EQ(avg.v, 1.25);
    // An empty list sums to a plain 0 without a unit. This is where the "0" of a sum over an
    // unused tag or an empty sheet has its counterpart.
    EXPECT_DOUBLE_EQ(engine.aggregate({}, false).v, 0);
    EXPECT_TRUE(engine.aggregate({}, false).unit.empty());
}

TEST_F(EngineTest, HolidayListReadsTheVariable)
{
    EXPECT_TRUE(engine.holidayList().empty());
    Value day{1.7e9};
    day.date = true;
    // A single date is enough and comes back as a list of one, so a sheet need not write brackets
    // around one holiday.
    engine.vars.insert_or_assign(u"Holidays", day);
    ASSERT_EQ(engine.holidayList().size(), 1u);
    EXPECT_DOUBLE_EQ(engine.holidayList()[0].v, 1.7e9);

    // An exact "holidays" wins over other spellings, the smallest of those stands in for it,
    // and a removed or cleared variable is no longer read.
    Value other = day;
    other.v = 1.8e9;
    Value exact = day;
    exact.v = 1.9e9;
    engine.vars[u"HOLIDAYS"] = other;
    // Capital letters sort before small ones, so the spelling in capitals is now the smallest and
    // replaces the one found before. The variables are changed in several ways in this test, by
    // index, insertion, erasure and clearing, and the list must follow each change at once.
    EXPECT_DOUBLE_EQ(engine.holidayList().at(0).v, 1.8e9); // "HOLIDAYS" < "Holidays"
    engine.vars.insert_or_assign(u"holidays", exact);
    EXPECT_DOUBLE_EQ(engine.holidayList().at(0).v, 1.9e9);
    engine.vars.erase(u"holidays");
    engine.vars.erase(u"HOLIDAYS");
    EXPECT_DOUBLE_EQ(engine.holidayList().at(0).v, 1.7e9);
    engine.vars.clear();
    EXPECT_TRUE(engine.holidayList().empty());
    // Case is ignored but the word is not: the singular is a different name and gives no holidays.
    engine.vars.insert_or_assign(u"holiday", day);
    EXPECT_TRUE(engine.holidayList().empty());
}

TEST_F(EngineTest, PlotSamplesTheDefaultRange)
{
    auto out = run("plot x^2");
    ASSERT_TRUE(out[0].plot);
    const Plot& p = *out[0].plot;
    ASSERT_EQ(p.ys.size(), 160u);
    EXPECT_DOUBLE_EQ(p.from, -10);
    EXPECT_DOUBLE_EQ(p.to, 10);
    ASSERT_TRUE(p.ys[0]);
    EXPECT_DOUBLE_EQ(*p.ys[0], 100);
    // The 160 samples include both ends of the range, so there are 159 steps between them and
    // sample i lies at -10 + 20 × i / 159. Sample 80 is at about 0.063. Dividing by 160 would miss
    // the right end.
    double x80 = -10 + 20.0 * 80 / 159;
    ASSERT_TRUE(p.ys[80]);
    EXPECT_NEAR(*p.ys[80], x80 * x80, 1e-12);
    EXPECT_FALSE(out[0].display);
    EXPECT_FALSE(out[0].copy);
    ASSERT_TRUE(out[0].explain);
    EXPECT_TRUE(toUtf8(*out[0].explain).starts_with("x: -10 … 10\ny: ")) << toUtf8(*out[0].explain);
    ASSERT_FALSE(out[0].highlights.empty());
    // The plot word comes first as a keyword and then the x, which is styled as a variable
    // although the sheet has not assigned one.
    EXPECT_EQ(out[0].highlights[0].style, Style::keyword);
    EXPECT_EQ(out[0].highlights[1].style, Style::variable);
}

TEST_F(EngineTest, PlotRanges)
{
    constexpr double twoPi = 6.283185307179586;

    // Without a range the plot runs from -10 to 10, or over two full turns for a sine. A range
    // whose ends are equal or cannot be read falls back to the default instead of failing the
    // plot. A reversed range is kept as written, so from may be greater than to, and code that
    // uses a Plot has to allow for it.
    struct Row {
        std::string line;
        double from, to;
    } rows[] = {
        {"plot sin(x)",              -twoPi, twoPi},
        {"graph sin(x) from 0 to 1", 0,      1    },
        {"plot x from 5 to 5",       -10,    10   },
        {"plot x from 1 to foo",     -10,    10   },
        {"plot x from 3 to -3",      3,      -3   },
        {"grafic x de la 2 la 4",    2,      4    },
        {"zeichne x from 1 bis 2",   1,      2    },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        auto out = run(row.line);
        ASSERT_TRUE(out[0].plot);
        EXPECT_DOUBLE_EQ(out[0].plot->from, row.from);
        EXPECT_DOUBLE_EQ(out[0].plot->to, row.to);
        // The first sample must have a value in every row, which shows that x was really set to
        // the start of the range when the expression was evaluated.
        EXPECT_TRUE(out[0].plot->ys.front());
    }
    auto out = run("plot x from 3 to -3");
    EXPECT_TRUE(toUtf8(*out[0].explain).starts_with("x: 3 … -3")) << toUtf8(*out[0].explain);
}

TEST_F(EngineTest, PlotGapsAndFailures)
{
    auto out = run("plot sqrt(x)");
    ASSERT_TRUE(out[0].plot);
    // A sample without a real value is left empty and the rest of the curve is still drawn, so
    // whoever reads ys must test each entry before using it.
    EXPECT_FALSE(out[0].plot->ys.front()) << "the square root of a negative number is complex";
    EXPECT_TRUE(out[0].plot->ys.back());

    // The number of samples is even and the range symmetric, so zero falls halfway between samples
    // 79 and 80 and is not hit. That is why each sample of 1/x has a value; an odd number of
    // samples would put one on the pole.
    out = run("plot 1/x");
    ASSERT_TRUE(out[0].plot);
    for (const auto& y : out[0].plot->ys)
        EXPECT_TRUE(y);

    // If the expression cannot be computed there is no plot at all, rather than one made of gaps.
    // The line keeps its highlights, as other lines without a result do.
    out = run("plot foo");
    EXPECT_FALSE(out[0].plot);
    EXPECT_FALSE(out[0].explain);
    EXPECT_FALSE(out[0].highlights.empty());
    EXPECT_FALSE(run("plot")[0].plot);
}

TEST_F(EngineTest, PlotLeavesTheSheetAlone)
{
    // Plotting sets x for each sample, so the sheet's own x has to be put back afterwards. The sum
    // is 7 + 1 + 7 = 15, from the assignment, the 1 and the line that reads x; the plot line adds
    // nothing. "prev" then repeats the sum.
    auto d = displays("x = 7\n1\nplot x^2\nx\nsum\nprev");
    EXPECT_EQ(d[2], "");
    EXPECT_EQ(d[3], "7") << "x is restored";
    EXPECT_EQ(d[4], "15") << "a plot files nothing";
    EXPECT_EQ(d[5], "15");
    // Where the sheet had no x, the one used for sampling must be gone again, or the second line
    // would show the last sampled value.
    auto none = displays("plot x\nx");
    EXPECT_EQ(none[1], "") << "x is removed again";
}

TEST_F(EngineTest, HugeAndHostileLinesStayBounded)
{
    // A line of 200,001 characters with 100,000 additions, still within the longest line that is
    // read, must give the exact sum. It guards against work or call depth that grows too fast with
    // the number of terms.
    std::string longSum;
    for (int i = 0; i < 100000; ++i)
        longSum += "1+";
    longSum += "1";
    auto out = run(longSum);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].display, u"100,001");
    // Past the longest line the engine reads, a line shows nothing and is not styled; the
    // lines around it are read as ever.
    const std::string over = longSum + std::string(Engine::maxLineLength - longSum.size() + 1, '0');
    out = run("2 EUR\n" + over + "\n3 EUR\nsum");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FALSE(out[1].display);
    EXPECT_TRUE(out[1].highlights.empty());
    ASSERT_TRUE(out[3].display);
    // The sheet without the long line has its sum at index 2 rather than 3. Equal displays show
    // that the skipped line neither adds to the block nor ends it, as a blank line would.
    EXPECT_EQ(out[3].display, run("2 EUR\n3 EUR\nsum")[2].display);

    // Brackets nested 200,000 deep would exhaust the stack of a parser that calls itself for each
    // one. The line has to come back without a result instead of ending the process.
    std::string deep(200000, '(');
    deep += "1";
    deep += std::string(200000, ')');
    out = run(deep);
    EXPECT_FALSE(out[0].display);

    // A million characters of a phrase that has to be merged pair by pair, followed by an unclosed
    // quote of another million. The value does not matter here; the call has to return, with one
    // output for the one line.
    std::string words;
    for (int i = 0; i < 100000; ++i)
        words += "tea spoon ";
    out = run(words + "5 \"" + std::string(1000000, 'q'));
    ASSERT_EQ(out.size(), 1u);

    // The seed is fixed, so the same bytes come on each run. They are mostly not valid UTF-8 and
    // contain line breaks at random, which is why the check asks for no more than one output or
    // more.
    std::mt19937 random(20260314);
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(random() & 0xff);
    out = run(bytes);
    EXPECT_GE(out.size(), 1u);
}

} // namespace
} // namespace tamsu
