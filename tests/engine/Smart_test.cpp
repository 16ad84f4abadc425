// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "tests/engine/support/CurrencyScales.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace tamsu {
namespace {

// These tests pin down arithmetic on quantities: conversion, sums, products, powers, roots,
// element-wise list work, median and standard deviation. Small helpers turn short texts into
// operands, and most tests run a table of rows through one function and compare value, unit
// symbol, notes and flags. The functions under test return a Value but also write to the
// process-wide notes and usedRates, so a row that checks either clears it before the call. Errors
// arrive as a thrown EvalError. The fixture fixes the number style and the currency rates first,
// because the expected note texts and money amounts depend on both.
std::string u8(const std::u16string& s)
{
    std::string out;
    // Works per UTF-16 code unit, so "°C" prints as "?C" and a surrogate pair as two question
    // marks. That is enough for a failure message, which is where the result goes.
    for (char16_t c : s)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// An unknown name records a test failure but does not stop the test: the dimensionless unit is
// returned instead, so the empty optional is not dereferenced. Later mismatches in the same test
// may then be mere consequences of the misspelt name.
UnitExpr unit(std::u16string_view name)
{
    std::optional<UnitExpr> u = Units::shared().lookup(name);
    EXPECT_TRUE(u) << "no unit " << u8(std::u16string(name));
    return u ? *u : UnitExpr::none();
}

// A unit text such as "km/h" or "m2": names joined by "/" (one denominator) with an optional
// trailing digit as exponent of each name.
UnitExpr units(std::u16string_view text)
{
    UnitExpr out;
    // Turns to -1 at the first "/" and stays there, so names after a later "*" still belong to the
    // denominator: "EUR/kW*h" would divide by both kW and h.
    int sign = 1;
    size_t start = 0;
    // Runs one step past the end so that the last name, which no separator follows, is also added.
    // The size test must come before text[i] for that extra step.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'/' && text[i] != u'*')
            continue;
        std::u16string_view name = text.substr(start, i - start);
        int64_t exp = 1;
        // Just one digit from 2 to 9 is read as an exponent: "m2" becomes the name "m" with
        // exponent 2. The digit has to be cut off before the lookup, which expects the bare name.
        if (!name.empty() && name.back() >= u'2' && name.back() <= u'9') {
            exp = name.back() - u'0';
            name.remove_suffix(1);
        }
        // An empty name is skipped, so an empty text yields the dimensionless unit and "/mm"
        // yields 1/mm without a numerator.
        if (!name.empty())
            out = out.combined(unit(name).raised(exp), sign);
        // The sign changes after the name before the slash has been added. In "m2/s2", m² is
        // combined with sign 1 at the slash, then s² with sign -1 at the end.
        if (i < text.size() && text[i] == u'/')
            sign = -1;
        start = i + 1;
    }
    return out;
}

Value q(double v, std::u16string_view unitText = u"")
{
    return Value{v, units(unitText)};
}

// The value is kept in percent, not as a fraction: pct(10) holds 10, and the division by 100
// happens when it is applied to something.
Value pct(double v)
{
    Value x{v};
    x.percent = true;
    return x;
}

Value listOf(std::vector<double> xs, std::u16string_view unitText = u"")
{
    // The list must have at least one element, since front() of an empty vector is undefined. It
    // is read before xs is moved from, and it keeps the rule that v mirrors the first element of
    // the list.
    Value x{xs.front(), units(unitText)};
    x.list = std::move(xs);
    return x;
}

// Saves and restores the process-wide state these functions read and write: the number style,
// the currency scales of the registry and the evaluation scratch state.
class Arith : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be read before setMaxDecimals below overwrites it, as TearDown puts this value
        // back.
        maxDecimals = NumberStyle::maxDecimals();
        // The expected notes are compared as text, so grouping and precision matter: "1 km = 1,000
        // m" needs the comma and "1 km = 0.6214 mi" the limit of four decimals.
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
        test::CurrencyScales::useTestRates();
        // Gives CHF a known scale for the GBP to CHF row, where 2 GBP become 2 × 1.27 / 1.13 CHF.
        Units::shared().setCurrency(u"CHF", 1.13);
        notes.clear();
        usedRates = false;
    }

    void TearDown() override
    {
        NumberStyle::use(u"");
        NumberStyle::setMaxDecimals(maxDecimals);
        notes.clear();
        usedRates = false;
    }

    // Points into the shared registry, so a scale written through it changes what later
    // conversions compute. Two tests use this to give EUR a scale of NAN.
    static Atom* currency(const char16_t* code) { return Units::shared().currencies().at(code); }

    int maxDecimals = 4;
    // As a member it is constructed before SetUp installs the test rates and destroyed after
    // TearDown, so its lifetime encloses every change a test makes to the scales.
    test::CurrencyScales scales;
};

// Trailing members may be left out of a row. A row without notes still makes a demand: it expects
// that none were written.
struct Expect {
    double v;
    std::u16string unit;               // symbol of the result's unit
    std::vector<std::u16string> notes; // exactly the notes written
    bool percent = false;
};

// Compares the global notes as a whole and in order, so the call that produced the value must be
// the only one since they were last cleared. The imaginary part is not compared; tests that care
// about it look at im themselves.
void check(const Value& got, const Expect& want)
{
    // The tolerance is relative above 1 and absolute below: 1e-4 for an expected 100000, but 1e-9
    // for an expected 0, where a relative one would shrink to nothing. Expected infinities and NaN
    // can't be judged this way, so callers handle them separately.
    EXPECT_NEAR(got.v, want.v, 1e-9 * std::max(1.0, std::fabs(want.v)));
    EXPECT_EQ(got.unit.symbol(false), want.unit);
    EXPECT_EQ(notes, want.notes);
    EXPECT_EQ(got.percent, want.percent);
}

// ---- convertTo -------------------------------------------------------------------------------

TEST_F(Arith, ConvertsBetweenUnits)
{
    struct Row {
        const char* name;
        Value x;
        std::u16string target;
        Expect want;
    };

    // A bare temperature needs an offset as well as a factor (100 °C is 212 °F), so no "1 x = y"
    // note could be true and none is expected. Inside a compound only the size of the degree
    // counts: 1 °F is 5/9 K, so 9 J/°F is 9 × 1.8 = 16.2 J/K, with a note. A target with the same
    // parts in another order costs no factor and no note, but the result shows the target's order.
    const std::vector<Row> rows{
        {"plain number takes the unit", q(5),      u"km",   {5, u"km", {}}                              },
        { "km to m",                          q(5,    u"km"),    u"m",            {5000, u"m", {u"1 km = 1,000 m"}}},
        { "km to mi",                          q(5,    u"km"),   u"mi", {5 / 1.609344, u"mi", {u"1 km = 0.6214 mi"}}},
        { "m to km",                        q(300,     u"m"),   u"km",            {0.3, u"km", {u"1 m = 0.001 km"}}},
        { "celsius to fahrenheit",                        q(100,   u"°C"),  u"°F",                            {212, u"°F", {}}},
        { "fahrenheit to kelvin",                         q(32,   u"°F"),    u"K",                           {273.15, u"K", {}}},
        { "celsius to kelvin",                    q(-273.15,   u"°C"),    u"K",                                {0, u"K", {}}},
        { "speed",                         q(36,  u"km/h"),  u"m/s",       {10, u"m/s", {u"1 km/h = 0.2778 m/s"}}},
        { "per degree by scale alone",                          q(9, u"J/°F"),  u"J/K",       {16.2, u"J/K", {u"1 J/°F = 1.8 J/K"}}},
        { "identity",                          q(7,    u"km"),   u"km",                               {7, u"km", {}}},
        { "reordered identity",                          q(7,  u"km*h"), u"h*km",                            {7, u"h·km", {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notes.clear();
        check(convertTo(row.x, units(row.target)), row.want);
        EXPECT_FALSE(usedRates);
    }
}

TEST_F(Arith, ConversionKeepsFlagsButClearsClock)
{
    Value x = q(90, u"min");
    // Each flag gets a non-default value so that losing one shows. The conversion carries sci,
    // radix and decimals over and drops clock alone.
    x.clock = true;
    x.sci = true;
    x.radix = 16;
    x.decimals = 2;
    Value r = convertTo(x, unit(u"h"));
    EXPECT_DOUBLE_EQ(r.v, 1.5);
    EXPECT_FALSE(r.clock);
    EXPECT_TRUE(r.sci);
    EXPECT_EQ(r.radix, 16);
    EXPECT_EQ(r.decimals, 2);
}

TEST_F(Arith, ConvertsEveryListElement)
{
    // All elements share one factor, so the note appears once for the list, and v must follow the
    // converted first element, 1000, rather than stay at 1.
    Value r = convertTo(listOf({1, 2.5}, u"km"), unit(u"m"));
    ASSERT_TRUE(r.list);
    EXPECT_EQ(*r.list, (std::vector<double>{1000, 2500}));
    EXPECT_EQ(r.v, 1000);
    EXPECT_EQ(notes, (std::vector<std::u16string>{u"1 km = 1,000 m"}));
}

TEST_F(Arith, ConversionErrors)
{
    struct Row {
        const char* name;
        Value x;
        UnitExpr target;
    };

    // Conversion is not symmetric about plain numbers: 5 converts to 5 km, yet 1 km cannot be
    // converted to no unit, because that would silently discard a dimension. Exponents are part of
    // the dimension, which is why m² does not convert to m.
    const std::vector<Row> rows{
        {"length to time",     q(1, u"km"),  unit(u"s")      },
        {"length to nothing",  q(1, u"km"),  UnitExpr::none()},
        {"area to length",     q(1, u"m2"),  unit(u"m")      },
        {"currency to length", q(1, u"EUR"), unit(u"m")      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            convertTo(row.x, row.target);
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, EvalError::incompatible);
        }
    }
}

TEST_F(Arith, CurrencyConversionsUseTheRatesAndFlagThem)
{
    struct Row {
        const char* name;
        Value x;
        std::u16string target;
        Expect want;
        // Expected state of usedRates, which is separate from the note. Converting one bare
        // currency to another sets it, while EUR/h to USD/h applies the same 1.08 and writes a
        // note but leaves it false.
        bool rates;
    };

    // The cross rate goes through the two scales: 10 EUR are 10 × 1.08 / 1.27, about 8.50 GBP.
    // Notes round for display while the value keeps full precision, so "1 GBP = 1.12 CHF" stands
    // beside a result of about 2.2478 for 2 GBP, not 2.24.
    const std::vector<Row> rows{
        {"EUR to USD",                                      q(10, u"EUR"), u"USD",                     {10.8, u"USD", {u"1 EUR = 1.08 USD"}},                                                             true},
        {"EUR to GBP",
         q(10,                                          u"EUR"),
         u"GBP",                                       {10 * 1.08 / 1.27, u"GBP", {u"1 EUR = 0.8504 GBP"}},
         true},
        {"GBP to CHF",
         q(2,                                                  u"GBP"),
         u"CHF",                                                                                          {2 * 1.27 / 1.13, u"CHF", {u"1 GBP = 1.12 CHF"}},
         true},
        {"into itself", q(10,                                                    u"EUR"),                                                           u"EUR",                                                                         {10, u"EUR", {}},                                                                                                                                                                      false},
        {"compound with a currency",
         q(10,                               u"EUR/h"),
         u"USD/h",{10.8, u"USD/h", {u"1 EUR/h = 1.08 USD/h"}},
         false},
        {"plain number",                                        q(4),                                                u"EUR",            {4, u"EUR", {}},                                                                                        false                                                                                                                                                                                        },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notes.clear();
        // Without this reset, a true left behind by an earlier row would make the rows that expect
        // false fail.
        usedRates = false;
        check(convertTo(row.x, units(row.target)), row.want);
        EXPECT_EQ(usedRates, row.rates);
    }
}

TEST_F(Arith, RatesFlagIsSetEvenWhenTheNoteIsAlreadyThere)
{
    convertTo(q(1, u"EUR"), unit(u"USD"));
    // The second conversion yields the same note, "1 EUR = 1.08 USD", which is not added again.
    // The flag must therefore be set independently of whether a note was appended, or this call
    // would leave it false.
    usedRates = false;
    convertTo(q(2, u"EUR"), unit(u"USD"));
    EXPECT_TRUE(usedRates);
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(Arith, CurrencyWithoutRate)
{
    // A scale of NAN marks a currency whose rate is unknown. Converting it is not an error: the
    // result is NaN and usedRates is still set, so a caller can tell that a rate was wanted.
    currency(u"EUR")->scale = NAN;
    Value r = convertTo(q(5, u"EUR"), unit(u"USD"));
    EXPECT_TRUE(std::isnan(r.v));
    EXPECT_TRUE(usedRates);
    EXPECT_TRUE(notes.empty()); // no factor to show

    // The same currency on both sides needs no rate at all.
    notes.clear();
    // Equal units have to bypass the scales altogether. NaN / NaN is NaN, so a same-currency sum
    // that went through the ratio would give NaN instead of 30.
    check(add(q(10, u"EUR"), q(20, u"EUR"), 1), {30, u"EUR", {}});
    check(add(q(10, u"EUR"), q(4, u"EUR"), -1), {6, u"EUR", {}});
    check(convertTo(q(10, u"EUR"), unit(u"EUR")), {10, u"EUR", {}});
    Value list = Value::makeList({q(5, u"EUR"), q(3, u"EUR")});
    ASSERT_TRUE(list.list);
    EXPECT_EQ(*list.list, (std::vector<double>{5, 3}));
    // A sum across two currencies does need the rate, so the unknown EUR scale makes the whole
    // result NaN.
    EXPECT_TRUE(std::isnan(add(q(1, u"USD"), q(1, u"EUR"), 1).v));
}

// ---- add -------------------------------------------------------------------------------------

TEST_F(Arith, Adds)
{
    // The tax and margin flags change how a percentage is applied. Tax is undone by division, 120
    // ÷ 1.2 = 100, where a plain minus 20% would give 96. A margin is a share of the final price,
    // so adding it divides, 100 ÷ (1 - 0.2) = 125, and removing it multiplies, 125 × 0.8 = 100.
    Value tax20 = pct(20);
    tax20.tax = true;
    Value margin20 = pct(20);
    margin20.margin = true;
    const Value oneTwo = complex(1, 2), threeMinusFive = complex(3, -5);

    struct Row {
        const char* name;
        Value a, b;
        // Passed straight to add: 1 adds b and -1 subtracts it.
        double sign;
        Expect want;
    };

    // The right side is converted into the left unit, so the order of operands decides the unit
    // and the note: 1 km + 300 m is 1.3 km, while 300 m + 1 km is 1300 m. A plain number adopts
    // the other side's unit on either side. Two percentages add as numbers, but a percentage added
    // to anything else scales it, 200 + 10% being 220. For 5 USD + 3 EUR the sum is 5 + 3 × 1.08 =
    // 8.24 USD.
    const std::vector<Row> rows{
        {"left unit wins",                   q(1,                  u"km"),    q(300,                              u"m"),                                                          1, {1.3, u"km", {u"1 m = 0.001 km"}}},
        {"left unit wins again", q(300,                     u"m"),         q(1,                                      u"km"),                                                                           1, {1300, u"m", {u"1 km = 1,000 m"}}},
        {"subtraction",                            q(1,                                               u"km"),                       q(300,                    u"m"),-1, {0.7, u"km", {u"1 m = 0.001 km"}}},
        {"number takes the unit",                            q(5),q(3,u"m"),1,                          {8, u"m", {}}},
        {"unit keeps a number",            q(5, u"m"),           q(3),                                                              1,                                                                                                                                    {8, u"m", {}}},
        {"plain numbers",                                  q(5),                                  q(3),                             -1,                                                          {2, u"", {}}                                                                                                         },
        {"percentages add",                     pct(10),                                         pct(5),                                    1,                                 {15, u"", {}, true}},
        {"plus a percentage",                      q(200),                                          pct(10),                                   1,{220, u"", {u"200 × 1.1"}}},
        {"minus a percentage",               q(200),                                   pct(10),                          -1, {180, u"", {u"200 × 0.9"}}                                                                                        },
        {"minus 15%",       q(200),                           pct(15),                 -1,                                               {170, u"", {u"200 × 0.85"}}                                                                                                                                                                            },
        {"percentage of a quantity",       q(50,                           u"km"),                          pct(10),                                                1,{55, u"km", {u"50 × 1.1"}}},
        {"tax added",      q(100),                          tax20,          1,{120, u"", {u"100 × 1.2", u"tax 20"}}},
        {"tax removed",                                 q(120),                          tax20,                                   -1,            {100, u"", {u"120 ÷ 1.2", u"tax included 20"}}                                                                          },
        {"margin added",                                 q(100),               margin20,               1,                                                  {125, u"", {u"100 ÷ 0.8"}}                                                                                                                                                                                                                                    },
        {"margin removed",                                q(125),     margin20,-1,{100, u"", {u"125 × 0.8"}}},
        {"USD plus EUR",                                 q(5,                          u"USD"),                     q(3,u"EUR"),1, {8.24, u"USD", {u"1 EUR = 1.08 USD"}}},
        {"complex",                                oneTwo,                         threeMinusFive,                                                       1,                                                                                       {4, u"", {}}                                                                                                                                                                              },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notes.clear();
        check(add(row.a, row.b, row.sign), row.want);
    }
}

TEST_F(Arith, AdditionSetsRatesOnlyForAnotherCurrency)
{
    add(q(5, u"USD"), q(3, u"EUR"), 1);
    EXPECT_TRUE(usedRates);
    // Cleared because the first sum has set it. The second has EUR on both sides, needs no rate
    // and must leave it false.
    usedRates = false;
    add(q(5, u"EUR"), q(3, u"EUR"), 1);
    EXPECT_FALSE(usedRates);
}

TEST_F(Arith, AdditionKeepsTheLeftFlags)
{
    Value a = q(5, u"km");
    a.sci = true;
    a.decimals = 3;
    Value r = add(a, q(500, u"m"), 1);
    EXPECT_TRUE(r.sci);
    EXPECT_EQ(r.decimals, 3);
    Value c = add(complex(1, 2), complex(3, -5), 1);
    // Imaginary parts add on their own: 2 + (-5) = -3. The complex row in the table of sums
    // compares only the real part.
    EXPECT_EQ(c.im, -3);
}

// Runs f once and passes only if it throws exactly this EvalError. Other exception types are not
// caught here and go on to the test framework. As a template it accepts lambdas whatever they
// capture.
template <typename F> void expectError(const char* name, F&& f, EvalError want)
{
    SCOPED_TRACE(name);
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (EvalError e) {
        EXPECT_EQ(e, want);
    }
}

TEST_F(Arith, ArithmeticErrors)
{
    Value margin100 = pct(100);
    margin100.margin = true;
    // Two kilometres, not square kilometres.
    Value km2 = q(2, u"km");
    using E = EvalError;
    expectError(
        "metres plus seconds", [] { add(q(1, u"m"), q(1, u"s"), 1); }, E::incompatible);
    // A margin of 100% would divide by 1 - 1 = 0, and this must surface as a domain error, not as
    // an infinite price.
    expectError(
        "margin of 100%", [&] { add(q(100), margin100, 1); }, E::domain);
    // Lists pair up only at equal length or when one of them has a single element, so three
    // against two has no meaning.
    expectError(
        "lists of different lengths",
        [] {
            add(listOf({1, 2, 3}), listOf({10, 20}), 1);
        },
        E::incompatible);
    expectError(
        "units and complex", [&] { add(km2, complex(0, 1), 1); }, E::incompatible);
    expectError(
        "percentage and complex", [] { mul(pct(5), complex(0, 1), 1); }, E::incompatible);
    // Complex division by zero throws, unlike the real case: 1 / 0 gives infinity in the table of
    // products.
    expectError(
        "complex by zero", [] { mul(complex(1, 1), q(0), -1); }, E::domain);
    // The failure happens inside the step for one element and must leave the list operation as the
    // same error, not become a NaN in the list.
    expectError(
        "list element error is rethrown",
        [] {
            add(listOf({1, 2}, u"m"), q(1, u"s"), 1);
        },
        E::incompatible);
    expectError(
        "exponent with units", [] { power(q(2), q(2, u"m")); }, E::incompatible);
    // Unit exponents are whole numbers, so m to the power 0.5 has no representation, whereas m² to
    // the power 0.5 is m and is accepted.
    expectError(
        "half power of metres", [] { power(q(2, u"m"), q(0.5)); }, E::incompatible);
    expectError(
        "third power root of m2", [] { power(q(2, u"m2"), q(1.0 / 3)); }, E::incompatible);
    expectError(
        "huge exponent on metres", [] { power(q(2, u"m"), q(1e30)); }, E::incompatible);
    // The largest int64 is about 9.22e18, so 9.3e18 is just beyond it. Converting such a double to
    // int64 is undefined in C++, so the range has to be checked before the cast.
    expectError(
        "exponent beyond int64", [] { power(q(2, u"m"), q(9.3e18)); }, E::incompatible);
    // Here the exponent itself fits, but m² raised to 5e18 would need 1e19 as the unit's exponent.
    // The product has to be checked too, not just the input.
    expectError(
        "exponent overflowing the unit", [] { power(q(2, u"m2"), q(5e18)); }, E::incompatible);
    expectError(
        "infinite exponent on metres", [] { power(q(2, u"m"), q(INFINITY)); }, E::incompatible);
    // Comparisons with NaN are false, so a test written as "too small or too large" would let it
    // through to the integer cast.
    expectError(
        "NaN exponent on metres", [] { power(q(2, u"m"), q(NAN)); }, E::incompatible);
    expectError(
        "square root of metres", [] { root(q(2, u"m"), 2); }, E::incompatible);
    // Taking a root divides the unit's exponent by the degree, and an integer division by 0 is
    // undefined, so degree 0 must be refused before that.
    expectError(
        "root of degree 0 of metres", [] { root(q(4, u"m2"), 0); }, E::incompatible);
    expectError(
        "median of nothing", [] { median({}); }, E::domain);
    // The sample formula divides by n - 1, which is 0 for a single value.
    expectError(
        "stdev of one value", [] { stdev({q(3)}); }, E::domain);
    expectError(
        "median across dimensions",
        [] {
            median({q(1, u"m"), q(1, u"s")});
        },
        E::incompatible);
}

// ---- mul -------------------------------------------------------------------------------------

TEST_F(Arith, Multiplies)
{
    const Value onePlusI = complex(1, 1), oneMinusI = complex(1, -1);

    // Percentages depend on the side: 10% × 3 stays a percentage, 30%, but 50 × 10% is the plain
    // number 5. When units fold, the factor moves into the value: 2 h × 3 Hz is 2 × 3600 × 3 =
    // 21600, 500 W·h at 0.3 EUR/kWh is 0.5 × 0.3 = 0.15 EUR, and 5 mm/d × 10.4 m² is 0.052 m³, so
    // 52 L/day. The rows expect no notes, even where such a factor was applied.
    struct Row {
        const char* name;
        Value a, b;
        // 1 multiplies and -1 divides, as the third argument of mul.
        int op;
        Expect want;
        // Expected where a division of other units comes out as a time, such as 12 km over 4 km/h
        // = 3 h. A value that was in hours already, such as 3 h × 2, does not gain the flag.
        bool clock = false;
    };

    // clang-format off
    const std::vector<Row> rows{
        {"percentage times number", pct(10), q(3), 1, {30, u"", {}, true}},
        {"percentage over number", pct(30), q(3), -1, {10, u"", {}, true}},
        {"number times percentage", q(50), pct(10), 1, {5, u""}},
        {"percentage times quantity", pct(10), q(30, u"km"), 1, {3, u"km"}},
        {"speed into time", q(12, u"km"), q(4, u"km/h"), -1, {3, u"h"}, true},
        {"hours times a number", q(3, u"h"), q(2), 1, {6, u"h"}},
        {"hours over a number", q(3, u"h"), q(2), -1, {1.5, u"h"}},
        {"amps times volts", q(2, u"A"), q(3, u"V"), 1, {6, u"W"}},
        {"watts over volts", q(6, u"W"), q(3, u"V"), -1, {2, u"A"}},
        {"newton metres stay", q(10, u"N"), q(2, u"m"), 1, {20, u"N·m"}},
        {"three parts are named", q(2, u"kg"), q(3, u"m2/s2"), 1, {6, u"J"}},
        {"metre over kilometre", q(1, u"m"), q(1, u"km"), -1, {0.001, u""}},
        {"km times m folds", q(2, u"km"), q(500, u"m"), 1, {1, u"km²"}},
        {"hours times hertz cancel", q(2, u"h"), q(3, u"Hz"), 1, {21600, u""}},
        // Parts whose dimensions cancel fold into the plainer unit they amount to; where nothing
        // cancels the units stay as written.
        {"kilowatts times hours are kWh", q(2.2, u"kW"), q(1, u"h"), 1, {2.2, u"kWh"}},
        {"knots times hours are nautical miles", q(46.5, u"h"), q(6, u"kn"), 1, {279, u"nmi"}},
        {"watt-hours at a price per kWh", q(500, u"W*h"), q(0.3, u"EUR/kWh"), 1, {0.15, u"EUR"}},
        {"a price per kWh times kW·h", q(0.27, u"GBP/kWh"), q(2.2, u"kW*h"), 1, {0.594, u"GBP"}},
        {"kWh over kW is hours", q(3, u"kWh"), q(2, u"kW"), -1, {1.5, u"h"}, true},
        {"kilowatts times minutes stay", q(2, u"kW"), q(30, u"min"), 1, {60, u"kW·min"}},
        {"kilometres times hours stay", q(3, u"km"), q(2, u"h"), 1, {6, u"km·h"}},
        {"area over length", q(6, u"m2"), q(2, u"m"), -1, {3, u"m"}},
        // Two units of one dimension joined into a cube are the table's unit of that size.
        {"millimetres times square metres are litres", q(5, u"mm/d"), q(10.4, u"m2"), 1, {52, u"L/day"}},
        {"square millimetres times metres are millilitres", q(2, u"mm2"), q(3, u"m"), 1, {6, u"mL"}},
        {"no unit of that size: cm·m² stays cm³", q(5, u"cm"), q(2, u"m2"), 1, {100000, u"cm³"}},
        {"per millimetre times per square metre", q(1, u"/mm"), q(1, u"/m2"), 1, {1, u"1/L"}},
        {"division by zero", q(1), q(0), -1, {INFINITY, u""}},
        {"complex product", onePlusI, oneMinusI, 1, {2, u""}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        notes.clear();
        Value r = mul(row.a, row.b, row.op);
        // A tolerance scaled by an infinite expectation would be infinite too and prove nothing,
        // so the value is compared exactly. Unit and notes are not looked at for that row.
        if (std::isinf(row.want.v))
            EXPECT_EQ(r.v, row.want.v);
        else
            check(r, row.want);
        EXPECT_EQ(r.clock, row.clock);
    }
}

TEST_F(Arith, ProductCarriesOnlyRadixAndSci)
{
    Value a = q(255);
    a.radix = 16;
    a.sci = true;
    a.decimals = 2;
    Value b = q(2);
    b.exact = true;
    b.text = u"two";
    // Radix and sci come from the left operand. Decimals are dropped, unlike in add, and so are
    // the right operand's exact and text, since they describe that number and not the product.
    Value r = mul(a, b, 1);
    EXPECT_EQ(r.radix, 16);
    EXPECT_TRUE(r.sci);
    EXPECT_FALSE(r.decimals);
    EXPECT_FALSE(r.exact);
    EXPECT_FALSE(r.text);
    // With the operands swapped, the radix of 16 sits on the right and is not taken over.
    EXPECT_FALSE(mul(q(2), a, 1).radix);
}

// An instant, or the countdown to one, has no magnitude to multiply or divide.
TEST_F(Arith, ProductsWithDatesAreIncompatible)
{
    Value day = q(1.8e9);
    day.date = true;
    Value countdown = q(86400, u"s");
    countdown.countdown = true;
    // The date here has no unit and the countdown is in ordinary seconds, so the flags alone set
    // them apart from numbers that may be multiplied. Both are tried on each side and with both
    // operations, because a check on one operand would miss the other.
    for (const Value& operand : {day, countdown}) {
        for (int op : {1, -1}) {
            expectError(
                "left", [&] { mul(operand, q(2), op); }, EvalError::incompatible);
            expectError(
                "right", [&] { mul(q(2, u"km"), operand, op); }, EvalError::incompatible);
        }
    }
}

// ---- power and root ----------------------------------------------------------------------------

TEST_F(Arith, Powers)
{
    const Value i = complex(0, 1);

    struct Row {
        const char* name;
        Value a, b;
        Expect want;
    };

    // A percentage counts as a fraction on either side: 50% squared is 0.25 without the percent
    // flag, and 4 to the power 50% is 2. A negative base with a fractional exponent gives NaN,
    // since 1.0 / 3 is not exactly a third; the real cube root of -8 comes from root instead.
    // Power 0 leaves a plain 1, as the unit's exponent becomes 0.
    const std::vector<Row> rows{
        {"integer power",     q(2),          q(10),                                   {1024, u"", {}}                                      },
        {"square of metres",  q(3,           u"m"),                                   q(2),                                                  {9, u"m²", {}}},
        {"inverse of seconds",                   q(4,             u"s"),                               q(-1),                                                                   {0.25, u"1/s", {}}},
        {"root of an area", q(4,              u"m2"),                                     q(0.5),                     {2, u"m", {}}},
        {"zero power drops the unit",             q(2,             u"m"),                q(0),                       {1, u"", {}}},
        {"percentage base",              pct(50),           q(2),                       {0.25, u"", {}}                                                     },
        {"percentage exponent",q(4),pct(50),{2, u"", {}}},
        {"negative base, fraction",                 q(-8),                          q(1.0 / 3),                                                      {NAN, u"", {}}                                                                                                           },
        {"i squared",i,q(2),{-1, u"", {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value r = power(row.a, row.b);
        if (std::isnan(row.want.v))
            EXPECT_TRUE(std::isnan(r.v));
        else
            check(r, row.want);
        // Compared without tolerance on purpose of exactness: i squared by way of sine and cosine
        // would leave about 1.2e-16 in the imaginary part.
        EXPECT_EQ(r.im, 0);
    }
}

TEST_F(Arith, Roots)
{
    const Value twoI = complex(0, 2);

    struct Row {
        const char* name;
        Value x;
        int64_t n;
        double v, im;
        std::u16string unit;
    };

    // Only the square root of a plain negative number turns imaginary: -4 gives 2i, but the fourth
    // root of -16 and the square root of -25% give NaN. Odd degrees keep the sign, so the cube
    // root of -8 is -2. For 2i the expected 1 + i can be verified by squaring: 1 + 2i - 1 = 2i.
    const std::vector<Row> rows{
        {"square root",                       q(16),  2,                    4,                        0,                    u""                                      },
        {"negative square root is imaginary", q(-4),  2,                    0,                        2,                    u""                                      },
        {"negative cube root is real",        q(-8),  3,                    -2,                       0,                    u""                                      },
        {"fourth root",                       q(16),  4,                    2,                        0,                    u""                                      },
        {"negative fourth root",              q(-16), 4,                    NAN,                      0,                    u""                                      },
        {"root of an area",                   q(9,    u"m2"),               2,                        3,                    0,                                         u"m"},
        {"cube root of a volume",                                   q(27,                   u"m3"), 3, 3,                    0,                                                            u"m"},
        {"root of a percentage",                               pct(25),                                     2,                                    0.5,                       0,      u""},
        {"negative percentage",                                pct(-25),                                      2,                                      NAN,                       0,u""                                                   },
        {"root of an imaginary number",                                twoI,                                      2,                              1,                   1,  u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value r = root(row.x, row.n);
        if (std::isnan(row.v))
            EXPECT_TRUE(std::isnan(r.v));
        else
            EXPECT_NEAR(r.v, row.v, 1e-12);
        EXPECT_NEAR(r.im, row.im, 1e-12);
        EXPECT_EQ(r.unit.symbol(false), row.unit);
        // The root of 25% is the plain number 0.5; keeping the flag would turn it into half a
        // percent.
        EXPECT_FALSE(r.percent);
    }
}

TEST_F(Arith, RootOfAListRootsEveryElement)
{
    Value r = root(listOf({4, 9, -1}), 2);
    ASSERT_TRUE(r.list);
    EXPECT_EQ(r.v, 2);
    EXPECT_EQ((*r.list)[1], 3);
    EXPECT_TRUE(std::isnan((*r.list)[2])); // a list takes no imaginary part
    EXPECT_EQ(r.im, 0);
}

// ---- lists -----------------------------------------------------------------------------------

TEST_F(Arith, ListsWorkElementByElement)
{
    struct Row {
        const char* name;
        Value a, b;
        int kind; // 0 add, 1 subtract, 2 multiply, 3 power
        std::vector<double> want;
    };

    // A list of one element is stretched to the other's length, just like a scalar. Operand order
    // must survive this: 10 minus {1, 2} is {9, 8}, not {-9, -8}.
    const std::vector<Row> rows{
        {"one element broadcast", listOf({1, 2, 3}), listOf({10}),   0, {11, 12, 13}},
        {"scalar on the left",    q(10),             listOf({1, 2}), 1, {9, 8}      },
        {"scalar on the right",   listOf({1, 2, 3}), q(2),           2, {2, 4, 6}   },
        {"equal lengths",         listOf({1, 2}),    listOf({3, 4}), 2, {3, 8}      },
        {"powers",                listOf({2, 3}),    q(2),           3, {4, 9}      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One addition, subtraction, multiplication or power per row; any kind other than 0, 1 and
        // 2 ends up in power.
        Value r = row.kind == 0   ? add(row.a, row.b, 1)
                  : row.kind == 1 ? add(row.a, row.b, -1)
                  : row.kind == 2 ? mul(row.a, row.b, 1)
                                  : power(row.a, row.b);
        ASSERT_TRUE(r.list);
        EXPECT_EQ(*r.list, row.want);
        EXPECT_EQ(r.v, row.want.front());
    }
}

TEST_F(Arith, ListOpNeedsAList)
{
    int calls = 0;
    auto op = [&](const Value& x, const Value& y) {
        ++calls;
        return add(x, y, 1);
    };
    // With no list on either side the result is empty and op is not called, so a caller can try
    // listOp first and carry on with the scalar case. A list of one element still counts as a list
    // and costs one call.
    EXPECT_FALSE(listOp(q(1), q(2), op));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(listOp(listOf({1}), q(2), op));
    EXPECT_EQ(calls, 1);
}

TEST_F(Arith, ListStepsWriteEachNoteOnce)
{
    Value tax = pct(20);
    tax.tax = true;
    Value r = add(listOf({100, 100, 200}), tax, 1);
    ASSERT_TRUE(r.list);
    EXPECT_EQ(*r.list, (std::vector<double>{120, 120, 240}));
    // Every element writes its own pair of notes, and the second 100 repeats the first pair
    // exactly, so it adds nothing. The remaining notes keep the order in which they first
    // appeared.
    const std::vector<std::u16string> want{u"100 × 1.2", u"tax 20", u"200 × 1.2", u"tax 40"};
    EXPECT_EQ(notes, want);
}

TEST_F(Arith, MakeListConvertsToTheFirstUnit)
{
    Value r = Value::makeList({q(1, u"km"), q(500, u"m"), listOf({2, 3}, u"km")});
    ASSERT_TRUE(r.list);
    EXPECT_EQ(*r.list, (std::vector<double>{1, 0.5, 2})); // a list contributes its v
    EXPECT_EQ(r.v, 1);
    EXPECT_EQ(r.unit.symbol(false), u"km");
    EXPECT_EQ(notes, (std::vector<std::u16string>{u"1 m = 0.001 km"}));

    // No values give a plain 0 without a list, not an error, whereas median of nothing throws.
    Value none = Value::makeList({});
    EXPECT_EQ(none.v, 0);
    EXPECT_FALSE(none.list);

    expectError(
        "mixed dimensions",
        [] {
            Value::makeList({q(1, u"m"), q(1, u"s")});
        },
        EvalError::incompatible);
}

TEST_F(Arith, ElementsOfAValue)
{
    Value x = listOf({1, 2}, u"km");
    x.sci = true;
    // Each element becomes a scalar with the unit and flags of the whole. Its own list must be
    // empty, or working on an element would start over the full list again.
    std::vector<Value> es = x.elements();
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[1].v, 2);
    EXPECT_FALSE(es[1].list);
    EXPECT_TRUE(es[1].sci);
    EXPECT_EQ(es[1].unit.symbol(false), u"km");

    // A value without a list yields itself as the single element, so callers can loop without
    // asking which kind they hold.
    std::vector<Value> one = q(7, u"m").elements();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].v, 7);
}

TEST_F(Arith, MedianAndStdev)
{
    // The input need not be sorted: 4, 1, 3 has 3 in the middle. An even count averages the two
    // middle values, here 2 and 3.
    EXPECT_EQ(median({q(4), q(1), q(3)}).v, 3);
    EXPECT_EQ(median({q(4), q(1), q(3), q(2)}).v, 2.5);
    // Values are brought to the unit of the first one before they are compared: 1 km and 0.5 km
    // average to 0.75 km. Comparing raw numbers would rank 500 above 1.
    Value m = median({q(1, u"km"), q(500, u"m")});
    EXPECT_DOUBLE_EQ(m.v, 0.75);
    EXPECT_EQ(m.unit.symbol(false), u"km");
    std::vector<Value> xs;
    for (double x : {2, 4, 4, 4, 5, 5, 7, 9})
        xs.push_back(q(x));
    // The mean is 5 and the squared deviations sum to 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32, divided
    // by n - 1 = 7. Dividing by n would give exactly 2, so the test tells the two formulas apart.
    EXPECT_NEAR(stdev(xs).v, std::sqrt(32.0 / 7), 1e-12);
    Value s = stdev({q(1, u"km"), q(3000, u"m")});
    EXPECT_NEAR(s.v, std::sqrt(2.0), 1e-12);
    EXPECT_EQ(s.unit.symbol(false), u"km");

    // The EUR amount becomes NaN in USD. NaN has no place in an ordering, so sorting it in could
    // leave 1 or 3 in the middle as a plausible but meaningless median; the whole result has to be
    // NaN.
    currency(u"EUR")->scale = NAN;
    EXPECT_TRUE(std::isnan(median({q(1, u"USD"), q(1, u"EUR"), q(3, u"USD")}).v));
}

} // namespace
} // namespace tamsu
