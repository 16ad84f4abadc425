// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Smart.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tamsu {

namespace {

// The numbers of the values, each converted to the first value's unit.
std::vector<double> numbersInFirstUnit(const std::vector<Value>& values)
{
    std::vector<double> out;
    out.reserve(values.size());
    for (const Value& x : values)
        out.push_back(convertTo(x, values.front().unit).v);
    return out;
}

} // namespace

Value Value::makeList(const std::vector<Value>& values)
{
    if (values.empty())
        return Value{0};
    Value r = values.front();
    r.list = numbersInFirstUnit(values);
    r.v = r.list->front();
    return r;
}

std::vector<Value> Value::elements() const
{
    if (!list)
        return {*this};
    std::vector<Value> out;
    out.reserve(list->size());
    for (double e : *list) {
        Value x = *this;
        x.list.reset();
        x.v = e;
        out.push_back(std::move(x));
    }
    return out;
}

std::optional<Value> listOp(const Value& a, const Value& b, const ValueOp& op)
{
    if (!a.list && !b.list)
        return std::nullopt;
    std::vector<Value> ea = a.elements(), eb = b.elements();
    // makeList never builds an empty list; one made elsewhere has nothing to pair up.
    if (ea.empty() || eb.empty())
        throw EvalError::domain;
    if (ea.size() != eb.size() && ea.size() != 1 && eb.size() != 1)
        throw EvalError::incompatible;
    size_t count = std::max(ea.size(), eb.size());
    std::vector<Value> results;
    results.reserve(count);
    for (size_t i = 0; i < count; ++i)
        results.push_back(op(ea.size() == 1 ? ea[0] : ea[i], eb.size() == 1 ? eb[0] : eb[i]));
    return Value::makeList(results);
}

Value median(const std::vector<Value>& values)
{
    if (values.empty())
        throw EvalError::domain;
    std::vector<double> xs = numbersInFirstUnit(values);
    Value r = values.front();
    // A value without a known size (a currency without a rate) leaves the median unknown; it
    // also has no place in the ordering.
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); })) {
        r.v = NAN;
        return r;
    }
    std::sort(xs.begin(), xs.end());
    size_t n = xs.size();
    r.v = n % 2 == 1 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
    return r;
}

Value stdev(const std::vector<Value>& values)
{
    if (values.size() < 2)
        throw EvalError::domain;
    std::vector<double> xs = numbersInFirstUnit(values);
    double n = static_cast<double>(xs.size());
    double mean = std::accumulate(xs.begin(), xs.end(), 0.0) / n;
    double squares = 0;
    for (double x : xs)
        squares += (x - mean) * (x - mean);
    Value r = values.front();
    r.v = std::sqrt(squares / (n - 1));
    return r;
}

} // namespace tamsu
