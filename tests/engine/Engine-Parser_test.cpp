// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "engine/Parser.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/ParsedRows.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using rows::ErrorRow;
using rows::expectNear;
using rows::Row;
using rows::u8;

// Feeds single lines to the engine's parser and compares the value, unit, flags or thrown error
// with tables of expected rows. The base fixture owns the engine and the reading of a line, Levels
// adds the table checks, and Dates also pins the clock. The engine lives for one test, so a
// variable or an earlier result set by one line is seen by the lines after it, and the order of
// steps inside a test matters. Number style, screen setting, notes and the pinned clock live
// outside the engine, so they are set and cleared around each test.
constexpr double pi = 3.141592653589793;
constexpr double inf = std::numeric_limits<double>::infinity();

// Every test parses with a fresh engine in the "1,234.56" number style, with the screen and the
// style restored afterwards.
class ParserTest : public ::testing::Test {
protected:
    // The style has to be in place before the first line is read: the tables write a point for
    // decimals, as in 12.4, and a comma between arguments. The notes are emptied so that a test
    // looking at the first or last note sees none left by an earlier test.
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        notes.clear();
    }

    // Google Test runs this even when an ASSERT left the test early, so a test needs no cleanup of
    // its own for these settings.
    void TearDown() override
    {
        NumberStyle::use(u"");
        Units::shared().setScreen(96);
        notes.clear();
    }

    // Reads the line on the fixture's engine, so an assignment made here is visible to later
    // calls. An error passes through as a thrown EvalError; a line expected to fail therefore goes
    // through failure() or errors().
    Value eval(std::u16string_view line) { return rows::parseLine(eng, line); }

    // The error a line throws, or none when it parses.
    std::optional<EvalError> failure(std::u16string_view line)
    {
        // The lambda reads on the same engine, so a test can look at eng afterwards to see what a
        // failed line left behind, as the assignment tests do.
        return rows::failureOf([this](std::u16string_view l) { return eval(l); }, line);
    }

    // Google Test builds a new fixture object for each test, which keeps variables, earlier
    // results and line values from leaking between tests.
    Engine eng;
};

// A missing unit is recorded as a test failure and an empty unit is returned, so the caller goes
// on without reading an empty optional. ASSERT_TRUE is not possible here, since it needs a
// function returning void.
UnitExpr unitOf(std::u16string_view name)
{
    std::optional<UnitExpr> u = Units::shared().lookup(name);
    EXPECT_TRUE(u) << "no unit " << u8(name);
    return u.value_or(UnitExpr{});
}

// Puts the table checks on top of the base fixture. Dates derives from it as well, so the same
// helpers work there under a pinned clock.
class Levels : public ParserTest {
public:
    // All rows share the engine of the test, so a variable set before the call holds for the whole
    // table.
    void values(const std::vector<Row>& rows)
    {
        rows::expectValues(rows, [this](std::u16string_view l) { return eval(l); });
    }

    void errors(const std::vector<ErrorRow>& rows)
    {
        rows::expectErrors(rows, [this](std::u16string_view l) { return eval(l); });
    }
};

// ---- Operator levels -------------------------------------------------------------------------

TEST_F(Levels, PrecedenceAndAssociativity)
{
    // 2^3^2 is 512 because powers group to the right, 2^(3^2) = 2^9; grouping to the left would
    // give 64. Subtraction and division group to the left: 10 - 4 - 3 is 3, not 9. The sign
    // applies after the power in -2^2, giving -4, while an exponent may carry a sign of its own.
    values({
        {u"2 + 3 * 4",          14  },
        {u"(2 + 3) * 4",        20  },
        {u"10 - 4 - 3",         3   },
        {u"24 / 4 / 3",         2   },
        {u"2^3^2",              512 },
        {u"-2^2",               -4  },
        {u"2^-1",               0.5 },
        {u"2^-2",               0.25},
        {u"--3",                3   },
        {u"+-+3",               -3  },
        {u"2 * -3",             -6  },
        {u"2 plus 3 times 4",   14  },
        {u"10 minus 2 minus 3", 5   },
        {u"12 per 4",           3   },
        {u"3 mul 4",            12  },
        {u"10 divided by 4",    2.5 },
        {u"10 divided 4",       2.5 },
        {u"10 divide by 4",     2.5 },
        {u"3 multiplied by 7",  21  },
        {u"3 multiplied cu 7",  21  },
        {u"2 and 3",            5   },
        {u"8 subtract 3",       5   },
    });
}

TEST_F(Levels, FlooredRemainder)
{
    // The remainder takes the sign of the divisor: -7 mod 3 is -7 - 3 * floor(-7 / 3) = -7 + 9 =
    // 2, where std::fmod would give -1. With units the right side is converted first and the
    // result stays in the left unit: 60 min mod 25 min leaves 10 min, which is 1/6 h.
    values({
        {u"7 mod 3",        1,       u"" },
        {u"-7 mod 3",       2,       u"" },
        {u"7 mod -3",       -2,      u"" },
        {u"7.5 mod 2",      1.5,     u"" },
        {u"1 h mod 25 min", 1.0 / 6, u"h"},
    });
    errors({
        {u"5 mod 0",     EvalError::domain      },
        {u"5 m mod 2 s", EvalError::incompatible},
    });
}

TEST_F(Levels, ImpliedProductsAndSums)
{
    // Neighbours of the same dimension are added in the unit of the first, so 5 ft 3 in is 5 +
    // 3/12 = 5.25 ft. A number before a bracket or a constant is multiplied instead.
    values({
        {u"2 (3)",      6,      u""  },
        {u"3 (4 + 1)",  15,     u""  },
        {u"2 pi",       2 * pi, u""  },
        {u"5 ft 3 in",  5.25,   u"ft"},
        {u"1 h 30 min", 1.5,    u"h" },
    });
    // Degrees, minutes and seconds add up the same way: 30 + 15/60 + 36/3600 = 30.26. The
    // dimension is compared with that of the radian, so the test does not depend on which angle
    // unit is shown.
    Value v = eval(u"30\u00B0 15\u2032 36\u2033");
    expectNear(v.v, 30.26);
    EXPECT_TRUE(v.unit.dim() == unitOf(u"rad").dim());
    // Different dimensions cannot be added, so the neighbours are multiplied and the unit keeps
    // two parts, one for each factor.
    Value product = eval(u"2 m 3 kg");
    expectNear(product.v, 6);
    EXPECT_EQ(product.unit.parts.size(), 2u);
    // Two plain numbers side by side are refused, unlike 2 (3), since nothing tells a product from
    // a slip in typing.
    errors({
        {u"2 3",     EvalError::syntax},
        {u"2 12:30", EvalError::syntax},
    });
}

TEST_F(Levels, Percentages)
{
    // The "what is" forms solve for the base: 20% of it is 50, so it is 50 / 0.2 = 250; 20% on it
    // makes 120, so 120 / 1.2 = 100; 20% off it leaves 80, so 80 / 0.8 = 100.
    values({
        {u"20% of 50",          10,  u""  },
        {u"20% on 50",          60,  u""  },
        {u"20% off 50",         40,  u""  },
        {u"20% of what is 50",  250, u""  },
        {u"20% on what is 120", 100, u""  },
        {u"20% off what is 80", 100, u""  },
        {u"50% of 3 km",        1.5, u"km"},
    });
    // A percentage of a list is taken element by element and the result stays a list.
    Value list = eval(u"50% of [2, 4]");
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{1, 2}));
    // A percent value holds the percentage itself, -5 and not -0.05; code that multiplies by it
    // has to divide by 100.
    Value p = eval(u"-5%");
    EXPECT_TRUE(p.percent);
    expectNear(p.v, -5);
}

TEST_F(Levels, PercentageChange)
{
    // The change is divided by the size of the base, not by its signed value: -50 vs -100 is (-50
    // + 100) / 100 = 50 %. The words bind more loosely than "+", so 5 + 5 vs 8 is (10 - 8) / 8 =
    // 25 %. Units are matched first: 1000 m against 500 m is 100 %.
    values({
        {u"120 vs 100",        20 },
        {u"80 vs 100",         -20},
        {u"5 + 5 vs 8",        25 },
        {u"6 kg vs 4 kg",      50 },
        {u"1 km versus 500 m", 100},
        {u"-50 vs -100",       50 },
    });
    // Emptied again because the table above has already read lines; the last note is then surely
    // from the evaluation below.
    notes.clear();
    Value v = eval(u"120 vs 100");
    EXPECT_TRUE(v.percent);
    EXPECT_TRUE(v.unit.empty());
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(u8(notes.back()), u8(u"(120 \u2212 100) \u00F7 100"));
    // A base of zero is reported as incompatible here, while a zero divisor of mod is a domain
    // error.
    errors({
        {u"5 km vs 3 s", EvalError::incompatible},
        {u"5 vs 0",      EvalError::incompatible},
        {u"6 kg vs 4",   EvalError::incompatible},
    });
}

TEST_F(Levels, PrefixFormsNeedAt)
{
    // These words open a form that needs a rate after "at". Lacking it, the line fails as bad
    // syntax and not as an unknown word.
    errors({
        {u"interest 1000",           EvalError::syntax},
        {u"loan 1000",               EvalError::syntax},
        {u"simple interest on 1000", EvalError::syntax},
    });
}

// ---- Bitwise operators -----------------------------------------------------------------------

TEST_F(Levels, Bitwise)
{
    // Operands act as signed 64-bit integers, so 1 << 63 lands on the sign bit. A negative count
    // turns << and >> round: 16 >> -2 is 16 << 2 = 64. From 64 bits on, << leaves 0 and >> leaves
    // the sign, 0 or -1. The unsigned shift fills with zeros, so -1 >>> 60 keeps four ones, 15,
    // and a negative count gives 0. C++ leaves shifts by such counts undefined, so they must be
    // sorted out before the native operator runs.
    values({
        {u"6 & 3",                     2                     },
        {u"6 | 3",                     7                     },
        {u"6 xor 3",                   5                     },
        {u"1 << 4",                    16                    },
        {u"-16 >> 2",                  -4                    },
        {u"1 << -1",                   0                     },
        {u"16 >> -2",                  64                    },
        {u"1 << 64",                   0                     },
        {u"1 << 63",                   -9223372036854775808.0},
        {u"-1 >> 64",                  -1                    },
        {u"5 >> 64",                   0                     },
        {u"-1 >>> 60",                 15                    },
        {u"-1 >>> 64",                 0                     },
        {u"-1 >>> -1",                 0                     },
        {u"1 + 2 & 3",                 3                     },
        {u"1 << -4611686018427387904", 0                     },
        {u"-8 >> 4611686018427387904", -1                    },
    });
    // 0xF0 | 0x0F is 0xFF = 255, and the base of the operands is carried into the result.
    Value hex = eval(u"0xF0 | 0x0F");
    expectNear(hex.v, 255);
    EXPECT_EQ(hex.radix, 16);
    // A number too large for 64 bits and a NaN have no integer form, and converting either is
    // undefined in C++, so both have to end in an error first.
    errors({
        {u"1e300 & 1", EvalError::domain},
        {u"1 | (0/0)", EvalError::domain},
    });
}

TEST_F(Levels, Complement)
{
    // With a hexadecimal operand the tilde is a complement, ~x = -x - 1, so 0xF0 = 240 becomes
    // -241.
    Value v = eval(u"~0xF0");
    expectNear(v.v, -241);
    EXPECT_EQ(v.radix, 16);
    // Before a plain decimal the tilde leaves the number as it is: ~5 reads 5, and ~0 in hex reads
    // 0. A width after it makes it a complement cut to that width: ~0 in u8 is 255, and ~0x0F in
    // u8 is 255 - 15 = 240.
    values({
        {u"~5",                5    },
 // A width that follows gives the complement its width.
        {u"~0 in u8",          255  },
        {u"~0 in hex u8",      255  },
        {u"~1 in i8",          -2   },
        {u"~0 \u2192 u16",     65535},
        {u"~0x0F in u8",       240  },
        {u"~0 in hex 16 bits", 65535},
        {u"~0 in hex",         0    },
    });
}

// ---- Postfix forms ---------------------------------------------------------------------------

TEST_F(Levels, Postfix)
{
    // The factorial extends to fractions through the gamma function: 0.5! is gamma(1.5), half the
    // square root of pi. 3!! is (3!)! = 6! = 720, not a double factorial. It binds tighter than
    // the power, so 2^3! is 2^6 = 64. 200! is beyond the range of a double and becomes infinity.
    values({
        {u"5!",   120              },
        {u"0!",   1                },
        {u"0.5!", 0.886226925452758},
        {u"3!!",  720              },
        {u"200!", inf              },
        {u"2^3!", 64               },
    });
    // Margin and markup are both percent values; the margin flag alone tells them apart in these
    // checks, so code that copies such a value must keep it.
    Value margin = eval(u"30% margin");
    EXPECT_TRUE(margin.percent && margin.margin);
    Value markup = eval(u"25% markup");
    EXPECT_TRUE(markup.percent && !markup.margin);
    Value days = eval(u"3 workdays");
    EXPECT_TRUE(days.workdays);
    expectNear(days.v, 3);
    errors({
        {u"3 m!", EvalError::incompatible}
    });
}

TEST_F(Levels, UnitPhrases)
{
    // "sq" squares the unit with the exponent it already has, so 1 sq m^2 is m to the fourth. In 5
    // in + 1 in the word "in" is the inch, as no conversion target follows. A unit with no number
    // before it counts as one of it.
    values({
        {u"5 km",        5,    u"km"       },
        {u"60 km/h",     60,   u"km/h"     },
        {u"3 sq ft",     3,    u"ft\u00B2" },
        {u"3 square ft", 3,    u"ft\u00B2" },
        {u"2 cubic m",   2,    u"m\u00B3"  },
        {u"2 cu m",      2,    u"m\u00B3"  },
        {u"5 m^2",       5,    u"m\u00B2"  },
        {u"1 sq m^2",    1,    u"m\u2074"  },
        {u"9.81 m/s^2",  9.81, u"m/s\u00B2"},
        {u"5 in",        5,    u"in"       },
        {u"5 in + 1 in", 6,    u"in"       },
        {u"km",          1,    u"km"       },
        {u"$",           1,    u"USD"      },
        {u"min",         1,    u"min"      },
        {u"2 km * 3",    6,    u"km"       },
    });
    // Expected symbols of composed units are built from the units themselves, which keeps the test
    // free of how a negative exponent is printed.
    Value inverse = eval(u"5 m^-1");
    EXPECT_EQ(u8(inverse.unit.symbol()), u8(unitOf(u"m").raised(-1).symbol()));
    // Each "/" divides by the one unit after it, so W/m/K is W per m per K and not W / (m/K).
    Value conductivity = eval(u"3 W/m/K");
    UnitExpr wmk = unitOf(u"W").combined(unitOf(u"m"), -1).combined(unitOf(u"K"), -1);
    EXPECT_EQ(u8(conductivity.unit.symbol()), u8(wmk.symbol()));
    // A word that is no unit ends the phrase; the "/" then divides.
    Value rate = eval(u"6 m/(2 s)");
    expectNear(rate.v, 3);
    EXPECT_EQ(u8(rate.unit.symbol()), u8(unitOf(u"m").combined(unitOf(u"s"), -1).symbol()));
    // A variable is never a unit: "5 m" is then a product.
    eng.vars.insert_or_assign(u"m", Value{2});
    // With m set to 2 this is 5 * 2. It has to stay at the end of the test, because the variable
    // remains in the engine and would change the metre rows above.
    values({
        {u"5 m", 10}
    });
}

TEST_F(Levels, ExponentsThatAreNotWholeAreLeftToPower)
{
    // The phrase ends after the unit and "^" raises the whole quantity.
    errors({
        {u"5 m^2.5", EvalError::incompatible}
    });
}

// ---- Conversions -----------------------------------------------------------------------------

TEST_F(Levels, ConversionsChainAndContinue)
{
    // A conversion ends at its target and the operators go on with the converted value: 5 km in m
    // + 20 m is 5000 + 20. In "5 in in cm" the first "in" is the inch and the second converts, 5 *
    // 2.54 = 12.7. Conversions also work inside brackets and arguments.
    values({
        {u"1 km in m in cm",     100000, u"cm"},
        {u"1 km to m",           1000,   u"m" },
        {u"1 km \u2192 m",       1000,   u"m" },
        {u"(1 km in m) + 1",     1001,   u"m" },
        {u"5 km in m + 20 m",    5020,   u"m" },
        {u"2 km in m * 2",       4000,   u"m" },
        {u"max(1 km in m, 2 m)", 1000,   u"m" },
        {u"5 in in cm",          12.7,   u"cm"},
        {u"5 in cm",             5,      u"cm"}, // "in" converts: a plain 5 takes on cm
    });
    // The list takes its unit from the converted element, and the plain 2 joins it with its number
    // unchanged.
    Value list = eval(u"[1 km in m, 2]");
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{1000, 2}));
    EXPECT_EQ(u8(list.unit.symbol()), "m");
    // A word after the target that starts no date is left for the levels above.
    EXPECT_EQ(failure(u"1 km in m at"), EvalError::syntax);
    // Only a currency conversion takes a day; for other units "on" stays unread.
    EXPECT_EQ(failure(u"1 km in m on 2024-01-02"), EvalError::syntax);
}

// ---- Assignment ------------------------------------------------------------------------------

TEST_F(Levels, Assignment)
{
    // An assignment stores the value and also returns it as the result of the line. Names are told
    // apart by case, so x does not create X.
    Value v = eval(u"x = 3");
    expectNear(v.v, 3);
    ASSERT_TRUE(eng.vars.count(u"x"));
    expectNear(eng.vars.at(u"x").v, 3);
    EXPECT_FALSE(eng.vars.count(u"X"));
    values({
        {u"x * 2", 6}
    });
    // The right side has to be read to its end before anything is stored; a failed line must not
    // leave a variable for the lines below.
    EXPECT_EQ(failure(u"y = 3 +"), EvalError::syntax);
    EXPECT_FALSE(eng.vars.count(u"y"));
    // A word the engine uses for totals cannot be taken as a name, or later lines would lose the
    // average.
    EXPECT_EQ(failure(u"avg = 5"), EvalError::syntax);
    EXPECT_FALSE(eng.vars.count(u"avg"));
    EXPECT_EQ(failure(u"1 2"), EvalError::syntax);
}

// A line stopped at its first operand fails as reading it would; any other is left to be read.
TEST_F(Levels, StopsAtTheFirstOperandAsReadingWould)
{
    // Makes "rate" a known operand, so rows that begin with it get past the first operand.
    eval(u"rate = 40");

    // stop is the answer expected of the probe. No value means the line is left to the full
    // reading, which may still fail later on.
    const struct {
        const char16_t* line;
        std::optional<EvalError> stop;
    } rows[] = {
        {u"Coffee 4.5 EUR",                         EvalError::unknown},
        {u"Groceries",                              EvalError::unknown},
        {u"x = Groceries 3",                        EvalError::unknown},
        {u"= 5",                                    EvalError::syntax },
        {u"* 3",                                    EvalError::syntax },
        {u"y =",                                    EvalError::syntax },
        {u"",                                       EvalError::syntax },
        {u"+5",                                     std::nullopt      },
        {u"- 5 km",                                 std::nullopt      },
        {u"~0 in u8",                               std::nullopt      },
        {u"[1, 2] * 2",                             std::nullopt      },
        {u"(1 + 2) * 3",                            std::nullopt      },
        {u"rate * 3",                               std::nullopt      },
        {u"loan 200000 at 5% for 30 years",         std::nullopt      },
        {u"simple interest 1000 at 5% for 2 years", std::nullopt      },
        {u"interest 1000 at 5% for 2 years",        std::nullopt      },
        {u"sum",                                    std::nullopt      },
        {u"pi * 2",                                 std::nullopt      },
        {u"today + 3 days",                         std::nullopt      },
        {u"sqrt(9) + 3",                            std::nullopt      },
        {u"5 km in miles",                          std::nullopt      },
        {u"Coffee",                                 EvalError::unknown},
        {u"rate / 100 km * fuel use",               std::nullopt      }, // fails further on
        {u"integral(x^2, 0, 1)",                    std::nullopt      },
        {u"diff(x^3, 2) + 1",                       std::nullopt      },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(u8(row.line));
        // The probe has its own tokens and position but shares the engine, so it sees the variable
        // set above.
        Parser probe(lex(row.line, 0), eng);
        // Taken before the call, because the integral and diff rows would show up here if the
        // probe evaluated them.
        const size_t allowance = eng.samplingLeft;
        const std::optional<EvalError> stop = probe.stopsAtFirstOperand();
        EXPECT_EQ(stop, row.stop);
        EXPECT_EQ(eng.samplingLeft, allowance); // nothing was computed on the way
        // The check runs one way: a reported stop must equal the error of a full reading, while no
        // stop promises no success.
        if (stop) {
            EXPECT_EQ(failure(row.line), stop);
        }
        // The retries take the word the reading stopped at for one the engine does not know.
        EXPECT_EQ(probe.unknownWord.has_value(), stop == EvalError::unknown);
        // unknownWord is an index into the parser's tokens and is empty for the other kinds of
        // stop. In x = Groceries 3 it has to point at Groceries, not at the name being assigned.
        if (probe.unknownWord) {
            EXPECT_FALSE(eng.isKnown(probe.t[*probe.unknownWord]));
        }
    }
}

// A word that names nothing where the line's main chain of operators wants an operand stops the
// line with the error the reading throws; such a word anywhere else is left to the throw, and so
// is any failure that comes first.
TEST_F(Levels, StopsAtAnUnknownOperandAsReadingWould)
{
    // rate is a plain number and d carries a unit, so the rows reach the unknown word after both
    // kinds of operand.
    eval(u"rate = 40");
    eval(u"d = 5 km");

    // Whichever failure comes first decides the row. In 5 kg + 3 s * fuel the product is read
    // before the sum, so the line stops at fuel; in 5 kg + 3 s + fuel the mismatched sum fails
    // first and is thrown. Inside brackets, lists, signs or conversions the unknown word is thrown
    // as well.
    const struct {
        const char16_t* line;
        const char16_t* stopsAt; // the word, or none when the throw is left to the reading
        std::optional<EvalError> error;
    } rows[] = {
        {u"rate / 100 km * fuel use",     u"fuel",     EvalError::unknown     },
        {u"3% of subtotal",               u"subtotal", EvalError::unknown     },
        {u"20% off fuel",                 u"fuel",     EvalError::unknown     },
        {u"vat 19% in fuel",              u"fuel",     EvalError::unknown     },
        {u"y = 2 * fuel",                 u"fuel",     EvalError::unknown     },
        {u"y = 3 * rate + fuel",          u"fuel",     EvalError::unknown     },
        {u"1 + fuel",                     u"fuel",     EvalError::unknown     },
        {u"5 minus fuel",                 u"fuel",     EvalError::unknown     },
        {u"2 xor fuel",                   u"fuel",     EvalError::unknown     },
        {u"5 mod fuel",                   u"fuel",     EvalError::unknown     },
        {u"6 divided by fuel",            u"fuel",     EvalError::unknown     },
        {u"d per fuel",                   u"fuel",     EvalError::unknown     },
        {u"4 fuel",                       u"fuel",     EvalError::unknown     },
        {u"sqrt 16 * fuel",               u"fuel",     EvalError::unknown     },
        {u"loan 5 * fuel at 3%",          u"fuel",     EvalError::unknown     },
        {u"5 kg + 3 s * fuel",            u"fuel",     EvalError::unknown     },
        {u"2 * fuel + integral(x, 0, 1)", u"fuel",     EvalError::unknown     },
        {u"5 kg + 3 s + fuel",            nullptr,     EvalError::incompatible},
        {u"(2 * fuel) + 1",               nullptr,     EvalError::unknown     },
        {u"[1, 2 * fuel]",                nullptr,     EvalError::unknown     },
        {u"2 * -fuel",                    nullptr,     EvalError::unknown     },
        {u"2 * fuel(3)",                  nullptr,     EvalError::unknown     },
        {u"5 km in miles * fuel",         nullptr,     EvalError::unknown     },
        {u"10 to % of fuel",              nullptr,     EvalError::unknown     },
        {u"5 km vs 2 * fuel",             nullptr,     EvalError::unknown     },
        {u"2 * New York now",             nullptr,     EvalError::incompatible},
        {u"d * line 99",                  nullptr,     EvalError::unknown     },
        {u"2 * workdays",                 nullptr,     EvalError::syntax      },
        {u"2 * total",                    nullptr,     std::nullopt           },
        {u"2 * pi",                       nullptr,     std::nullopt           },
        {u"10 to % of rate",              nullptr,     std::nullopt           },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(u8(row.line));
        // A new parser for each row, since stopped and unknownWord belong to one reading.
        Parser reading(lex(row.line, 0), eng);
        std::optional<EvalError> thrown;
        try {
            // A failure can come back in two ways: thrown, or recorded in stopped with a normal
            // return. Both are kept so that they can be compared below.
            reading.lineOrStop();
        } catch (EvalError e) {
            thrown = e;
        }
        // An ASSERT ends the whole test function, so the rows after a failing one are not checked
        // in that run.
        ASSERT_EQ(reading.stopped.has_value(), row.stopsAt != nullptr);
        if (row.stopsAt) {
            ASSERT_TRUE(reading.unknownWord);
            EXPECT_EQ(u8(reading.t[*reading.unknownWord].text), u8(row.stopsAt));
        }
        // A recorded stop is preferred, otherwise the thrown error counts. Both are empty for
        // lines that read through, such as 2 * pi.
        EXPECT_EQ(reading.stopped ? reading.stopped : thrown, row.error);
        EXPECT_EQ(failure(row.line), row.error); // line() throws what it stopped with
        // Rows that assign to y fail on their right side. A value stored anyway would stay in the
        // shared engine and could alter later rows.
        EXPECT_FALSE(eng.vars.count(u"y"));
    }
}

// The retries rely on it: such a line fails however its words are read or dropped.
TEST_F(Levels, NoReadingEndsInAnOperatorThatWantsAnOperand)
{
    eval(u"rate = 40");
    // Each line ends where an operand is still wanted, after a number, unit, variable, bracket,
    // call, date or conversion. The test asks for some error, not for a particular one.
    for (const char16_t* line :
         {u"5 +", u"5 km -", u"rate *", u"rate / 100 km /", u"2 ^", u"x =", u"rate = 3 +",
          u"5 % of 20 *", u"(1 + 2) *", u"sqrt(9) -", u"today +", u"5 km in miles *", u"rate * -",
          u"5 % of", u"rate % of", u"5% OF"}) {
        SCOPED_TRACE(u8(line));
        EXPECT_TRUE(failure(line).has_value());
    }
}

// ---- Operands --------------------------------------------------------------------------------

TEST_F(Levels, Literals)
{
    // The base of the literal is kept with the value. A leading zero alone does not mean octal:
    // 0123 carries no base.
    EXPECT_EQ(eval(u"0x1F").radix, 16);
    EXPECT_EQ(eval(u"0b101").radix, 2);
    EXPECT_EQ(eval(u"0o17").radix, 8);
    EXPECT_EQ(eval(u"0.25").radix, std::nullopt);
    EXPECT_EQ(eval(u"0123").radix, std::nullopt);
    // A code point written with U+ is marked as a character, 0xE9 = 233, while a quoted letter
    // gives its code as an ordinary number.
    Value c = eval(u"U+00E9");
    EXPECT_TRUE(c.char_);
    expectNear(c.v, 233);
    Value a = eval(u"'A'");
    EXPECT_FALSE(a.char_);
    expectNear(a.v, 65);
}

TEST_F(Levels, BracketsAndLists)
{
    // A bracket still open at the end of the line is closed there, so (1 + 2 is 3. One closed by
    // the wrong sign is an error, as the rows below show.
    values({
        {u"(1 + 2",        3},
        {u"((1 + 2) * 3)", 9},
        {u"[]",            0},
    });
    Value list = eval(u"[1, 2");
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{1, 2}));
    // Empty square brackets give a plain 0, so code that handles lists does not meet an empty one
    // from here.
    Value empty = eval(u"[]");
    EXPECT_FALSE(empty.list);
    errors({
        {u"(1 + 2]", EvalError::syntax},
        {u"[1, 2)",  EvalError::syntax},
        {u"()",      EvalError::syntax},
        {u")",       EvalError::syntax},
        {u"?",       EvalError::syntax},
        {u"",        EvalError::syntax},
    });
}

TEST_F(Levels, Words)
{
    // A number word is a value by itself and a factor after a number: 3 dozen is 3 * 12.
    values({
        {u"dozen",     12               },
        {u"3 dozen",   36               },
        {u"2 million", 2e6              },
        {u"pi",        pi               },
        {u"\u03C0",    pi               },
        {u"tau",       2 * pi           },
        {u"e",         2.718281828459045},
    });
    Value i = eval(u"i");
    expectNear(i.v, 0);
    expectNear(i.im, 1);
    EXPECT_EQ(failure(u"I"), EvalError::unknown);
    EXPECT_EQ(failure(u"blorp"), EvalError::unknown);
    // Variables win over the imaginary unit and the constants.
    eng.vars.insert_or_assign(u"i", Value{4});
    // Set after the rows that need the constants, since a variable hides the constant for the rest
    // of the test.
    eng.vars.insert_or_assign(u"e", Value{5});
    values({
        {u"i", 4},
        {u"e", 5}
    });
}

TEST_F(Levels, PhysicalConstantsExplainThemselves)
{
    // The number itself is left open: it must be positive, have a unit and leave a note that names
    // the constant.
    Value c = eval(u"c");
    EXPECT_GT(c.v, 0);
    EXPECT_FALSE(c.unit.empty());
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].substr(0, 4), u"c = ");
}

TEST_F(Levels, PreviousResultsAndLines)
{
    // A fresh engine has no earlier result, so the word fails as unknown and does not read as 0.
    EXPECT_EQ(failure(u"prev"), EvalError::unknown);
    eng.prev = Value{7};
    values({
        {u"prev * 2", 14},
        {u"ans",      7 }
    });

    // A line may refer to lines above its own index. L5 is the line itself and fails although a
    // value is stored for it, L9 lies below, and L3 lies above but holds nothing. 2.9 is cut to 2.
    // Numbers like 1e30 do not fit an integer, so the range has to be checked before they are
    // converted to an index.
    eng.lineIndex = 5;
    eng.lineValues.set(2, Value{42});
    eng.lineValues.set(5, Value{1});
    values({
        {u"L2",         42},
        {u"line 2 + 1", 43},
        {u"l2",         42},
        {u"line 2.9",   42}
    });
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(u8(notes[0]), u8(u"L2 \u2192 42"));
    errors({
        {u"L5",         EvalError::unknown},
        {u"L9",         EvalError::unknown},
        {u"L3",         EvalError::unknown},
        {u"line 1e30",  EvalError::unknown},
        {u"line 1e300", EvalError::unknown},
    });
}

TEST_F(Levels, Aggregates)
{
    // block and all are different collections: sum, avg and total read the block, 1 + 2 = 3, and
    // grandtotal reads all, 10 + 1 + 2 = 13.
    eng.block = {Value{1}, Value{2}};
    eng.all = {Value{10}, Value{1}, Value{2}};
    values({
        {u"sum",        3  },
        {u"avg",        1.5},
        {u"total * 2",  6  },
        {u"grandtotal", 13 }
    });
    EXPECT_TRUE(eng.usedAggregate);

    // With tags asked for, sum adds the values under those tags in place of the block: 6 + 7 + 4 =
    // 17. A tag with no values adds nothing, and grandtotal pays no heed to the tags.
    eng.tagged[u"food"] = {Value{4}};
    eng.tagged[u"trip"] = {Value{6}, Value{7}};
    eng.tagQuery = {u"trip", u"food", u"none"};
    values({
        {u"sum",        17},
        {u"grandtotal", 13}
    });
}

// ---- Dates and clock times -------------------------------------------------------------------

// The clock pinned to Friday 2024-03-15 09:30 UTC (the tests run in UTC).
class Dates : public Levels {
protected:
    // The base set-up comes first so the number style is ready; the clock is then held at 9.5
    // hours after midnight, which keeps the expected times fixed.
    void SetUp() override
    {
        Levels::SetUp();
        platform::pinNow(today + 9.5 * 3600);
    }

    // Undone in the reverse order. A clock left pinned would reach tests outside this fixture.
    void TearDown() override
    {
        platform::pinNow(std::nullopt);
        Levels::TearDown();
    }

    // Seconds since the Unix epoch, an exact multiple of 86400, so offsets from it can be written
    // as hours and days.
    static constexpr double today = 1710460800; // 2024-03-15 00:00 UTC
    static constexpr double day = 86400;
};

TEST_F(Dates, TwelveHourClock)
{
    struct Clock {
        std::u16string line;
        double seconds; // after the start of today
    };

    // An hour above 12 is taken as already being on the 24-hour clock: 15 pm stays 15:00 and is
    // not moved to 27. 12 am is the start of the day and 12 pm is noon.
    for (const Clock& row : std::vector<Clock>{
             {u"3 pm",    15 * 3600  },
             {u"3:00 pm", 15 * 3600  },
             {u"3:30 pm", 15.5 * 3600},
             {u"15 pm",   15 * 3600  },
             {u"12 am",   0          },
             {u"12 pm",   12 * 3600  },
             {u"9 AM",    9 * 3600   },
             {u"12:30",   12.5 * 3600},
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        EXPECT_TRUE(v.date);
        expectNear(v.v, today + row.seconds);
    }
    // Quantities and percentages are no hours.
    EXPECT_TRUE(failure(u"3 km pm"));
    EXPECT_TRUE(failure(u"50% pm"));
}

TEST_F(Dates, DayAndMonth)
{
    struct DateRow {
        std::u16string line;
        double v;
    };

    // A day without a year is the next one counted from the pinned 15 March 2024: 25 december is
    // still ahead in 2024, while 1 march has passed and moves to 2025.
    for (const DateRow& row : std::vector<DateRow>{
             {u"25 december", 1735084800     }, // 2024-12-25
             {u"25 dec 2030", 1924387200     }, // 2030-12-25
             {u"dec 25 2030", 1924387200     }, //
             {u"15 march",    today          }, // today counts as the next one
             {u"1 march",     1740787200     }, // 2025-03-01
             {u"christmas",   1735084800     }, //
             {u"may 5",       1714867200     }, // 2024-05-05
             {u"may 5 2027",  1809475200     }, // 2027-05-05
             {u"2024-03-20",  today + 5 * day},
             {u"today",       today          },
             {u"tomorrow",    today + day    },
    }) {
        SCOPED_TRACE(u8(row.line));
        Value v = eval(row.line);
        EXPECT_TRUE(v.date);
        expectNear(v.v, row.v);
    }
    // A number that is no year is left for the levels above.
    Engine engine;
    // withYear is called directly with the number as the first token, so the test sees both the
    // date it returns and where the parser stands afterwards.
    Parser parser(lex(u"1899", 0), engine);
    Value christmas{1735084800};
    christmas.date = true;
    christmas = parser.withYear(christmas);
    expectNear(christmas.v, 1735084800);
    // A position still at 0 shows that the number was not consumed, so whoever reads on can still
    // use it.
    EXPECT_EQ(parser.p, 0u);
    Parser late(lex(u"2201", 0), engine);
    expectNear(late.withYear(christmas).v, 1735084800);
    Parser twoDigits(lex(u"30", 0), engine);
    expectNear(twoDigits.withYear(christmas).v, 1735084800);
    EXPECT_EQ(twoDigits.p, 0u);
}

TEST_F(Dates, Countdown)
{
    // Time is counted from 09:30: midnight is 14.5 h or 870 min away, and the start of 22 March is
    // 6 * 24 + 14.5 = 158.5 h, or 158.5 / 168 weeks. When a unit stands before "until" and a
    // conversion follows the date, the conversion decides.
    Value v = eval(u"until 2024-03-16");
    EXPECT_TRUE(v.countdown);
    EXPECT_EQ(failure(u"until 5"), EvalError::incompatible);
    // A unit of time before "until", or a conversion after the date, gives the unit it is
    // counted in.
    values({
        {u"hours until 2024-03-16",      14.5,        u"h"   },
        {u"weeks until 2024-03-22",      158.5 / 168, u"week"},
        {u"until 2024-03-16 in min",     870,         u"min" },
        {u"weeks until 2024-03-22 in h", 158.5,       u"h"   },
    });
    EXPECT_TRUE(eval(u"hours until 2024-03-16").countdown);
    EXPECT_EQ(failure(u"km until 2024-03-16"), EvalError::incompatible);
}

TEST_F(Dates, ZonesOfClockTimesAndNow)
{
    // 15:00 on Tokyo's clock is 06:00 UTC.
    Value v = eval(u"3 pm tokyo");
    EXPECT_TRUE(v.date);
    expectNear(v.v, today + 6 * 3600);
    // "now" in a city is the same moment as everywhere, so the value stays at 09:30 UTC and the
    // city shows in tz. A clock time with a city is different: it is read on that city's clock and
    // shifted.
    for (std::u16string_view line : {u"London now", u"Tokyo time", u"New York now"}) {
        SCOPED_TRACE(u8(line));
        Value now = eval(line);
        EXPECT_TRUE(now.date);
        EXPECT_TRUE(now.tz);
        expectNear(now.v, today + 9.5 * 3600);
    }
}

// Both end days count, so one Monday alone gives 1 and Friday to the next Monday gives 2. The
// order of the two dates makes no difference. A month counts in full: April 2024 has 22 weekdays,
// and the + 1 after it makes 23.
TEST_F(Dates, Workdays)
{
    // Mon 2024-03-11 to Fri 2024-03-22: two weeks of five working days, no holidays.
    values({
        {u"workdays between 2024-03-11 and 2024-03-22", 10, u""},
        {u"workdays from 2024-03-22 until 2024-03-11",  10, u""},
        {u"workdays 2024-03-11 - 2024-03-22",           10, u""},
        {u"workdays 2024-03-11 to 2024-03-11",          1,  u""},
        {u"workdays between today and 2024-03-18",      2,  u""},
        {u"workdays until 2024-03-18",                  2,  u""}, // from today
        {u"workdays until 2024-03-22",                  6,  u""},
        {u"workdays in march 2027",                     23, u""},
        {u"workdays in march",                          21, u""},
        {u"workdays in april 2024 + 1",                 23, u""},
    });
    ASSERT_FALSE(notes.empty());
    errors({
        {u"workdays between 3 and 5",        EvalError::incompatible},
        {u"workdays today 2024-03-18",       EvalError::syntax      },
        {u"workdays between today and 5 km", EvalError::incompatible},
    });
    // A year by itself is not taken as a span; which error it gives is left open.
    EXPECT_TRUE(failure(u"workdays in 2027"));
}

// ---- Tax words -------------------------------------------------------------------------------

TEST_F(Levels, TaxWords)
{
    Value written = eval(u"vat 7%");
    expectNear(written.v, 7);
    EXPECT_TRUE(written.percent && written.tax);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(u8(notes.back()), "VAT 7%");
    // The word alone still yields a tax percentage. Its rate is not compared, so this check does
    // not depend on the default.
    Value bare = eval(u"gst");
    EXPECT_TRUE(bare.percent && bare.tax);
    Value tagged = eval(u"19% vat");
    EXPECT_TRUE(tagged.percent && tagged.tax);
    // "in" and "from" take out the tax already contained in an amount: 119 - 119 / 1.19 = 19, and
    // 110 - 110 / 1.1 = 10.
    values({
        {u"19% vat in 119",   19, u""},
        {u"10% tax from 110", 10, u""}
    });
    EXPECT_EQ(failure(u"vat 7"), EvalError::syntax);

    // A sheet variable of the tax word's name sets the rate: 0.2, 20 and 20% all mean 20 %.
    auto percentage = [](double v) {
        Value p{v};
        p.percent = true;
        return p;
    };
    for (const Value& rate : std::vector<Value>{Value{0.2}, Value{20}, percentage(20)}) {
        // insert_or_assign replaces the rate of the previous pass; a plain insert would keep the
        // first one and the other forms would go untested.
        eng.vars.insert_or_assign(u"vat", rate);
        expectNear(eval(u"vat").v, 20);
    }
    // A value already marked as percent is not scaled: 0.5 % stays 0.5, while the plain 0.2 above
    // became 20.
    eng.vars.insert_or_assign(u"vat", percentage(0.5));
    expectNear(eval(u"vat").v, 0.5);
}

// ---- Function calls --------------------------------------------------------------------------

TEST_F(Levels, CallForms)
{
    // Without brackets a function takes the next operand alone: sqrt 16 + 9 is 4 + 9 = 13, not the
    // root of 25. In "root 3 (27)" and "log 2 (8)" the degree or base comes first, unlike root(27,
    // 3). 5 min(3, 4) is 5 * 3, because the bracket makes "min" the function and not the minute.
    // count() accepts no arguments and gives 0.
    values({
        {u"sqrt 16",       4 },
        {u"sqrt(16)",      4 },
        {u"sqrt 16 + 9",   13},
        {u"sqrt(16",       4 },
        {u"\u221A9",       3 },
        {u"max [1, 5, 3]", 5 },
        {u"max(1, 5, 3)",  5 },
        {u"min(3, 5)",     3 },
        {u"root 3 (27)",   3 },
        {u"log 2 (8)",     3 },
        {u"sqrt sqrt 16",  2 },
        {u"count()",       0 },
        {u"5 min(3, 4)",   15},
    });
    // A function of one number is applied to each element and returns a list.
    Value each = eval(u"sqrt[16, 25]");
    ASSERT_TRUE(each.list);
    EXPECT_EQ(*each.list, (std::vector<double>{4, 5}));
    errors({
        {u"sqrt()",   EvalError::syntax},
        {u"pow(2)",   EvalError::syntax},
        {u"max(1 2)", EvalError::syntax},
    });
}

TEST_F(Levels, ComplexArguments)
{
    // abs gives the length of a complex number, sqrt(9 + 16) = 5. The functions below have no
    // complex form here and must refuse, or the imaginary part would be lost unseen.
    values({
        {u"abs(3 + 4i)", 5}
    });
    errors({
        {u"sin(2 + 3i)",    EvalError::domain},
        {u"cbrt(sqrt(-4))", EvalError::domain},
    });
}

TEST_F(Levels, Functions)
{
    // Rounding differs below zero: floor(-2.5) is -3, while trunc(-2.7) is -2 and frac keeps the
    // sign. root uses degree 2 when none is given, and root(16, 0.5) is 16^2 = 256. gcd rounds its
    // arguments, so 12.4 counts as 12, but a single argument comes back unchanged. Mixed units
    // settle on the first one: avg(1 km, 500 m) is 0.75 km. A percentage counts as its fraction,
    // so sin(50%) is sin(0.5).
    values({
        {u"sqrt(16 m^2)",     4,                     u"m"},
        {u"cbrt(-27)",                   -3                            },
        {u"abs(-3 km)",                   3,u"km"},
        {u"floor(-2.5)",              -3                                   },
        {u"ceil(2.1)",    3},
        {u"trunc(-2.7)",               -2                                              },
        {u"frac(-2.5)",   -0.5},
        {u"sign(-4)",             -1                                                        },
        {u"sign(0)",     0},
        {u"sin(90\u00B0)",              1                                                                 },
        {u"sin(50%)",     std::sin(0.5)},
        {u"cos(0)",  1                                                              },
        {u"atan(1)",                 pi / 4},
        {u"arctan(1)",pi / 4                                          },
        {u"deg(pi)",                 180,u"\u00B0"},
        {u"rad(180\u00B0)",pi,                 u"rad"},
        {u"rad(3)",   3,                       u"rad"},
        {u"log(100)",                   2                               },
        {u"log(8, 2)",             3           },
        {u"ln(-1)",std::nan("")},
        {u"log2(8)",      3               },
        {u"exp(1)",        2.718281828459045                                       },
        {u"hypot(3, 4)",             5                  },
        {u"pow(2, 10)",1024},
        {u"fact(5)",      120        },
        {u"factorial(5)",                     120                                                                 },
        {u"ncr(5, 2)",           10                       },
        {u"choose(5, 2)",10},
        {u"ncr(5, 7)",       0    },
        {u"ncr(5, -1)",                      0                                                                                           },
        {u"npr(5, 2)",            20                            },
        {u"gcd(12, 18)",6},
        {u"gcd(12.4, 18)",      6},
        {u"gcd(7.6)",                      7.6                                                                                                                    },
        {u"gcd(0, 0)",             0                                   },
        {u"gcd(0, 5)",5},
        {u"gcd(12, 0)",      12},
        {u"lcm(4, 6)",                        12                                                                                                                                                 },
        {u"lcm(4, 0)",            0                                         },
        {u"lcm(0, 0)",0},
        {u"max(1 km, 900 m)",       1,u"km"},
        {u"min(3, 1, 1)",                         1                                                                                                                                                                                },
        {u"avg(1 km, 500 m)",            0.75,                                          u"km"},
        {u"mean(1, 2, 3, 4)",     2.5},
        {u"sum([1, 2, 3])", 6      },
        {u"count([4, 5, 6])",                   3                     },
        {u"median([4, 1, 3])",                   3                       },
        {u"root(27, 3)",                   3               },
        {u"root(16, 0.5)",                   256},
        {u"root(16)",                   4   },
        {u"fromunix(86400)",                   86400         },
    });
    // The root of a negative number goes to the imaginary part, whereas ln(-1) above gives NaN.
    Value im = eval(u"sqrt(-9)");
    expectNear(im.v, 0);
    expectNear(im.im, 3);
    // A list beside a number is added element by element, 1 + 3 and 2 + 3. A list as the sole
    // argument is summed to one number, as in the table above.
    Value list = eval(u"sum([1, 2], 3)");
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{4, 5}));
    EXPECT_TRUE(eval(u"fromunix(0)").date);
    errors({
        {u"sin(2 m)",      EvalError::incompatible},
        {u"deg(2 kg)",     EvalError::incompatible},
        {u"max(1 m, 1 s)", EvalError::incompatible},
        {u"median()",      EvalError::syntax      },
        {u"hypot(3)",      EvalError::syntax      },
    });
}

TEST(FunctionTable, MergesTheBuiltInsWithFinanceAndStatistics)
{
    std::set<std::u16string> names = {
        u"sqrt",   u"cbrt",   u"abs",   u"floor",    u"ceil",  u"trunc", u"round",
        u"sin",    u"cos",    u"tan",   u"asin",     u"acos",  u"atan",  u"arcsin",
        u"arccos", u"arctan", u"root",  u"fromunix", u"sinh",  u"cosh",  u"tanh",
        u"ln",     u"log",    u"log2",  u"log10",    u"exp",   u"fact",  u"factorial",
        u"min",    u"max",    u"date",  u"pow",      u"hypot", u"ncr",   u"choose",
        u"npr",    u"sign",   u"frac",  u"deg",      u"rad",   u"sum",   u"avg",
        u"median", u"count",  u"stdev", u"mean",     u"gcd",   u"lcm",   u"average"};
    // A set drops a repeated name without a word, so the count guards the hand-written list.
    EXPECT_EQ(names.size(), 49u);
    for (const auto& [name, f] : financeFunctions())
        names.insert(name);
    for (const auto& [name, f] : studyFunctions())
        names.insert(name);
    // An alias is expected in the table when its target exists; the others are left out of the
    // comparison.
    for (const auto& [alias, target] : studyAliases()) {
        if (studyFunctions().count(target))
            names.insert(alias);
    }
    const auto& table = functions();
    for (const std::u16string& name : names)
        EXPECT_TRUE(table.count(name)) << u8(name);
    // With each expected name found, equal sizes also prove that the table holds no extra entry.
    // Names shared by several sources count once on both sides.
    EXPECT_EQ(table.size(), names.size());
    // The built-in entry wins over a finance or statistics entry of the same name.
    EXPECT_EQ(table.at(u"round")({Value{2.5}}).v, 3);
}

// Loops that grow with an argument end quickly, whatever the argument.
TEST_F(Levels, FunctionsOfHugeArguments)
{
    // Stepping through 5e14 factors would take far too long, so these must stop once the result
    // has overflowed. The gcd of 2^1000 and 2^999 is the smaller power, which a double holds
    // exactly. lcm(1e300, 7) stays within range.
    values({
        {u"ncr(1e15, 5e14)",    inf         },
        {u"ncr(1e300, 1e299)",  inf         },
        {u"fact(1e300)",        inf         },
        {u"gcd(1e308, 3)",      1           },
        {u"gcd(2^1000, 2^999)", std::pow(2.0, 999)},
        {u"lcm(1e300, 7)",                     7e300                 },
    });
    // Infinity, NaN and 0 are all accepted; an ordinary non-zero number would be wrong.
    Value v = eval(u"ncr(1/0, 1/0)");
    EXPECT_FALSE(std::isfinite(v.v) && v.v != 0);
    // The results are not looked at. What counts is that the lines return, since a remainder loop
    // fed infinity or NaN might never reach zero.
    eval(u"gcd(1/0, 6)");
    eval(u"gcd(0/0, 6)");
    eval(u"lcm(1/0, 0/0)");
    // The exponent is one over the degree, about 1e-300 in size with either sign, and 8 raised to
    // that rounds to 1.
    values({
        {u"root(8, 1e300)",  1},
        {u"root(8, -1e300)", 1}
    });
}

// ---- Nesting depth ---------------------------------------------------------------------------

TEST_F(Levels, DeepNestingIsRefused)
{
    auto repeat = [](std::u16string_view s, int n) {
        std::u16string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    // 200 open brackets is the deepest accepted nesting of this kind. An even number of signs
    // cancels out, so 150 of them leave 1. The powers group to the right: 2^(2^(2^1)) = 2^4 = 16.
    values({
        {repeat(u"(", 200) + u"1" + repeat(u")", 200), 1},
        {repeat(u"-",           150) + u"1",                          1        },
        {repeat(u"2^",           3) + u"1",                         16 },
    });
    // One bracket more than above is refused. Missing closing brackets are allowed elsewhere, so
    // it is the depth that fails here. The long rows go through lists, signs, complements, powers
    // and calls, since each of these forms can nest and needs the limit to keep recursion from
    // exhausting the stack.
    errors({
        {repeat(u"(",     201) + u"1",   EvalError::syntax},
        {repeat(u"(",     10000) + u"1", EvalError::syntax},
        {repeat(u"[",     10000) + u"1", EvalError::syntax},
        {repeat(u"-",     10000) + u"1", EvalError::syntax},
        {repeat(u"~",     10000) + u"1", EvalError::syntax},
        {repeat(u"2^",    10000) + u"2", EvalError::syntax},
        {repeat(u"sqrt ", 10000) + u"4", EvalError::syntax},
        {repeat(u"max(",  10000) + u"4", EvalError::syntax},
    });
    // A refused line leaves the parser usable for the next line.
    values({
        {u"(((1)))", 1}
    });
}

} // namespace
} // namespace tamsu
