// SPDX-License-Identifier: GPL-3.0-or-later
// The function table: the built-in mathematical, date and list functions, merged with the
// finance and statistics functions.

#include "engine/Finance.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "platform/Calendar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamsu {

namespace {

using Args = std::vector<Value>;
using Table = std::unordered_map<std::u16string, Function>;

constexpr double pi = std::numbers::pi;

// Too few arguments is a syntax error; further arguments are ignored.
void need(const Args& args, size_t n)
{
    if (args.size() < n)
        throw EvalError::syntax;
}

// The number of a value with a percentage read as a fraction.
double p(const Value& a)
{
    return a.percent ? a.v / 100 : a.v;
}

Value plain(double x)
{
    return Value{x};
}

// The first argument with another number (its unit and flags kept).
Value copy(const Args& args, double x)
{
    Value r = args[0];
    r.v = x;
    return r;
}

// A unit of the registry by name; none when it is not known.
UnitExpr unitNamed(std::u16string_view name)
{
    return Units::shared().lookup(name).value_or(UnitExpr{});
}

// The angle of a value in radians: a plain number is radians already, a unit must be an angle.
double radians(const Value& x)
{
    if (x.unit.empty())
        return p(x);
    static const Dim angle = unitNamed(u"rad").dim();
    if (!(x.unit.dim() == angle))
        throw EvalError::incompatible;
    return x.v * unitScale(x.unit);
}

// Half away from zero, as the integer functions round.
double roundHalf(double x)
{
    return std::round(x);
}

// The greatest common divisor of two whole non-negative numbers by repeated remainders; fmod
// keeps it exact for every double, and the remainders shrink at least as fast as Fibonacci
// numbers, so it ends within a few thousand steps even for 1e308.
double euclid(double a, double b)
{
    while (b > 0) {
        double r = std::fmod(a, b);
        a = b;
        b = r;
    }
    return a;
}

// g and b rounded; a zero or NaN b leaves g alone.
double gcdStep(double g, double b)
{
    g = std::fabs(roundHalf(g));
    double rb = roundHalf(b);
    if (rb == 0 || std::isnan(rb))
        return g;
    return euclid(std::fabs(rb), g);
}

// Binomial coefficient; the running product at least doubles per step, so the loop ends within
// about a thousand steps once it has overflowed, whatever n and k are.
double binomial(double n, double k)
{
    if (std::isnan(n) || std::isnan(k) || k < 0 || k > n)
        return 0;
    double m = std::min(k, n - k);
    double r = 1;
    for (double i = 1; i <= m && std::isfinite(r); ++i)
        r = r * (n - m + i) / i;
    return roundHalf(r);
}

// A whole argument of the date function; out-of-range numbers form no date.
int64_t dateField(const Args& args, size_t i, int64_t fallback)
{
    if (i >= args.size())
        return fallback;
    double x = std::trunc(args[i].v);
    if (!(std::fabs(x) <= 1e12))
        throw EvalError::domain;
    return static_cast<int64_t>(x);
}

Value makeDate(const Args& args)
{
    need(args, 1);
    int64_t year = dateField(args, 0, 0);
    int64_t month = dateField(args, 1, 1);
    int64_t day = dateField(args, 2, 1);
    // Hours and minutes past the day's end carry into the next days, as on a calendar.
    int64_t minutes = dateField(args, 3, 0) * 60 + dateField(args, 4, 0);
    int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    int64_t rest = minutes - days * 1440; // [0, 1439]
    std::optional<double> t = platform::Calendar::current().dateTimeLenient(
        year, month, day + days, static_cast<double>(rest * 60));
    if (!t)
        throw EvalError::domain;
    Value v{*t};
    v.date = true;
    return v;
}

Value rootOf(const Args& args)
{
    need(args, 1);
    if (args.size() < 2)
        return root(args[0], 2);
    double n = args[1].v;
    if (n != 0 && n == std::trunc(n) && std::fabs(n) <= 4.6e18)
        return root(args[0], static_cast<int64_t>(n));
    return plain(std::pow(p(args[0]), 1 / n));
}

// The argument itself that is smallest (dir -1) or largest (dir 1); ties keep the earlier one.
Value extreme(const Args& args, int dir)
{
    need(args, 1);
    Value best = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        double d = add(args[i], best, -1).v;
        if (dir < 0 ? d < 0 : d > 0)
            best = args[i];
    }
    return best;
}

Value total(const Args& args)
{
    need(args, 1);
    Value acc = args[0];
    for (size_t i = 1; i < args.size(); ++i)
        acc = add(acc, args[i], 1);
    return acc;
}

Value mean(const Args& args)
{
    Value acc = total(args);
    acc.v /= static_cast<double>(args.size());
    return acc;
}

Value medianOf(const Args& args)
{
    need(args, 1);
    return median(args);
}

Value stdevOf(const Args& args)
{
    need(args, 1);
    return stdev(args);
}

Value angleIn(const Args& args, std::u16string_view unit, double perRadian)
{
    need(args, 1);
    Value r{radians(args[0]) * perRadian};
    r.unit = unitNamed(unit);
    return r;
}

// A plain function of p(x).
Function real(double (*f)(double))
{
    return [f](const Args& args) {
        need(args, 1);
        return plain(f(p(args[0])));
    };
}

// A function of x's number that keeps x's unit and flags.
Function kept(double (*f)(double))
{
    return [f](const Args& args) {
        need(args, 1);
        return copy(args, f(args[0].v));
    };
}

Function trig(double (*f)(double))
{
    return [f](const Args& args) {
        need(args, 1);
        return plain(f(radians(args[0])));
    };
}

// An inverse trigonometric function gives an angle in radians as a plain number.
Function inverseTrig(Function f)
{
    return [f = std::move(f)](const Args& args) {
        Value r = f(args);
        r.radians = r.unit.empty() && !r.list;
        return r;
    };
}

Table baseFunctions()
{
    Function asin = inverseTrig(real([](double x) { return std::asin(x); }));
    Function acos = inverseTrig(real([](double x) { return std::acos(x); }));
    Function atan = inverseTrig(real([](double x) { return std::atan(x); }));
    Function fact = [](const Args& args) {
        need(args, 1);
        return plain(std::tgamma(args[0].v + 1));
    };
    Function ncr = [](const Args& args) {
        need(args, 2);
        return plain(binomial(args[0].v, args[1].v));
    };
    Function avg = mean;
    Table table{
        {u"sqrt",
         [](const Args& args) {
             need(args, 1);
             return root(args[0], 2);
         }                                                                                     },
        {u"cbrt",
         [](const Args& args) {
             need(args, 1);
             return root(args[0], 3);
         }                                                                                     },
        {u"abs",
         [](const Args& args) {
             need(args, 1);
             if (args[0].im != 0)
                 return plain(std::hypot(args[0].v, args[0].im));
             return copy(args, std::fabs(args[0].v));
         }                                                                                     },
        {u"floor",     kept([](double x) { return std::floor(x); })                            },
        {u"ceil",      kept([](double x) { return std::ceil(x); })                             },
        {u"trunc",     kept([](double x) { return std::trunc(x); })                            },
        {u"round",     [](const Args& args) { return roundArgs(args, RoundMode::plain); }      },
        {u"sin",       trig([](double x) { return std::sin(x); })                              },
        {u"cos",       trig([](double x) { return std::cos(x); })                              },
        {u"tan",       trig([](double x) { return std::tan(x); })                              },
        {u"asin",      asin                                                                    },
        {u"acos",      acos                                                                    },
        {u"atan",      atan                                                                    },
        {u"arcsin",    asin                                                                    },
        {u"arccos",    acos                                                                    },
        {u"arctan",    atan                                                                    },
        {u"root",      rootOf                                                                  },
        {u"fromunix",
         [](const Args& args) {
             need(args, 1);
             Value v{args[0].v};
             v.date = true;
             return v;
         }                                                                                     },
        {u"sinh",      real([](double x) { return std::sinh(x); })                             },
        {u"cosh",      real([](double x) { return std::cosh(x); })                             },
        {u"tanh",      real([](double x) { return std::tanh(x); })                             },
        {u"ln",        real([](double x) { return std::log(x); })                              },
        {u"log",
         [](const Args& args) {
             need(args, 1);
             if (args.size() < 2)
                 return plain(std::log10(p(args[0])));
             return plain(std::log(p(args[0])) / std::log(p(args[1])));
         }                                                                                     },
        {u"log2",      real([](double x) { return std::log2(x); })                             },
        {u"log10",     real([](double x) { return std::log10(x); })                            },
        {u"exp",
         [](const Args& args) {
             need(args, 1);
             if (args[0].im != 0)
                 return complexOp(plain(std::numbers::e), args[0], '^');
             return plain(std::exp(p(args[0])));
         }                                                                                     },
        {u"fact",      fact                                                                    },
        {u"factorial", fact                                                                    },
        {u"min",       [](const Args& args) { return extreme(args, -1); }                      },
        {u"max",       [](const Args& args) { return extreme(args, 1); }                       },
        {u"date",      makeDate                                                                },
        {u"pow",
         [](const Args& args) {
             need(args, 2);
             return power(args[0], args[1]);
         }                                                                                     },
        {u"hypot",
         [](const Args& args) {
             need(args, 2);
             return plain(std::hypot(p(args[0]), p(args[1])));
         }                                                                                     },
        {u"ncr",       ncr                                                                     },
        {u"choose",    ncr                                                                     },
        {u"npr",
         [](const Args& args) {
             need(args, 2);
             double n = args[0].v;
             double k = args[1].v;
             return plain(std::tgamma(n + 1) / std::tgamma(n - k + 1));
         }                                                                                     },
        {u"sign",      kept([](double x) { return x > 0   ? 1.0
                                             : x < 0 ? -1.0
                                                     : 0.0; })                },
        {u"frac",      kept([](double x) { return x - std::trunc(x); })                        },
        {u"deg",       [](const Args& args) { return angleIn(args, u"\u00B0", 180 / pi); }     },
        {u"rad",       [](const Args& args) { return angleIn(args, u"rad", 1); }               },
        {u"sum",       total                                                                   },
        {u"avg",       avg                                                                     },
        {u"median",    medianOf                                                                },
        {u"count",     [](const Args& args) { return plain(static_cast<double>(args.size())); }},
        {u"stdev",     stdevOf                                                                 },
        {u"mean",      avg                                                                     },
        {u"average",   avg                                                                     },
        {u"gcd",
         [](const Args& args) {
             need(args, 1);
             double g = args[0].v;
             for (size_t i = 1; i < args.size(); ++i)
                 g = gcdStep(g, args[i].v);
             return plain(g);
         }                                                                                     },
        {u"lcm",
         [](const Args& args) {
             need(args, 1);
             double l = args[0].v;
             for (size_t i = 1; i < args.size(); ++i) {
                 double g = gcdStep(l, args[i].v);
                 // A zero divisor means a zero operand, and any multiple of zero is zero.
                 l = g == 0 ? 0 : l * args[i].v / g;
             }
             return plain(l);
         }                                                                                     },
    };
    return table;
}

// Adds the entries of `from` whose names are not taken yet.
void merge(Table& into, const Table& from)
{
    for (const auto& [name, f] : from)
        into.emplace(name, f);
}

} // namespace

const std::unordered_map<std::u16string, Function>& functions()
{
    static const Table table = [] {
        Table all = baseFunctions();
        merge(all, financeFunctions());
        const Table& study = studyFunctions();
        merge(all, study);
        for (const auto& [alias, target] : studyAliases()) {
            if (auto f = study.find(target); f != study.end())
                all.emplace(alias, f->second);
        }
        return all;
    }();
    return table;
}

} // namespace tamsu
