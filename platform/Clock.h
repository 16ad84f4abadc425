#pragma once

#include <optional>

// The engine's one view of the current time. Tests and the driver pin it; nothing else in the
// engine reads the system clock.
namespace tamsu::platform {

// Seconds since 1970 (UTC): the pinned time when one is set, else the system clock.
double now();

// Pins the clock (nullopt releases it).
void pinNow(std::optional<double> secondsSince1970);

} // namespace tamsu::platform
