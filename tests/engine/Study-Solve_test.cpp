// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "platform/Unicode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

// Checks the equation solver, the numeric calculus and the power expansion of Engine, from single
// token lists up to whole sheets. The fixture lexes a UTF-8 string, passes the tokens to
// Engine::solve or Engine::calculus, and the tests compare the returned Value, its text and the
// shared notes. The notes are global, so the helpers clear them before a call and a test reads
// them before the next one. Variables placed in engine.vars stay for the rest of a test, which
// lets one setup serve many equations. Most cases are table rows, and SCOPED_TRACE names the row
// that failed.
constexpr double pi = 3.141592653589793;

// A fresh engine per test, in a fixed number style, with the shared notes cleared.
class Solver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts depend on this style: with four decimals ln 2 must print as 0.6931.
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
        notes.clear();
    }

    void TearDown() override { notes.clear(); }

    // Each equation on its own, as if it were the only line of a sheet.
    std::optional<Value> solve(const char* equation)
    {
        // Without this, noteTexts would also return the notes of earlier equations in the same
        // test.
        notes.clear();
        // Scanning draws on a budget kept in the engine, so it is refilled here. Otherwise a late
        // row of a table could come out empty only because earlier rows had used the budget up.
        engine.samplingLeft = Engine::samplingAllowance;
        engine.samplingSpent = false;
        return engine.solve(lex(fromUtf8(equation), 0));
    }

    // The answer text, or "-" when there is none.
    std::string answer(const char* equation)
    {
        // A missing value and a value without text both become "-". An equation proved to have no
        // root is different: it does return text, such as "no solution".
        std::optional<Value> v = solve(equation);
        return v && v->text ? toUtf8(*v->text) : "-";
    }

    // The calculus word and its comma-separated arguments, as the parser hands them over.
    Value calc(const char* name, const std::vector<const char*>& args)
    {
        // Errors are not caught here: calculus throws EvalError, and CalculusErrors relies on it
        // reaching the test.
        notes.clear();
        std::vector<std::vector<Token>> lists;
        for (const char* a : args)
            lists.push_back(lex(fromUtf8(a), 0));
        return engine.calculus(fromUtf8(name), lists);
    }

    std::vector<std::string> noteTexts() const
    {
        std::vector<std::string> out;
        for (const auto& n : notes)
            out.push_back(toUtf8(n));
        return out;
    }

    // As a member it is constructed before SetUp changes the style and destroyed after TearDown,
    // so its lifetime encloses the change.
    NumberStyleGuard style;
    Engine engine;
};

// Equations that reduce to a constant, a line or a quadratic must give exact text, with roots and
// fractions kept as symbols, plus one number to go on computing with. Where there are two real
// roots that number is the smaller one.
TEST_F(Solver, ClosedFormAnswers)
{
    struct Row {
        const char* equation;
        const char* text;
        double v; // NaN when the answer has no real root
    };

    // NaN is also expected for "any x", since no single root stands for that answer.
    const double none = std::nan("");
    // For x^2 - 5x + 6 the roots are (5 ± 1) / 2, so the text names 2 and 3 and the value is 2. A
    // row without "=" is taken as equal to 0. The rows with 1e-15 guard against a fixed zero
    // threshold: 1e-15 x^2 = 4e-15 is x^2 = 4, and 1e-15 = 2e-15 must not pass as "any x".
    const std::vector<Row> rows{
        {"x^2 - 5x + 6 = 0",        "x = 2 or x = 3",  2                 },
        {"x² = 2",                 "x = ±√2",      -std::sqrt(2.0)   },
        {"x^2 - 2x - 1 = 0",        "x = 1 ± √2",   1 - std::sqrt(2.0)},
        {"x^2 + 1 = 0",             "x = ±i",         none              },
        {"x^2 + 2x + 5 = 0",        "x = -1 ± 2i",    none              },
        {"x^2 = 0",                 "x = 0",           0                 },
        {"x^2 - 2x + 1",            "x = 1",           1                 },
        {"2x + 3 = 7",              "x = 2",           2                 },
        {"3x = 1",                  "x = 1/3",         1.0 / 3           },
        {"5 = 5",                   "any x",           none              },
        {"5 = 6",                   "no solution",     none              },
        {"1e-15 = 2e-15",           "no solution",     none              },
        {"sin(x)^2 + cos(x)^2 = 1", "any x",           none              },
        {"1e-15 x^2 = 4e-15",       "x = -2 or x = 2", -2                },
        {"1e12 x - 3e12 = 0",       "x = 3",           3                 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.equation);
        std::optional<Value> v = solve(row.equation);
        // The lines below dereference both, so a missing answer has to end the test here.
        ASSERT_TRUE(v && v->text);
        EXPECT_EQ(toUtf8(*v->text), row.text);
        // NaN is near nothing, not even itself, so it needs its own check.
        if (std::isnan(row.v))
            EXPECT_TRUE(std::isnan(v->v));
        else
            EXPECT_NEAR(v->v, row.v, 1e-12);
        EXPECT_TRUE(v->unit.empty());
    }
}

TEST_F(Solver, NotesOfTheExactCases)
{
    // Everything is moved to the left side first, and the note shows the result: here Δ = 25 - 24
    // = 1, while 2x + 3 = 7 below becomes 2x + -4 = 0.
    solve("x^2 - 5x + 6 = 0");
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"quadratic: a = 1, b = -5, c = 6", "Δ = 1"}));
    solve("2x + 3 = 7");
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"linear: 2x + -4 = 0"}));
    // A cubic is beyond the closed forms and a plain contradiction has no coefficients to show, so
    // neither leaves a note.
    solve("x^3 = 8");
    EXPECT_TRUE(notes.empty());
    solve("5 = 6");
    EXPECT_TRUE(notes.empty());
}

TEST_F(Solver, NumericAnswers)
{
    struct Row {
        const char* equation;
        const char* text;
    };

    // Besides finding roots, the solver must refuse false ones: 1/(x - 0.1) changes sign at 0.1
    // but has a pole there, not a zero. In (x + 1)^20 = x^20 only x + 1 = -x can hold, which gives
    // -1/2. Metres and kilograms cannot be added, so that row has no real solution at any x. The
    // final "…" tells that more roots exist than the five listed.
    const std::vector<Row> rows{
        {"x^3 = 8",                  "x = 2"                                                },
 // Tiny coefficients are no reason to read a cubic as a line.
        {"1e-15 x^3 = 8e-15",        "x = 2"                                                },
        {"x^3 - 6x^2 + 11x - 6 = 0", "x = 1 or x = 2 or x = 3"                              },
        {"exp(x) = 2",               "x ≈ 0.6931"                                         },
        {"(x + 1)^20 = x^20",        "x = -1/2"                                             },
        {"1/(x - 0.1) = 0",          "no real solution"                                     },
        {"1/x = 0",                  "no real solution"                                     },
        {"x^4 + 1 = 0",              "no real solution"                                     },
        {"sqrt(-1 - x^2) = 0",       "no real solution"                                     },
        {"x^20 = x^20 + 1",          "no solution"                                          },
        {"2 m = 3 kg + x",           "no real solution"                                     },
        {"sin(x) = 0",               "x = -2π or x = -π or x = 0 or x = π or x = 2π …"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.equation);
        EXPECT_EQ(answer(row.equation), row.text);
    }
}

TEST_F(Solver, NumericRootValue)
{
    // Of the many roots the value is π/6, the one nearest zero, although the text of this equation
    // lists negative roots before it.
    std::optional<Value> v = solve("sin(x) = 0.5");
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->v, pi / 6, 1e-9);
    v = solve("x^3 = -27");
    ASSERT_TRUE(v);
    EXPECT_NEAR(v->v, -3, 1e-12);
}

TEST_F(Solver, MalformedEquationsHaveNoAnswer)
{
    // These give no value at all, unlike an equation that is well formed but has no root.
    for (const char* equation : {"x = ", "= 3", ""}) {
        SCOPED_TRACE(equation);
        EXPECT_FALSE(solve(equation));
    }
}

TEST_F(Solver, SheetVariableXIsKept)
{
    // Solving tries many values of x, and a sheet may have its own x. That one must come back
    // unchanged.
    engine.vars.insert_or_assign(u"x", Value{42});
    solve("x^3 = 8");
    ASSERT_TRUE(engine.vars.count(u"x"));
    EXPECT_EQ(engine.vars.at(u"x").v, 42);
    // The opposite case: when the sheet has no x, evaluating must not leave one behind, or later
    // lines would see it as defined.
    engine.vars.erase(u"x");
    EXPECT_TRUE(engine.evaluate(lex(u"x + 1", 0), 2));
    EXPECT_FALSE(engine.vars.count(u"x"));
}

TEST_F(Solver, EvaluateBindsXAndRejectsNonNumbers)
{
    std::optional<Value> v = engine.evaluate(lex(u"x * 3", 0), 2.5);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->v, 7.5);
    // Division by zero, a negative square root and an unfinished expression all come back empty
    // instead of throwing, so a caller can sample points without catching errors.
    EXPECT_FALSE(engine.evaluate(lex(u"1/x", 0), 0));
    EXPECT_FALSE(engine.evaluate(lex(u"sqrt(x)", 0), -4));
    EXPECT_FALSE(engine.evaluate(lex(u"x +", 0), 1));
}

// A variable holding 100%: multiplying by it changes nothing, but only the parser reads it.
void setWhole(Engine& engine)
{
    Value whole{100};
    whole.percent = true;
    engine.vars.insert_or_assign(u"p", whole);
}

// The same equation with plain sides, with sides in units that convert, in a unit with an
// offset, with a call that has no x ("floor(1)", read once), with a variable holding an amount,
// and with a percentage, which only the parser reads, so that it evaluates the sides at every
// point: one answer.
TEST_F(Solver, EveryEvaluationPathGivesTheSameAnswer)
{
    struct Row {
        const char* left;
        const char* right;
    };

    // The pole and x^4 = -1 are included so that the paths must also agree on finding nothing, not
    // just on roots.
    const std::vector<Row> rows{
        {"x^3",                  "8"         },
        {"x^3 - 6x^2 + 11x - 6", "0"         },
        {"exp(x)",               "2 + cos(x)"},
        {"1/(x - 0.1)",          "0"         },
        {"sin(x)",               "0.5"       },
        {"x^4",                  "-1"        },
    };
    engine.vars.insert_or_assign(u"k", Value{1, *Units::shared().lookup(u"km")});
    setWhole(engine);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.left);
        std::string l = row.left, r = row.right;
        std::string expected = answer((l + " = " + r).c_str());
        // Without this check, all paths failing alike would compare "-" with "-" and pass.
        EXPECT_NE(expected, "-");
        // Both sides grow by the same amount: for x^3 = 8 the left is 8 km and the right 8 * 1000
        // m, so the root stays 2.
        EXPECT_EQ(answer(("(" + l + ") km = (" + r + ") * 1000 m").c_str()), expected);
        // Adding 0 m changes no amount but mixes two units within one side.
        EXPECT_EQ(answer(("(" + l + ") km + 0 m = (" + r + ") * 1000 m").c_str()), expected);
        EXPECT_EQ(answer(("(" + l + ") °C = (" + r + ") °C").c_str()), expected);
        EXPECT_EQ(answer(("floor(1) * (" + l + ") = " + r).c_str()), expected);
        EXPECT_EQ(answer(("(" + l + ") * k = (" + r + ") * 1000 m").c_str()), expected);
        EXPECT_EQ(answer(("(" + l + ") * p = " + r).c_str()), expected);
    }
    // Amounts in two units with offsets convert by more than a factor.
    EXPECT_EQ(answer("(x^3) °C = 50 °F"), "x ≈ 2.1544");
}

// Long sides that only the parser reads are scanned on a coarser grid; roots that stand apart
// are still found. Sides too long for any scan the sheet can pay for give no answer.
TEST_F(Solver, LongSidesReadByTheParser)
{
    setWhole(engine);
    // Each term adds nothing to the value but makes the side longer to read at every point; the p
    // in it keeps the side with the parser.
    auto zeros = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += " + 0 * p";
        return out;
    };
    EXPECT_EQ(answer(("(x^3 - 6x^2 + 11x - 6) * p" + zeros(3) + " = 0").c_str()),
              "x = 1 or x = 2 or x = 3");
    EXPECT_EQ(answer(("sin(x) * p" + zeros(4) + " = 0.5").c_str()),
              "x = -11π/6 or x = -7π/6 or x = π/6 or x = 5π/6 or x = 13π/6 …");
    // The answer must be "-" and not "no real solution": roots do exist, they were just not looked
    // for.
    EXPECT_EQ(answer(("sin(x) * p" + zeros(200) + " = 0.5").c_str()), "-");
}

// The parser's per-point work is shared by a whole sheet: once it is spent, later lines that
// need it show nothing, compiled ones still solve, and the next evaluation starts afresh.
TEST_F(Solver, SheetSamplingAllowance)
{
    const std::u16string sheet = u"p = 100%\n"
                                 u"solve x^3 * p = 8\n"
                                 u"solve x^3 * p = 27\n"
                                 u"solve x^3 * p = 64\n"
                                 u"solve x^3 * p = 125\n"
                                 u"solve x^3 = 216";
    // The second round uses the same engine, so it passes only if evaluate refills the allowance
    // that the first round spent.
    for (int round = 0; round < 2; ++round) {
        std::vector<LineOutput> out = engine.evaluate(sheet);
        ASSERT_EQ(out.size(), 6u);
        auto shown = [&](size_t i) { return out[i].display ? toUtf8(*out[i].display) : "-"; };
        EXPECT_EQ(shown(1), "x = 2");
        EXPECT_EQ(shown(4), "-");
        EXPECT_EQ(shown(5), "x = 6");
    }
}

TEST_F(Solver, SheetVariablesInAnEquation)
{
    // Names other than x act as constants: with a = 3, a^3 is 27 and the root is 3.
    engine.vars.insert_or_assign(u"a", Value{3});
    EXPECT_EQ(answer("x^3 = a^3"), "x = 3");
    EXPECT_EQ(answer("x^2 = a"), "x = ±√3");
    // The same name with a new value must be read afresh, not remembered from the equations above.
    engine.vars.insert_or_assign(u"a", Value{27});
    EXPECT_EQ(answer("x^3 = a"), "x = 3");
}

// Whole lines through the engine: the display, the explanation and the previous result.
// An integral in a solver's side is taken again at every point: the closed forms can afford it,
// a scan cannot.
TEST_F(Solver, Lines)
{
    struct Row {
        const char* sheet;
        std::vector<const char*> displays; // "-" for a line without a result
    };

    // In the second row the x of the sheet is still 5 after a solve. In the last row the integral
    // is 1/2, so the linear equation gives x = 4; the one with exp(x) needs a scan and shows
    // nothing, yet the line after it still solves.
    const std::vector<Row> rows{
        {"solve x^2 - 5x + 6 = 0",                                                               {"x = 2 or x = 3"} },
        {"x = 5\nsolve x^3 = 8\nx",                                                              {"5", "x = 2", "5"}},
        {"solve x = \nsolve = 3",                                                                {"-", "-"}         },
        {"integral(x^2, 0, 3)",                                                                  {"9"}              },
        {"integrate(x^2, 3, 0)",                                                                 {"-9"}             },
        {"derivative(x^3, 2)",                                                                   {"12"}             },
        {"diff(x², 1)",                                                                         {"2"}              },
        {"integral(x^2, 0)\nderivative(x^2)",                                                    {"-", "-"}         },
        {"solve integral(x, 0, 1) * x = 2\nsolve integral(x, 0, 1) * exp(x) = 2\nsolve x^3 = 8",
         {"x = 4", "-", "x = 2"}                                                                                    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sheet);
        // A new engine for each row, so that x = 5 in one sheet cannot reach the next.
        Engine fresh;
        std::vector<LineOutput> out = fresh.evaluate(fromUtf8(row.sheet));
        ASSERT_EQ(out.size(), row.displays.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].display ? toUtf8(*out[i].display) : "-", row.displays[i]) << i;
    }
    Engine fresh;
    std::vector<LineOutput> out = fresh.evaluate(u"solve x^2 - 5x + 6 = 0\nintegral(x^2, 0, 3)");
    ASSERT_EQ(out.size(), 2u);
    // Both are dereferenced below. The explanations are searched rather than compared whole, so
    // other text around the notes does not matter.
    ASSERT_TRUE(out[0].explain && out[1].explain);
    EXPECT_NE(toUtf8(*out[0].explain).find("quadratic: a = 1, b = -5, c = 6"), std::string::npos);
    EXPECT_NE(toUtf8(*out[0].explain).find("Δ = 1"), std::string::npos);
    EXPECT_NE(toUtf8(*out[1].explain).find("∫ from 0 to 3"), std::string::npos);
}

TEST(ExpandPowers, OnlyXSquaredAndCubed)
{
    struct Row {
        std::u16string ident;
        std::vector<std::string> texts;
    };

    // Identifiers built by hand: the lexer may split some of these before they get here.
    const std::vector<Row> rows{
        {u"x²",  {"x", "^", "2"}},
        {u"x³",  {"x", "^", "3"}},
        {u"y²",  {"y²"}        },
        {u"x⁴", {"x⁴"}       },
        {u"xx",   {"xx"}         },
        {u"x",    {"x"}          },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.ident));
        // The range is arbitrary but distinct from that of the "+" below, so a piece that got the
        // wrong position would show.
        Token tk{
            Token::Kind::ident, row.ident, 0, Range{4, 2}
        };
        // The trailing "+" checks that tokens after the identifier pass through; it accounts for
        // the extra one in the size below.
        std::vector<Token> out = expandPowers({
            tk, Token{Token::Kind::op, u"+", 0, Range{7, 1}}
        });
        ASSERT_EQ(out.size(), row.texts.size() + 1);
        for (size_t i = 0; i < row.texts.size(); ++i) {
            EXPECT_EQ(toUtf8(out[i].text), row.texts[i]);
            // All pieces keep the range of the identifier they came from, since x, ^ and 2 have no
            // separate places in the source text.
            EXPECT_EQ(out[i].range, tk.range);
        }
        EXPECT_EQ(out.back().text, u"+");
    }
    // Now through the real lexer. The kinds matter as well as the texts, and the exponent must
    // carry its numeric value in num, not just the digit as text.
    std::vector<Token> out = expandPowers(lex(u"x³", 0));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, Token::Kind::ident);
    EXPECT_EQ(out[1].kind, Token::Kind::op);
    EXPECT_EQ(out[2].kind, Token::Kind::number);
    EXPECT_EQ(out[2].num, 3);
}

TEST(Words, SolveAndCalculus)
{
    for (const char* w : {"solve", "rezolvă", "rezolva", "löse", "resolver", "résoudre"})
        EXPECT_TRUE(solveWords().count(fromUtf8(w))) << w;
    for (const char* w : {"integral", "integrate", "derivative", "deriv", "diff"})
        EXPECT_TRUE(calcWords().count(fromUtf8(w))) << w;
    // The lookup is exact and the set is in lower case, so a capitalised word is not found as it
    // stands.
    EXPECT_FALSE(solveWords().count(u"Solve"));
}

TEST_F(Solver, IntegralsAgreeWithTheAntiderivative)
{
    struct Row {
        const char* f;
        const char* a;
        const char* b;
        double expected;
    };

    const double e = std::exp(1.0);
    // Swapped bounds flip the sign, 9 to -9. For x^3 - 2x the antiderivative x^4/4 - x^2 gives 0 -
    // (1/4 - 1) = 0.75. A bound of 90° counts as π/2, so the integral of x is (π/2)² / 2 = π²/8.
    // An integrand without x is a constant: 50% over a width of 4 gives 2.
    const std::vector<Row> rows{
        {"x^2",      "0",  "3",    9          },
        {"x^2",      "3",  "0",    -9         },
        {"x^3 - 2x", "-1", "2",    0.75       },
        {"sin(x)",   "0",  "pi",   2          },
        {"sin(x)",   "0",  "2*pi", 0          },
        {"cos(x)",   "0",  "pi/2", 1          },
        {"exp(x)",   "0",  "1",    e - 1      },
        {"1/x",      "1",  "e",    1          },
        {"ln(x)",    "1",  "e",    1          },
        {"x",        "0",  "90°", pi * pi / 8},
        {"x²",      "0",  "1",    1.0 / 3    },
        {"50%",      "0",  "4",    2          },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.f);
        Value v = calc("integral", {row.f, row.a, row.b});
        EXPECT_NEAR(v.v, row.expected, 1e-9);
        EXPECT_TRUE(v.unit.empty());
        EXPECT_FALSE(v.text);
    }
    calc("integrate", {"x^2", "0", "3"});
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"∫ from 0 to 3"}));
    // Exactly 0, not merely close: the halves of the sine wave cancel, and a rounding remainder
    // must not survive in the result.
    EXPECT_EQ(calc("integral", {"sin(x)", "0", "2*pi"}).v, 0);
    // Undefined only at a bound: the nodes never reach it.
    EXPECT_TRUE(std::isfinite(calc("integral", {"1/x", "0", "1"}).v));
}

TEST_F(Solver, DerivativesAgreeWithTheAnalyticSlope)
{
    struct Row {
        const char* name;
        const char* f;
        const char* at;
        double expected;
    };

    // The points include a large one, a negative one and a zero, to try the step size at different
    // scales. For x^5 - x at -2 the slope is 5 * 16 - 1 = 79.
    const std::vector<Row> rows{
        {"derivative", "x^3",     "2",    12           },
        {"diff",       "x²",     "1",    2            },
        {"deriv",      "sin(x)",  "0",    1            },
        {"derivative", "cos(x)",  "pi/2", -1           },
        {"derivative", "x^2",     "1000", 2000         },
        {"derivative", "exp(x)",  "1",    std::exp(1.0)},
        {"derivative", "ln(x)",   "4",    0.25         },
        {"derivative", "x^5 - x", "-2",   79           },
        {"derivative", "sqrt(x)", "9",    1.0 / 6      },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.f);
        EXPECT_NEAR(calc(row.name, {row.f, row.at}).v, row.expected, 2e-8);
    }
    // The table allows a small error, but a whole-number slope like this one has to come out
    // exact.
    EXPECT_EQ(calc("derivative", {"x^3", "2"}).v, 12);
    EXPECT_EQ(noteTexts(), (std::vector<std::string>{"f′(2)"}));
}

TEST_F(Solver, CalculusErrors)
{
    struct Row {
        const char* name;
        std::vector<const char*> args;
        EvalError error;
    };

    // A wrong number of arguments or an empty one is a syntax error; an undefined or infinite
    // value is a domain error. The bound 1e308*10 overflows to infinity and is refused even though
    // the integrand is the constant 1.
    const std::vector<Row> rows{
        {"integral",   {"x^2", "0"},           EvalError::syntax},
        {"derivative", {"x^2"},                EvalError::syntax},
        {"derivative", {},                     EvalError::syntax},
        {"integral",   {"", "0", "1"},         EvalError::syntax},
        {"integral",   {"sqrt(x)", "-1", "1"}, EvalError::domain},
        {"derivative", {"ln(x)", "0"},         EvalError::domain},
        {"integral",   {"x", "0", "1/0"},      EvalError::domain},
        {"integral",   {"1", "0", "1e308*10"}, EvalError::domain},
        {"derivative", {"x", "sqrt(-1)"},      EvalError::domain},
    };
    for (const Row& row : rows) {
        // One row has no arguments at all, so args[0] may be read only after the check.
        SCOPED_TRACE(row.name + std::string(" ") + (row.args.empty() ? "" : row.args[0]));
        try {
            calc(row.name, row.args);
            // Reached only when calc returns normally; without it, a call that wrongly succeeds
            // would go unnoticed.
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, row.error);
        }
        // A failed call must not leave a note describing a result that was never produced.
        EXPECT_TRUE(notes.empty());
    }
}

} // namespace
} // namespace tamsu
