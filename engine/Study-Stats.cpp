// SPDX-License-Identifier: GPL-3.0-or-later
// Statistics, probability, prime and complex-part functions of the function table.

#include "engine/Format.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tamsu {

namespace {

using Args = std::vector<Value>;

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

bool anyNaN(const std::vector<double>& xs)
{
    return std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); });
}

// ---- Flattening ------------------------------------------------------------------------------

// The data of a statistics function: the first value (a list's first element standing for its
// list) and every number converted into its unit.
struct Spread {
    Value first{0};
    std::vector<double> numbers;

    // A copy of the first value carrying another number. A text answer that came in with it
    // (a factorisation) described the old number, so it goes.
    Value result(double v) const
    {
        Value r = first;
        r.list.reset();
        r.text.reset();
        r.v = v;
        return r;
    }
};

// Flattens the first `count` arguments. Lists are converted whole rather than element by
// element, so a list of a million numbers costs one extra vector, not a million values.
Spread spread(const Args& args, size_t count)
{
    Spread s;
    bool found = false;
    size_t firstIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        const Value& a = args[i];
        if (a.list && a.list->empty())
            continue;
        if (!found) {
            firstIndex = i;
            s.first = a;
            s.first.list.reset();
            if (a.list)
                s.first.v = a.list->front();
            found = true;
        }
        if (!a.list) {
            s.numbers.push_back(convertTo(a, s.first.unit).v);
        } else if (a.unit.empty() || i == firstIndex) {
            // Nothing to convert (a plain list takes on the unit): no copy of the elements.
            s.numbers.insert(s.numbers.end(), a.list->begin(), a.list->end());
        } else {
            Value c = convertTo(a, s.first.unit);
            s.numbers.insert(s.numbers.end(), c.list->begin(), c.list->end());
        }
    }
    if (!found)
        throw EvalError::syntax;
    return s;
}

Spread spread(const Args& args)
{
    return spread(args, args.size());
}

// ---- Descriptive statistics ------------------------------------------------------------------

// The sample variance (divisor n - 1), in the square of the first value's unit.
Value variance(const Args& args)
{
    need(args, 1);
    Spread s = spread(args);
    const std::vector<double>& xs = s.numbers;
    if (xs.size() < 2)
        throw EvalError::domain;
    auto n = static_cast<double>(xs.size());
    double mean = 0;
    for (double x : xs)
        mean += x;
    mean /= n;
    double squares = 0;
    for (double x : xs)
        squares += (x - mean) * (x - mean);
    Value r = s.result(squares / (n - 1));
    r.unit = s.first.unit.raised(2);
    return r;
}

// The most frequent number; among equally frequent ones the smallest.
Value mode(const Args& args)
{
    need(args, 1);
    Spread s = spread(args);
    std::vector<double>& xs = s.numbers;
    // A number of unknown size (a currency without a rate) has no place in the ordering.
    if (anyNaN(xs))
        return s.result(NAN);
    std::sort(xs.begin(), xs.end());
    double best = xs.front();
    size_t bestCount = 0;
    for (size_t i = 0; i < xs.size();) {
        size_t j = i;
        while (j < xs.size() && xs[j] == xs[i])
            ++j;
        if (j - i > bestCount) {
            best = xs[i];
            bestCount = j - i;
        }
        i = j;
    }
    return s.result(best);
}

Value range(const Args& args)
{
    need(args, 1);
    Spread s = spread(args);
    const std::vector<double>& xs = s.numbers;
    if (anyNaN(xs))
        return s.result(NAN);
    auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    return s.result(*hi - *lo);
}

// Linear interpolation between the closest ranks: h = p/100 · (n - 1) on the sorted numbers.
Value percentile(const Args& args)
{
    need(args, 2);
    // The percent sign is not applied: 90% and 90 both ask for the 90th percentile.
    double pct = args.back().v;
    if (!(pct >= 0 && pct <= 100))
        throw EvalError::domain;
    Spread s = spread(args, args.size() - 1);
    std::vector<double>& xs = s.numbers;
    if (anyNaN(xs))
        return s.result(NAN);
    double h = pct / 100 * static_cast<double>(xs.size() - 1); // [0, n - 1]
    auto lo = static_cast<size_t>(std::floor(h));
    auto hi = static_cast<size_t>(std::ceil(h));
    // Selecting the two ranks instead of sorting keeps huge lists linear.
    std::nth_element(xs.begin(), xs.begin() + static_cast<ptrdiff_t>(lo), xs.end());
    double low = xs[lo];
    if (hi == lo)
        return s.result(low);
    double high = *std::min_element(xs.begin() + static_cast<ptrdiff_t>(hi), xs.end());
    return s.result(low + (h - static_cast<double>(lo)) * (high - low));
}

// The two forms of a weighted mean: two lists (values, weights), or value-weight pairs.
struct Pairs {
    Spread values;
    std::vector<double> weights;
};

Pairs listPairs(const Args& args)
{
    if (args[0].list->size() != args[1].list->size())
        throw EvalError::incompatible;
    // The weights are the second list's numbers as stored, whatever its unit or percent sign.
    return Pairs{spread(args, 1), *args[1].list};
}

// The flattened items alternate value, weight, value, weight, ...; a weight written as a
// percentage counts as its fraction.
Pairs flatPairs(const Args& args)
{
    Pairs out;
    bool found = false;
    size_t position = 0;
    for (const Value& a : args) {
        size_t count = a.list ? a.list->size() : 1;
        if (count == 0)
            continue;
        bool holdsValue = count > 1 || position % 2 == 0;
        if (!found) {
            out.values.first = a;
            out.values.first.list.reset();
            if (a.list)
                out.values.first.v = a.list->front();
            found = true;
        }
        // Only an argument that holds a value is converted: a lone weight may have any unit.
        std::vector<double> converted;
        if (holdsValue) {
            Value c = convertTo(a, out.values.first.unit);
            converted = c.list ? *c.list : std::vector<double>{c.v};
        }
        for (size_t i = 0; i < count; ++i, ++position) {
            if (position % 2 == 0) {
                out.values.numbers.push_back(converted[i]);
            } else {
                double stored = a.list ? (*a.list)[i] : a.v;
                out.weights.push_back(a.percent ? stored / 100 : stored);
            }
        }
    }
    if (position < 2 || position % 2 != 0)
        throw EvalError::syntax;
    return out;
}

Value weighted(const Args& args)
{
    need(args, 2);
    bool twoLists = args.size() == 2 && args[0].list && args[1].list;
    Pairs pairs = twoLists ? listPairs(args) : flatPairs(args);
    double total = 0;
    for (double w : pairs.weights)
        total += w;
    if (pairs.weights.empty() || total == 0)
        throw EvalError::domain;
    note(u"Σ weights = " +
         formatNumber(total, std::nullopt, false, NumberStyle::grouping(), std::fabs(total) >= 1));
    const std::vector<double>& xs = pairs.values.numbers;
    size_t n = std::min(xs.size(), pairs.weights.size());
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += xs[i] * pairs.weights[i];
    return pairs.values.result(sum / total);
}

Value change(const Args& args)
{
    need(args, 2);
    const Value& a = args[0];
    double b = convertTo(args[1], a.unit).v;
    if (a.v == 0)
        throw EvalError::domain;
    // Divided by the magnitude, so a rise from -50 to -25 is a positive change.
    Value r{(b - a.v) / std::fabs(a.v) * 100};
    r.percent = true;
    return r;
}

// ---- The normal distribution -----------------------------------------------------------------

struct Normal {
    double mu = 0;
    double sigma = 1;
};

// Mean and standard deviation from the second and third arguments; a given σ must be positive.
Normal normalArgs(const Args& args)
{
    Normal n;
    if (args.size() > 1)
        n.mu = args[1].v;
    if (args.size() > 2) {
        n.sigma = args[2].v;
        if (n.sigma <= 0)
            throw EvalError::domain;
    }
    return n;
}

double phi(double z)
{
    return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}

double density(double z)
{
    constexpr double sqrt2pi = 2.5066282746310002;
    return std::exp(-z * z / 2) / sqrt2pi;
}

Value normcdf(const Args& args)
{
    need(args, 1);
    Normal n = normalArgs(args);
    return Value{phi((args[0].v - n.mu) / n.sigma)};
}

Value normpdf(const Args& args)
{
    need(args, 1);
    Normal n = normalArgs(args);
    return Value{density((args[0].v - n.mu) / n.sigma) / n.sigma};
}

// The quantile by bisection of the distribution function: 200 halvings of [-40, 40] reach the
// resolution of a double long before they end.
Value invnorm(const Args& args)
{
    need(args, 1);
    double prob = p(args[0]);
    if (!(prob > 0 && prob < 1))
        throw EvalError::domain;
    Normal n = normalArgs(args);
    double lo = -40, hi = 40;
    for (int i = 0; i < 200; ++i) {
        double mid = (lo + hi) / 2;
        if (prob <= phi(mid))
            hi = mid;
        else
            lo = mid;
    }
    return Value{n.mu + n.sigma * (lo + hi) / 2};
}

// ---- The binomial distribution ---------------------------------------------------------------

constexpr double exactLimit = 0x1p53; // integers above this are no longer all doubles

// n choose k as the nearest integer, or infinity once it is beyond exactLimit. Whole n and k
// multiply out min(k, n - k) factors; the gamma form would lose every digit for n near 10^15,
// where lgamma(n + 1) is off by several units.
double coefficient(double n, double k)
{
    if (n == std::floor(n) && k == std::floor(k)) {
        double m = std::min(k, n - k);
        double r = 1;
        for (double i = 1; i <= m; ++i) {
            r = r * (n - m + i) / i;
            if (r >= exactLimit)
                return INFINITY;
        }
        return std::round(r);
    }
    return std::round(std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1)));
}

// ln(x!) - ln(√(2πx) (x/e)^x), the error of Stirling's formula, for x > 0.
double stirlingError(double x)
{
    if (x <= 15)
        return std::lgamma(x + 1) - (x + 0.5) * std::log(x) + x -
               0.5 * std::log(2 * std::numbers::pi);
    double xx = x * x;
    return (1.0 / 12 - (1.0 / 360 - (1.0 / 1260 - (1.0 / 1680 - 1.0 / 1188 / xx) / xx) / xx) / xx) /
           x;
}

// x ln(x / m) + m - x without the cancellation of its terms when x is close to m.
double deviance(double x, double m)
{
    if (std::fabs(x - m) < 0.1 * (x + m)) {
        double v = (x - m) / (x + m);
        double s = (x - m) * v;
        double term = 2 * x * v;
        v *= v;
        for (int j = 1; j < 1000; ++j) {
            term *= v;
            double next = s + term / (2 * j + 1);
            if (next == s)
                break;
            s = next;
        }
        return s;
    }
    return x * std::log(x / m) + m - x;
}

// ln P(X = k) for 0 < p < 1, accurate for any n: the saddle-point form, which never subtracts
// two logarithms of factorials.
double logTerm(double n, double k, double prob)
{
    double q = 1 - prob;
    if (k == 0)
        return n * std::log1p(-prob);
    if (k == n)
        return n * std::log(prob);
    double core = stirlingError(n) - stirlingError(k) - stirlingError(n - k) -
                  deviance(k, n * prob) - deviance(n - k, n * q);
    return core - 0.5 * (std::log(2 * std::numbers::pi) + std::log(k) + std::log1p(-k / n));
}

// The probability of exactly k successes: the integer coefficient times p^k (1 - p)^(n - k).
// A coefficient past exactLimit soon overflows while the powers underflow, so such a term is
// taken whole in logarithms rather than as inf × 0.
double binomialTerm(double n, double k, double prob)
{
    if (prob == 0)
        return k == 0 ? 1 : 0;
    if (prob == 1)
        return k == n ? 1 : 0;
    double c = coefficient(n, k);
    if (c < exactLimit)
        return c * std::pow(prob, k) * std::pow(1 - prob, n - k);
    return std::exp(logTerm(n, k, prob));
}

struct Binomial {
    double n;
    double k;
    double prob;
};

Binomial binomialArgs(const Args& args)
{
    need(args, 3);
    Binomial b{args[0].v, args[1].v, p(args[2])};
    if (!(b.prob >= 0 && b.prob <= 1))
        throw EvalError::domain;
    // An infinite number of trials has no distribution to speak of.
    if (!std::isfinite(b.n))
        throw EvalError::domain;
    return b;
}

// P(X <= k) by walking outward from the largest term in [0, k], each term from its neighbour
// by the ratio of consecutive coefficients. The ratios fall as the walk leaves the mode, so the
// rest of a tail is below t·r/(1 - r) and the walk stops once that cannot change the sum.
double walkedCdf(double n, double k, double prob)
{
    double q = 1 - prob;
    double mode = std::clamp(std::floor((n + 1) * prob), 0.0, std::floor(n));
    double start = std::min(k, mode);
    constexpr double negligible = 1e-17;
    // Only a guard: the stop rule ends each walk within about ten standard deviations. It also
    // ends a walk past 2^53, where i - 1 == i.
    constexpr int maxSteps = 100'000;
    double sum = 1, t = 1; // relative to the term at start
    int steps = 0;
    for (double i = start; i > 0 && steps < maxSteps; --i, ++steps) {
        double r = i * q / ((n - i + 1) * prob);
        t *= r;
        sum += t;
        if (r < 1 && t * r / (1 - r) < negligible * sum)
            break;
    }
    t = 1;
    steps = 0;
    for (double i = start; i < k && steps < maxSteps; ++i, ++steps) {
        double r = (n - i) * prob / ((i + 1) * q);
        t *= r;
        sum += t;
        if (r < 1 && t * r / (1 - r) < negligible * sum)
            break;
    }
    return std::exp(logTerm(n, start, prob)) * sum;
}

// P(X <= k) for a standard deviation so large that walking the terms would take too long: the
// Edgeworth series of the distribution at the midpoint k + 1/2, through the terms in 1/σ²
// (skewness, kurtosis, the square of the skewness, and the correction for a distribution on
// the integers). What it leaves out is of order 1/σ³, below 10^-9 for σ > 1000.
double normalCdf(double n, double k, double prob)
{
    double q = 1 - prob;
    double sd = std::sqrt(n * prob * q);
    double z = (k + 0.5 - n * prob) / sd;
    double z2 = z * z;
    double skew = (q - prob) / sd;
    double kurtosis = (1 - 6 * prob * q) / (sd * sd);
    double first = skew / 6 * (z2 - 1);
    double second = kurtosis / 24 * z * (z2 - 3) + skew * skew / 72 * z * (z2 * z2 - 10 * z2 + 15) -
                    z / (24 * sd * sd);
    return std::clamp(phi(z) - density(z) * (first + second), 0.0, 1.0);
}

// P(X <= k) = Σ over i = 0 … k of the terms. A short sum is taken term by term; past that the
// answer comes in bounded time whatever n and k are (10^15 trials included).
double binomialCdf(double n, double k, double prob)
{
    constexpr double directTerms = 64;
    constexpr double walkedDeviation = 1000;
    double last = std::floor(k);
    if (last + 1 <= directTerms) {
        double sum = 0;
        for (double i = 0; i <= last; ++i)
            sum += binomialTerm(n, i, prob);
        return sum;
    }
    if (prob == 0)
        return 1;
    if (prob == 1)
        return last == n ? 1 : 0;
    if (std::sqrt(n * prob * (1 - prob)) <= walkedDeviation)
        return walkedCdf(n, last, prob);
    return normalCdf(n, last, prob);
}

Value binompdf(const Args& args)
{
    Binomial b = binomialArgs(args);
    if (!(b.k >= 0 && b.k <= b.n))
        throw EvalError::domain;
    return Value{binomialTerm(b.n, b.k, b.prob)};
}

Value binomcdf(const Args& args)
{
    Binomial b = binomialArgs(args);
    if (!(b.k >= 0))
        throw EvalError::domain;
    return Value{binomialCdf(b.n, std::min(b.k, b.n), b.prob)};
}

// ---- Primes ----------------------------------------------------------------------------------

Value isprime(const Args& args)
{
    need(args, 1);
    double x = args[0].v;
    Factorisation pairs = primeFactors(x);
    if (pairs.size() == 1 && pairs[0].second == 1)
        return textValue(1, u"prime");
    if (x >= 2)
        return textValue(0, u"not prime: " + factorText(pairs));
    return textValue(0, u"not prime");
}

Value factor(const Args& args)
{
    need(args, 1);
    double x = args[0].v;
    Factorisation pairs = primeFactors(x);
    // The value stays the number itself, so the line still computes as x.
    return textValue(x, pairs.empty() ? u"1" : factorText(pairs));
}

Value nextprime(const Args& args)
{
    need(args, 1);
    return Value{static_cast<double>(nextPrime(args[0].v))};
}

// ---- Complex parts ---------------------------------------------------------------------------

double degrees(const Value& z)
{
    // A zero imaginary part counts as +0, whatever its sign: the angle of -1 is 180°, not -180°.
    double im = z.im == 0 ? 0.0 : z.im;
    return std::atan2(im, z.v) * 180 / std::numbers::pi;
}

Value conj(const Args& args)
{
    need(args, 1);
    Value r{args[0].v};
    r.im = -args[0].im;
    return r;
}

Value arg(const Args& args)
{
    need(args, 1);
    static const UnitExpr degree = Units::shared().lookup(u"°").value_or(UnitExpr{});
    return Value{degrees(args[0]), degree};
}

// "5 ∠ 53.1301°", computing as the modulus.
Value polar(const Args& args)
{
    need(args, 1);
    double r = std::hypot(args[0].v, args[0].im);
    double theta = degrees(args[0]);
    // A non-finite part has no text; the plain value shows nothing rather than " ∠ °".
    if (!std::isfinite(r) || !std::isfinite(theta))
        return Value{r};
    // Both numbers get the full automatic decimals: 53.1301°, not the two of a unit value.
    const std::u16string& sep = NumberStyle::grouping();
    return textValue(r, formatNumber(r, std::nullopt, false, sep, false) + u" ∠ " +
                            formatNumber(theta, std::nullopt, false, sep, false) + u"°");
}

} // namespace

const std::unordered_map<std::u16string, Function>& studyFunctions()
{
    static const std::unordered_map<std::u16string, Function> table{
        {u"variance",   variance  },
        {u"mode",       mode      },
        {u"range",      range     },
        {u"percentile", percentile},
        {u"weighted",   weighted  },
        {u"zscore",
         [](const Args& args) {
             need(args, 3);
             // No test of sd: 0 gives an infinity or NaN, which shows no result.
             return Value{(args[0].v - args[1].v) / args[2].v};
         }                        },
        {u"normcdf",    normcdf   },
        {u"normpdf",    normpdf   },
        {u"invnorm",    invnorm   },
        {u"binompdf",   binompdf  },
        {u"binomcdf",   binomcdf  },
        {u"change",     change    },
        {u"isprime",    isprime   },
        {u"factor",     factor    },
        {u"nextprime",  nextprime },
        {u"re",
         [](const Args& args) {
             need(args, 1);
             return Value{args[0].v};
         }                        },
        {u"im",
         [](const Args& args) {
             need(args, 1);
             return Value{args[0].im};
         }                        },
        {u"conj",       conj      },
        {u"arg",        arg       },
        {u"polar",      polar     },
    };
    return table;
}

const std::unordered_map<std::u16string, std::u16string>& studyAliases()
{
    static const std::unordered_map<std::u16string, std::u16string> table{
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
    return table;
}

} // namespace tamsu
