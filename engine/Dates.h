#pragma once

#include "engine/Value.h"

#include <string>

namespace tamsu {

// The display text of a date value, in its zone `tz` or the current one.
std::u16string formatDate(const Value& value);
// A duration in seconds as days, hours, minutes and seconds.
std::u16string formatClock(double seconds);
// A countdown in seconds.
std::u16string formatCountdown(double seconds);

} // namespace tamsu
