// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Civil day arithmetic for the holiday tables and the workday calendar. Both walk and compare
// whole days by the thousand, so they count in day numbers (days since 1 January 1970) rather
// than asking the zone-aware calendar for every day; the calendar is used only where an instant
// meets a local date.

#include "platform/Days.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace tamsu::days {

using platform::Civil;
using platform::civilFromDays;
using platform::daysFromCivil;
using platform::daysFromJulian;
using platform::weekdayOf;

constexpr int64_t keyOf(const Civil& c)
{
    return c.year * 10000 + c.month * 100 + c.day;
}

// Weekend days of a region, indexed by weekday (index 0 unused).
using Weekend = std::array<bool, 8>;

// The weekend of the region's calendar ("en_" and the code, as the platform reads it); a
// region whose calendar would leave no working day gets Saturday and Sunday. Built once per
// region.
const Weekend& weekendOf(std::u16string_view region);

} // namespace tamsu::days
