// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using Args = std::vector<Value>;

Value num(double v)
{
    return Value{v};
}

// The number stays as written: pct(90) holds v = 90 with the percent flag set, not 0.9. Each
// function then decides how to read the flag. percentile takes 90 % as rank 90, while invnorm
// takes 97.5 % as 0.975.
Value pct(double v)
{
    Value r{v};
    r.percent = true;
    return r;
}

UnitExpr unitNamed(std::u16string_view name)
{
    // A failed lookup is recorded as a non-fatal failure and the test goes on with an empty unit.
    // The name is narrowed character by character for the message, so it reads correctly for plain
    // ASCII names.
    std::optional<UnitExpr> u = Units::shared().lookup(name);
    EXPECT_TRUE(u) << "no unit " << std::string(name.begin(), name.end());
    return u.value_or(UnitExpr{});
}

Value qty(double v, std::u16string_view unit)
{
    return Value{v, unitNamed(unit)};
}

Value list(std::vector<double> xs, std::u16string_view unit = {})
{
    // v mirrors the first element, so list({3, 9, 4}) has v = 3, and an empty list has v = 0. This
    // must be read before xs is moved into r.list below.
    Value r{xs.empty() ? 0 : xs.front()};
    // Without a unit name the lookup is skipped, so a plain list does not record a missing unit as
    // a failure.
    if (!unit.empty())
        r.unit = unitNamed(unit);
    r.list = std::move(xs);
    return r;
}

// The real part lives in v and the imaginary part in im, so code that looks at v alone sees 3 for
// 3 + 4i.
Value cplx(double re, double im)
{
    Value r{re};
    r.im = im;
    return r;
}

// Calls a function the way the function table does: by name, aliases resolved.
Value call(const std::u16string& name, const Args& args)
{
    const auto& table = studyFunctions();
    auto f = table.find(name);
    if (f == table.end()) {
        // Function names win over aliases. An alias is followed for one step: its target is looked
        // up in the function table itself, so an alias that points to another alias would not
        // resolve.
        auto alias = studyAliases().find(name);
        EXPECT_NE(alias, studyAliases().end()) << "no function";
        f = table.find(alias->second);
    }
    // An EvalError thrown by the function passes straight through to the test. The tables of
    // expected errors rely on this.
    return f->second(args);
}

// Makes trace labels, not real UTF-8: each UTF-16 unit from 0x80 up becomes one question mark, so
// "Σ weights = 3" turns into "? weights = 3". Comparisons in the tests use the original strings,
// so nothing is lost there.
std::string utf8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A fixed number style, so notes and texts do not follow the machine's locale.
class Stats : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This sample sets a comma for grouping and a point for decimals. The expected texts "Σ
        // weights = 3,500" and "5,000 ∠ 53.1301°" depend on it.
        NumberStyle::use(u"1,234.56");
        // Four decimals turn the angle 53.13010235… into 53.1301 in the polar texts.
        NumberStyle::setMaxDecimals(4);
        // Notes pile up from call to call, so a test must not start with those of the one before.
        // Tests that compare notes clear them again right before the call they check.
        notes.clear();
    }

    // As a member, the guard is constructed before SetUp changes the number style and destroyed
    // after the test body has finished. Creating it inside SetUp would end its life before the
    // test runs.
    NumberStyleGuard guard;
};

struct Row {
    std::u16string name;
    Args args;
    double expected;
    double tolerance = 1e-12; // relative, or absolute below 1
};

// The try block sits inside the loop, so a row that throws is reported as a failure and the rows
// after it still run.
void expectRows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // The row number is the distance from the start of the vector. This works because row is a
        // reference to the element itself; a copy would have an unrelated address.
        SCOPED_TRACE(utf8(row.name) + " #" + std::to_string(&row - rows.data()));
        try {
            Value r = call(row.name, row.args);
            // The tolerance grows with the expected value but does not shrink below its own size.
            // For 250/3 the default allows about 8.3e-11, and for an expected 0 it allows 1e-12. A
            // NaN result fails, because comparisons with NaN are false.
            EXPECT_NEAR(r.v, row.expected, row.tolerance * std::max(1.0, std::fabs(row.expected)));
        } catch (EvalError e) {
            ADD_FAILURE() << "error " << static_cast<int>(e);
        }
    }
}

// ---- Descriptive statistics ------------------------------------------------------------------

// Reference values: the population variance of 2, 4, 4, 4, 5, 5, 7, 9 is 4, so the sample
// variance is 4 · 8/7; percentiles follow the inclusive linear rule (R's type 7, a spreadsheet's
// PERCENTILE.INC), under which the 40th percentile of 15, 20, 35, 40, 50 is 29.
TEST_F(Stats, DescriptiveValues)
{
    // Lists and loose values are pooled, so the third mode row has four 7s against three 4s. Ties
    // go to the smallest value: 5, 1, 3 gives 1. The last argument of percentile is the rank: for
    // 1, 1, 3, 4, 5 at 90 the position is 0.9 · 4 = 3.6, hence 4 + 0.6 · (5 − 4) = 4.6. weighted
    // reads value and weight in turn, or two lists in parallel; gpa gives (4 · 3 + 3 · 4) / 7.
    // change divides by the magnitude of the start, so −50 to −25 is +50.
    expectRows({
        {u"variance",    {num(2), num(4), num(4), num(4), num(5), num(5), num(7), num(9)}, 32.0 / 7 },
        {u"var",         {list({2, 4, 4, 4, 5, 5, 7, 9})},                                 32.0 / 7 },
        {u"variance",    {num(1), num(2), num(3), num(4)},                                 5.0 / 3  },
        {u"mode",        {num(1), num(2), num(2), num(3), num(3)},                         2        },
        {u"mode",        {num(5), num(1), num(3)},                                         1        },
        {u"mode",        {list({7, 4, 7, 4, 4}), num(7), num(7)},                          7        },
        {u"range",       {list({3, 9, 4})},                                                6        },
        {u"range",       {num(-2), num(5)},                                                7        },
        {u"percentile",  {list({15, 20, 35, 40, 50}), num(40)},                            29       },
        {u"percentile",  {list({1, 2, 3, 4}), num(50)},                                    2.5      },
        {u"percentile",  {list({1, 2, 3, 4}), num(0)},                                     1        },
        {u"percentile",  {list({1, 2, 3, 4}), num(100)},                                   4        },
        {u"percentile",  {list({3, 1, 4, 1, 5}), num(90)},                                 4.6      },
        {u"percentile",  {list({3, 1, 4, 1, 5}), pct(90)},                                 4.6      },
        {u"percentile",  {num(3), num(1), num(4), num(1), num(5), num(25)},                1        },
        {u"percentile",  {num(7), num(50)},                                                7        },
        {u"weighted",    {num(80), num(2), num(90), num(1)},                               250.0 / 3},
        {u"wavg",        {list({80, 90}), list({2, 1})},                                   250.0 / 3},
        {u"weightedavg", {num(80), num(2), num(90), num(1)},                               250.0 / 3},
        {u"weighted",    {list({80, 2, 90}), num(1)},                                      250.0 / 3},
        {u"gpa",         {num(4), num(3), num(3), num(4)},                                 24.0 / 7 },
        {u"weighted",    {num(80), pct(25), num(90), pct(75)},                             87.5     },
        {u"weighted",    {list({80, 90}), list({25, 75})},                                 87.5     },
        {u"change",      {num(50), num(75)},                                               50       },
        {u"pctchange",   {num(100), num(80)},                                              -20      },
        {u"change",      {num(-50), num(-25)},                                             50       },
    });
}

// Results are copies of the first value: its unit (squared for the variance) and its flags.
TEST_F(Stats, ResultsKeepTheFirstUnit)
{
    struct UnitRow {
        std::u16string name;
        Args args;
        double expected;
        std::u16string unit;
    };

    // Later values are converted into the first one's unit before the arithmetic. 1 km and 500 m
    // become 1 and 0.5 with mean 0.75, so the variance is 2 · 0.25² / 1 = 0.125 km². In the mode
    // row 2 km becomes a second 2000 m and wins. A weight's own unit is ignored: weights of 3 s
    // and 1 give (1 · 3 + 2 · 1) / 4 = 1.25 km.
    const std::vector<UnitRow> rows = {
        {u"variance",   {qty(1, u"m"), qty(2, u"m"), qty(3, u"m")},           1,     u"m²" },
        {u"variance",   {qty(1, u"km"), qty(500, u"m")},                      0.125, u"km²"},
        {u"range",      {qty(1, u"km"), qty(300, u"m")},                      0.7,   u"km"  },
        {u"mode",       {list({1000, 2000}, u"m"), qty(2, u"km")},            2000,  u"m"   },
        {u"percentile", {list({1, 3}, u"kg"), num(50)},                       2,     u"kg"  },
        {u"weighted",   {qty(1, u"km"), num(1), qty(500, u"m"), num(1)},      0.75,  u"km"  },
        {u"weighted",   {qty(1, u"km"), qty(3, u"s"), qty(2, u"km"), num(1)}, 1.25,  u"km"  },
    };
    for (const UnitRow& row : rows) {
        SCOPED_TRACE(utf8(row.name) + " #" + std::to_string(&row - rows.data()));
        Value r = call(row.name, row.args);
        EXPECT_NEAR(r.v, row.expected, 1e-12);
        EXPECT_EQ(r.unit.symbol(), row.unit);
        // When the first argument is a list, a plain copy of it would still carry all its
        // elements. The result has to be a single number.
        EXPECT_FALSE(r.list);
    }

    // The difference is taken on the stored numbers, 30 − 10, and the percent flag stays, so the
    // answer reads as 20 %.
    Value spread = call(u"range", {pct(10), pct(30)});
    EXPECT_TRUE(spread.percent);
    EXPECT_EQ(spread.v, 20);

    // A text answer described the number it came with, not the new one.
    Value factored = call(u"factor", {num(12)});
    // factor leaves 12 in v beside its text, so the range is 12 − 5 = 7, while the text "2² × 3"
    // must go.
    Value r = call(u"range", {factored, num(5)});
    EXPECT_FALSE(r.text);
    EXPECT_EQ(r.v, 7);

    // 1200 m is 1.2 km, which is 20 % more than 1 km. A ratio of two lengths has no unit, so
    // unlike the functions above, change drops the first value's unit and sets the percent flag
    // itself.
    Value c = call(u"change", {qty(1, u"km"), qty(1200, u"m")});
    EXPECT_TRUE(c.percent);
    EXPECT_TRUE(c.unit.empty());
    EXPECT_NEAR(c.v, 20, 1e-12);
}

TEST_F(Stats, WeightedNotesTheTotalWeight)
{
    // Percent weights are added as fractions, so 50 % and 25 % give 0.75, not 75. The last row
    // checks that the total is written in the active number style with its grouping comma.
    const std::vector<std::pair<Args, std::u16string>> rows = {
        {{num(80), num(2), num(90), num(1)},   u"Σ weights = 3"    },
        {{num(80), pct(50), num(90), pct(25)}, u"Σ weights = 0.75" },
        {{list({1, 2}), list({1000, 2500})},   u"Σ weights = 3,500"},
    };
    for (const auto& [args, text] : rows) {
        SCOPED_TRACE(utf8(text));
        notes.clear();
        call(u"weighted", args);
        // The whole vector is compared, so an extra note from the same call fails as well as a
        // wrong one.
        EXPECT_EQ(notes, std::vector<std::u16string>{text});
    }

    // Converting a value into the first value's unit explains itself.
    notes.clear();
    call(u"range", {qty(1, u"km"), qty(300, u"m")});
    // Just the number of notes is checked here, so the wording of the conversion note can change
    // without breaking this test.
    EXPECT_EQ(notes.size(), 1u);
}

// A NaN among the data gives a NaN result, not an exception. A NaN as the rank of percentile is
// different: it throws a domain error, as the Errors table shows.
TEST_F(Stats, UnknownSizesGiveNoNumber)
{
    for (std::u16string name : {u"mode", u"range", u"variance"}) {
        SCOPED_TRACE(utf8(name));
        EXPECT_TRUE(std::isnan(call(name, {num(1), num(NAN), num(3)}).v));
    }
    EXPECT_TRUE(std::isnan(call(u"percentile", {num(1), num(NAN), num(3), num(50)}).v));
    // The rank that is asked for is exact: an infinite neighbour is not interpolated in.
    EXPECT_EQ(call(u"percentile", {num(1), num(INFINITY), num(100)}).v, INFINITY);
    // Rank 0 lands exactly on the first element. Interpolating anyway would compute 0 · (∞ − 1),
    // which is NaN, and spoil the answer 1.
    EXPECT_EQ(call(u"percentile", {num(1), num(INFINITY), num(0)}).v, 1);
}

// ---- Errors ----------------------------------------------------------------------------------

TEST_F(Stats, Errors)
{
    struct ErrorRow {
        std::u16string name;
        Args args;
        EvalError error;
    };

    // This value has a list that is present but empty, unlike a plain number, which has none. Its
    // v = 0 must not count as an element: variance then reports syntax for having no data, whereas
    // a single number such as 5 reports domain.
    Value emptyList{0};
    emptyList.list = std::vector<double>{};
    // In these rows syntax means missing or unpaired arguments, domain means a number the function
    // cannot take, and incompatible means units or list lengths that do not match. Weights of 2
    // and −2 are a domain error because their total is 0. A count of −1 is refused by binomcdf,
    // while one above n is accepted and gives 1. nextprime refuses 999999999989 although it is a
    // valid prime, because the next one lies beyond the supported range.
    const std::vector<ErrorRow> rows = {
        {u"variance",     {},                                       EvalError::syntax      },
        {u"variance",     {num(5)},                                 EvalError::domain      },
        {u"variance",     {emptyList},                              EvalError::syntax      },
        {u"variance",     {qty(1, u"m"), qty(1, u"s")},             EvalError::incompatible},
        {u"mode",         {},                                       EvalError::syntax      },
        {u"range",        {list({1, 2}, u"m"), qty(1, u"kg")},      EvalError::incompatible},
        {u"percentile",   {num(5)},                                 EvalError::syntax      },
        {u"percentile",   {list({1, 2, 3, 4}), num(101)},           EvalError::domain      },
        {u"percentile",   {list({1, 2, 3, 4}), num(-1)},            EvalError::domain      },
        {u"percentile",   {list({1, 2, 3, 4}), num(NAN)},           EvalError::domain      },
        {u"weighted",     {num(80)},                                EvalError::syntax      },
        {u"weighted",     {list({80, 90}), list({2})},              EvalError::incompatible},
        {u"weighted",     {num(80), num(2), num(90)},               EvalError::syntax      },
        {u"weighted",     {num(80), num(0)},                        EvalError::domain      },
        {u"weighted",     {num(80), num(2), num(90), num(-2)},      EvalError::domain      },
        {u"zscore",       {num(1), num(2)},                         EvalError::syntax      },
        {u"normcdf",      {},                                       EvalError::syntax      },
        {u"normcdf",      {num(0), num(0), num(0)},                 EvalError::domain      },
        {u"normpdf",      {num(0), num(0), num(-1)},                EvalError::domain      },
        {u"invnorm",      {num(1)},                                 EvalError::domain      },
        {u"invnorm",      {num(0)},                                 EvalError::domain      },
        {u"invnorm",      {pct(100)},                               EvalError::domain      },
        {u"invnorm",      {num(NAN)},                               EvalError::domain      },
        {u"invnorm",      {num(0.5), num(0), num(0)},               EvalError::domain      },
        {u"binompdf",     {num(10), num(3)},                        EvalError::syntax      },
        {u"binompdf",     {num(10), num(11), num(0.5)},             EvalError::domain      },
        {u"binompdf",     {num(10), num(-1), num(0.5)},             EvalError::domain      },
        {u"binompdf",     {num(10), num(3), num(1.5)},              EvalError::domain      },
        {u"binompdf",     {num(10), num(3), num(NAN)},              EvalError::domain      },
        {u"binomcdf",     {num(10), num(-1), num(0.5)},             EvalError::domain      },
        {u"binomcdf",     {num(10), num(NAN), num(0.5)},            EvalError::domain      },
        {u"binomcdf",     {num(10), num(3), pct(101)},              EvalError::domain      },
        {u"binomcdf",     {num(INFINITY), num(INFINITY), num(0.5)}, EvalError::domain      },
        {u"change",       {num(0), num(5)},                         EvalError::domain      },
        {u"change",       {num(5)},                                 EvalError::syntax      },
        {u"change",       {qty(1, u"m"), qty(1, u"s")},             EvalError::incompatible},
        {u"isprime",      {num(2.5)},                               EvalError::domain      },
        {u"isprime",      {num(0)},                                 EvalError::domain      },
        {u"isprime",      {num(-7)},                                EvalError::domain      },
        {u"isprime",      {num(NAN)},                               EvalError::domain      },
        {u"isprime",      {num(1e300)},                             EvalError::domain      },
        {u"factor",       {num(1e12)},                              EvalError::domain      },
        {u"factorize",    {num(-INFINITY)},                         EvalError::domain      },
        {u"primefactors", {},                                       EvalError::syntax      },
        {u"nextprime",    {num(NAN)},                               EvalError::domain      },
        {u"nextprime",    {num(INFINITY)},                          EvalError::domain      },
        {u"nextprime",    {num(999999999989)},                      EvalError::domain      },
        {u"nextprime",    {num(1e12)},                              EvalError::domain      },
        {u"nextprime",    {num(9007199254740993.0)},                EvalError::domain      },
        {u"nextprime",    {num(1e300)},                             EvalError::domain      },
        {u"re",           {},                                       EvalError::syntax      },
        {u"polar",        {},                                       EvalError::syntax      },
    };
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(utf8(row.name) + " #" + std::to_string(&row - rows.data()));
        try {
            call(row.name, row.args);
            // Reached when the call returns normally. Without it a row that throws nothing would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, row.error);
        }
    }
}

// ---- Distributions ---------------------------------------------------------------------------

// Reference values from tables of the standard normal distribution (Φ(1) = 0.841344746…,
// the 97.5 % quantile 1.959963985…).
TEST_F(Stats, NormalDistribution)
{
    // expectRows scales this by the expected value, so the row that expects 100 may be off by
    // 1e-8. Results below 1 are held to 1e-10 absolute, which also covers the vanishing tail at
    // −40.
    constexpr double t = 1e-10;
    // Mean and deviation follow the first argument and default to 0 and 1 for the normal
    // functions. 130 with mean 100 and deviation 15 lies 2 deviations up, hence 0.97725. invnorm
    // goes the other way: 0.84134… is one deviation up, so with mean 10 and deviation 2 the answer
    // is 10 + 1 · 2 = 12.
    expectRows({
        {u"normcdf", {num(0)},                                   0.5,                  t},
        {u"normcdf", {num(1)},                                   0.8413447460685429,   t},
        {u"normcdf", {num(-1.5)},                                0.06680720126885807,  t},
        {u"normcdf", {num(1.96)},                                0.9750021048517795,   t},
        {u"normcdf", {num(130), num(100), num(15)},              0.9772498680518208,   t},
        {u"normcdf", {num(-40)},                                 0,                    t},
        {u"normpdf", {num(0)},                                   0.3989422804014327,   t},
        {u"normpdf", {num(1)},                                   0.24197072451914337,  t},
        {u"normpdf", {num(115), num(100), num(15)},              0.016131381634609558, t},
        {u"invnorm", {num(0.975)},                               1.959963984540054,    t},
        {u"invnorm", {pct(97.5)},                                1.959963984540054,    t},
        {u"invnorm", {num(0.05)},                                -1.6448536269514729,  t},
        {u"invnorm", {num(0.999)},                               3.090232306167813,    t},
        {u"invnorm", {num(1e-10)},                               -6.361340902404056,   t},
        {u"invnorm", {num(0.5), num(100), num(15)},              100,                  t},
        {u"invnorm", {num(0.8413447460685429), num(10), num(2)}, 12,                   t},
        {u"zscore",  {num(130), num(100), num(15)},              2,                    t},
        {u"zscore",  {num(70), num(100), num(15)},               -2,                   t},
    });
    // zscore lets a zero deviation through and returns the infinite quotient 1 / 0, whereas
    // normcdf and invnorm answer a zero deviation with a domain error.
    EXPECT_TRUE(std::isinf(call(u"zscore", {num(1), num(0), num(0)}).v));
}

TEST_F(Stats, QuantileInvertsDistribution)
{
    // The steps run from 0.001 to 0.9885, covering both tails and the middle while staying off 0
    // and 1, where invnorm throws.
    for (double prob = 0.001; prob < 1; prob += 0.0125) {
        SCOPED_TRACE(prob);
        double z = call(u"invnorm", {num(prob)}).v;
        EXPECT_NEAR(call(u"normcdf", {num(z)}).v, prob, 1e-12);
    }
}

// Small cases are exact fractions (binompdf(10, 3, 0.5) = 120/1024); the others were summed
// exactly in rational arithmetic or, for the largest, term by term to 40 significant digits.
TEST_F(Stats, BinomialDistribution)
{
    // This is absolute for all the rows here, since no expected probability exceeds 1. Rows that
    // need a tighter bound carry their own.
    constexpr double t = 1e-10;
    // Arguments are trials, successes and probability. With 2⁵⁰ trials at 2⁻⁵⁰ the mean is 1, so
    // one success has probability close to e⁻¹ = 0.36788; the row checks that huge n and tiny p do
    // not cost accuracy. A fractional n is not rounded: 200.5 gives 0.51408, between about 0.52817
    // for 200 and 0.5 for 201. Probabilities 0 and 1 are exact: with p = 1 the sum is 0 until k
    // reaches n, then 1.
    expectRows({
        {u"binompdf", {num(10), num(3), num(0.5)},         0.1171875,            t    },
        {u"binompdf", {num(20), num(5), num(0.3)},         0.17886305056987975,  t    },
        {u"binompdf", {num(20), num(5), pct(30)},          0.17886305056987975,  t    },
        {u"binompdf", {num(10), num(0), num(0)},           1,                    t    },
        {u"binompdf", {num(10), num(10), num(1)},          1,                    t    },
        {u"binompdf", {num(10), num(3), num(0)},           0,                    t    },
        {u"binompdf", {num(2000), num(1000), num(0.5)},    0.01783901114585432,  t    },
        {u"binompdf", {num(0x1p50), num(1), num(0x1p-50)}, 0.36787944117144233,  1e-12},
        {u"binomcdf", {num(10), num(3), num(0.5)},         0.171875,             t    },
        {u"binomcdf", {num(10), num(15), num(0.5)},        1,                    t    },
        {u"binomcdf", {num(20), num(5), num(0.3)},         0.4163708294474814,   t    },
        {u"binomcdf", {num(100), num(40), num(0.5)},       0.028443966820490395, t    },
        {u"binomcdf", {num(1000), num(10), num(0.02)},     0.010236548159763447, t    },
        {u"binomcdf", {num(1000), num(990), num(0.98)},    0.9953192495685856,   t    },
        {u"binomcdf", {num(2000), num(1000), num(0.5)},    0.5089195055729272,   t    },
        {u"binomcdf", {num(200.5), num(100), num(0.5)},    0.5140783291432248,   1e-10},
        {u"binomcdf", {num(1e6), num(499000), num(0.5)},   0.022804149932691043, 1e-11},
        {u"binomcdf", {num(1e6), num(2e6), num(0.3)},      1,                    t    },
        {u"binomcdf", {num(1e6), num(100), num(0)},        1,                    t    },
        {u"binomcdf", {num(1e6), num(100), num(1)},        0,                    t    },
        {u"binomcdf", {num(1e6), num(1e6), num(1)},        1,                    t    },
 // Past a standard deviation of a thousand the sum is not walked any more.
        {u"binomcdf", {num(1e7), num(5e6), num(0.5)},      0.50012615662294709,  1e-11},
        {u"binomcdf", {num(1e7), num(4997000), num(0.5)},  0.028910642657918774, 1e-11},
        {u"binomcdf", {num(4e6), num(2001000), num(0.5)},  0.84146570118950389,  1e-11},
        {u"binomcdf", {num(1e8), num(30005000), num(0.3)}, 0.86240662918160894,  1e-11},
        {u"binomcdf", {num(1e15), num(5e14), num(0.5)},    0.50000001261566261,  1e-13},
        {u"binomcdf", {num(1e15), num(1e15), num(0.5)},    1,                    t    },
    });
}

// The distribution function is the running sum of the probabilities, however it is computed.
TEST_F(Stats, BinomialCdfIsTheSumOfTerms)
{
    for (double n : {30.0, 70.0, 200.0}) {
        for (double prob : {0.05, 0.5, 0.9}) {
            // The sum restarts for each pair of n and probability, because it must hold the terms
            // from 0 to k of one distribution.
            double running = 0;
            for (double k = 0; k <= n; ++k) {
                running += call(u"binompdf", {num(n), num(k), num(prob)}).v;
                SCOPED_TRACE(std::to_string(n) + " " + std::to_string(k) + " " +
                             std::to_string(prob));
                // ASSERT ends the test at the first mismatch. One wrong term would stay in the
                // running sum and make all later k of that distribution fail too.
                ASSERT_NEAR(call(u"binomcdf", {num(n), num(k), num(prob)}).v, running, 1e-12);
            }
        }
    }
}

// ---- Primes ----------------------------------------------------------------------------------

TEST_F(Stats, FactorTexts)
{
    // Primes rise from left to right, an exponent of 1 is left out, and the digits have no
    // grouping commas in spite of the number style. 1 has no prime factors and is written as
    // itself. The later rows probe the top of the range: 999983² and 999983 × 1000003 have two
    // large primes of similar size, and 9973 × 10007 × 10009 has three factors on either side of
    // 10⁴, the cube root of 10¹².
    const std::vector<std::pair<double, std::u16string>> rows = {
        {360,          u"2³ × 3² × 5"                          },
        {1,            u"1"                                        },
        {2,            u"2"                                        },
        {97,           u"97"                                       },
        {1024,         u"2¹⁰"                                   },
        {549755813888, u"2³⁹"                                   },
        {600851475143, u"71 × 839 × 1471 × 6857"                },
        {999999999999, u"3³ × 7 × 11 × 13 × 37 × 101 × 9901"},
        {999999999989, u"999999999989"                             },
        {999999999958, u"2 × 499999999979"                        },
        {999966000289, u"999983²"                                 },
        {999985999949, u"999983 × 1000003"                        },
        {998896308299, u"9973 × 10007 × 10009"                   },
        {988939464559, u"9949 × 9967 × 9973"                     },
        {3215031751,   u"151 × 751 × 28351"                      },
    };
    for (const auto& [x, text] : rows) {
        SCOPED_TRACE(x);
        Value r = call(u"factor", {num(x)});
        EXPECT_EQ(r.text, text);
        // The text is an addition: v remains the original number, so the result can be used in
        // further arithmetic.
        EXPECT_EQ(r.v, x);
    }
}

TEST_F(Stats, PrimeTests)
{
    // A composite answer shows its factors, but 1 has none to show. Several rows are composites
    // known to pass weak primality tests: 561 is a Carmichael number, 2047 is a strong pseudoprime
    // to base 2, and 3215031751 is one to bases 2, 3, 5 and 7.
    const std::vector<std::tuple<double, double, std::u16string>> rows = {
        {97,           1, u"prime"                         },
        {2,            1, u"prime"                         },
        {999999999989, 1, u"prime"                         },
        {91,           0, u"not prime: 7 × 13"            },
        {1,            0, u"not prime"                     },
        {4,            0, u"not prime: 2²"                },
        {561,          0, u"not prime: 3 × 11 × 17"      },
        {2047,         0, u"not prime: 23 × 89"           },
        {3215031751,   0, u"not prime: 151 × 751 × 28351"},
        {999966000289, 0, u"not prime: 999983²"           },
    };
    for (const auto& [x, v, text] : rows) {
        SCOPED_TRACE(x);
        Value r = call(u"isprime", {num(x)});
        EXPECT_EQ(r.v, v);
        EXPECT_EQ(r.text, text);
    }
}

TEST_F(Stats, NextPrimes)
{
    // The answer is strictly greater than the input, so 2 gives 3 and 13 gives 17, and fractions
    // are accepted. Anything below 2 gives 2, even −1e300, which does not fit a 64-bit integer and
    // so must be handled before a conversion.
    const std::vector<std::pair<double, double>> rows = {
        {13,           17          },
        {13.5,         17          },
        {2,            3           },
        {1.9,          2           },
        {-7,           2           },
        {-1e300,       2           },
        {999999999961, 999999999989},
        {999999999988, 999999999989},
    };
    for (const auto& [x, next] : rows) {
        SCOPED_TRACE(x);
        EXPECT_EQ(call(u"nextprime", {num(x)}).v, next);
    }
}

// Plain trial division, slow but plainly right, as the reference for the fast paths.
Factorisation trialDivision(int64_t n)
{
    Factorisation out;
    // The bound is checked against the shrinking n, which ends the loop early. For 360, d = 2
    // leaves 45 and d = 3 leaves 5, then 4 · 4 > 5 stops it. A composite d cannot divide, since
    // its smaller primes have already been taken out, so the pairs come out prime and in rising
    // order.
    for (int64_t d = 2; d * d <= n; ++d) {
        int64_t count = 0;
        while (n % d == 0) {
            n /= d;
            ++count;
        }
        if (count > 0)
            out.emplace_back(d, count);
    }
    // What is left has no divisor up to its square root, so it is prime: the 5 of 360. For n = 1
    // nothing is left and the result is empty.
    if (n > 1)
        out.emplace_back(n, 1);
    return out;
}

TEST(Primes, AgreeWithTrialDivision)
{
    for (int64_t n = 1; n <= 30000; ++n) {
        SCOPED_TRACE(n);
        Factorisation expected = trialDivision(n);
        ASSERT_EQ(primeFactors(static_cast<double>(n)), expected);
        // A prime is a single factor with exponent 1, so 4 = 2² is rejected by the second test.
        // Checking the size first also protects expected[0] at n = 1, where the list is empty.
        ASSERT_EQ(isPrime(n), expected.size() == 1 && expected[0].second == 1);
    }
    // Near the top of the range, where the cube-root cut-off and the two-factor split work.
    std::mt19937_64 random(7);
    // Both ends are included, so primeLimit − 1 can be drawn and primeLimit itself cannot. The
    // seed is fixed, so runs with the same standard library draw the same numbers; another
    // library's distribution may draw others, and the trace shows which n failed.
    std::uniform_int_distribution<int64_t> large(primeLimit - 100'000'000, primeLimit - 1);
    // The sample is small because the reference needs about √n divisions when n is prime.
    for (int i = 0; i < 60; ++i) {
        int64_t n = large(random);
        SCOPED_TRACE(n);
        ASSERT_EQ(primeFactors(static_cast<double>(n)), trialDivision(n));
    }
}

// After the if block, expected is the smallest prime above n. It moves on when n catches up with
// it, so the slow search runs once per prime: at n = 13 it starts from 14 and stops at 17, which
// then serves for n = 13 to 16.
TEST(Primes, NextPrimeSweep)
{
    int64_t expected = 2;
    for (int64_t n = 1; n < 20000; ++n) {
        if (n >= expected) {
            expected = n + 1;
            while (trialDivision(expected).size() != 1 || trialDivision(expected)[0].second != 1)
                ++expected;
        }
        SCOPED_TRACE(n);
        ASSERT_EQ(nextPrime(static_cast<double>(n)), expected);
    }
}

// ---- Complex parts ---------------------------------------------------------------------------

TEST_F(Stats, ComplexParts)
{
    // The angle comes in degrees and keeps its quadrant: −1 gives 180 and −2i gives −90, which a
    // plain quotient im / re could not tell apart from their opposites. Real numbers count as
    // complex with an imaginary part of 0.
    expectRows({
        {u"re",   {cplx(3, 4)},  3                },
        {u"real", {cplx(3, 4)},  3                },
        {u"im",   {cplx(3, 4)},  4                },
        {u"imag", {cplx(3, 4)},  4                },
        {u"re",   {num(7)},      7                },
        {u"im",   {num(7)},      0                },
        {u"arg",  {cplx(3, 4)},  53.13010235415598},
        {u"arg",  {cplx(1, 1)},  45               },
        {u"arg",  {num(-1)},     180              },
        {u"arg",  {cplx(0, -2)}, -90              },
    });
    Value c = call(u"conj", {cplx(3, 4)});
    EXPECT_EQ(c.v, 3);
    EXPECT_EQ(c.im, -4);
    EXPECT_EQ(call(u"arg", {cplx(1, 1)}).unit.symbol(), u"°");

    // The modulus follows the grouping style and the angle is cut to four decimals. A negative
    // real number has a positive modulus and points the other way, so −2 becomes 2 ∠ 180°.
    const std::vector<std::pair<Value, std::u16string>> rows = {
        {cplx(3,                  4), u"5 ∠ 53.1301°"},
        {cplx(3000,                       4000),                 u"5,000 ∠ 53.1301°"},
        {num(-2), u"2 ∠ 180°"},
    };
    for (const auto& [z, text] : rows) {
        SCOPED_TRACE(utf8(text));
        Value r = call(u"polar", {z});
        EXPECT_EQ(r.text, text);
        // v holds the modulus, 5 for 3 + 4i, and not the real part that came in. The comparison is
        // exact, so a modulus computed by another formula could fail on the last bit.
        EXPECT_EQ(r.v, std::hypot(z.v, z.im));
    }
    // An infinite part makes the modulus infinite. The call must then return without a text, and
    // without throwing.
    EXPECT_FALSE(call(u"polar", {cplx(INFINITY, 1)}).text);
}

// ---- Tables ----------------------------------------------------------------------------------

TEST(StudyTables, NamesAndAliases)
{
    // Both sides are sorted, so the order in which the table lists its entries does not matter.
    // The comparison covers the full set: adding or removing a function means updating the list
    // here.
    std::vector<std::u16string> names;
    for (const auto& entry : studyFunctions())
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> expected = {
        u"variance",  u"mode",    u"range",    u"percentile", u"weighted", u"zscore",  u"normcdf",
        u"normpdf",   u"invnorm", u"binompdf", u"binomcdf",   u"change",   u"isprime", u"factor",
        u"nextprime", u"re",      u"im",       u"conj",       u"arg",      u"polar"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    const std::vector<std::pair<std::u16string, std::u16string>> aliases = {
        {u"var",          u"variance"},
        {u"wavg",         u"weighted"},
        {u"weightedavg",  u"weighted"},
        {u"gpa",          u"weighted"},
        {u"pctchange",    u"change"  },
        {u"factorize",    u"factor"  },
        {u"primefactors", u"factor"  },
        {u"real",         u"re"      },
        {u"imag",         u"im"      },
    };
    // Equal sizes together with the lookups below prove that the table holds exactly these
    // aliases. The lookups alone would miss an extra one.
    EXPECT_EQ(studyAliases().size(), aliases.size());
    for (const auto& [alias, target] : aliases) {
        SCOPED_TRACE(utf8(alias));
        auto found = studyAliases().find(alias);
        // ASSERT, not EXPECT, because the next line reads through the iterator.
        ASSERT_NE(found, studyAliases().end());
        EXPECT_EQ(found->second, target);
        // An alias must not also be a function name. Functions are looked up first in call, so
        // such an alias would be hidden by the function.
        EXPECT_EQ(studyFunctions().count(alias), 0u);
    }
}

// ---- Large inputs ----------------------------------------------------------------------------

TEST_F(Stats, MillionElementLists)
{
    constexpr int n = 1'000'000;
    std::vector<double> xs(n);
    std::iota(xs.begin(), xs.end(), 0.0);
    // The values are shuffled so that functions that need order must establish it themselves. The
    // fixed seed keeps the order repeatable.
    std::shuffle(xs.begin(), xs.end(), std::mt19937_64(3));
    Value big = list(xs);

    // The position is 0.5 · 999999 = 499999.5, halfway between two whole numbers. Doubles hold
    // these values exactly, so equality is demanded; the 12.5 % rank below gets a small tolerance
    // instead.
    EXPECT_EQ(call(u"percentile", {big, num(50)}).v, (n - 1) / 2.0);
    EXPECT_EQ(call(u"percentile", {big, num(100)}).v, n - 1);
    EXPECT_NEAR(call(u"percentile", {big, num(12.5)}).v, 0.125 * (n - 1), 1e-6);
    EXPECT_EQ(call(u"range", {big}).v, n - 1);
    // All values occur once, so the tie rule picks the smallest of a million candidates.
    EXPECT_EQ(call(u"mode", {big}).v, 0);
    // The variance of 0 … n-1 is n(n + 1)/12.
    EXPECT_NEAR(call(u"variance", {big}).v, n * (n + 1.0) / 12, 1e-9 * n * n);
    // Equal weights cancel out, so the result is the plain mean of 0 … n−1, which is 499999.5.
    EXPECT_NEAR(call(u"weighted", {big, list(std::vector<double>(n, 2.0))}).v, (n - 1) / 2.0, 1e-6);
}

} // namespace
} // namespace tamsu
