// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance.h"
#include "engine/Smart.h"
#include "platform/Decimal.h"

#include <cmath>

namespace tamsu {

namespace {

using Args = std::vector<Value>;
using Table = std::unordered_map<std::u16string, Function>;

// A rate given as a percentage (5%) is a fraction of 100; a bare rate (0.05) is used as it is.
double rateOf(const Value& x)
{
    return x.percent ? x.v / 100 : x.v;
}

void need(const Args& args, size_t count)
{
    if (args.size() < count)
        throw EvalError::syntax;
}

double optionalArg(const Args& args, size_t i)
{
    return i < args.size() ? args[i].v : 0;
}

// A copy of x holding the number r; a list's elements would no longer match r, so it goes.
Value withNumber(const Value& x, double r)
{
    Value out = x;
    out.v = r;
    out.list.reset();
    return out;
}

Value percentage(double v)
{
    Value out{v};
    out.percent = true;
    return out;
}

// The arguments from `first` on, each list expanded into its elements.
Args flows(const Args& args, size_t first)
{
    Args out;
    for (size_t i = first; i < args.size(); ++i) {
        for (Value& e : args[i].elements())
            out.push_back(std::move(e));
    }
    return out;
}

// payment per period of a loan: rate r, n periods, present value pv, future value fv
Value pmt(const Args& args)
{
    need(args, 3);
    const double r = rateOf(args[0]), n = args[1].v, pv = args[2].v, fv = optionalArg(args, 3);
    double payment = NAN;
    if (n > 0) {
        const double growth = std::pow(1 + r, n);
        payment = r == 0 ? (pv + fv) / n : r * (fv + pv * growth) / (growth - 1);
    }
    Value out = withNumber(args[2], payment);
    out.percent = false;
    return out;
}

Value fv(const Args& args)
{
    need(args, 3);
    const double r = rateOf(args[0]), n = args[1].v, p = args[2].v, pv = optionalArg(args, 3);
    if (r == 0)
        return withNumber(args[2], n * p + pv);
    const double growth = std::pow(1 + r, n);
    return withNumber(args[2], pv * growth + p * (growth - 1) / r);
}

Value pv(const Args& args)
{
    need(args, 3);
    const double r = rateOf(args[0]), n = args[1].v, p = args[2].v, fv = optionalArg(args, 3);
    if (r == 0)
        return withNumber(args[2], n * p + fv);
    const double growth = std::pow(1 + r, n);
    return withNumber(args[2], fv / growth + p * (1 - 1 / growth) / r);
}

// The first cash flow is discounted one period, as spreadsheets do.
Value npv(const Args& args)
{
    need(args, 1);
    const Args cash = flows(args, 1);
    if (cash.empty())
        throw EvalError::syntax;
    const double discount = 1 / (1 + rateOf(args[0]));
    double sum = 0, factor = 1;
    for (const Value& c : cash) {
        factor *= discount;
        sum += c.v * factor;
    }
    return withNumber(cash.front(), sum);
}

Value irr(const Args& args)
{
    std::vector<double> numbers;
    for (const Value& c : flows(args, 0))
        numbers.push_back(c.v);
    const std::optional<double> rate = internalRate(numbers);
    if (!rate)
        throw EvalError::domain;
    return percentage(*rate * 100);
}

// cost and price in the cost's unit
std::pair<double, double> costAndPrice(const Args& args)
{
    need(args, 2);
    return {args[0].v, convertTo(args[1], args[0].unit).v};
}

Value margin(const Args& args)
{
    const auto [cost, price] = costAndPrice(args);
    if (price == 0)
        throw EvalError::domain;
    return percentage((price - cost) / price * 100);
}

Value markup(const Args& args)
{
    const auto [cost, price] = costAndPrice(args);
    if (cost == 0)
        throw EvalError::domain;
    return percentage((price - cost) / cost * 100);
}

Function rounding(RoundMode mode)
{
    return [mode](const Args& args) { return roundArgs(args, mode); };
}

// The sign of the net present value at rate r, computed without overflow: the sum is scaled by
// (1 + r)^(n-1) below r = 0, where the discount factors grow, and left as it is above.
double npvSign(const std::vector<double>& flows, double r)
{
    const double x = 1 + r;
    double sum = 0;
    if (x < 1) {
        for (double c : flows) // Σ c_i · x^(n-1-i), Horner
            sum = sum * x + c;
    } else {
        const double d = 1 / x;
        double factor = 1;
        for (double c : flows) { // Σ c_i · d^i
            sum += c * factor;
            factor *= d;
        }
    }
    return sum;
}

} // namespace

const std::unordered_map<std::u16string, Function>& financeFunctions()
{
    static const Table table = {
        {u"pmt",       pmt                              },
        {u"fv",        fv                               },
        {u"pv",        pv                               },
        {u"npv",       npv                              },
        {u"irr",       irr                              },
        {u"margin",    margin                           },
        {u"markup",    markup                           },
        {u"roundup",   rounding(RoundMode::awayFromZero)},
        {u"rounddown", rounding(RoundMode::towardZero)  },
        {u"roundeven", rounding(RoundMode::bankers)     },
        {u"bankround", rounding(RoundMode::bankers)     },
    };
    return table;
}

std::optional<double> internalRate(const std::vector<double>& flows)
{
    bool negative = false, positive = false;
    for (double c : flows) {
        if (!std::isfinite(c))
            return std::nullopt;
        negative = negative || c < 0;
        positive = positive || c > 0;
    }
    if (!negative || !positive)
        return std::nullopt;
    double lo = -0.9999, hi = 10;
    const bool loSign = std::signbit(npvSign(flows, lo));
    if (loSign == std::signbit(npvSign(flows, hi)))
        return std::nullopt;
    // About 44 halvings take the bracket of 11 below 1e-12.
    for (int round = 0; round < 200 && hi - lo >= 1e-12; ++round) {
        const double mid = (lo + hi) / 2;
        if (std::signbit(npvSign(flows, mid)) != loSign)
            hi = mid;
        else
            lo = mid;
    }
    return (lo + hi) / 2;
}

double roundDecimal(double x, int64_t places, RoundMode mode)
{
    // Past 1e15 a double has no digit below the units left to round.
    if (!std::isfinite(x) || std::fabs(x) >= 1e15)
        return x;
    static constexpr platform::Rounding modes[] = {
        platform::Rounding::halfAwayFromZero,
        platform::Rounding::halfEven,
        platform::Rounding::awayFromZero,
        platform::Rounding::towardZero,
    };
    return platform::roundDecimal(x, places, modes[static_cast<int>(mode)]);
}

double roundToStep(double x, double step)
{
    if (!(step > 0) || !std::isfinite(step))
        return x;
    const double steps = x / step;
    if (!std::isfinite(steps))
        return x;
    const double q = roundDecimal(steps, 0, RoundMode::plain);
    // The 1e-9 keeps exact powers of ten on their own exponent despite log10's rounding.
    const double d = std::floor(std::log10(step) + 1e-9);
    const auto places = static_cast<int64_t>(std::max(0.0, 2 - d));
    return roundDecimal(step * q, places, RoundMode::plain);
}

Value roundArgs(const std::vector<Value>& args, RoundMode mode)
{
    need(args, 1);
    int64_t places = 0;
    if (args.size() > 1) {
        const double p = std::trunc(args[1].v);
        // 2^63 is the first double past the 64-bit range.
        if (!(std::fabs(p) < 9223372036854775808.0))
            throw EvalError::domain;
        places = static_cast<int64_t>(p);
    }
    Value out = args[0];
    out.v = roundDecimal(out.v, places, mode);
    if (out.list) {
        for (double& e : *out.list)
            e = roundDecimal(e, places, mode);
        if (!out.list->empty())
            out.v = out.list->front();
    }
    return out;
}

} // namespace tamsu
