// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Units.h"
#include "engine/Value.h"
#include "platform/Unicode.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace tamsu {
namespace {

using platform::toUtf8;

// A base dimension: exponent 1 in one of the nine slots.
Dim base(size_t slot)
{
    // All nine exponents start at zero, so base(2) yields 0, 0, 1 followed by six zeros. A slot of
    // 9 or more would write past the end of the vector.
    Dim d{std::vector<int64_t>(9, 0)};
    d.e[slot] = 1;
    return d;
}

// Units made here rather than looked up, so these tests do not hang on the unit table's rows.
const Dim length = base(0);
// The slot numbers must agree with the engine's own order of dimensions, because flags such as
// clock and dms take effect only on units of the right dimension.
const Dim duration = base(2);
const Dim money = base(5);
const Dim angle = base(6);

// The third field is the size in base units, 1000 metres here. The atoms are not const because a
// Part keeps a plain pointer to its atom.
Atom km{u"km", std::nullopt, 1000, 0, length, std::nullopt, false};
Atom metre{u"m", std::nullopt, 1, 0, length, std::nullopt, false};
// The second field is the plural. Units without one print the same symbol for any amount.
Atom day{u"day", u"days", 86400, 0, duration, std::nullopt, false};
// The final true makes the symbol sit tight against the number, as in "45°", where the other units
// get a space.
Atom degree{u"°", std::nullopt, M_PI / 180, 0, angle, std::nullopt, true};
Atom usd{u"USD", std::nullopt, 1, 0, money, u"USD", false};
// The NaN scale means the value cannot be converted, yet an amount already in euros must still
// print, as "€12.50".
Atom eur{u"EUR", std::nullopt, std::nan(""), 0, money, u"EUR", false}; // no rates yet
// This currency prints its code after the amount, "1,200 CHF", unlike the dollar and euro, whose
// symbols go in front.
Atom chf{u"CHF", std::nullopt, 1.1, 0, money, u"CHF", false};
Atom btc{u"BTC", std::nullopt, 60000, 0, money, u"BTC", false};

UnitExpr unit(Atom& atom, int64_t exp = 1)
{
    // The Part holds the address of the atom, so the atom must outlive every Value built from it.
    // The atoms above live at namespace scope for that reason.
    return UnitExpr{{Part{&atom, exp}}};
}

Value quantity(double v, Atom& atom, int64_t exp = 1)
{
    // The number is counted in the unit itself and is not scaled to base units: quantity(2, km)
    // prints as "2 km", not 2000.
    Value x{v};
    x.unit = unit(atom, exp);
    return x;
}

// Every test starts from the "1,234.56" preset and four automatic decimals and leaves the
// process-wide style as it found it.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Members are constructed before SetUp runs, so the guard has already saved the old style
        // when these two calls change it.
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
    }

    NumberStyleGuard guard;
};

std::string text(const std::optional<std::u16string>& t)
{
    // A missing text becomes a visible marker, so it can be compared in the same tables and is not
    // confused with an empty text.
    return t ? toUtf8(*t) : std::string("<none>");
}

// No decimals means the automatic count. The separator is the grouping mark only; the decimal mark
// comes from the current NumberStyle.
struct NumberRow {
    double x;
    std::optional<int> decimals;
    bool sci;
    bool compact;
    const char16_t* separator;
    const char* expected;
};

void checkNumbers(const std::vector<NumberRow>& rows)
{
    for (const NumberRow& row : rows) {
        // The -1 only labels automatic decimals in the failure message. formatNumber() receives
        // the empty optional itself.
        SCOPED_TRACE(testing::Message()
                     << row.x << " decimals " << (row.decimals ? *row.decimals : -1) << " sci "
                     << row.sci << " compact " << row.compact);
        // The argument order differs from the row's: the separator comes before compact here, but
        // after it in NumberRow.
        EXPECT_EQ(toUtf8(formatNumber(row.x, row.decimals, row.sci, row.separator, row.compact)),
                  row.expected);
    }
}

// Rounding is on the binary value: 1.00005 is stored just above the half, 1.005 just below.
TEST_F(FormatTest, AutomaticDecimalsAndGrouping)
{
    // From 1 upwards at most four decimals are kept, or two when compact, and trailing zeros go:
    // 12.3456789 gives 12.3457 or 12.35. Below 1 the count widens to keep four significant digits,
    // or three when compact, so 0.000123456 gives 0.0001235 and not 0.0001. The plain form reaches
    // down to 1e-7 inclusive; anything smaller turns scientific.
    checkNumbers({
        {1234567.891,     std::nullopt, false, false, u",",      "1,234,567.891"      },
        {1234567.891,     std::nullopt, false, false, u"",       "1234567.891"        },
        {1234,            std::nullopt, false, false, u",",      "1,234"              },
        {999,             std::nullopt, false, false, u",",      "999"                },
        {-999,            std::nullopt, false, false, u",",      "-999"               },
        {-1234.5,         std::nullopt, false, false, u",",      "-1,234.5"           },
        {123456,          std::nullopt, false, false, u",",      "123,456"            },
        {-123456789,      std::nullopt, false, false, u",",      "-123,456,789"       },
        {999999999999999, std::nullopt, false, false, u",",      "999,999,999,999,999"},
        {1234567,         std::nullopt, false, false, u" ",      "1 234 567"          },
        {1234567,         std::nullopt, false, false, u"\u202F", "1\u202F234\u202F567"},
        {2.0 / 3,         std::nullopt, false, false, u",",      "0.6667"             },
        {2.0 / 3,         std::nullopt, false, true,  u",",      "0.667"              },
        {12.3456789,      std::nullopt, false, false, u",",      "12.3457"            },
        {12.3456789,      std::nullopt, false, true,  u",",      "12.35"              },
        {1234.5678,       std::nullopt, false, true,  u",",      "1,234.57"           },
        {0.000123456,     std::nullopt, false, false, u",",      "0.0001235"          },
        {1.2e-7,          std::nullopt, false, false, u",",      "0.00000012"         },
        {1e-7,            std::nullopt, false, false, u",",      "0.0000001"          },
        {0.1,             std::nullopt, false, false, u",",      "0.1"                },
        {-0.00001,        std::nullopt, false, false, u",",      "-0.00001"           },
        {1.5,             std::nullopt, false, false, u",",      "1.5"                },
        {1.00005,         std::nullopt, false, false, u",",      "1.0001"             },
        {0.99999,         std::nullopt, false, false, u",",      "1"                  },
        {9.99999,         std::nullopt, false, false, u",",      "10"                 },
        {-0.00000001234,  std::nullopt, false, false, u",",      "-1.234 × 10⁻⁸" },
        {-0.00004,        std::nullopt, false, true,  u",",      "-0.00004"           },
        {-1e-5,           std::nullopt, false, true,  u",",      "-0.00001"           },
    });
}

// Fixed decimals, the separator and compact play no part in the scientific form.
TEST_F(FormatTest, ScientificForm)
{
    // The scientific form starts at 1e15 and below 1e-7, or when asked for. The mantissa keeps up
    // to six decimals without trailing zeros. Rounding can carry into the exponent: 9.9999999e20
    // rounds to a mantissa of 10, which must become 1 × 10²¹. A power of zero is left out, so a
    // forced 5 stays "5".
    checkNumbers({
        {9e-8,                 std::nullopt, false, false, u",", "9 × 10⁻⁸"      },
        {-5e-8,                std::nullopt, false, false, u",", "-5 × 10⁻⁸"     },
        {1e15,                 std::nullopt, false, false, u",", "1 × 10¹⁵"       },
        {-1e15,                std::nullopt, false, false, u",", "-1 × 10¹⁵"      },
        {123456789012345678.0, std::nullopt, false, false, u",", "1.234568 × 10¹⁷"},
        {9.9999999e20,         std::nullopt, false, false, u",", "1 × 10²¹"        },
        {9999999.99,           std::nullopt, true,  false, u",", "1 × 10⁷"         },
        {5,                    std::nullopt, true,  false, u",", "5"                  },
        {-5,                   std::nullopt, true,  false, u",", "-5"                 },
        {0.5,                  std::nullopt, true,  false, u",", "5 × 10⁻¹"       },
        {1234.5,               std::nullopt, true,  false, u",", "1.2345 × 10³"     },
        {1.5e20,               std::nullopt, false, false, u",", "1.5 × 10²⁰"     },
        {1.5e20,               2,            false, true,  u",", "1.5 × 10²⁰"     },
        {12345.678,            2,            true,  false, u",", "1.234568 × 10⁴"  },
        {6.02214076e23,        std::nullopt, false, false, u",", "6.022141 × 10²³" },
    });
}

TEST_F(FormatTest, FixedDecimals)
{
    // Ties go to the even digit: 2.5 gives 2 and 3.5 gives 4. A negative count acts as 0. The
    // minus sign is dropped for a negative zero and for a result of plain "0", as with -0.4, but
    // -0.001 at two decimals keeps it as "-0.00".
    checkNumbers({
        {0,       2,  false, false, u",", "0.00"                  },
        {0,       0,  false, false, u",", "0"                     },
        {0,       -3, false, false, u",", "0"                     },
        {-0.0,    3,  false, false, u",", "0.000"                 },
        {-0.4,    0,  false, false, u",", "0"                     },
        {-0.001,  2,  false, false, u",", "-0.00"                 },
        {2.5,     0,  false, false, u",", "2"                     },
        {3.5,     0,  false, false, u",", "4"                     },
        {-2.5,    0,  false, false, u",", "-2"                    },
        {0.125,   2,  false, false, u",", "0.12"                  },
        {0.375,   2,  false, false, u",", "0.38"                  },
        {1.005,   2,  false, false, u",", "1.00"                  }, // stored as 1.00499999...
        {1.5,     3,  false, false, u",", "1.500"                 },
        {12.5,    2,  false, false, u",", "12.50"                 },
        {1234.5,  0,  false, false, u",", "1,234"                 },
        {1234.5,  2,  false, false, u",", "1,234.50"              },
        {-1234.5, 1,  false, true,  u",", "-1,234.5"              },
        {0.1,     20, false, false, u"",  "0.10000000000000000555"},
    });
}

// Fixed decimals are the exact binary value rounded half to even, whichever way the digits are
// worked out: exact halves at many scales, sums of cents, and the edges of 2^64 once scaled.
TEST_F(FormatTest, FixedDecimalsAreTheExactExpansion)
{
    std::vector<double> xs;
    for (int scale = 0; scale <= 24; ++scale) {
        for (double n : {0.5, 1.5, 2.5, 1234.5, 999999.5, 4095.5}) {
            // Dividing by a power of two is exact, so these stay true halves: 0.5 at scale 2 is
            // 0.125, a real tie when cut to two decimals.
            xs.push_back(std::ldexp(n, -scale));
            xs.push_back(-std::ldexp(n, -scale));
        }
    }
    // Most of these only look like ties in decimal. The nearest double of 0.015, for example, lies
    // slightly to one side, and rounding must follow that stored value.
    for (int cents = 0; cents < 2000; ++cents)
        xs.push_back(cents * 0.01 + 0.005);
    // Scaling 184467440737.09552 by 10^8 lands at about 1.8446744073709552e19, which is 2^64,
    // where 64-bit integer arithmetic would run out.
    for (double x : {1.8446744073709552e15, 184467440737.09552, 1.8446744073709551e14,
                     999999999999999.9, 1e-7, 1.0000000000000002, 0.30000000000000004})
        xs.push_back(x);
    // A fixed seed gives the same sequence in each run, so a failure can be repeated. It must not
    // be zero, since shifting and xoring zero yields zero for ever.
    uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 3000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        // The upper 53 bits fit a double exactly, and the -53 turns them into a fraction below 1.
        // The index then spreads the sizes: i = 25 divides by one further 2 and multiplies by
        // 10^9.
        xs.push_back(std::ldexp(static_cast<double>(bits >> 11), -53 - static_cast<int>(i % 24)) *
                     std::pow(10.0, i % 16));
    }
    // The longest text is a sign, 15 integer digits, a point and 24 decimals, 41 characters in
    // all, so the conversion below cannot run out of room.
    char buffer[400];
    for (double x : xs) {
        // Values outside this range take the scientific form, which the fixed text from to_chars
        // cannot be compared with.
        if (!(std::fabs(x) >= 1e-7 && std::fabs(x) < 1e15))
            continue;
        for (int decimals = 0; decimals <= 24; ++decimals) {
            SCOPED_TRACE(testing::Message() << x << " decimals " << decimals);
            // to_chars with a precision rounds the exact binary value, which makes it an
            // independent reference for formatNumber().
            auto end =
                std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals)
                    .ptr;
            // to_chars writes no terminating zero, so the string has to be built from the returned
            // end pointer.
            std::string expected(buffer, end);
            // The one deliberate difference from to_chars: -0.4 at no decimals is "-0" there and
            // "0" here. Forms such as "-0.00" keep their sign in both.
            if (expected == "-0")
                expected = "0";
            // The empty separator switches grouping off, because to_chars does not group.
            EXPECT_EQ(toUtf8(formatNumber(x, decimals, false, u"", false)), expected);
        }
    }
}

TEST_F(FormatTest, ZeroOfEitherSign)
{
    // Negative zero compares equal to zero but carries a sign bit, which must not show up as "-0"
    // in the automatic, compact or scientific form.
    checkNumbers({
        {0,    std::nullopt, false, false, u",", "0"},
        {-0.0, std::nullopt, false, false, u",", "0"},
        {-0.0, std::nullopt, true,  false, u",", "0"},
        {0,    std::nullopt, false, true,  u",", "0"},
    });
}

TEST_F(FormatTest, ExtremeDoublesNeverBreak)
{
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and infinity give an empty text rather than a word, whatever decimals, sci or compact
    // ask for.
    EXPECT_EQ(formatNumber(std::nan(""), std::nullopt, false, u",", false), u"");
    EXPECT_EQ(formatNumber(inf, 2, false, u",", false), u"");
    EXPECT_EQ(formatNumber(-inf, std::nullopt, true, u",", true), u"");
    // The smallest double needs a power of -324, and 10^324 itself overflows a double, so a
    // mantissa worked out by one simple scaling would break here. The ends of the range must still
    // give correct digits.
    checkNumbers({
        {std::numeric_limits<double>::denorm_min(),  std::nullopt, false, false, u",",
         "4.940656 × 10⁻³²⁴"                                                                               },
        {-std::numeric_limits<double>::denorm_min(), 2,            false, false, u",", "-4.940656 × 10⁻³²⁴"},
        {std::numeric_limits<double>::min(),         std::nullopt, false, false, u",", "2.225074 × 10⁻³⁰⁸"},
        {std::numeric_limits<double>::max(),         std::nullopt, false, false, u",", "1.797693 × 10³⁰⁸"   },
        {-1e308,                                     std::nullopt, false, false, u",", "-1 × 10³⁰⁸"         },
        {1e-300,                                     std::nullopt, false, false, u",", "1 × 10⁻³⁰⁰"       },
    });

    // A request for absurdly many decimals is bounded by the exact expansion of a double.
    std::u16string wide = formatNumber(1.5, INT_MAX, false, u",", false);
    // The requested zeros are padded at least this far. The size limits after it show that INT_MAX
    // neither overflows a length nor asks for gigabytes of text.
    EXPECT_EQ(wide.substr(0, 5), u"1.500");
    EXPECT_LT(wide.size(), 2000u);
    EXPECT_LT(formatNumber(0, INT_MAX, false, u",", false).size(), 2000u);

    // Any bit pattern: non-finite gives no text, everything else some text.
    uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double x;
        // Copying the bytes reinterprets the pattern as a double. A cast would convert the
        // integer's value and never reach NaN, infinity or the subnormal numbers.
        std::memcpy(&x, &bits, sizeof x);
        SCOPED_TRACE(x);
        std::u16string t = formatNumber(x, std::nullopt, false, u",", i % 2 == 0);
        EXPECT_EQ(t.empty(), !std::isfinite(x));
        // The result is dropped on purpose: the call only has to return for fixed counts of 0 to
        // 14, with the scientific form forced on every third value.
        formatNumber(x, i % 15, i % 3 == 0, u"", false);
    }
}

TEST_F(FormatTest, AutomaticDecimalsFollowTheLimit)
{
    // The limit rules only numbers from 1 upwards. Below 1 at least four significant digits
    // survive, so 0.4 does not collapse to 0 and 0.12345 gives 0.1235.
    NumberStyle::setMaxDecimals(0);
    checkNumbers({
        {2.5,     std::nullopt, false, false, u",", "2"     },
        {0.4,     std::nullopt, false, false, u",", "0.4"   },
        {0.12345, std::nullopt, false, false, u",", "0.1235"},
        {1234.56, std::nullopt, false, false, u",", "1,235" },
    });
    // A higher limit adds digits to the normal form but leaves compact alone: two thirds gives
    // 0.66666667 or 0.667.
    NumberStyle::setMaxDecimals(8);
    checkNumbers({
        {2.0 / 3, std::nullopt, false, false, u",", "0.66666667"},
        {2.0 / 3, std::nullopt, false, true,  u",", "0.667"     },
        {1.0 / 7, std::nullopt, false, false, u",", "0.14285714"},
    });
    NumberStyle::setMaxDecimals(-5); // counts as none
    checkNumbers({
        {12.75, std::nullopt, false, false, u",", "13"}
    });
    NumberStyle::setMaxDecimals(30); // below 1 the widening stops at 12
    // With 30 decimals the binary tail of 0.001 would appear, as its stored value is a little
    // above it. Stopping at 12 leaves only zeros there, and those are trimmed.
    checkNumbers({
        {0.001, std::nullopt, false, false, u",", "0.001"}
    });
}

TEST_F(FormatTest, PresetsSetBothSeparators)
{
    struct Row {
        const char16_t* preset;
        const char* decimal;
        const char* grouping;
    };

    // en_US is the locale of the test run; a text that is no preset restores it too.
    const Row rows[] = {
        {u"1,234.56",  ".", ","},
        {u"1.234,56",  ",", "."},
        {u"1 234,56",  ",", " "},
        {u"1'234.56",  ".", "'"},
        {u"",          ".", ","},
        {u"1234.56",   ".", ","},
        {u"1.234,56 ", ".", ","},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.preset));
        // Each row starts from the comma style. Otherwise a call that ignored unknown text would
        // go unnoticed whenever the style was already "." and ",".
        NumberStyle::use(u"1.234,56");
        NumberStyle::use(row.preset);
        EXPECT_EQ(toUtf8(NumberStyle::decimal()), row.decimal);
        EXPECT_EQ(toUtf8(NumberStyle::grouping()), row.grouping);
    }
    // The empty text comes first in the list and stands for following the locale, as the table
    // above shows.
    EXPECT_EQ(NumberStyle::presets(), (std::vector<std::u16string>{u"", u"1,234.56", u"1.234,56",
                                                                   u"1 234,56", u"1'234.56"}));
}

TEST_F(FormatTest, DecimalCommaStyle)
{
    NumberStyle::use(u"1.234,56");
    // The "." passed here only groups. The comma comes from the style and is used in the
    // scientific mantissa as well, as in "1,5 × 10²⁰".
    checkNumbers({
        {1234.5, std::nullopt, false, false, u".", "1.234,5"       },
        {1.5e20, std::nullopt, false, false, u".", "1,5 × 10²⁰"},
        {0,      2,            false, false, u".", "0,00"          },
        {-0.25,  3,            false, false, u".", "-0,250"        },
    });
}

TEST(LocaleSeparators, ComeFromTheLocale)
{
    struct Row {
        const char* locale;
        const char* decimal;
        const char* grouping;
    };

    const Row rows[] = {
        {"en_US", ".", ","},
        {"de_DE", ",", "."},
        {"fr_FR", ",", " "}, // a narrow no-break space in the locale data
        {"ru_RU", ",", " "}, // a no-break space
        {"it_IT", ",", "."},
        {"ro_RO", ",", "."},
        {"es_ES", ",", "."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        // Both results are texts and the binding goes by position, decimal first, so swapping the
        // names would compile without complaint.
        auto [decimal, grouping] = localeSeparators(row.locale);
        EXPECT_EQ(toUtf8(decimal), row.decimal);
        EXPECT_EQ(toUtf8(grouping), row.grouping);
    }
    // The test run's own locale is en_US.
    auto [decimal, grouping] = localeSeparators(nullptr);
    EXPECT_EQ(decimal, u".");
    EXPECT_EQ(grouping, u",");
}

TEST(NumberStyleGuard, RestoresTheStyle)
{
    // The starting style is copied, not assumed, since this test has no fixture to set a known
    // one. The copies are strings of their own, so the changes below cannot alter them.
    std::u16string decimal = NumberStyle::decimal();
    std::u16string grouping = NumberStyle::grouping();
    int limit = NumberStyle::maxDecimals();
    {
        // The guard must live in its own block, so that its destructor has run before the checks
        // after the closing brace.
        NumberStyleGuard guard;
        NumberStyle::use(u"1 234,56");
        NumberStyle::setMaxDecimals(9);
        EXPECT_EQ(NumberStyle::grouping(), u" ");
    }
    EXPECT_EQ(NumberStyle::decimal(), decimal);
    EXPECT_EQ(NumberStyle::grouping(), grouping);
    EXPECT_EQ(NumberStyle::maxDecimals(), limit);
}

struct ValueRow {
    const char* name;
    Value value;
    const char* expected;
};

// The default comma suits the "1,234.56" preset. Tests in a decimal comma style have to pass "."
// themselves, because the separator does not follow the style.
void checkValues(const std::vector<ValueRow>& rows, std::u16string_view separator = u",")
{
    for (const ValueRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(format(row.value, separator)), row.expected);
    }
}

Value number(double v)
{
    return Value{v};
}

Value flag(Value x, bool Value::*field)
{
    // The pointer to member picks which bool to set. The Value was passed by value, so the
    // caller's object keeps its old flags.
    x.*field = true;
    return x;
}

Value sci(Value x)
{
    return flag(std::move(x), &Value::sci);
}

Value percent(double v)
{
    // The number is the percentage itself: 25 stands for 25%, not 0.25.
    return flag(Value{v}, &Value::percent);
}

Value fixedTo(Value x, int decimals)
{
    x.decimals = decimals;
    return x;
}

Value inRadix(Value x, int radix)
{
    x.radix = radix;
    return x;
}

Value complexValue(double re, double im)
{
    Value x{re};
    x.im = im;
    return x;
}

Value listOf(Value x, std::vector<double> elements)
{
    // The first element is read before the vector is moved away, and the list must not be empty,
    // since front() on an empty vector is undefined.
    x.v = elements.front();
    x.list = std::move(elements);
    return x;
}

TEST_F(FormatTest, Currencies)
{
    // Whole amounts print no decimals and others print two, so 12 gives $12 and 12.5 gives $12.50.
    // Amounts below a cent keep their significant digits, so 0.004 does not vanish into $0.00. The
    // sign goes before the symbol, and a fixed count overrides all of this: -5 euros at one
    // decimal is -€5.0.
    checkValues({
        {"whole dollars",      quantity(12,         usd),                    "$12"                  },
        {"cents",              quantity(12.5,       usd),                    "$12.50"               },
        {"rounded cents",      quantity(12.345,     usd),                    "$12.35"               },
        {"negative",           quantity(-5,         usd),                    "-$5"                  },
        {"negative cents",     quantity(-1234.5,    usd),                    "-$1,234.50"           },
        {"fraction of a cent", quantity(0.004,      usd),                    "$0.004"               },
        {"negative fraction",  quantity(-0.001,     usd),                    "-$0.001"              },
        {"zero",               quantity(0,          usd),                    "$0"                   },
        {"grouped",            quantity(1234.5,     usd),                    "$1,234.50"            },
        {"code after",         quantity(1200,       chf),                    "1,200 CHF"            },
        {"code after cents",   quantity(-3.1,       chf),                    "-3.10 CHF"            },
        {"costly unit",        quantity(0.00123,    btc),                    "0.00123 BTC"          },
        {"costly unit whole",  quantity(2,          btc),                    "2 BTC"                },
        {"no rate yet",        quantity(12.5,       eur),                    "€12.50"             },
        {"fixed decimals",     fixedTo(quantity(12, usd),                    2),                      "$12.00"},
        {"fixed, no decimals",                    fixedTo(quantity(1234.5,                    chf), 0), "1,234 CHF"},
        {"fixed negative",         fixedTo(quantity(-5,                            eur),                                    1),                                "-€5.0"},
        {"scientific",                  flag(quantity(1.5e20,                            usd),                &Value::sci),"$1.5 × 10²⁰"},
        {"huge",                quantity(2e15,usd),"$2 × 10¹⁵"             },
    });
}

TEST_F(FormatTest, CurrencyWithDecimalComma)
{
    // The style changes only the marks. The place of the symbol or code stays the same, as in
    // "$1.234,50" and "0,50 CHF".
    NumberStyle::use(u"1.234,56");
    checkValues(
        {
            {"cents", quantity(1234.5, usd), "$1.234,50"},
            {"whole", quantity(1234,   eur), "€1.234" },
            {"after", quantity(0.5,    chf), "0,50 CHF" },
    },
        u".");
}

// Quantities use the compact form unless decimals are fixed, and a scientific request wins over
// both. Only 1 and -1 take the singular; 0 and 1.5 take the plural. A tight symbol loses its
// tightness once it has a power: "45°", but "2 °²".
TEST_F(FormatTest, UnitsAndPlurals)
{
    // clang-format off
    checkValues({
        {"compact",         quantity(1234.5678, km),              "1,234.57 km"    },
        {"singular",        quantity(1, day),                     "1 day"          },
        {"minus one",       quantity(-1, day),                    "-1 day"         },
        {"plural",          quantity(2, day),                     "2 days"         },
        {"fraction plural", quantity(1.5, day),                   "1.5 days"       },
        {"zero plural",     quantity(0, day),                     "0 days"         },
        {"power",           quantity(2, metre, 2),                "2 m²"           },
        {"tight",           quantity(45, degree),                 "45°"            },
        {"tight compact",   quantity(12.3456, degree),            "12.35°"         },
        {"tight squared",   quantity(2, degree, 2),               "2 °²"           },
        {"unit sci",        sci(quantity(2, km)),                 "2 km"           },
        {"tiny unit",       quantity(1.5e-8, metre, 2),           "1.5 × 10⁻⁸ m²"  },
        {"fixed",           fixedTo(quantity(1.5, km), 3),        "1.500 km"       },
        {"fixed singular",  fixedTo(quantity(1, day), 2),         "1.00 day"       },
        {"fixed tight",     fixedTo(quantity(45, degree), 1),     "45.0°"          },
        {"sci wins",        sci(fixedTo(quantity(12345, km), 1)), "1.2345 × 10⁴ km"},
    });
    // clang-format on
    Value perDay = quantity(3, day);
    // With a negative power the unit moves below a slash and stays singular, so 3 gives "3 1/day"
    // and not "days". The second case puts m in front of the slash instead of the 1.
    perDay.unit.parts.front().exp = -1;
    Value compound{9.81};
    compound.unit = UnitExpr{
        {Part{&metre, 1}, Part{&day, -2}}
    };
    checkValues({
        {"per unit", perDay,   "3 1/day"     },
        {"compound", compound, "9.81 m/day²"},
    });
}

// Percentages use the automatic four decimals, not the compact two of units. The plain flag drops
// grouping and rounds halves away from zero, so -2.5 gives -3, while 2.5 at zero fixed decimals
// goes to the even 2. Flags that do not fit the value, such as clock on kilometres or fraction on
// a quantity with a unit, are ignored rather than giving no text. A text value prints its text
// although its number is NaN.
TEST_F(FormatTest, PlainNumbersAndPercentages)
{
    // clang-format off
    checkValues({
        {"plain",           number(42),                                "42"           },
        {"grouped",         number(1234567.891),                       "1,234,567.891"},
        {"percent",         percent(25),                               "25%"          },
        {"percent auto",    percent(12.34567),                         "12.3457%"     },
        {"percent fixed",   fixedTo(percent(12.5), 2),                 "12.50%"       },
        {"percent sci",     percent(1e20),                             "1 × 10²⁰%"    },
        {"fixed",           fixedTo(number(2.5), 0),                   "2"            },
        {"fixed sci",       sci(fixedTo(number(2.5), 0)),              "2.5"          },
        {"sci",             sci(number(1234.5)),                       "1.2345 × 10³" },
        {"unix time",       flag(number(1700000000.4), &Value::plain), "1700000000"   },
        {"plain half",      flag(number(-2.5), &Value::plain),         "-3"           },
        {"plain too big",   flag(number(1e18), &Value::plain),         "1 × 10¹⁸"     },
        {"plain with unit", flag(quantity(1234, km), &Value::plain),   "1,234 km"     },
        {"text",            textValue(std::nan(""), u"x = 2"),                       "x = 2"        },
        {"radix, fraction", inRadix(quantity(2.5, km), 16),            "2.5"          },
        {"fraction, unit",  flag(quantity(0.75, km), &Value::fraction), "0.75 km"     },
        {"dms, no angle",   flag(quantity(1.5, km), &Value::dms),      "1.5 km"       },
        {"exact, unit",     flag(quantity(0.5, km), &Value::exact),    "0.5 km"       },
        {"clock, no time",  flag(quantity(90, km), &Value::clock),     "90 km"        },
    });
    // clang-format on
}

TEST_F(FormatTest, NoTextForNonFiniteValues)
{
    // One non-finite part is enough to suppress the text: the complex row has a real part of 1 and
    // fails only through its imaginary NaN.
    const double inf = std::numeric_limits<double>::infinity();
    checkValues({
        {"infinite",            number(inf), "<none>"},
        {                  "not a number", number(std::nan("")),    "<none>"        },
        { "infinite dollars",                 quantity(-inf,                    usd),         "<none>"},
        {        "imaginary",        complexValue(1,           std::nan("")),         "<none>"},
        {             "date",        flag(number(inf),           &Value::date),         "<none>"},
    });
    // A time unit whose scale is unknown has no duration to show.
    Atom odd{u"odd", std::nullopt, std::nan(""), 0, duration, std::nullopt, false};
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not share one braced list. The loop variable hides the flag()
    // helper inside this loop.
    for (void (*flag)(Value&) :
         {+[](Value& x) { x.human = true; }, +[](Value& x) { x.clock = true; },
          +[](Value& x) { x.countdown = true; }}) {
        Value x = quantity(5, odd);
        flag(x);
        EXPECT_EQ(format(x, u","), std::nullopt);
    }
}

TEST_F(FormatTest, Lists)
{
    Value list{1};
    // When a list is present its elements are printed and the single number is not shown beside
    // them.
    list.list = std::vector<double>{1, 2.5, 3};
    checkValues({
        {"numbers", list, "[1, 2.5, 3]"}
    });

    Value km3 = quantity(1, km);
    // The unit is repeated for each element, and the NaN is skipped along with its comma instead
    // of making the whole list fail.
    km3.list = std::vector<double>{1, 1234.5678, std::nan("")};
    checkValues({
        {"units, a gap left out", km3, "[1 km, 1,234.57 km]"}
    });

    Value dollars = quantity(12, usd);
    // Each element follows the currency rules by itself, so 12 has no cents while -0.5 becomes
    // -$0.50 in the same list.
    dollars.list = std::vector<double>{12, -0.5};
    checkValues({
        {"dollars", dollars, "[$12, -$0.50]"}
    });

    // Elements are divided by semicolons here, because "[1, 2,5, 3]" could not be told from a list
    // of four numbers.
    NumberStyle::use(u"1.234,56");
    checkValues(
        {
            {"decimal comma", list, "[1; 2,5; 3]"}
    },
        u".");
}

TEST_F(FormatTest, IsoDates)
{
    // The value counts seconds since the start of 1970 in UTC. The time zone changes how the
    // moment is shown, not the moment itself.
    struct Row {
        double v;
        std::optional<std::u16string> tz;
        const char* expected;
    };

    // The offset is the one in force on that date: Berlin has +01:00 in March and +02:00 in July,
    // while New York is already on summer time on 15 March. Fractions round down, so -0.5 falls
    // into the last second of 1969 rather than onto 1970. The value 1e300 is finite but no
    // calendar date, so it gives no text.
    const Row rows[] = {
        {1710498600,   std::nullopt,        "2024-03-15T10:30:00Z"     }, // TZ is UTC
        {1710498600,   u"Europe/Berlin",    "2024-03-15T11:30:00+01:00"},
        {1710498600,   u"America/New_York", "2024-03-15T06:30:00-04:00"},
        {1710498600,   u"Asia/Kolkata",     "2024-03-15T16:00:00+05:30"},
        {1720000000,   u"Europe/Berlin",    "2024-07-03T11:46:40+02:00"},
        {0,            std::nullopt,        "1970-01-01T00:00:00Z"     },
        {0.5,          std::nullopt,        "1970-01-01T00:00:00Z"     },
        {-0.5,         std::nullopt,        "1969-12-31T23:59:59Z"     },
        {951782400,    std::nullopt,        "2000-02-29T00:00:00Z"     },
        {-62135596800, std::nullopt,        "0001-01-01T00:00:00Z"     },
        {253402300799, std::nullopt,        "9999-12-31T23:59:59Z"     },
        {1e300,        std::nullopt,        "<none>"                   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        Value x{row.v};
        x.date = true;
        x.iso = true;
        x.tz = row.tz;
        EXPECT_EQ(text(format(x, u",")), row.expected);
    }
}

TEST_F(FormatTest, CopyText)
{
    struct Row {
        const char* name;
        Value value;
        const char* expected;
    };

    // Copied text drops grouping and writes powers of ten with an e. When a number takes that form
    // its unit powers become plain digits too, "1.5e-8 m2", but an ordinary number keeps "2 m²". A
    // power of zero is still left out, so a forced 5 copies as "5". Currency symbols, percent
    // signs and list brackets remain.
    const std::vector<Row> rows = {
        {"scientific",     number(1.5e20),             "1.5e20"   },
        {"negative power", number(-5e-8),              "-5e-8"    },
        {"not grouped",    number(1234.5),             "1234.5"   },
        {"unit kept",      quantity(2,                 metre,       2), "2 m²"},
        {"sci unit",         quantity(1.5e-8,                                   metre,                                     2), "1.5e-8 m2"},
        {"forced sci",           flag(quantity(1234.5, metre,3), &Value::sci), "1.2345e3 m3"},
        {"sci of a small power",     flag(number(5), &Value::sci),       "5"},
        {"dollars",    quantity(1234.5,                 usd),                            "$1234.50"},
        {"big dollars",quantity(2e15,            usd),              "$2e15"},
        {"percent",        flag(number(12.5),                &Value::percent),       "12.5%"},
        {"list",                listOf(number(0),                              {1000, 2e20}),                               "[1000, 2e20]"},
        {"none",         number(std::nan("")),                                   "<none>"                        },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(copyText(row.value)), row.expected);
    }

    // The decimal separator stays the user's.
    NumberStyle::use(u"1.234,56");
    EXPECT_EQ(text(copyText(number(1234.5))), "1234,5");
    EXPECT_EQ(text(copyText(number(1.5e20))), "1,5e20");
    // A complex number is copied ungrouped too, so that it pastes back as it was.
    EXPECT_EQ(text(copyText(complexValue(1234, 5678))), "1234 + 5678i");
    // The same number through format() with the style's grouping shows the contrast: only the
    // separator handed in makes the difference.
    EXPECT_EQ(text(format(complexValue(1234, 5678), NumberStyle::grouping())), "1.234 + 5.678i");
    // The sign of the imaginary part becomes the operator, and a size of 1 is not written, so -1
    // gives "- i" rather than "+ -1i".
    EXPECT_EQ(text(copyText(complexValue(-1234.5, -1))), "-1234,5 - i");
}

} // namespace
} // namespace tamsu
