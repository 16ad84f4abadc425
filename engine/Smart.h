// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tamsu {

// ---- Value arithmetic ------------------------------------------------------------------------
// Every function here may append explanation lines to `notes`; convertTo also sets `usedRates`.
// Non-finite results (a division by zero, a currency without a rate) are passed on as they are.

// Product over the parts of scale^exp; 1 without parts. NaN for a currency without a rate.
double unitScale(const UnitExpr& unit);
// The atom's offset when the expression is a single atom of exponent 1, else 0.
double unitOffset(const UnitExpr& unit);

// x expressed in `target`; `clock` is cleared, every other field kept. A plain number simply
// takes on the target unit. Throws incompatible when the dimensions differ.
Value convertTo(const Value& x, const UnitExpr& target);
// a + sign·b (sign +1 or -1): lists element-wise, complex, dates, percentage steps (tax, margin,
// plain), then plain addition in a's unit.
Value add(const Value& a, const Value& b, double sign);
// a × b for op 1, a ÷ b otherwise.
Value mul(const Value& a, const Value& b, int op);
// a raised to b. Throws incompatible for an exponent with units or a unit that cannot take it.
Value power(const Value& a, const Value& b);
// The n-th root of x; a negative plain number has an imaginary square root.
Value root(const Value& x, int64_t n);

using ValueOp = std::function<Value(const Value&, const Value&)>;
// op applied element by element, a one-element side broadcast; none when neither a nor b is a
// list. Throws incompatible when the lengths differ and neither has one element.
std::optional<Value> listOp(const Value& a, const Value& b, const ValueOp& op);

// The median, in the first value's unit. Throws domain for no values.
Value median(const std::vector<Value>& values);
// The sample standard deviation (divisor n - 1). Throws domain for fewer than two values.
Value stdev(const std::vector<Value>& values);

} // namespace tamsu
