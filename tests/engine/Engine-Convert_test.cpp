// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "engine/Parser.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"
#include "tests/engine/support/ParsedRows.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsu {
namespace {

using rows::ErrorRow;
using rows::expectNear;
using rows::Row;
using rows::u8;

// Puts the line break only between notes, so a single note compares equal to its plain text and no
// notes give an empty string.
std::string joined(const std::vector<std::u16string>& lines)
{
    std::u16string out;
    for (const std::u16string& line : lines)
        out += (out.empty() ? u"" : u"\n") + line;
    return u8(out);
}

// Each test parses with a fresh engine, in the "1,234.56" style, with the clock pinned to
// Saturday 2026-03-14 09:30 UTC (the tests run in UTC) and currencies at rates of their own; the
// style, the clock and every currency scale are put back afterwards.
class Convert : public ::testing::Test {
protected:
    static constexpr double now = 1773480600;

    // notes and usedRates are not members of the fixture, so they outlive each test and have to be
    // reset here as well as in TearDown.
    void SetUp() override
    {
        test::CurrencyScales::useTestRates();
        NumberStyle::use(u"1,234.56");
        // Rows with "now" compare against exact numbers, which works only while the clock stands
        // still.
        platform::pinNow(now);
        notes.clear();
        usedRates = false;
    }

    void TearDown() override
    {
        NumberStyle::use(u"");
        platform::pinNow(std::nullopt);
        notes.clear();
        usedRates = false;
    }

    // Clears the notes first, so that afterwards they belong to this line alone. usedRates is not
    // cleared here: a test that checks it must reset it between lines. Errors from the parser pass
    // through to the caller.
    Value eval(std::u16string_view line)
    {
        notes.clear();
        return rows::parseLine(eng, line);
    }

    // Runs the line through eval and turns a thrown error into a result; an empty optional means
    // that the line succeeded. The notes stay readable afterwards, which notesOf relies on.
    std::optional<EvalError> failure(std::u16string_view line)
    {
        return rows::failureOf([this](std::u16string_view l) { return eval(l); }, line);
    }

    // Hands eval to the shared row checker instead of calling the parser directly, so each row
    // starts with empty notes.
    void values(const std::vector<Row>& rows)
    {
        rows::expectValues(rows, [this](std::u16string_view l) { return eval(l); });
    }

    void errors(const std::vector<ErrorRow>& rows)
    {
        rows::expectErrors(rows, [this](std::u16string_view l) { return eval(l); });
    }

    // {line, the notes it leaves, joined by "\n"}
    struct NoteRow {
        std::u16string line;
        std::string notes;
    };

    // Compares all notes of a line as one string, so their order and number are checked along with
    // their text.
    void notesOf(const std::vector<NoteRow>& rows)
    {
        for (const NoteRow& row : rows) {
            SCOPED_TRACE(u8(row.line));
            // This call does the evaluation that fills the notes. If the line fails, ASSERT leaves
            // notesOf only; the calling test goes on with its next statement.
            ASSERT_FALSE(failure(row.line));
            EXPECT_EQ(joined(notes), row.notes);
        }
    }

    Engine eng;
    // Constructed with the fixture, before SetUp loads the test rates, and destroyed after
    // TearDown.
    test::CurrencyScales scales;
};

// ---- Radix, widths and display forms ---------------------------------------------------------

TEST_F(Convert, RadixAndWidth)
{
    // An empty radix or bits is an expectation too: the value must carry none. Decimal counts as
    // no radix, so "in dec" and "in base 10" expect an empty one.
    struct Shown {
        std::u16string line;
        double v;
        std::optional<int> radix;
        std::optional<int> bits;
        bool signed_ = false;
        bool sci = false;
    };

    // Widths change the number, a radix only its display: 300 in u8 is 300 - 256 = 44, and 9 in 3
    // bits is binary 1001 cut to 001, or 1. Order matters for sci: a later radix clears it, as in
    // "255 in sci in base 7", whereas a later sci keeps the radix the literal brought, as in "0xFF
    // in sci".
    for (const Shown& row : std::vector<Shown>{
             {u"255 in hex",           255, 16,           std::nullopt},
             {u"255 in BINARY",        255, 2,            std::nullopt},
             {u"0xFF in dec",          255, std::nullopt, std::nullopt},
             {u"255 in base 36",       255, 36,           std::nullopt},
             {u"0xFF in base 10",      255, std::nullopt, std::nullopt},
             {u"255 in sci in base 7", 255, 7,            std::nullopt},
             {u"-1 in i8 hex",         -1,  16,           8,true},
             {u"300 in u8",                       44,               std::nullopt,   8},
             {u"255 in i8",                       -1,               std::nullopt,   8, true},
             {u"255 in U8",                   255,                      std::nullopt,                       8},
             {u"300 in hex 8 bits",                      44,                         16,8},
             {u"9 in bin 3 b",                      1,                         2,                            3},
             {u"-1 in i8 in hex",                      -1,                         16,8,true},
             {u"-1 in u64",                      -1,                     std::nullopt,                                         64                                  },
             {u"0xFF in sci",           255,16,std::nullopt,false, true},
             {u"1e3 in sci in hex",                     1000,                     16,                                                                 std::nullopt                                                                                                                                                },
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        expectNear(v.v, row.v);
        EXPECT_EQ(v.radix, row.radix);
        EXPECT_EQ(v.bits, row.bits);
        EXPECT_EQ(v.signed_, row.signed_);
        // Compared for every row, so a sci flag left over from an earlier step in the chain is
        // caught.
        EXPECT_EQ(v.sci, row.sci);
    }
    // A width keeps a list's elements as they are; only the first value is wrapped.
    Value list = eval(u"[300, 1] in u8");
    expectNear(list.v, 44);
    ASSERT_TRUE(list.list);
    EXPECT_EQ(list.list->at(1), 1);
    // The radix sequence clears the character and plain forms.
    EXPECT_FALSE(eval(u"65 in char in hex").char_);
}

TEST_F(Convert, DisplayForms)
{
    // A bare number is given the degree unit by this form, so 0.5 comes back as 0.5° with the
    // number itself untouched.
    Value half = eval(u"0.5 in dms");
    EXPECT_TRUE(half.dms);
    EXPECT_EQ(u8(half.unit.symbol()), "°");
    expectNear(half.v, 0.5);
    // An angle in another unit is accepted as well, whereas a length is refused with an
    // incompatible error in TargetsThatFail.
    EXPECT_TRUE(eval(u"1 rad to dms").dms);
    EXPECT_TRUE(eval(u"0.75 as fraction").fraction);
    EXPECT_TRUE(eval(u"0.75 to frac").fraction);
    EXPECT_TRUE(eval(u"0.5 in exact").exact);
    EXPECT_TRUE(eval(u"12345 in scientific").sci);
    // A display form changes how the value shows, never its number or its unit.
    Value km = eval(u"2.5 km as fractions");
    expectNear(km.v, 2.5);
    EXPECT_EQ(u8(km.unit.symbol()), "km");
}

// Covers two ways to round: to a count of decimals and to a multiple of a step. In both, ties go
// away from zero in the rows tried, so 1.25 gives 1.3, -1.25 gives -1.3, and 1250 to the nearest
// 100 gives 1300.
TEST_F(Convert, FixedDecimalsAndSteps)
{
    // 2.675 is stored as a double slightly below the tie, yet must round as written, to 2.68. A
    // step in another unit is first converted to the unit of the value: 10 cm is 0.1 m, so 5.37 m
    // becomes 5.4 m. A zero or negative step leaves the number as it is.
    values({
        {u"3.14159 to 2 decimals", 3.14},
        {u"2.675 to 2 dp",         2.68},
        {u"1.25 to 1 decimal",     1.3 },
        {u"-1.25 to 1 places",     -1.3},
        {u"1234.5 to 0 digits",    1235},
        {u"5 km in m to 0 dp",     5000, u"m"},
        {u"1234 to nearest 100",                        1200      },
        {u"1250 to nearest 100",                        1300},
        {u"5.37 m to nearest 0.1",                        5.4,     u"m"},
        {u"5.37 m to nearest 10 cm",                    5.4,                    u"m"},
        {u"7 to nearest 0",  7},
        {u"7 to nearest (-2)",        7         },
        {u"0.1 + 0.2 to nearest 0.1",     0.3},
    });
    // The count is also kept on the value, besides rounding the number.
    EXPECT_EQ(eval(u"3.14159 to 2 decimals").decimals, 2);
    Value list = eval(u"[1.26, 2.34] to 1 dp");
    ASSERT_TRUE(list.list);
    // Exact equality is meant here: the rounded elements must be the very doubles that 1.3 and 2.3
    // denote, without a tail left by the arithmetic.
    EXPECT_EQ(*list.list, (std::vector<double>{1.3, 2.3}));
    // The value's own number follows the first element, so it has to be rounded together with the
    // list.
    EXPECT_EQ(list.v, 1.3);
    // The rounding note uses the singular for one decimal and writes the step in the current
    // number style. Converting the step's unit adds a note of its own, which comes before the
    // rounding note.
    notesOf({
        {u"3.14159 to 2 decimals",   "rounded half up to 2 decimals"            },
        {u"3.14159 to 1 dp",         "rounded half up to 1 decimal"             },
        {u"1234 to nearest 1000",    "rounded to the nearest 1,000"             },
        {u"5.37 m to nearest 10 cm", "1 cm = 0.01 m\nrounded to the nearest 0.1"},
    });
}

// ---- Percentages, zones and units ------------------------------------------------------------

TEST_F(Convert, Percentages)
{
    struct Percent {
        std::u16string line;
        double v;
    };

    // The number is held as shown, 75 and not 0.75. "of" is a share: 50 / 200 gives 25. "on" is
    // the increase over the base: 120 / 100 - 1 gives 20. "off" is the decrease: 1 - 80 / 100
    // gives 20. A value that is already a percentage is not multiplied again.
    for (const Percent& row : std::vector<Percent>{
             {u"0.75 as %",                  75 },
             {u"0.75 as a percent",          75 },
             {u"0.75 in percent",            75 },
             {u"20% as %",                   20 },
             {u"50 as % of 200",             25 },
             {u"120 as % on 100",            20 },
             {u"80 as % off 100",            20 },
             {u"5 km as % of 2 km",          250},
             {u"5 km as % of 2000 m",        250},
             {u"50 is what % of 200",        25 },
             {u"120 is what % on 100",       20 },
             {u"80 is what percent off 100", 20 },
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        expectNear(v.v, row.v);
        EXPECT_TRUE(v.percent);
        // Both sides are brought to one unit before dividing, so 5 km over 2000 m is 250% and the
        // unit cancels.
        EXPECT_TRUE(v.unit.empty());
    }
    // Every element of a list becomes a percentage.
    for (std::u16string_view line : {u"[0.1, 0.25] as %", u"[10, 25] as % of 100"}) {
        SCOPED_TRACE(u8(line));
        Value list = eval(line);
        ASSERT_TRUE(list.list);
        EXPECT_EQ(*list.list, (std::vector<double>{10, 25}));
        EXPECT_TRUE(list.percent);
    }
}

TEST_F(Convert, Zones)
{
    struct Zone {
        std::u16string line;
        std::string tz;
    };

    // Names are matched without regard to case and may have two words. The result carries the full
    // zone name, not the word that was typed.
    for (const Zone& row : std::vector<Zone>{
             {u"now in Tokyo",    "Asia/Tokyo"      },
             {u"now in New York", "America/New_York"},
             {u"now to berlin",   "Europe/Berlin"   },
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        EXPECT_TRUE(v.date);
        // The zone decides only how the moment is shown; the instant stays the pinned one.
        expectNear(v.v, now);
        ASSERT_TRUE(v.tz);
        EXPECT_EQ(u8(*v.tz), row.tz);
    }
}

// A clock time read on a zone's clock, with names of one or two words (on 14 March 2026 New York
// keeps summer time and London not yet).
TEST_F(Convert, ClockTimesInZones)
{
    // This local Row hides the shared rows::Row inside the test, because these rows compare an
    // instant instead of a value with a unit.
    struct Row {
        std::u16string line;
        double instant; // seconds since 1970
    };

    // New York is four hours behind UTC on that day, so 9 am there is 13:00 UTC, 3.5 hours or
    // 12600 seconds after the pinned time: 1773493200. The first zone fixes the instant; "in
    // London" does not move it. 10:30 in Tokyo is 01:30 UTC, earlier than the pinned time.
    for (const Row& row : std::vector<Row>{
             {u"9 am New York in London", 1773493200},
             {u"9 am nyc in London",      1773493200},
             {u"9 am New York",           1773493200},
             {u"9 am Los Angeles",        1773504000},
             {u"10:30 Hong Kong",         1773455400},
             {u"10:30 Tokyo",             1773451800},
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        EXPECT_TRUE(v.date);
        expectNear(v.v, row.instant);
    }
}

TEST_F(Convert, Units)
{
    // "in" applies to the whole expression before it, so 3 N * 2 km is multiplied first and gives
    // 6000 N·m, while an operator after the target works on the converted value: 5 km / 2 is 2.5.
    // Currencies go through their scales: 100 EUR is 100 * 1.08 / 1.27 GBP. Hours and days since
    // 1970 are rounded down, which drops the half hour of 09:30.
    values({
        {u"5 km in m",           5000,                              u"m"},
        {u"5 in km",                      5,                                              u"km"},
        {u"100 km/h in m/s",                 100 / 3.6,     u"m/s"},
        {u"100 km/h in m per s",100 / 3.6,                    u"m/s"},
        {u"100 km/h → m / s", 100 / 3.6,                             u"m/s"},
        {u"3 N * 2 km in N*m",                      6000,                                   u"N·m"},
        {u"5 km in km / 2",                2.5,                     u"km"},
        {u"100 °C in °F",212,u"°F"},
        {u"100 USD in EUR",      100 / 1.08,                     u"EUR"},
        {u"100 EUR in GBP",                      100 * 1.08 / 1.27,                                       u"GBP"},
        {u"1000 JPY into EUR",                1000 * 0.0067 / 1.08,                                                             u"EUR"},
        {u"now in seconds",       now             },
        {u"now in hours",      std::floor(now / 3600)},
        {u"now in ms",                      now * 1000                                   },
        {u"now in days",                std::floor(now / 86400)},
    });
    // Whole milliseconds stay whole although 0.001 s has no exact binary form.
    platform::pinNow(now + 0.008);
    // Compared exactly, since a tolerance would hide the small error this line is about.
    EXPECT_EQ(eval(u"now in ms").v, now * 1000 + 8);
    // Takes the 8 ms off again, so the lines below see the usual time.
    platform::pinNow(now);
    // Converting a date to seconds yields an ordinary number: the date mark must go, or the result
    // would still count as a moment.
    Value unix = eval(u"now in s");
    EXPECT_TRUE(unix.plain);
    EXPECT_FALSE(unix.date);
    // A conversion by a single factor leaves that factor as its note. Celsius to Fahrenheit also
    // needs an offset, and its note list stays empty.
    notesOf({
        {u"now in seconds", "Unix time in s"   },
        {u"now in days",    "Unix time in days"},
        {u"5 km in m",      "1 km = 1,000 m"   },
        {u"100 °C in °F", ""                 },
    });
    eval(u"100 USD in EUR");
    EXPECT_TRUE(usedRates);
    // eval leaves this flag alone, so without the reset the check after the next line would still
    // see the value set by the dollar conversion.
    usedRates = false;
    eval(u"100 EUR in EUR");
    EXPECT_FALSE(usedRates);
}

// ---- Targets the line cannot make ------------------------------------------------------------

TEST_F(Convert, TargetsThatFail)
{
    // The kind of error tells how far the line got. A missing target is a syntax error; a base
    // outside 2 to 36 is unknown, like a misspelt unit. Once "hex" is read, a bad bit count is a
    // domain error, but "300 in 8 bits" without it names no target at all. A value with the wrong
    // unit or a date is incompatible.
    errors({
        {u"5 km in",                EvalError::syntax      },
        {u"5 km to",                EvalError::syntax      },
        {u"255 in base 37",         EvalError::unknown     },
        {u"255 in base 1",          EvalError::unknown     },
        {u"255 in base 2.5",        EvalError::unknown     },
        {u"300 in 8 bits",          EvalError::unknown     },
        {u"1 in 200 bits",          EvalError::unknown     },
        {u"1 in hex 200 bits",      EvalError::domain      },
        {u"1 in hex 0 bits",        EvalError::domain      },
        {u"3.14 to 13 decimals",    EvalError::unknown     },
        {u"3.14 to 10000 decimals", EvalError::unknown     },
        {u"3.14 to 1.5 decimals",   EvalError::unknown     },
 // Numbers that 16 bits would wrap round to an accepted base, width or count.
        {u"255 in base 65552",      EvalError::unknown     },
        {u"1 in hex 65600 bits",    EvalError::domain      },
        {u"3.14 to 65538 decimals", EvalError::unknown     },
        {u"5 km in u8",             EvalError::incompatible},
        {u"50% in hex u8",          EvalError::incompatible},
        {u"now in i32",             EvalError::incompatible},
        {u"1e300 in u8",            EvalError::domain      },
        {u"1 km in dms",            EvalError::incompatible},
        {u"5 m to nearest 3 kg",    EvalError::incompatible},
        {u"5 km as %",              EvalError::incompatible},
        {u"5 km as % of 2 kg",      EvalError::incompatible},
        {u"now as %",               EvalError::incompatible},
        {u"now as % of 200",        EvalError::incompatible},
        {u"5 km in kg",             EvalError::incompatible},
        {u"now in km",              EvalError::incompatible},
        {u"5 km in furlongs2",      EvalError::unknown     },
        {u"5 km in (m)",            EvalError::unknown     },
        {u"5 km in 3",              EvalError::unknown     },
    });
}

// ---- Interest, loans and reverse percentages -------------------------------------------------

TEST_F(Convert, GrowthForms)
{
    // Ten years of monthly compounding are 120 periods, each at a twelfth of the yearly rate.
    const double monthly = 1000 * std::pow(1 + 0.05 / 12, 120);
    // Growth is the principal times (1 + rate)^years, where 365 days count as one year; of two
    // durations the last one wins, so 1000 * 1.05^3 = 1157.625. "interest" leaves out the
    // principal. A loan gives the monthly payment: at 0% an even split, 1000 / 10 = 100, where the
    // usual formula would be 0 / 0. Over a million years only the interest is left, 0.01 * 1000 =
    // 10. At 1e-12% the monthly rate nearly vanishes when added to 1, yet the result must stay
    // 100.
    values({
        {u"100 at 10% for 2 years",                     121                 },
        {u"interest on 1000 at 5% for 10 years",        1000 * std::pow(1.05, 10) - 1000},
        {u"1000 at 5% for 10 years continuously",                                             1000 * std::exp(0.5)                          },
        {u"1000 at 5% for 10 years compounded monthly",                                             monthly},
        {u"1000 at 5% compounded monthly for 10 years",                                             monthly                          },
        {u"1000 at 5% monthly for 10 years",                                             monthly     },
        {u"1000 at 5% daily for 1 year",                                             1000 * std::pow(1 + 0.05 / 365,                               365)},
        {u"1000 at 5% for 2 years for 3 years",                                         1157.625                              },
        {u"1000 at 5% for 365 days",1050},
        {u"1000 at 5% for 730 days",                                             1102.5                                                                              },
        {u"1000 at 5% for 24 months",1102.5},
        {u"1000 USD at 5% for 2 years",                                             1102.5,                                                                                                                                 u"USD"},
        {u"5% at 5% for 1 year",5.25},
        {u"interest 1000 at 5% for 1 year",                        50                                             },
        {u"simple interest on 1000 at 5% for 10 years",             500       },
        {u"simple interest 1000 at 5% for 18 months", 75     },
        {u"loan 1000 at 12% for 1 year",   0.01 * 1000 / (1 - std::pow(1.01,                     -12))},
        {u"mortgage 1000 at 12% for 1 year",                0.01 * 1000 / (1 - std::pow(1.01,  -12))},
        {u"loan 1000 at 0% for 10 months",                                             100                               },
        {u"loan 1000 at 5% for 1 day",                                        NAN                                                          },
        {u"loan 1000 at 5% for 1 year continuously",NAN},
        {u"loan 1000 at 12% for 1e6 years",   10},
        {u"loan 1200 at 1e-12% for 1 year",                                             100                                                                              },
    });
    // The 5.25 is a plain number; the percent mark of the principal is not carried over.
    EXPECT_FALSE(eval(u"5% at 5% for 1 year").percent);
    // The interest note appears only when the result is the grown sum, as it would otherwise
    // repeat the result. The loan total comes from the unrounded payment: 12 * 88.8488 is
    // 1,066.19, while 12 * 88.85 would be 1,066.20. A loan without a payment leaves no note.
    notesOf({
        {u"100 at 10% for 2 years",                 "100 × (1 + 0.1)^2\ninterest 21"         },
        {u"interest 1000 at 5% for 1 year",         "1,000 × (1 + 0.05)^1"                   },
        {u"1000 at 5% for 10 years continuously",   "1,000 × e^(0.05 × 10)\ninterest 648.72"},
        {u"simple interest 1000 at 5% for 2 years", "1,000 × 0.05 × 2 years"                },
        {u"loan 1000 at 12% for 1 year",
         "12 payments of 88.85\ntotal paid 1,066.19 · interest 66.19"                        },
        {u"loan 1000 at 5% for 1 day",              ""                                        },
    });
}

// Solves for the base by undoing the percentage: "of" divides by the share, 50 / 0.2 = 250; "on"
// by one plus it, 120 / 1.2 = 100; "off" by one minus it, 80 / 0.8 = 100. The unit of the known
// amount is kept, and a list is solved element by element.
TEST_F(Convert, ReversePercentages)
{
    values({
        {u"50 is 20% of what", 250},
        {                         u"120 is 20% on what",                 100   },
        { u"80 USD is 20% off what",              100,                 u"USD"},
    });
    Value list = eval(u"[50, 100] is 20% of what");
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{250, 500}));
}

TEST_F(Convert, GrowthAndReverseErrors)
{
    // The rate must be a percentage, so "at 5" is a syntax error, as is a list or a date as
    // principal. The duration is checked by unit, which makes both 3 kg and a bare 3 incompatible.
    // 100% off leaves nothing to divide by, since 1 - 1 = 0, hence the domain error.
    errors({
        {u"1000 at 5%",              EvalError::syntax      },
        {u"1000 at 5 for 3 years",   EvalError::syntax      },
        {u"[1, 2] at 5% for 1 year", EvalError::syntax      },
        {u"now at 5% for 1 year",    EvalError::syntax      },
        {u"1000 at 5% for 3 kg",     EvalError::incompatible},
        {u"1000 at 5% for 3",        EvalError::incompatible},
        {u"interest 1000",           EvalError::syntax      },
        {u"50 is 20 of what",        EvalError::syntax      },
        {u"50 is 20%",               EvalError::syntax      },
        {u"50 is 20% of 10",         EvalError::syntax      },
        {u"50 is 100% off what",     EvalError::domain      },
        {u"50 km is what % of 2 kg", EvalError::incompatible},
    });
    // A failed form leaves no notes of its own.
    EXPECT_TRUE(failure(u"1000 at 5% for 3 kg"));
    // eval cleared the list before this line ran, so an entry here could only come from the failed
    // line itself.
    EXPECT_TRUE(notes.empty());
}

} // namespace
} // namespace tamsu
