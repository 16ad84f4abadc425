// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tamsu {

// The relative day words.
enum class DateWord {
    now,
    today,
    tomorrow,
    yesterday,
};

// Day words of the six languages ("now", "today", "heute", ...), lower-case keys.
const std::unordered_map<std::u16string, DateWord>& dateWords();
// Month names and abbreviations of the six languages to the month number 1 to 12.
const std::unordered_map<std::u16string, int>& monthNames();
// Named days of the year ("christmas") to their month and day.
const std::unordered_map<std::u16string, std::pair<int, int>>& namedDays();

// The date value of a day word, read against the current clock.
Value dateValue(DateWord word);
// The next occurrence (today included) of a month and day, at the start of that day; none when
// the calendar forms no date from the numbers.
std::optional<Value> nextDate(int month, int day);
// The countdown from now to a date value. Throws incompatible for a value that is not a date.
Value until(const Value& target);

// Clock times are read and written on the local wall clock, so that 15:00 stays 15:00 on a day
// when the clocks change (adding seconds to midnight would be an hour off after the change).
// Today's date at a wall-clock time `seconds` after midnight (a time past 24:00 falls on the
// days after).
Value clockTime(double seconds);
// Wall-clock seconds from the start of today to an instant: the time of day of an instant of
// today (15:00 gives 54000 also on a day with 23 or 25 hours).
double secondsIntoToday(double instant);
// The instant at which the clock of `zone` shows what the local clock shows at `instant`, on the
// same date ("9 am london" read in Tokyo). The zone's offset is the one in force at the result.
double zoneClock(double instant, std::u16string_view zone);

// The zone identifier of a place, country or abbreviation ("tokyo", "new york", "utc"); none
// when the name is not known or the platform has no such zone.
std::optional<std::u16string> timeZone(std::u16string_view name);
// The value to show in the zone with that identifier.
Value inZone(const Value& value, std::u16string_view zone);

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
