// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace tamsu::platform {

namespace {
// Serves the time from a pinned value or the system clock. Readers' validity ranges are
// intersected in one shared span, which takeClockSpan hands over and resets.
std::optional<double> pinned;
constexpr double always = std::numeric_limits<double>::infinity();
ClockSpan span{-always, always};
} // namespace

double now()
{
    const double t = peekNow();
    dependOnClock(t, t);
    return t;
}

void dependOnClock(double from, double to)
{
    // The span can only shrink here: exact reads at 5 and then 7 leave from = 7, to = 5, which no
    // time satisfies.
    span.from = std::max(span.from, from);
    span.to = std::min(span.to, to);
}

ClockSpan takeClockSpan()
{
    ClockSpan s = span;
    span = {-always, always};
    return s;
}

double sheetNow()
{
    const double t = peekSheetNow();
    dependOnClock(t, t);
    return t;
}

double peekSheetNow()
{
    // Only the system time is floored; a pin of 10.5 stays 10.5.
    return pinned ? *pinned : std::floor(peekNow());
}

double peekNow()
{
    if (pinned)
        return *pinned;
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void pinNow(std::optional<double> secondsSince1970)
{
    pinned = secondsSince1970;
}

} // namespace tamsu::platform
