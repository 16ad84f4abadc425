// SPDX-License-Identifier: GPL-3.0-or-later
// The equation solver: a line "solve <left> = <right>" in the variable x. Equations that are
// exactly linear or quadratic in x are solved in closed form with exact root texts; every other
// equation is scanned for sign changes over a fixed grid and each change is bisected.

#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

namespace tamsu {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Probe points of the closed-form test, beyond 0, 1 and -1 that fix the coefficients.
constexpr std::array<double, 6> probes{2, -3, 0.5, 7, -11.3, 40};
constexpr double fitTolerance = 1e-9;      // relative to the size of the terms at the probe
constexpr double negligible = 1e-12;       // a coefficient against the largest one; zero snapping
constexpr double residualTolerance = 1e-6; // a bisected root against its bracket's residuals
constexpr double duplicateTolerance = 1e-7;
constexpr double scaleFloor = 1e-300;
constexpr int halvings = 200;
constexpr size_t shownRoots = 5;
constexpr int gridSteps = 6000;
// A scan the parser must read is thinned to every n-th grid point when the sheet's sampling
// allowance cannot pay for all of them, down to every 16th; coarser than that it has no answer.
// Residuals kept back from the scan for the bisections that follow it:
constexpr size_t maxStride = 16;
constexpr size_t bisectionReserve = 600;

// The scan grid: sinh of 6001 evenly spaced points of [-8, 8], about ±1490.48, dense near zero.
const std::array<double, gridSteps + 1>& grid()
{
    static const std::array<double, gridSteps + 1> xs = [] {
        std::array<double, gridSteps + 1> out{};
        for (int i = 0; i <= gridSteps; ++i)
            out[i] = std::sinh(16.0 * i / gridSteps - 8);
        return out;
    }();
    return xs;
}

// ---- A compiled form of plain arithmetic in x -------------------------------------------------
// The scan evaluates each side thousands of times. A side made only of numbers, x, the four
// operations, powers, brackets, elementary functions, unit words and variables holding numbers
// or amounts is compiled once into a small tree of amounts in base units and evaluated directly;
// anything else (percentages, other words around x) stays with the parser. A bracket or function
// call without x, such as "floor(3.5)", is read once by the parser and becomes a constant when it
// is a plain number. The compiled form is only used after it has agreed with the parser at probe
// points.

class Compiled {
public:
    // The tree of the tokens, or nothing when they hold anything outside the plain arithmetic.
    // With `unitsAsOne`, a unit word counts as 1 instead of its scale.
    static std::optional<Compiled> of(const std::vector<Token>& tokens, Engine& engine,
                                      bool unitsAsOne = false)
    {
        Compiled c;
        c.unitsAsOne = unitsAsOne;
        c.t = &tokens;
        c.engine = &engine;
        std::optional<int> top = c.expression();
        if (!top || c.p != tokens.size())
            return std::nullopt;
        c.root = *top;
        c.t = nullptr;
        c.engine = nullptr;
        return c;
    }

    // Not-a-number or infinite where the parser would fail on a domain error.
    double operator()(double x) const { return eval(root, x); }

private:
    enum class Op {
        number,
        x,
        add,
        sub,
        mul,
        div,
        pow,
        neg,
        fn,
    };

    struct Node {
        Op op;
        double num = 0;
        int a = -1, b = -1;
        double (*f)(double) = nullptr;
    };

    std::vector<Node> nodes;
    int root = -1;
    const std::vector<Token>* t = nullptr;
    Engine* engine = nullptr;
    bool unitsAsOne = false;
    size_t p = 0;
    static constexpr int maxNesting = 200; // brackets and signs, as deep as the parser goes
    int depth = 0;

    // Counts one level of nesting while it lives; `deep` says the bound was passed.
    struct Nest {
        Compiled& c;

        explicit Nest(Compiled& c)
            : c(c)
        {
            ++c.depth;
        }

        ~Nest() { --c.depth; }

        bool deep() const { return c.depth > maxNesting; }
    };

    double eval(int i, double x) const
    {
        const Node& n = nodes[static_cast<size_t>(i)];
        switch (n.op) {
        case Op::number: return n.num;
        case Op::x: return x;
        case Op::add: return eval(n.a, x) + eval(n.b, x);
        case Op::sub: return eval(n.a, x) - eval(n.b, x);
        case Op::mul: return eval(n.a, x) * eval(n.b, x);
        case Op::div: {
            double d = eval(n.b, x);
            return d == 0 ? nan : eval(n.a, x) / d;
        }
        case Op::pow: return std::pow(eval(n.a, x), eval(n.b, x));
        case Op::neg: return -eval(n.a, x);
        case Op::fn: return n.f(eval(n.a, x));
        }
        return nan;
    }

    int add(Node n)
    {
        nodes.push_back(n);
        return static_cast<int>(nodes.size()) - 1;
    }

    const Token* peek() const { return p < t->size() ? &(*t)[p] : nullptr; }

    bool isOp(std::u16string_view text) const
    {
        const Token* tk = peek();
        return tk && tk->kind == Token::Kind::op && tk->text == text;
    }

    static bool isOp(const Token& tk, std::u16string_view text)
    {
        return tk.kind == Token::Kind::op && tk.text == text;
    }

    // The tokens from `from` through the bracket that closes the one at `open`, read once by the
    // parser, as a constant: when they hold no x and give a plain number, or fail (the side then
    // fails at every x, as the parser's would).
    std::optional<int> constant(size_t from, size_t open)
    {
        const std::vector<Token>& tokens = *t;
        if (open >= tokens.size() || !isOp(tokens[open], u"("))
            return std::nullopt;
        size_t depth = 0, close = open;
        for (; close < tokens.size(); ++close) {
            const Token& tk = tokens[close];
            if (tk.kind == Token::Kind::ident && tk.text == u"x")
                return std::nullopt;
            if (isOp(tk, u"("))
                ++depth;
            else if (isOp(tk, u")") && --depth == 0)
                break;
        }
        if (close == tokens.size())
            return std::nullopt;
        std::vector<Token> part(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                                tokens.begin() + static_cast<std::ptrdiff_t>(close) + 1);
        std::optional<Value> v = engine->evaluate(part, 0);
        if (v && (!v->unit.empty() || v->percent))
            return std::nullopt;
        p = close + 1;
        return add(Node{Op::number, v ? v->v : nan});
    }

    // What one of a unit counts for: its scale in base units, or 1 when unit words count as 1;
    // nothing for a unit with an offset (degrees Celsius), which is no plain factor.
    std::optional<double> factor(const UnitExpr& unit) const
    {
        if (unitsAsOne)
            return 1.0;
        double scale = unitScale(unit);
        if (unitOffset(unit) != 0 || !std::isfinite(scale) || scale == 0)
            return std::nullopt;
        return scale;
    }

    static double (*function(std::u16string_view name))(double)
    {
        static const std::unordered_map<std::u16string_view, double (*)(double)> table{
            {u"sin",    [](double v) { return std::sin(v); }                     },
            {u"cos",    [](double v) { return std::cos(v); }                     },
            {u"tan",    [](double v) { return std::tan(v); }                     },
            {u"exp",    [](double v) { return std::exp(v); }                     },
            {u"ln",     [](double v) { return v > 0 ? std::log(v) : nan; }       },
            {u"log",    [](double v) { return v > 0 ? std::log10(v) : nan; }     },
            {u"sqrt",   [](double v) { return v >= 0 ? std::sqrt(v) : nan; }     },
            {u"abs",    [](double v) { return std::fabs(v); }                    },
            {u"sinh",   [](double v) { return std::sinh(v); }                    },
            {u"cosh",   [](double v) { return std::cosh(v); }                    },
            {u"tanh",   [](double v) { return std::tanh(v); }                    },
            {u"asin",   [](double v) { return std::asin(v); }                    },
            {u"acos",   [](double v) { return std::acos(v); }                    },
            {u"atan",   [](double v) { return std::atan(v); }                    },
            {u"arcsin", [](double v) { return std::asin(v); }                    },
            {u"arccos", [](double v) { return std::acos(v); }                    },
            {u"arctan", [](double v) { return std::atan(v); }                    },
            {u"cbrt",   [](double v) { return std::cbrt(v); }                    },
            {u"log2",   [](double v) { return v > 0 ? std::log2(v) : nan; }      },
            {u"log10",  [](double v) { return v > 0 ? std::log10(v) : nan; }     },
            {u"floor",  [](double v) { return std::floor(v); }                   },
            {u"ceil",   [](double v) { return std::ceil(v); }                    },
            {u"trunc",  [](double v) { return std::trunc(v); }                   },
            {u"frac",   [](double v) { return v - std::trunc(v); }               },
            {u"sign",   [](double v) { return v > 0   ? 1.0
                                            : v < 0 ? -1.0
                                                    : 0.0; }},
        };
        auto found = table.find(name);
        return found == table.end() ? nullptr : found->second;
    }

    // expression -> term { ("+" | "-") term }
    std::optional<int> expression()
    {
        std::optional<int> left = term();
        while (left && (isOp(u"+") || isOp(u"-"))) {
            Op op = isOp(u"+") ? Op::add : Op::sub;
            ++p;
            std::optional<int> right = term();
            if (!right)
                return std::nullopt;
            left = add(Node{op, 0, *left, *right});
        }
        return left;
    }

    // term -> unary { ("*" | "/") unary | primary }
    std::optional<int> term()
    {
        std::optional<int> left = unary();
        while (left) {
            Op op = Op::mul;
            bool implicit = false;
            if (isOp(u"*") || isOp(u"/")) {
                op = isOp(u"*") ? Op::mul : Op::div;
                ++p;
            } else if (startsPrimary()) {
                implicit = true;
            } else {
                break;
            }
            // A juxtaposed factor takes no sign of its own: "2 -x" is a difference.
            std::optional<int> right = implicit ? power() : unary();
            if (!right)
                return std::nullopt;
            left = add(Node{op, 0, *left, *right});
        }
        return left;
    }

    bool startsPrimary() const
    {
        const Token* tk = peek();
        return tk && (tk->kind == Token::Kind::number || tk->kind == Token::Kind::ident ||
                      (tk->kind == Token::Kind::op && tk->text == u"("));
    }

    // unary -> ("-" | "+") unary | power
    std::optional<int> unary()
    {
        Nest nest(*this);
        if (nest.deep())
            return std::nullopt;
        if (isOp(u"-") || isOp(u"+")) {
            bool minus = isOp(u"-");
            ++p;
            std::optional<int> inner = unary();
            if (!inner || !minus)
                return inner;
            return add(Node{Op::neg, 0, *inner});
        }
        return power();
    }

    // power -> primary [ "^" unary ]
    std::optional<int> power()
    {
        std::optional<int> base = primary();
        if (!base || !isOp(u"^"))
            return base;
        ++p;
        std::optional<int> exponent = unary();
        if (!exponent)
            return std::nullopt;
        return add(Node{Op::pow, 0, *base, *exponent});
    }

    // primary -> number | "x" | "pi" | "e" | function "(" expression ")" | "(" expression ")"
    std::optional<int> primary()
    {
        const Token* tk = peek();
        if (!tk)
            return std::nullopt;
        if (tk->kind == Token::Kind::number) {
            ++p;
            return add(Node{Op::number, tk->num});
        }
        const size_t start = p;
        if (tk->kind == Token::Kind::op && tk->text == u"(") {
            if (std::optional<int> inner = bracket())
                return inner;
            p = start;
            return constant(start, start);
        }
        if (tk->kind != Token::Kind::ident)
            return std::nullopt;
        ++p;
        if (tk->text == u"x")
            return add(Node{Op::x});
        // A sheet variable holding a number is a constant, an amount in base units when it has
        // a unit (as a unit word is, below); any other stays with the parser.
        if (auto found = engine->vars.find(tk->text); found != engine->vars.end()) {
            const Value& v = found->second;
            if (v.percent || v.list || v.date || v.im != 0)
                return std::nullopt;
            if (v.unit.empty())
                return add(Node{Op::number, v.v});
            std::optional<double> scale = unitOffset(v.unit) == 0 ? factor(v.unit) : std::nullopt;
            if (!scale)
                return std::nullopt;
            return add(Node{Op::number, v.v * *scale});
        }
        if (tk->text == u"pi" || tk->text == u"π")
            return add(Node{Op::number, 3.141592653589793});
        if (tk->text == u"e")
            return add(Node{Op::number, 2.718281828459045});
        double (*f)(double) = function(tk->text);
        if (!f) {
            // A unit word counts as its factor: the side's value is then its amount in base
            // units, which the check against the parser confirms.
            if (!isOp(u"(")) {
                if (std::optional<UnitExpr> unit = Units::shared().lookup(tk->text)) {
                    std::optional<double> scale = factor(*unit);
                    if (!scale)
                        return std::nullopt;
                    return add(Node{Op::number, *scale});
                }
            }
            return constant(start, p);
        }
        if (!isOp(u"("))
            return std::nullopt;
        std::optional<int> arg = bracket();
        if (!arg) {
            p = start + 1;
            return constant(start, p);
        }
        Node n{Op::fn, 0, *arg};
        n.f = f;
        return add(n);
    }

    std::optional<int> bracket()
    {
        Nest nest(*this);
        if (nest.deep())
            return std::nullopt;
        ++p;
        std::optional<int> inner = expression();
        if (!inner || !isOp(u")"))
            return std::nullopt;
        ++p;
        return inner;
    }
};

// Puts the sheet variable "x" back as it was when the guard was made, also when an evaluation
// in between fails: evaluations in x bind it for their own use.
class SavedX {
public:
    explicit SavedX(Engine& engine)
        : engine(engine)
    {
        if (auto found = engine.vars.find(u"x"); found != engine.vars.end())
            saved = found->second;
    }

    ~SavedX()
    {
        if (saved)
            engine.vars.insert_or_assign(u"x", *saved);
        else
            engine.vars.erase(u"x");
    }

    SavedX(const SavedX&) = delete;
    SavedX& operator=(const SavedX&) = delete;

private:
    Engine& engine;
    std::optional<Value> saved;
};

double fractionOf(const Value& value)
{
    return value.percent ? value.v / 100 : value.v;
}

// One residual: left minus right, and the size of the two sides, which measures how much
// rounding the difference may carry.
struct Residual {
    double r;
    double size;
};

// Probe points where a compiled side must agree with the parser before it replaces it.
constexpr std::array<double, 10> checks{0, 1, -1, 2, -3, 0.5, 7, -11.3, 40, 1490};

// A compiled side and the unit of its values. The compiled form gives amounts in base units;
// `scale` is one of the side's unit in them.
struct CheckedSide {
    Compiled f;
    UnitExpr unit;
    double scale = 1;
    bool offset = false; // the unit has an offset and unit words counted as 1

    double operator()(double x) const { return f(x) / scale; }
};

// The compiled side when it agrees with the parser at every check point: both failing, or both
// giving the same number, always in one unit (none unless `units`) and never a percentage.
std::optional<CheckedSide> checkedCompile(Engine& engine, const PreparedTokens& side, bool units)
{
    std::array<std::optional<Value>, checks.size()> theirs;
    std::optional<UnitExpr> unit;
    for (size_t i = 0; i < checks.size(); ++i) {
        theirs[i] = engine.check(side, checks[i]);
        if (!theirs[i])
            continue;
        const Value& v = *theirs[i];
        if (v.percent || (!units && !v.unit.empty()))
            return std::nullopt;
        if (!unit)
            unit = v.unit;
        else if (unit->symbol() != v.unit.symbol() || !(unit->dim() == v.unit.dim()))
            return std::nullopt;
    }
    // A side in a unit with an offset (degrees Celsius) is no multiple of a base amount: its unit
    // words count as 1 and it is only compared with a side in that same unit.
    const bool offset = unit && unitOffset(*unit) != 0;
    const double scale = !unit || unit->empty() || offset ? 1 : unitScale(*unit);
    if (!std::isfinite(scale) || scale == 0)
        return std::nullopt;
    std::optional<Compiled> c = Compiled::of(side.tokens, engine, offset);
    if (!c)
        return std::nullopt;
    for (size_t i = 0; i < checks.size(); ++i) {
        double mine = (*c)(checks[i]) / scale;
        if (!std::isfinite(mine) || !theirs[i]) {
            if (std::isfinite(mine) != bool(theirs[i]))
                return std::nullopt;
            continue;
        }
        if (std::fabs(mine - theirs[i]->v) > 1e-9 * std::max(1.0, std::fabs(theirs[i]->v)))
            return std::nullopt;
    }
    return CheckedSide{std::move(*c), unit.value_or(UnitExpr::none()), scale, offset};
}

// Whether the parser can read a side at all. A syntax error or an unknown word does not depend
// on x, so such a side has no value anywhere, and scanning it would parse it thousands of times
// for nothing.
bool readable(Engine& engine, const std::vector<Token>& side)
{
    SavedX guard(engine);
    engine.vars.insert_or_assign(u"x", Value{1});
    try {
        Parser parser(side, engine);
        parser.line();
    } catch (EvalError e) {
        return e != EvalError::syntax && e != EvalError::unknown;
    }
    return true;
}

class Equation {
public:
    Equation(Engine& engine, std::vector<Token> left, std::optional<std::vector<Token>> right)
        : engine(engine)
        , left(std::move(left))
    {
        if (right)
            this->right.emplace(std::move(*right));
        fastLeft = checkedCompile(engine, this->left, true);
        if (this->right)
            fastRight = checkedCompile(engine, *this->right, true);
        fast = fastLeft && (!this->right || fastRight) && rightFactor() && agrees();
        cost = Engine::evaluationCost(this->left) +
               (this->right ? Engine::evaluationCost(*this->right) : 0);
    }

    // Every `stride`-th grid point is scanned: all of them when the sides are compiled or the
    // sheet's allowance pays for the parser to read them everywhere; 0 when no scan it can pay
    // for is fine enough.
    size_t stride() const
    {
        if (fast)
            return 1;
        const size_t reserve = bisectionReserve * cost + Engine::checkReserve;
        if (engine.samplingLeft <= reserve)
            return 0;
        const size_t left = engine.samplingLeft - reserve;
        const size_t n = std::max<size_t>(1, (cost * (gridSteps + 1) + left - 1) / left);
        return n > maxStride ? 0 : n;
    }

    // The parser was refused a point: the scan is incomplete and its answer cannot be trusted.
    bool starved() const { return !fast && engine.samplingSpent; }

    std::optional<Residual> at(double x) const
    {
        if (fast) {
            double l = (*fastLeft)(x);
            double r = fastRight ? (*fastRight)(x)*factor : 0;
            if (!std::isfinite(l) || !std::isfinite(r) || !std::isfinite(l - r))
                return std::nullopt;
            return Residual{l - r, std::max(std::fabs(l), std::fabs(r))};
        }
        std::optional<Value> l = engine.sample(left, x);
        if (!l)
            return std::nullopt;
        if (!right)
            return Residual{fractionOf(*l), std::fabs(l->v)};
        std::optional<Value> r = engine.sample(*right, x);
        if (!r)
            return std::nullopt;
        try {
            Value d = add(*l, *r, -1);
            if (!std::isfinite(d.v) || d.im != 0 || d.list || d.date)
                return std::nullopt;
            return Residual{fractionOf(d), std::max(std::fabs(l->v), std::fabs(r->v))};
        } catch (EvalError) {
            return std::nullopt;
        }
    }

    std::optional<double> value(double x) const
    {
        std::optional<Residual> res = at(x);
        if (!res)
            return std::nullopt;
        return res->r;
    }

private:
    Engine& engine;
    PreparedTokens left;
    std::optional<PreparedTokens> right;

    // The right side's unit in the left side's unit, as the subtraction converts it.
    bool rightFactor()
    {
        if (!fastRight || (fastLeft->unit.empty() && fastRight->unit.empty()))
            return true;
        // Amounts with an offset convert by more than a factor: only one unit on both sides.
        if (fastLeft->offset || fastRight->offset)
            return fastLeft->offset && fastRight->offset &&
                   fastLeft->unit.symbol() == fastRight->unit.symbol() &&
                   fastLeft->unit.dim() == fastRight->unit.dim();
        try {
            factor = -add(Value{0, fastLeft->unit}, Value{1, fastRight->unit}, -1).v;
        } catch (EvalError) {
            return false;
        }
        return std::isfinite(factor);
    }

    // The compiled residual against the parser's at the first check point where it exists.
    bool agrees()
    {
        fast = false;
        for (double x : checks) {
            std::optional<Residual> slow = at(x);
            if (!slow)
                continue;
            fast = true;
            std::optional<Residual> quick = at(x);
            fast = false;
            return quick && std::fabs(quick->r - slow->r) <= 1e-9 * std::max(1.0, slow->size);
        }
        return true;
    }

    std::optional<CheckedSide> fastLeft, fastRight;
    double factor = 1;
    bool fast = false;
    size_t cost = 0; // what the parser's evaluations of one residual cost
};

std::u16string grouped(double v, bool compact)
{
    return formatNumber(v, std::nullopt, false, NumberStyle::grouping(), compact);
}

// A coefficient in a note.
std::u16string noted(double v)
{
    return grouped(v, std::fabs(v) >= 1);
}

// A number in an answer: its exact form when it has one. Values below the snapping threshold
// are taken as 0.
std::u16string exact(double v)
{
    double snapped = std::fabs(v) < negligible ? 0 : v;
    if (std::optional<std::u16string> form = exactForm(snapped))
        return *form;
    return grouped(snapped, false);
}

struct Quadratic {
    double a, b, c;
    double size; // of the two sides at x = 0
};

// The coefficients of r when r is a x² + b x + c within rounding at every probe point.
std::optional<Quadratic> fitQuadratic(const Equation& eq)
{
    std::optional<Residual> c0 = eq.at(0), p = eq.at(1), m = eq.at(-1);
    if (!c0 || !p || !m)
        return std::nullopt;
    double c = c0->r;
    double a = (p->r + m->r) / 2 - c;
    double b = (p->r - m->r) / 2;
    for (double x : probes) {
        std::optional<Residual> res = eq.at(x);
        if (!res)
            return std::nullopt;
        double ax2 = a * x * x, bx = b * x;
        // The tolerance follows the size of the terms, so an equation whose coefficients are
        // all tiny is still told apart from a quadratic.
        double size =
            std::max({std::fabs(res->r), res->size, std::fabs(ax2), std::fabs(bx), std::fabs(c)});
        if (std::fabs(res->r - (ax2 + bx + c)) > fitTolerance * size)
            return std::nullopt;
    }
    return Quadratic{a, b, c, c0->size};
}

// "w ± s" or "±s" when the vertex is 0.
std::u16string plusMinus(double w, const std::u16string& s)
{
    if (std::fabs(w) >= negligible)
        return exact(w) + u" ± " + s;
    return u"±" + s;
}

Value closedForm(const Quadratic& q)
{
    const double a = q.a, b = q.b, c = q.c;
    const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c), scaleFloor});
    const double tiny = negligible * scale;
    if (std::fabs(a) < tiny) {
        // Sides that differ by rounding only are equal, however small both are.
        if (std::fabs(b) < tiny) {
            bool equal = std::fabs(c) < negligible * std::max(q.size, scaleFloor);
            return textValue(nan, equal ? u"any x" : u"no solution");
        }
        note(u"linear: " + noted(b) + u"x + " + noted(c) + u" = 0");
        // A constant term negligible against the slope is rounding: the root is 0.
        double root = std::fabs(c) < tiny ? 0 : -c / b;
        return textValue(root, u"x = " + exact(root));
    }
    note(u"quadratic: a = " + noted(a) + u", b = " + noted(b) + u", c = " + noted(c));
    const double d = b * b - 4 * a * c;
    note(u"Δ = " + noted(d));
    const double w = std::fabs(b) < tiny ? 0 : -b / (2 * a);
    const double h = std::sqrt(std::fabs(d)) / (2 * std::fabs(a));
    if (d == 0 || std::fabs(d) <= b * b * negligible)
        return textValue(w, u"x = " + exact(w));
    if (d > 0) {
        double r1 = w - h, r2 = w + h;
        double wx = std::fabs(w) < negligible ? 0 : w;
        std::optional<std::u16string> hForm = exactForm(h);
        if ((!isRational(r1) || !isRational(r2)) && isRational(wx) && hForm)
            return textValue(r1, u"x = " + plusMinus(w, *hForm));
        return textValue(r1, u"x = " + exact(r1) + u" or x = " + exact(r2));
    }
    std::u16string hText = exact(h);
    std::u16string imaginary = hText == u"1" ? u"i" : hText + u"i";
    return textValue(nan, u"x = " + plusMinus(w, imaginary));
}

// The root inside a sign change between lo and hi, when the residual there is small enough to
// be a root rather than a pole.
std::optional<double> bisect(const Equation& eq, double lo, double fLo, double hi, double fHi)
{
    const double bound = std::max({1.0, std::fabs(fLo), std::fabs(fHi)});
    double candidate = 0;
    bool stopped = false;
    for (int i = 0; i < halvings; ++i) {
        double mid = (lo + hi) / 2;
        // Once lo and hi are neighbouring doubles, further halvings change nothing.
        if (mid == lo || mid == hi)
            break;
        std::optional<double> fMid = eq.value(mid);
        if (!fMid) {
            candidate = mid;
            stopped = true;
            break;
        }
        if ((fLo >= 0) != (*fMid >= 0)) {
            hi = mid;
        } else {
            lo = mid;
            fLo = *fMid;
        }
    }
    if (!stopped)
        candidate = (lo + hi) / 2;
    std::optional<double> f = eq.value(candidate);
    if (!f || std::fabs(*f) > residualTolerance * bound)
        return std::nullopt;
    return candidate;
}

// The roots with duplicates (within the tolerance) removed, the first of each kept.
std::vector<double> distinct(const std::vector<double>& roots)
{
    std::vector<double> kept;
    for (double root : roots) {
        double tol =
            std::fabs(root) < 1 ? duplicateTolerance : duplicateTolerance * std::fabs(root);
        bool dup = std::any_of(kept.begin(), kept.end(),
                               [&](double k) { return std::fabs(k - root) <= tol; });
        if (!dup)
            kept.push_back(root);
    }
    return kept;
}

// Whether more roots are known than are shown and the first one not shown lies nearer zero
// than `bound`: then no root at or beyond the bound can change the answer.
bool enoughRoots(const std::vector<double>& roots, double bound)
{
    if (roots.size() <= shownRoots)
        return false;
    std::vector<double> kept = distinct(roots);
    if (kept.size() <= shownRoots)
        return false;
    std::vector<double> far(kept.size());
    std::transform(kept.begin(), kept.end(), far.begin(), [](double r) { return std::fabs(r); });
    std::nth_element(far.begin(), far.begin() + shownRoots, far.end());
    return far[shownRoots] < bound;
}

// The roots the grid finds; nothing when the sheet's allowance cannot pay for a scan.
std::optional<std::vector<double>> scan(const Equation& eq)
{
    struct Bracket {
        double lo, fLo, hi, fHi;

        double nearer() const { return std::min(std::fabs(lo), std::fabs(hi)); }
    };

    std::vector<double> roots;
    std::vector<Bracket> brackets;
    bool havePrev = false;
    double prevX = 0, prevF = 0;
    const size_t stride = eq.stride();
    if (stride == 0)
        return std::nullopt;
    for (size_t i = 0; i < grid().size(); i += stride) {
        const double x = grid()[i];
        std::optional<double> f = eq.value(x);
        if (!f) {
            havePrev = false;
            continue;
        }
        if (*f == 0) {
            roots.push_back(x);
        } else if (havePrev && prevF != 0 && (prevF < 0) != (*f < 0)) {
            brackets.push_back({prevX, prevF, x, *f});
        }
        havePrev = true;
        prevX = x;
        prevF = *f;
    }
    // Only the roots nearest zero are shown, and bisection is the costly step (a periodic
    // function has hundreds of sign changes): refine the brackets nearest zero first and stop
    // once the rest cannot change the answer.
    std::stable_sort(brackets.begin(), brackets.end(),
                     [](const Bracket& a, const Bracket& b) { return a.nearer() < b.nearer(); });
    for (const Bracket& b : brackets) {
        if (enoughRoots(roots, b.nearer()) || eq.starved())
            break;
        if (std::optional<double> root = bisect(eq, b.lo, b.fLo, b.hi, b.fHi))
            roots.push_back(*root);
    }
    return distinct(roots);
}

Value numericAnswer(std::vector<double> roots)
{
    if (roots.empty())
        return textValue(nan, u"no real solution");
    std::stable_sort(roots.begin(), roots.end(),
                     [](double p, double q) { return std::fabs(p) < std::fabs(q); });
    const bool more = roots.size() > shownRoots;
    std::vector<double> shown(roots.begin(), roots.begin() + std::min(roots.size(), shownRoots));
    const double nearest = std::fabs(shown.front());
    std::sort(shown.begin(), shown.end());
    std::u16string text;
    double v = nan;
    for (double x : shown) {
        if (std::isnan(v) && std::fabs(x) == nearest)
            v = x;
        if (!text.empty())
            text += u" or ";
        std::optional<std::u16string> form = exactForm(std::fabs(x) < negligible ? 0 : x);
        text += form ? u"x = " + *form : u"x ≈ " + grouped(x, false);
    }
    if (more)
        text += u" …";
    return textValue(v, std::move(text));
}

} // namespace

const std::unordered_set<std::u16string>& solveWords()
{
    static const std::unordered_set<std::u16string> words{u"solve", u"rezolvă",  u"rezolva",
                                                          u"löse",  u"resolver", u"résoudre"};
    return words;
}

std::vector<Token> expandPowers(const std::vector<Token>& tokens)
{
    std::vector<Token> out;
    out.reserve(tokens.size());
    for (const Token& tk : tokens) {
        if (tk.kind == Token::Kind::ident && tk.text.size() == 2 && tk.text[0] == u'x' &&
            (tk.text[1] == u'²' || tk.text[1] == u'³')) {
            bool square = tk.text[1] == u'²';
            out.push_back(Token{Token::Kind::ident, u"x", 0, tk.range});
            out.push_back(Token{Token::Kind::op, u"^", 0, tk.range});
            out.push_back(
                Token{Token::Kind::number, square ? u"2" : u"3", square ? 2.0 : 3.0, tk.range});
        } else {
            out.push_back(tk);
        }
    }
    return out;
}

std::optional<Value> Engine::evaluate(const std::vector<Token>& tokens, double x)
{
    return evaluate(PreparedTokens(tokens), x);
}

std::optional<Value> Engine::evaluate(const PreparedTokens& tokens, double x)
{
    samplingTouched = true;
    std::optional<Value> result;
    {
        SavedX guard(*this);
        vars.insert_or_assign(u"x", Value{x});
        try {
            Parser parser(tokens, *this);
            result = parser.line();
        } catch (EvalError) {
            result.reset();
        }
    }
    if (result && (!std::isfinite(result->v) || result->im != 0 || result->list || result->date))
        result.reset();
    return result;
}

bool Engine::chargeSampling(size_t cost)
{
    samplingTouched = true;
    if (samplingSpent || cost + checkReserve > samplingLeft) {
        samplingSpent = true;
        return false;
    }
    samplingLeft -= cost;
    return true;
}

std::optional<Value> Engine::check(const PreparedTokens& tokens, double x)
{
    samplingTouched = true;
    const size_t cost = evaluationCost(tokens);
    if (cost > samplingLeft)
        return std::nullopt;
    samplingLeft -= cost;
    return evaluate(tokens, x);
}

size_t Engine::evaluationCost(const PreparedTokens& tokens)
{
    return tokens.tokens.size() + evaluationBase;
}

std::optional<Value> Engine::sample(const PreparedTokens& tokens, double x)
{
    if (!chargeSampling(evaluationCost(tokens)))
        return std::nullopt;

    struct Depth {
        int& depth;

        explicit Depth(int& d)
            : depth(++d)
        {}

        ~Depth() { --depth; }
    } nested(samplingDepth);

    return evaluate(tokens, x);
}

std::function<std::optional<Value>(double)> sampler(Engine& engine, std::vector<Token> list)
{
    PreparedTokens tokens(std::move(list));
    if (std::optional<CheckedSide> side = checkedCompile(engine, tokens, false))
        return [c = std::move(*side)](double x) -> std::optional<Value> {
            double v = c(x);
            if (!std::isfinite(v))
                return std::nullopt;
            return Value{v};
        };
    return [&engine, tokens = std::move(tokens)](double x) { return engine.sample(tokens, x); };
}

// solve -> left [ "=" right ]
std::optional<Value> Engine::solve(const std::vector<Token>& tokens)
{
    std::vector<Token> all = expandPowers(tokens);
    auto eqSign = std::find_if(all.begin(), all.end(), [](const Token& tk) {
        return tk.kind == Token::Kind::op && tk.text == u"=";
    });
    std::vector<Token> left(all.begin(), eqSign);
    std::optional<std::vector<Token>> right;
    if (eqSign != all.end())
        right.emplace(eqSign + 1, all.end());
    if (left.empty() || (right && right->empty()))
        return std::nullopt;
    if (!readable(*this, left) || (right && !readable(*this, *right)))
        return std::nullopt;
    Equation eq(*this, std::move(left), std::move(right));
    if (eq.stride() == 0)
        return std::nullopt;
    std::optional<Quadratic> q = fitQuadratic(eq);
    std::optional<std::vector<double>> roots;
    if (!q)
        roots = scan(eq);
    if (eq.starved() || (!q && !roots))
        return std::nullopt;
    return q ? closedForm(*q) : numericAnswer(std::move(*roots));
}

} // namespace tamsu
