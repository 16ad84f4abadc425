// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Civil day arithmetic on day numbers (days since 1 January 1970), for code that walks or
// compares whole days by the thousand without asking the zone-aware calendar for each.

#include <cstdint>

namespace tamsu::platform {

struct Civil {
    int64_t year;
    int month; // [1, 12]
    int day;   // [1, 31]
};

// Day number of a proleptic Gregorian date; a day or month past its end rolls over.
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;                                  // [0, 399]
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1; // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
    return era * 146097 + doe - 719468;
}

constexpr Civil civilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;                                      // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                                    // [0, 11]
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);              // [1, 31]
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);                 // [1, 12]
    return {yoe + era * 400 + (m <= 2), m, d};
}

// Day number of a date of the Julian calendar (years from 1), through the Julian day number.
constexpr int64_t daysFromJulian(int64_t y, int64_t m, int64_t d)
{
    const int64_t a = (14 - m) / 12; // 1 for January and February
    const int64_t yy = y + 4800 - a;
    const int64_t mm = m + 12 * a - 3; // [0, 11]
    const int64_t jdn = d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
    return jdn - 2440588; // the Julian day number of 1 January 1970
}

// 1 = Sunday ... 7 = Saturday; day 0 was a Thursday.
constexpr int weekdayOf(int64_t day)
{
    return static_cast<int>(((day % 7) + 7 + 4) % 7) + 1;
}

} // namespace tamsu::platform
