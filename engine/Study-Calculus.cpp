// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric calculus of an expression in x: the definite integral by a composite Gauss-Legendre
// rule and the derivative at a point by a five-point central difference.

#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <array>
#include <cmath>
#include <functional>

namespace tamsu {

namespace {

// The 5-point Gauss-Legendre rule on [-1, 1]: node and weight.
struct Node {
    double t, g;
};

constexpr std::array<Node, 5> gauss{
    {
     {0, 0.5688888888888889},
     {-0.5384693101056831, 0.4786286704993665},
     {0.5384693101056831, 0.4786286704993665},
     {-0.906179845938664, 0.2369268850561891},
     {0.906179845938664, 0.2369268850561891},
     }
};

constexpr int panels = 400;
constexpr double negligible = 1e-12;

bool isIntegral(std::u16string_view name)
{
    return name == u"integral" || name == u"integrate";
}

bool isAngle(const UnitExpr& unit)
{
    static const Dim angle = Units::shared().lookup(u"rad").value_or(UnitExpr{}).dim();
    return !unit.empty() && unit.dim() == angle;
}

// A bound or a point: angles in radians, a percentage as its fraction, other units dropped.
double argument(const std::vector<Token>& tokens, Engine& engine)
{
    Parser parser(tokens, engine);
    Value r = parser.line();
    if (r.im != 0)
        throw EvalError::domain;
    double v = isAngle(r.unit) ? r.v * unitScale(r.unit) : r.percent ? r.v / 100 : r.v;
    // An infinite range or point has no finite sample to take.
    if (!std::isfinite(v))
        throw EvalError::domain;
    return v;
}

std::u16string noted(double v)
{
    return formatNumber(v, std::nullopt, false, NumberStyle::grouping(), std::fabs(v) >= 1);
}

class Sampled {
public:
    // Compiling pays off only for the many samples of an integral.
    Sampled(Engine& engine, std::vector<Token> expr, bool many)
        : f(many ? sampler(engine, std::move(expr))
                 : [&engine, expr = std::move(expr)](double x) { return engine.evaluate(expr, x); })
    {}

    double operator()(double x) const
    {
        std::optional<Value> r = f(x);
        if (!r)
            throw EvalError::domain;
        return r->percent ? r->v / 100 : r->v;
    }

private:
    std::function<std::optional<Value>(double)> f;
};

double integral(const Sampled& f, double a, double b)
{
    const double w = (b - a) / panels;
    double total = 0;
    for (int k = 0; k < panels; ++k)
        for (const Node& n : gauss)
            total += n.g * f(a + w * (k + 0.5) + w * n.t * 0.5);
    double result = w * 0.5 * total;
    if (!std::isfinite(result))
        throw EvalError::domain;
    note(u"∫ from " + noted(a) + u" to " + noted(b));
    return std::fabs(result) < negligible ? 0 : result;
}

double derivative(const Sampled& f, double x0)
{
    const double h = std::fabs(x0) >= 1 ? 0.001 * std::fabs(x0) : 0.001;
    double m2 = f(x0 - 2 * h), m1 = f(x0 - h), p1 = f(x0 + h), p2 = f(x0 + 2 * h);
    double d = (m2 - 8 * m1 + 8 * p1 - p2) / (12 * h);
    if (!std::isfinite(d))
        throw EvalError::domain;
    note(u"f′(" + noted(x0) + u")");
    // Eight decimals hide the rounding error of the difference quotient (12 at x = 2, not
    // 11.999999999999996).
    double q = std::round(d * 1e8) / 1e8;
    return std::fabs(q - d) < 1e-6 * std::max(1.0, std::fabs(d)) ? q : d;
}

} // namespace

const std::unordered_set<std::u16string>& calcWords()
{
    static const std::unordered_set<std::u16string> words{u"integral", u"integrate", u"derivative",
                                                          u"deriv", u"diff"};
    return words;
}

// calculus -> word "(" expression "," bound "," bound ")" | word "(" expression "," point ")"
Value Engine::calculus(std::u16string_view name, const std::vector<std::vector<Token>>& args)
{
    std::vector<Token> expr = args.empty() ? std::vector<Token>{} : expandPowers(args[0]);
    if (expr.empty())
        throw EvalError::syntax;
    // Inside a solver's scan or another integral this runs once per point of the outer one,
    // so its own samples are paid from the sheet's allowance: an integral's many samples one
    // each (read by the parser, they pay again as they are taken), a derivative's few as the
    // parser evaluations they are.
    if (samplingDepth > 0) {
        const size_t cost =
            isIntegral(name) ? panels * gauss.size() : 4 * (expr.size() + evaluationBase);
        if (!chargeSampling(cost))
            throw EvalError::domain;
    }
    Sampled f(*this, std::move(expr), isIntegral(name));
    if (isIntegral(name)) {
        if (args.size() != 3)
            throw EvalError::syntax;
        double a = argument(args[1], *this);
        double b = argument(args[2], *this);
        return Value{integral(f, a, b)};
    }
    if (args.size() != 2)
        throw EvalError::syntax;
    return Value{derivative(f, argument(args[1], *this))};
}

} // namespace tamsu
