// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance.h"
#include "engine/Units.h"
#include "platform/Decimal.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::toUtf8;

// Tests the calculator's finance and rounding functions against known figures, both through the
// table of named functions and by direct calls to the helpers behind it. Small builders make
// plain, percentage and list values; call looks a function up by name and runs it, and errorOf
// turns a thrown EvalError into a value that tables can compare. Finance results are compared
// within a tolerance, but rounding results must match exactly, because rounding has to give the
// very double that the decimal literal gives.
Value num(double v)
{
    return Value{v};
}

// The number is stored as written, with a flag beside it: pct(5) holds 5, not 0.05. The functions
// do the scaling, which the comparison of pct(5) with num(0.05) below relies on.
Value pct(double v)
{
    Value x{v};
    x.percent = true;
    return x;
}

// The list must not be empty, since front() is read to give the value its leading number. That
// read has to come before the move, which leaves xs without its elements.
Value list(std::vector<double> xs)
{
    Value x{xs.front()};
    x.list = std::move(xs);
    return x;
}

// at() throws on a name that is not in the table, so a misspelt name fails the test instead of
// adding an empty entry.
Value call(const char16_t* name, const std::vector<Value>& args)
{
    return financeFunctions().at(name)(args);
}

// Only EvalError is caught; other exceptions go on to the test framework. A call that succeeds
// gives nullopt, which differs from every expected error and so fails the comparison.
std::optional<EvalError> errorOf(const char16_t* name, const std::vector<Value>& args)
{
    try {
        call(name, args);
    } catch (EvalError e) {
        return e;
    }
    return std::nullopt;
}

TEST(FinanceFunctions, AgainstSpreadsheetValues)
{
    // Reference values of spreadsheet finance functions, which give money paid out a negative
    // sign: PMT(0.05/12, 360, 200000) = -1073.64, PMT(0.08/12, 10, 10000) = -1037.03,
    // PV(0.08/12, 240, 500) = -59777.15, FV(0.06/12, 10, -200, -500) = 2571.18,
    // NPV(0.1, -10000, 3000, 4200, 6800) = 1188.44, IRR(-70000, 12000, 15000, 18000, 21000,
    // 26000) = 8.66 %, IRR(-70000, 12000, 15000, 18000, 21000) = -2.12 %, IRR(-70000, 12000,
    // 15000) = -44.35 % (here to more places). These functions impose no sign, so a positive
    // loan has a positive payment and PMT, PV and FV come out with the other sign.
    struct Row {
        const char16_t* name;
        std::vector<double> args;
        double expected;
    };

    // The fourth pmt argument is a balance to be reached at the end: 129.50 repays the 1000 and
    // 39.75 saves up the 500, giving 169.26. A zero rate takes a plain sum, as in 12 × 100 + 50 =
    // 1250. npv discounts even its first flow by one period: (-100 + 60/1.1 + 60/1.21) / 1.1 =
    // 3.757. Margin divides the gain by the price (20/100), markup by the cost (20/80).
    const Row rows[] = {
        {u"pmt",    {0.05 / 12, 360, 200000},                    1073.64324602428 },
        {u"pmt",    {0.08 / 12, 10, 10000},                      1037.03208935916 },
        {u"pmt",    {0.05, 10, 1000, 500},                       169.256862448185 },
        {u"pmt",    {0, 10, 1000},                               100              },
        {u"pv",     {0.08 / 12, 240, 500},                       59777.1458511878 },
        {u"pv",     {0, 12, 100, 50},                            1250             },
        {u"fv",     {0.005, 10, -200, -500},                     -2571.17534765198},
        {u"fv",     {0, 12, 100},                                1200             },
        {u"npv",    {0.1, -10000, 3000, 4200, 6800},             1188.44341233522 },
        {u"npv",    {0.1, -100, 60, 60},                         3.75657400450789 },
        {u"irr",    {-70000, 12000, 15000, 18000, 21000, 26000}, 8.66309480365316 },
        {u"irr",    {-70000, 12000, 15000, 18000, 21000},        -2.12448482734109},
        {u"irr",    {-70000, 12000, 15000},                      -44.350694133474 },
        {u"irr",    {-100, 60, 60},                              13.0662386291807 },
        {u"margin", {80, 100},                                   20               },
        {u"margin", {120, 100},                                  -20              },
        {u"markup", {80, 100},                                   25               },
    };
    for (const Row& row : rows) {
        std::vector<Value> args;
        testing::Message trace;
        trace << toUtf8(row.name);
        for (double x : row.args) {
            args.push_back(num(x));
            trace << " " << x;
        }
        SCOPED_TRACE(trace);
        // The tolerance grows with the expected value but never drops below 1e-9, so results near
        // zero are not held to an impossible precision. For 59777 it allows about 0.00006.
        EXPECT_NEAR(call(row.name, args).v, row.expected,
                    1e-9 * std::max(1.0, std::fabs(row.expected)));
    }
    // A rate written as a percentage means the same; a list of flows counts as its elements.
    EXPECT_EQ(call(u"pmt", {pct(5), num(10), num(1000)}).v,
              call(u"pmt", {num(0.05), num(10), num(1000)}).v);
    // The list stands in for three separate arguments, so its elements must take the same periods
    // as the single flows on the other side.
    EXPECT_EQ(call(u"npv", {pct(10), list({-100, 60, 60})}).v,
              call(u"npv", {num(0.1), num(-100), num(60), num(60)}).v);
    // Single values and lists can be mixed, and their order sets the period of each flow.
    EXPECT_EQ(call(u"irr", {num(-100), list({60, 60})}).v,
              call(u"irr", {num(-100), num(60), num(60)}).v);
}

TEST(FinanceFunctions, ResultKinds)
{
    const Value usd = [] {
        Value x{1000};
        x.unit = *Units::shared().lookup(u"USD");
        return x;
    }();
    // The payment takes its unit from the amount, the third argument, and not from the rate that
    // comes first.
    const Value payment = call(u"pmt", {pct(5), num(10), usd});
    EXPECT_EQ(payment.unit.symbol(), u"USD");
    EXPECT_FALSE(payment.percent);
    EXPECT_NEAR(payment.v, 129.504574965457, 1e-9);
    // pmt clears a percentage's flag, fv and pv keep it
    EXPECT_FALSE(call(u"pmt", {pct(5), num(10), pct(1000)}).percent);
    EXPECT_TRUE(call(u"fv", {pct(5), num(10), pct(100)}).percent);
    EXPECT_TRUE(call(u"pv", {pct(5), num(10), pct(100)}).percent);
    // npv takes the first flow's unit, with no list left behind
    const Value flows = [&] {
        // The leading number is kept equal to the first list element, the same rule that list()
        // follows.
        Value x = usd;
        x.v = -100;
        x.list = std::vector<double>{-100, 60, 60};
        return x;
    }();
    const Value n = call(u"npv", {pct(10), flows});
    EXPECT_EQ(n.unit.symbol(), u"USD");
    EXPECT_FALSE(n.list.has_value());
    // irr, margin and markup are fresh percentages
    for (const Value& r : {call(u"irr", {num(-100), usd, usd}), call(u"margin", {usd, usd}),
                           call(u"markup", {num(50), num(60)})}) {
        // Only the flags and the unit matter here. The inputs carry USD, so an empty unit shows
        // that the result was not copied from an argument. The irr flows give about 992 %, just
        // under the 1000 % limit of the search.
        EXPECT_TRUE(r.percent);
        EXPECT_TRUE(r.unit.empty());
        EXPECT_FALSE(r.tax);
    }
    // margin converts the price into the cost's unit
    Value cents{8000};
    // 8000 cm is 80 m, so the margin is (80 - 100) / 80 = -25 %. Comparing the bare numbers would
    // give 98.75 % instead.
    cents.unit = *Units::shared().lookup(u"cm");
    Value metre{100};
    metre.unit = *Units::shared().lookup(u"m");
    EXPECT_NEAR(call(u"margin", {metre, cents}).v, -25, 1e-12); // cost 100 m, price 80 m
    // n <= 0 payments are not a number: the line shows nothing
    EXPECT_TRUE(std::isnan(call(u"pmt", {pct(5), num(0), num(1000)}).v));
    EXPECT_TRUE(std::isnan(call(u"pmt", {pct(5), num(-3), num(1000)}).v));
}

TEST(FinanceFunctions, Errors)
{
    struct Row {
        const char16_t* name;
        std::vector<Value> args;
        EvalError error;
    };

    Value metres{3};
    metres.unit = *Units::shared().lookup(u"m");
    Value seconds{4};
    seconds.unit = *Units::shared().lookup(u"s");
    // Too few arguments are a syntax error, except for irr, where an empty call counts as flows
    // without a solution. irr needs at least one negative and one positive flow, all finite. A
    // zero price or cost would be a divisor. Place counts must fit a 64-bit integer, which
    // infinity, NaN and 1e19 do not.
    const Row rows[] = {
        {u"pmt",       {pct(5), num(10)},             EvalError::syntax      },
        {u"fv",        {pct(5)},                      EvalError::syntax      },
        {u"pv",        {},                            EvalError::syntax      },
        {u"npv",       {pct(10)},                     EvalError::syntax      },
        {u"npv",       {},                            EvalError::syntax      },
        {u"margin",    {num(80)},                     EvalError::syntax      },
        {u"markup",    {},                            EvalError::syntax      },
        {u"irr",       {},                            EvalError::domain      },
        {u"irr",       {num(100), num(50)},           EvalError::domain      },
        {u"irr",       {num(-100), num(-50), num(0)}, EvalError::domain      },
        {u"irr",       {num(-100)},                   EvalError::domain      },
        {u"irr",       {num(-100), num(INFINITY)},    EvalError::domain      },
        {u"margin",    {num(80), num(0)},             EvalError::domain      },
        {u"markup",    {num(0), num(10)},             EvalError::domain      },
        {u"margin",    {metres, seconds},             EvalError::incompatible},
        {u"roundup",   {},                            EvalError::syntax      },
        {u"roundup",   {num(1), num(INFINITY)},       EvalError::domain      },
        {u"bankround", {num(1), num(NAN)},            EvalError::domain      },
        {u"rounddown", {num(1), num(1e19)},           EvalError::domain      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.name) + " with " + std::to_string(row.args.size()) + " arguments");
        EXPECT_EQ(errorOf(row.name, row.args), row.error);
    }
}

// internalRate returns a fraction, where the irr function returns a percentage, and nullopt when
// it finds no rate. For -100 and 0.001 the growth factor would have to be 0.00001, a rate of
// -99.999 %, which lies below the bracket.
TEST(FinanceFunctions, InternalRate)
{
    // No root in the bracket: an investment that never pays back within -99.99 %.
    EXPECT_EQ(internalRate({-100, 0.001}), std::nullopt);
    EXPECT_EQ(internalRate({}), std::nullopt);
    // 0 % when the flows just pay back.
    EXPECT_NEAR(*internalRate({-100, 50, 50}), 0, 1e-10);
    // A thousand flows at the edge of the bracket neither overflow nor lose the sign.
    std::vector<double> many(1000, 1.0);
    // The 999 remaining flows of 1 repay 990 with 9 to spare, so the rate is tiny but positive. At
    // -99.99 % the last flow would be scaled by 10000 to the power 999, far beyond a double.
    many[0] = -990;
    EXPECT_NEAR(*internalRate(many), 1.8127162835113e-05, 1e-12);
    std::vector<double> steep(400, 5000.0);
    // Paying 1 and getting 5000 back each period means a rate near 500000 %.
    steep[0] = -1;
    EXPECT_EQ(internalRate(steep), std::nullopt); // past 1000 %
}

TEST(Rounding, Modes)
{
    struct Row {
        double x;
        // Negative counts round to the left of the decimal point: -2 means hundreds, so 1234.5
        // becomes 1200.
        int64_t places;
        RoundMode mode;
        double expected;
    };
    using enum RoundMode;
    // Ties are judged on the shortest decimal text, not on the binary value. Bankers' mode sends a
    // tie to the even digit: 2.665 to 2.66, 0.135 to 0.14, and 1250 in hundreds to 1200. The
    // directed modes ignore how large the remainder is, so 0.004 to one place goes up to 0.1.
    const Row rows[] = {
        {2.675,     2,  plain,        2.68   }, // the binary value is 2.67499999...
        {1.005,     2,  plain,        1.01   },
        {2.665,     2,  bankers,      2.66   },
        {0.125,     2,  bankers,      0.12   },
        {0.135,     2,  bankers,      0.14   },
        {-1.21,     1,  awayFromZero, -1.3   },
        {1.21,      1,  awayFromZero, 1.3    },
        {-1.29,     1,  towardZero,   -1.2   },
        {1.29,      1,  towardZero,   1.2    },
        {1234.5,    -2, plain,        1200   },
        {1250,      -2, plain,        1300   },
        {1250,      -2, bankers,      1200   },
        {1201,      -2, awayFromZero, 1300   },
        {2.5,       0,  plain,        3      },
        {-2.5,      0,  plain,        -3     },
        {2.5,       0,  bankers,      2      },
        {3.5,       0,  bankers,      4      },
        {-2.5,      0,  bankers,      -2     },
        {9.995,     2,  plain,        10     }, // the carry runs through every digit
        {999.5,     0,  plain,        1000   },
        {0.000015,  5,  plain,        0.00002}, // shortest text "1.5e-05"
        {1e-5,      5,  plain,        1e-5   },
        {0.1 + 0.2, 15, plain,        0.3    },
        {1.45,      1,  towardZero,   1.4    },
        {0.4,       0,  awayFromZero, 1      },
        {5,         -1, plain,        10     },
        {4,         -1, plain,        0      },
        {123.456,   20, plain,        123.456}, // no digits that far
        {7,         0,  towardZero,   7      },
        {0.004,     1,  awayFromZero, 0.1    }, // zeros stand between the place and the digits
        {0.004,     1,  bankers,      0      },
        {0.96,      0,  awayFromZero, 1      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " to " << row.places << " places, mode "
                                        << static_cast<int>(row.mode));
        EXPECT_EQ(roundDecimal(row.x, row.places, row.mode), row.expected);
    }
}

TEST(Rounding, Limits)
{
    // Beyond 1e15 and for non-finite values nothing is rounded.
    EXPECT_EQ(roundDecimal(1e15 + 0.5, 0, RoundMode::plain), 1e15 + 0.5);
    // This odd number is still exact as a double, and rounding to thousands would change it to
    // -2e15, so the limit has to hold for negative values too.
    EXPECT_EQ(roundDecimal(-2e15 - 1, -3, RoundMode::plain), -2e15 - 1);
    EXPECT_TRUE(std::isnan(roundDecimal(NAN, 2, RoundMode::plain)));
    EXPECT_EQ(roundDecimal(INFINITY, 2, RoundMode::plain), INFINITY);
    // A zero result is +0, so nothing shows "-0".
    EXPECT_FALSE(std::signbit(roundDecimal(-0.4, 0, RoundMode::plain)));
    // The sign bit is read directly because -0.0 == 0.0 is true, so an equality check would miss a
    // negative zero.
    EXPECT_FALSE(std::signbit(roundDecimal(-0.0, 2, RoundMode::plain)));
    // Extreme place counts stay in range.
    EXPECT_EQ(roundDecimal(5e-324, 2, RoundMode::plain), 0);
    // The largest count asks for places far past the last digit, so the value stays. The smallest
    // asks for a place far above it, which leaves 0.
    EXPECT_EQ(roundDecimal(0.5, INT64_MAX, RoundMode::plain), 0.5);
    EXPECT_EQ(roundDecimal(0.5, INT64_MIN, RoundMode::plain), 0);
    // Rounding away from zero gives one unit of that place, 10 to the power 1000, which is too
    // large for a double.
    EXPECT_EQ(roundDecimal(12, -1000, RoundMode::awayFromZero), INFINITY);
    // The platform layer itself rounds any size; the 1e15 limit is the calculator's.
    EXPECT_EQ(platform::roundDecimal(1.5e300, -300, platform::Rounding::halfAwayFromZero), 2e300);
    // The calculator's own roundDecimal would return this value unchanged, as it is above 1e15.
    EXPECT_EQ(platform::roundDecimal(1e16 + 2, -1, platform::Rounding::halfAwayFromZero), 1e16);
}

TEST(Rounding, Args)
{
    // 2.9 places count as 2; rounding the count to 3 would leave 2.675 as it is.
    EXPECT_EQ(roundArgs({num(2.675), num(2.9)}, RoundMode::plain).v, 2.68); // places truncated
    // -1.5 is cut to -1, which rounds to tens. Taking the floor, -2, would give 1200.
    EXPECT_EQ(roundArgs({num(1234.5), num(-1.5)}, RoundMode::plain).v, 1230);
    // Without a second argument the value is rounded to a whole number.
    EXPECT_EQ(roundArgs({num(2.5)}, RoundMode::plain).v, 3);
    // Arguments after the second are ignored.
    EXPECT_EQ(roundArgs({num(2.5), num(0), num(7)}, RoundMode::bankers).v, 2);
    // A list rounds each element by its own sign; unit and flags stay.
    Value xs = list({1.25, -1.25, 3.14159});
    xs.unit = *Units::shared().lookup(u"m");
    const Value up = roundArgs({xs, num(1)}, RoundMode::awayFromZero);
    EXPECT_EQ(*up.list, (std::vector<double>{1.3, -1.3, 3.2}));
    // The leading number must be rounded along with the list, or the two would disagree about the
    // first element.
    EXPECT_EQ(up.v, 1.3);
    EXPECT_EQ(up.unit.symbol(), u"m");
    const Value pctUp = roundArgs({pct(12.345), num(1)}, RoundMode::plain);
    EXPECT_TRUE(pctUp.percent);
    // A percentage is rounded as the number written, 12.345 to 12.3, and not as the fraction
    // 0.12345.
    EXPECT_EQ(pctUp.v, 12.3);
    // The table's entries
    EXPECT_EQ(call(u"roundup", {num(-1.21), num(1)}).v, -1.3);
    EXPECT_EQ(call(u"rounddown", {num(-1.29), num(1)}).v, -1.2);
    // roundeven and bankround both send ties to the even digit.
    EXPECT_EQ(call(u"roundeven", {num(2.5)}).v, 2);
    EXPECT_EQ(call(u"bankround", {num(0.125), num(2)}).v, 0.12);
    // The seven finance functions and four rounding functions tested here make up the whole table,
    // so adding an entry means raising this count.
    EXPECT_EQ(financeFunctions().size(), 11u);
}

TEST(Rounding, ToStep)
{
    struct Row {
        double x, step, expected;
    };

    // The value is divided by the step, rounded to a whole count and multiplied back: 7.33 / 0.05
    // = 146.6, then 147 × 0.05 = 7.35. Ties go away from zero, so 1250 is 12.5 hundreds and
    // becomes 1300. A step that is zero, negative or not finite leaves the value alone, as does a
    // count that overflows.
    const Row rows[] = {
        {7.33,   0.05,     7.35 }, // not 7.3500000000000005
        {1.8,    0.25,     1.75 },
        {1249,   100,      1200 },
        {1250,   100,      1300 },
        {-7.33,  0.05,     -7.35},
        {0.1234, 0.001,    0.123},
        {17,     5,        15   },
        {3.7,    1,        4    },
        {3.7,    0,        3.7  },
        {3.7,    -1,       3.7  },
        {3.7,    NAN,      3.7  },
        {3.7,    INFINITY, 3.7  },
        {1e300,  1e-300,   1e300}, // too many steps to count
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " to the nearest " << row.step);
        EXPECT_EQ(roundToStep(row.x, row.step), row.expected);
    }
}

} // namespace
} // namespace tamsu
