// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsu {
namespace {

// This is the double nearest to π, about 1.2e-16 off the true value. Its sine is therefore a tiny
// residue and not zero, which is why e^(iπ) below comes out as exactly -1 only once negligible
// parts have been cleaned away.
constexpr double pi = 3.141592653589793;

// Fixes the number style the texts are written in, and restores it afterwards.
class Forms : public ::testing::Test {
protected:
    // NumberStyle keeps its settings in static state, so a test that changes them affects the
    // tests that run later in the same process. The old limit has to be read before
    // setMaxDecimals(4) overwrites it.
    void SetUp() override
    {
        maxDecimals = NumberStyle::maxDecimals();
        NumberStyle::use(u"1,234.56");
        // Four decimals is what makes 2/3 print as 0.6667 in the complex texts; another limit here
        // changes the expected strings.
        NumberStyle::setMaxDecimals(4);
    }

    // gtest runs this even when the test body stopped at a fatal assertion, so a failing text test
    // does not pass its number style on to the next one.
    void TearDown() override
    {
        NumberStyle::use(u"");
        NumberStyle::setMaxDecimals(maxDecimals);
    }

    // The initial value is a placeholder: SetUp replaces it with the limit in force before any
    // test body runs.
    int maxDecimals = 4;
};

Value quantity(double v, std::u16string_view unitName)
{
    // An unknown name records a failure and the helper still returns a plain number without a
    // unit, so the empty optional is not dereferenced. ASSERT_TRUE is no option here, because
    // gtest's fatal assertions need a function that returns void.
    std::optional<UnitExpr> u = Units::shared().lookup(unitName);
    EXPECT_TRUE(u);
    return Value{v, u ? *u : UnitExpr::none()};
}

// ---- complex numbers -------------------------------------------------------------------------

TEST(Complex, Operations)
{
    const double e = 2.718281828459045;

    struct Row {
        const char* name;
        Value a, b;
        char op;
        double re, im; // compared exactly: these come out exact after cleaning
    };

    // Worked by hand: (1+2i)(3-5i) = 3 - 5i + 6i + 10 = 13 + i, and (1+i)/(1-i) = (1+i)²/2 = i.
    // Zero to the zero is defined as 0 here, unlike std::pow, which gives 1. For i^i the logarithm
    // of i is iπ/2, so the result is e^(-π/2), about 0.2079, with no imaginary part.
    const std::vector<Row> rows{
        {"sum",                     complex(1, 2), complex(3, -5), '+', 4,                 -3},
        {"difference",              complex(1, 2), complex(3, -5), '-', -2,                7 },
        {"product",                 complex(1, 2), complex(3, -5), '*', 13,                1 },
        {"quotient is exactly i",   complex(1, 1), complex(1, -1), '/', 0,                 1 },
        {"quotient by a real",      complex(4, 2), complex(2, 0),  '/', 2,                 1 },
        {"i squared",               complex(0, 1), complex(2, 0),  '^', -1,                0 },
        {"zero to a complex power", complex(0, 0), complex(2, 1),  '^', 0,                 0 },
        {"zero to the zero",        complex(0, 0), complex(0, 0),  '^', 0,                 0 },
        {"e to the i pi",           complex(e, 0), complex(0, pi), '^', -1,                0 },
        {"i to the i is real",      complex(0, 1), complex(0, 1),  '^', std::exp(-pi / 2), 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Value r = complexOp(row.a, row.b, row.op);
        // The real part gets gtest's tolerance of four units in the last place, which e^(-π/2) may
        // need. The imaginary part is compared with ==, so a leftover of 1e-16 fails the row.
        EXPECT_DOUBLE_EQ(r.v, row.re);
        EXPECT_EQ(r.im, row.im);
        EXPECT_TRUE(r.unit.empty());
    }
}

TEST(Complex, ResultsCarryNoFlags)
{
    // The left operand carries a display flag, a radix and a list all at once. The sum has to be
    // built as a new value; copying the left operand and overwriting its number would carry them
    // along.
    Value a = complex(1, 2);
    a.sci = true;
    a.radix = 16;
    a.list = std::vector<double>{1};
    Value r = complexOp(a, complex(1, 1), '+');
    // One surviving attribute is enough to make the disjunction true and fail the test.
    EXPECT_FALSE(r.sci || r.radix || r.list);
}

TEST(Complex, Errors)
{
    // Dereferenced without a check, so the shared registry must know km before the rows can be
    // built.
    Value km = Value{2, *Units::shared().lookup(u"km")};
    Value pct{5};
    pct.percent = true;
    Value date{1.7e9};
    date.date = true;

    struct Row {
        const char* name;
        Value a, b;
        char op;
        EvalError want;
    };

    // The complex operand stands on the left in some rows and on the right in others, and the
    // operators differ, so the check for units, percentages and dates has to look at both sides
    // and cannot live in a single operator's branch. Only the division by 0 + 0i is a domain
    // error.
    const std::vector<Row> rows{
        {"division by zero", complex(1, 1),                   complex(0,  0),                   '/', EvalError::domain},
        {"a unit on the left",                  km,        complex(0,         1),   '*',             EvalError::incompatible          },
        {"a unit on the right",                  complex(0,       1), km,   '+',                     EvalError::incompatible        },
        {"a percentage",                  complex(0,              1),        pct,   '-',             EvalError::incompatible  },
        {"a date",                  date,                    complex(0,                   1), '^', EvalError::incompatible},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Errors are thrown as plain EvalError values. ADD_FAILURE is reached when complexOp
        // returns normally; without it a call that wrongly succeeds would pass unnoticed.
        try {
            complexOp(row.a, row.b, row.op);
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, row.want);
        }
    }
}

TEST(Complex, OverflowingPowersAreNotFinite)
{
    // The first base has magnitude 14.14, so its thousandth power is near 1e1150, far past the
    // double limit of about 1.8e308. In the second row the logarithm 0.347 + 0.785i times the
    // exponent has a real part near 1.1e308, and its exponential overflows.
    const std::vector<std::pair<Value, Value>> rows{
        {complex(10,    10),    complex(1000,  0)     },
        {complex(1,     1),     complex(1e308, -1e308)},
        {complex(1e300, 1e300), complex(1e300, -1e300)},
    };
    for (const auto& [a, b] : rows) {
        Value r = complexOp(a, b, '^');
        // Overflow is reported through the value and not by an exception. One infinite or NaN part
        // suffices, since which part overflows depends on the angle.
        EXPECT_FALSE(std::isfinite(r.v) && std::isfinite(r.im));
    }
}

TEST(Complex, CleaningDropsNegligibleParts)
{
    struct Row {
        double re, im, wantRe, wantIm;
    };

    // A part becomes zero when its magnitude is strictly below 1e-12 times that of the other part.
    // Beside 1 the limit is 1e-12, so 1e-13 goes; beside another 1e-13 the limit is 1e-25, so both
    // stay. The test is relative, which keeps small but genuine values intact.
    const std::vector<Row> rows{
        {1,      1e-13,  1,     0     },
        {-1e-13, 2,      0,     2     },
        {1e-13,  1e-13,  1e-13, 1e-13 }, // neither is negligible beside the other
        {0,      0,      0,     0     },
        {3,      -3e-12, 3,     -3e-12}, // not strictly below 1e-12 of 3
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.re);
        Value r = cleaned(row.re, row.im);
        EXPECT_EQ(r.v, row.wantRe);
        EXPECT_EQ(r.im, row.wantIm);
    }
    // complex() stores its parts untouched, however small. Cleaning belongs to cleaned(), so a
    // value that is built directly keeps its 1e-20.
    Value raw = complex(1, 1e-20);
    EXPECT_EQ(raw.im, 1e-20);
}

TEST(Complex, FunctionNames)
{
    for (const char16_t* name :
         {u"abs", u"re", u"im", u"real", u"imag", u"conj", u"arg", u"polar", u"sqrt", u"exp"})
        EXPECT_TRUE(complexFunctions().count(name));
    // Together with the loop this pins the set exactly: ten different names are present and the
    // size is ten. A function added to the set needs its name and the new count here.
    EXPECT_EQ(complexFunctions().size(), 10u);
    EXPECT_FALSE(complexFunctions().count(u"cbrt"));
}

// ---- fractions and exact forms ---------------------------------------------------------------

TEST(Fraction, ContinuedFractions)
{
    using F = std::optional<std::pair<int64_t, int64_t>>;

    struct Row {
        double x;
        int64_t maxDen;
        F want;
    };

    // The result must lie within 1e-9 of x and have a denominator of at most maxDen. 0.1234 is
    // 617/5000, so a limit of 1000 finds nothing and 10000 finds it. π fails because 355/113 is
    // off by 2.7e-7, while 355.0/113 itself is found. Magnitudes from 1e12 up, infinities and NaN
    // give no fraction, and the sign is carried by the numerator.
    const std::vector<Row> rows{
        {0,            1000,          F{{0, 1}}           },
        {0.75,         1000,          F{{3, 4}}           },
        {-1.5,         1000,          F{{-3, 2}}          },
        {1.0 / 3,      1000,          F{{1, 3}}           },
        {-2.0 / 3,     1000,          F{{-2, 3}}          },
        {0.1234,       1000,          std::nullopt        },
        {0.1234,       10000,         F{{617, 5000}}      },
        {pi,           1000,          std::nullopt        },
        {355.0 / 113,  1000,          F{{355, 113}}       },
        {7,            1000,          F{{7, 1}}           },
        {999999999999, 1000,          F{{999999999999, 1}}},
        {1e12,         1000,          std::nullopt        },
        {-1e12,        1000,          std::nullopt        },
        {1e300,        1000,          std::nullopt        },
        {INFINITY,     1000,          std::nullopt        },
        {NAN,          1000,          std::nullopt        },
        {0.5,          1,             std::nullopt        },
        {1e-13,        1000,          F{{0, 1}}           }, // within 1e-9 of 0
        {1e-7,         1000,          std::nullopt        },
        {0.125,        1000000000000, F{{1, 8}}           },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(fraction(row.x, row.maxDen), row.want);
    }
}

TEST(Fraction, HugeDenominatorLimitNeverOverflows)
{
    // Every step stays in range or gives up; none may wrap around.
    for (double x : {0.1, 1e-11, 999999999999.5, 1.0 / 7, std::sqrt(2.0), 1e-12 + 1e-13}) {
        SCOPED_TRACE(x);
        std::optional<std::pair<int64_t, int64_t>> f = fraction(x, INT64_MAX);
        // Giving up is allowed here. When there is a result, a wrapped numerator or denominator
        // would show as a negative denominator or as a ratio far from x. For 999999999999.5
        // neighbouring doubles are about 1.2e-4 apart, so the 1e-9 tolerance demands the same
        // double again.
        if (f) {
            EXPECT_GT(f->second, 0);
            EXPECT_NEAR(static_cast<double>(f->first) / static_cast<double>(f->second), x, 1e-9);
        }
    }
}

TEST(ExactForm, Forms)
{
    struct Row {
        double x;
        std::optional<std::u16string> want;
    };

    // Square factors leave the root and denominators are made rational: √8 becomes 2√2 and √(2/3)
    // becomes √6/3. Integers are given up to 999999999999999, well past the 1e12 where fraction()
    // gives up. A value 1e-10 away from 2 still counts as 2, negative zero loses its sign, and e
    // matches none of the forms.
    const std::vector<Row> rows{
        {2,                   u"2"              },
        {42,                  u"42"             },
        {-3,                  u"-3"             },
        {-0.0,                u"0"              },
        {0.5,                 u"1/2"            },
        {-2.0 / 3,            u"-2/3"           },
        {2.0000000001,        u"2"              },
        {999999999999999,     u"999999999999999"},
        {1e15,                std::nullopt      },
        {pi,                  u"π"             },
        {-pi,                 u"-π"            },
        {3 * pi,              u"3π"            },
        {-2 * pi,             u"-2π"           },
        {pi / 2,              u"π/2"           },
        {3 * pi / 4,          u"3π/4"          },
        {-pi / 6,             u"-π/6"          },
        {1.4142135623730951,  u"√2"           },
        {std::sqrt(8.0),      u"2√2"          },
        {3.4641016151377544,  u"2√3"          },
        {0.8660254037844386,  u"√3/2"         },
        {-0.7071067811865476, u"-√2/2"        },
        {std::sqrt(2.0 / 3),  u"√6/3"         },
        {std::exp(1.0),       std::nullopt      },
        {INFINITY,            std::nullopt      },
        {NAN,                 std::nullopt      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(exactForm(row.x), row.want);
    }
}

TEST(ExactForm, Rational)
{
    struct Row {
        double x;
        bool want;
    };

    // Strictly, every finite double is a ratio of integers, so the question is whether a simple
    // fraction lies close enough. The double 1.0 / 3 is not exactly one third and still counts,
    // while √2, π and e do not.
    const std::vector<Row> rows{
        {0.75,           true },
        {-4,             true },
        {1.0 / 3,        true },
        {std::sqrt(2.0), false},
        {pi,             false},
        {INFINITY,       false},
        {std::exp(1.0),  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(isRational(row.x), row.want);
    }
}

// ---- texts -----------------------------------------------------------------------------------

TEST_F(Forms, ComplexTexts)
{
    struct Row {
        double re, im;
        std::u16string want;
    };

    // A zero real part is left out, a coefficient of one is written as a bare i, and the sign of
    // the imaginary part becomes the spaced operator between the two. With no real part in front,
    // the minus sits directly on the i.
    const std::vector<Row> rows{
        {3,      4,       u"3 + 4i"     },
        {3,      -1,      u"3 - i"      },
        {0.5,    -2.5,    u"0.5 - 2.5i" },
        {0,      1,       u"i"          },
        {0,      -1,      u"-i"         },
        {2,      -1,      u"2 - i"      },
        {0,      2,       u"2i"         },
        {1234.5, 1,       u"1,234.5 + i"},
        {0,      2.0 / 3, u"0.6667i"    },
        {-1,     1,       u"-1 + i"     },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.re);
        // The grouping is read here, after SetUp has chosen the style, so 1234.5 gets its comma.
        EXPECT_EQ(formatComplex(complex(row.re, row.im), NumberStyle::grouping()), row.want);
    }
}

TEST_F(Forms, DegreeMinuteSecondTexts)
{
    struct Row {
        Value angle;
        std::u16string want;
    };

    // One radian is 57.29578°; 0.29578 × 60 gives 17.74677′, and 0.74677 × 60 gives 44.806″, shown
    // with two decimals whatever the four set by the fixture. Zero seconds are dropped but zero
    // minutes stay, as in 30° 0′. The sign is written once in front, and angles beyond a full turn
    // are not reduced.
    const std::vector<Row> rows{
        {quantity(0.5, u"°"),                  u"0° 30′"          },
        {quantity(1,   u"rad"),                 u"57° 17′ 44.81″"},
        {Value{1},     u"57° 17′ 44.81″" }, // a plain number is radians
        {quantity(-12.5,      u"°"),          u"-12° 30′"                      },
        {quantity(30,      u"°"),            u"30° 0′"},
        {quantity(0.0001,      u"°"),     u"0° 0′ 0.36″"                      },
        {quantity(359.99999,      u"°"), u"359° 59′ 59.96″"},
        {quantity(720.5,      u"°"),          u"720° 30′"                      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.angle.v);
        EXPECT_EQ(formatDMS(row.angle, NumberStyle::grouping()), row.want);
    }
    // Angles beyond a 64-bit count of degrees neither crash nor pretend to have minutes.
    std::u16string huge = formatDMS(quantity(1e30, u"°"), NumberStyle::grouping());
    // The digits of so large a number are left open; what matters is that no minutes are derived
    // from a degree count that does not fit in 64 bits.
    EXPECT_EQ(huge.find(u"′"), std::u16string::npos);
    EXPECT_EQ(formatDMS(Value{INFINITY}, NumberStyle::grouping()), u"");
}

TEST(Subscript, Digits)
{
    struct Row {
        int64_t n;
        std::u16string want;
    };

    // The minus stays an ordinary hyphen, while superscript() has a raised one. INT64_MIN is the
    // edge case: its magnitude is one more than INT64_MAX, so negating it as an int64_t would
    // overflow before the digits are taken.
    const std::vector<Row> rows{
        {16,         u"₁₆"                                                    },
        {-10,        u"-₁₀"                                                   },
        {0,          u"₀"                                                       },
        {1234567890, u"₁₂₃₄₅₆₇₈₉₀"                            },
        {INT64_MIN,  u"-₉₂₂₃₃₇₂₀₃₆₈₅₄₇₇₅₈₀₈"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(subscriptNumber(row.n), row.want);
    }
}

// ---- physical constants ----------------------------------------------------------------------

TEST(Constants, ValuesAndUnits)
{
    struct Row {
        std::u16string name;
        double value;
        std::u16string unit;
    };

    // Aliases have rows of their own because the table is keyed by name. In the unit texts all
    // that follows the slash is in the denominator, so m³/kg·s² means m³/(kg·s²).
    const std::vector<Row> rows{
        {u"c",          299792458,         u"m/s"        },
        {u"g0",         9.80665,           u"m/s²"      },
        {u"gravity",    9.80665,           u"m/s²"      },
        {u"G",          6.6743e-11,        u"m³/kg·s²"},
        {u"planck",     6.62607015e-34,    u"J·s"       },
        {u"h_planck",   6.62607015e-34,    u"J·s"       },
        {u"hbar",       1.054571817e-34,   u"J·s"       },
        {u"ħ",         1.054571817e-34,   u"J·s"       },
        {u"boltzmann",  1.380649e-23,      u"J/K"        },
        {u"k_B",        1.380649e-23,      u"J/K"        },
        {u"kB_const",   1.380649e-23,      u"J/K"        },
        {u"avogadro",   6.02214076e23,     u"1/mol"      },
        {u"N_A",        6.02214076e23,     u"1/mol"      },
        {u"R",          8.314462618,       u"J/mol·K"   },
        {u"q_e",        1.602176634e-19,   u"C"          },
        {u"elementary", 1.602176634e-19,   u"C"          },
        {u"m_e",        9.1093837015e-31,  u"kg"         },
        {u"m_p",        1.67262192369e-27, u"kg"         },
        {u"m_n",        1.67492749804e-27, u"kg"         },
        {u"eps0",       8.8541878128e-12,  u"F/m"        },
        {u"ε0",        8.8541878128e-12,  u"F/m"        },
        {u"epsilon0",   8.8541878128e-12,  u"F/m"        },
        {u"mu0",        1.25663706212e-6,  u"N/A²"      },
        {u"μ0",        1.25663706212e-6,  u"N/A²"      },
        {u"faraday",    96485.33212,       u"C/mol"      },
    };
    // With equal sizes, and each row found below, the table holds no constant that is missing from
    // this list. A new constant or alias needs a row here.
    EXPECT_EQ(physicalConstants().size(), rows.size());
    for (const Row& row : rows) {
        // The conversion narrows each UTF-16 unit to a char, so ħ or ε0 is garbled in the trace.
        // It is just a label for failures.
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
        std::optional<Value> c = physicalConstant(row.name);
        // A fatal assertion, because the next two lines dereference the optional.
        ASSERT_TRUE(c);
        EXPECT_EQ(c->v, row.value);
        EXPECT_EQ(c->unit.symbol(false), row.unit);
    }
}

TEST(Constants, ChargeAndCapacitanceAreNotTemperatures)
{
    Value e = *physicalConstant(u"q_e");
    // The names C and F find the degree units in the registry, although coulomb and farad display
    // the same letters. Had the table resolved its unit texts through those names, the charge
    // would be in °C with an offset of 273.15, which the zero offset rules out.
    ASSERT_EQ(e.unit.parts.size(), 1u);
    EXPECT_EQ(e.unit.parts[0].atom->offset, 0);
    EXPECT_TRUE(e.unit.dim() == Units::shared().lookup(u"coulomb")->dim());
    Value eps = *physicalConstant(u"eps0");
    EXPECT_EQ(eps.unit.parts[0].atom->offset, 0);
}

TEST(Constants, UnknownNames)
{
    // Names match by exact case: planck and hbar exist, Planck and HBAR do not, and C is not the
    // speed of light c. The failure message shows just the first character of the name.
    for (const char16_t* name : {u"C", u"e", u"pi", u"Planck", u"", u"HBAR", u"k"})
        EXPECT_FALSE(physicalConstant(name)) << std::string(name, name + 1);
}

double constant(std::u16string_view name)
{
    // No check before the dereference, so a name must be in the table; those used below all have
    // rows in ValuesAndUnits.
    return physicalConstant(name)->v;
}

// The values agree with the relations that define them, to the digits that are published.
TEST(Constants, DefiningRelations)
{
    const double c = constant(u"c"), h = constant(u"planck"), e = constant(u"q_e");
    const double kB = constant(u"k_B"), NA = constant(u"N_A");

    struct Row {
        const char* relation;
        double left, right, tolerance; // relative
    };

    // The tolerance leaves little room, because the stored constants are rounded. hbar has ten
    // digits and differs from h / 2π by about 6e-10 of its value, and mu0 is 1.25663706212e-6
    // against 1.25663706144e-6 for 4π × 10⁻⁷, about 5e-10 apart. A limit of 1e-10 would fail both.
    const std::vector<Row> rows{
        {"ħ = h / 2π",            constant(u"hbar"),                            h / (2 * pi),  1e-9},
        {"R = N_A k_B",             constant(u"R"),                               NA * kB,       1e-9},
        {"F = N_A e",               constant(u"faraday"),                         NA * e,        1e-9},
        {"μ0 ε0 c² = 1",         constant(u"mu0") * constant(u"eps0") * c * c, 1,             1e-9},
        {"μ0 ≈ 4π × 10⁻⁷", constant(u"mu0"),                             4 * pi * 1e-7, 1e-9},
        {"m_p / m_e",               constant(u"m_p") / constant(u"m_e"),          1836.15267343, 1e-9},
        {"m_n / m_e",               constant(u"m_n") / constant(u"m_e"),          1838.68366173, 1e-9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relation);
        // Dividing first makes the tolerance relative. Comparing the two sides directly within
        // 1e-9 would accept any tiny value for hbar, which is around 1e-34.
        EXPECT_NEAR(row.left / row.right, 1, row.tolerance);
    }
    // Exact by definition of the SI since 2019.
    EXPECT_EQ(c, 299792458);
    EXPECT_EQ(h, 6.62607015e-34);
    EXPECT_EQ(e, 1.602176634e-19);
    EXPECT_EQ(kB, 1.380649e-23);
    EXPECT_EQ(NA, 6.02214076e23);
    EXPECT_EQ(constant(u"g0"), 9.80665);
}

TEST(Constants, AliasesShareOneValue)
{
    const std::vector<std::vector<std::u16string>> groups{
        {u"hbar",        u"ħ"     },
        {u"boltzmann",   u"k_B",     u"kB_const"},
        {u"eps0",              u"ε0",                  u"epsilon0"},
        {u"mu0",   u"μ0"},
        {u"planck",      u"h_planck"                    },
        {u"avogadro",u"N_A"},
        {u"q_e",           u"elementary"                                 },
        {u"g0",u"gravity"},
    };
    for (const auto& group : groups)
        for (const std::u16string& name : group)
            EXPECT_EQ(constant(name), constant(group.front()));
}

} // namespace
} // namespace tamsu
