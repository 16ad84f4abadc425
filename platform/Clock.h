// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

// The engine's one view of the current time. Tests and the driver pin it; nothing else in the
// engine reads the system clock.
namespace tamsu::platform {

// Seconds since 1970 (UTC): the pinned time when one is set, else the system clock. The reader
// depends on the exact time.
double now();

// The same time for a reader that narrows what it depends on itself with dependOnClock.
double peekNow();

// The current time as a sheet reads it: the pinned time, else the system clock in whole
// seconds. No line shows a finer time, and every evaluation within one second reads the same
// instant, so a line that read the clock holds until the next second and a keystroke between
// two ticks evaluates no clock reader again. The reader depends on that instant.
double sheetNow();

// The same for a reader that narrows what it depends on itself.
double peekSheetNow();

// What was read of the clock since the last takeClockSpan holds for every time from `from` to
// `to` (both included): 00:00 of the day to its last instant for a reader of the day.
void dependOnClock(double from, double to);

// The clock times for which every reader since the last call would have read the same; the
// whole time line when nothing read the clock.
struct ClockSpan {
    double from, to;
};

ClockSpan takeClockSpan();

// Pins the clock (nullopt releases it).
void pinNow(std::optional<double> secondsSince1970);

} // namespace tamsu::platform
