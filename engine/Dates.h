#pragma once

#include "engine/Value.h"

#include <string>

namespace tamsu {

// a + sign·b where a or b is a date value: a date moved by a span, or the span between two
// dates. Throws incompatible for date + date, x - date and a date plus a non-time value.
Value addDates(const Value& a, const Value& b, double sign);

// The display text of a date value, in its zone `tz` or the current one.
std::u16string formatDate(const Value& value);
// A duration in seconds as days, hours, minutes and seconds.
std::u16string formatClock(double seconds);
// A countdown in seconds.
std::u16string formatCountdown(double seconds);

} // namespace tamsu
