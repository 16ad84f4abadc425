// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance-Days.h"
#include "engine/Finance.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

namespace tamsu {

std::vector<Value> extraHolidays;
void (*holidaysWanted)() = nullptr;

const std::vector<Value>& workdayHolidays()
{
    if (holidaysWanted)
        holidaysWanted();
    return extraHolidays;
}

namespace {

using days::civilFromDays;
using days::daysFromCivil;
using days::weekdayOf;

// The local dates the calendar answers for: the years 1 to 9999.
constexpr int64_t firstDay = daysFromCivil(1, 1, 1);
constexpr int64_t lastDay = daysFromCivil(9999, 12, 31);

int64_t dayOfKey(DayKey key)
{
    return daysFromCivil(key / 10000, key / 100 % 100, key % 100);
}

void checkRange(int64_t day)
{
    if (day < firstDay || day > lastDay)
        throw EvalError::domain;
}

struct LocalDay {
    int64_t day;    // day number since 1970
    double seconds; // wall-clock seconds since the local midnight
};

LocalDay localDay(const platform::Calendar& cal, double instant)
{
    const std::optional<platform::CivilTime> f = cal.fields(instant);
    if (!f)
        throw EvalError::domain;
    const int64_t day = daysFromCivil(f->year, f->month, f->day);
    checkRange(day);
    return {day, f->hour * 3600.0 + f->minute * 60.0 + f->second + f->millis / 1000};
}

} // namespace

WorkCalendar::WorkCalendar(const std::vector<Value>& extraDays)
    : region(Finance::region())
    , cal(&platform::Calendar::current())
{
    const days::Weekend& w = days::weekendOf(region);
    std::copy(w.begin(), w.end(), weekend);
    weekdaysPerWeek = static_cast<int>(std::count(weekend + 1, weekend + 8, false));
    for (const Value& value : extraDays) {
        if (!value.date)
            continue;
        for (const Value& element : value.elements()) {
            if (const std::optional<DayKey> key = dayKey(element.v, *cal))
                extra.insert(*key);
        }
    }
}

bool WorkCalendar::isHoliday(int64_t day) const
{
    const days::Civil c = civilFromDays(day);
    const DayKey key = days::keyOf(c);
    return extra.count(key) || tamsu::holidays(region, c.year).count(key);
}

bool WorkCalendar::isOff(int64_t day) const
{
    return weekend[weekdayOf(day)] || isHoliday(day);
}

// Days of [first, last] that are not weekend days; whole weeks at once.
int64_t WorkCalendar::weekdaysBetween(int64_t first, int64_t last) const
{
    if (last < first)
        return 0;
    const int64_t span = last - first + 1;
    int64_t n = span / 7 * weekdaysPerWeek;
    for (int64_t day = first + span / 7 * 7; day <= last; ++day)
        n += !weekend[weekdayOf(day)];
    return n;
}

// The public holidays of a year that fall on weekdays of the region; kept per region and year,
// so that a span of centuries costs one look-up per year.
int64_t WorkCalendar::weekdayHolidays(int64_t year) const
{
    static std::map<std::u16string, std::unordered_map<int64_t, int64_t>, std::less<>> cache;
    auto perRegion = cache.find(region);
    if (perRegion == cache.end())
        perRegion = cache.emplace(region, std::unordered_map<int64_t, int64_t>{}).first;
    if (auto it = perRegion->second.find(year); it != perRegion->second.end())
        return it->second;
    int64_t n = 0;
    for (DayKey key : tamsu::holidays(region, year))
        n += !weekend[weekdayOf(dayOfKey(key))];
    return perRegion->second.emplace(year, n).first->second;
}

// Holidays of [first, last] that fall on weekdays, each day once: the public holidays of the
// years the span touches and the extra days.
int64_t WorkCalendar::holidaysBetween(int64_t first, int64_t last) const
{
    if (last < first)
        return 0;
    const DayKey firstKey = days::keyOf(civilFromDays(first));
    const DayKey lastKey = days::keyOf(civilFromDays(last));
    auto inSpan = [&](DayKey key) {
        return key >= firstKey && key <= lastKey && !weekend[weekdayOf(dayOfKey(key))];
    };
    const int64_t firstYear = firstKey / 10000, lastYear = lastKey / 10000;
    auto isPublic = [&](DayKey key) { return tamsu::holidays(region, key / 10000).count(key) > 0; };
    int64_t n = 0;
    // An extra day that is a public holiday too counts once.
    for (DayKey key : extra)
        n += inSpan(key) && !isPublic(key);
    for (int64_t y : {firstYear, lastYear}) {
        for (DayKey key : tamsu::holidays(region, y))
            n += inSpan(key);
        if (firstYear == lastYear)
            break;
    }
    for (int64_t y = firstYear + 1; y < lastYear; ++y)
        n += weekdayHolidays(y);
    return n;
}

double WorkCalendar::advance(double date, int64_t by) const
{
    if (by == 0)
        return date;
    const LocalDay start = localDay(*cal, date);
    const int64_t step = by > 0 ? 1 : -1;
    // |by| without overflow for the most negative count; any count past the range fails below.
    uint64_t left = by > 0 ? static_cast<uint64_t>(by) : 0 - static_cast<uint64_t>(by);
    int64_t day = start.day;
    while (left > 0) {
        if (left >= 2 * static_cast<uint64_t>(weekdaysPerWeek)) {
            // Whole weeks hold weekdaysPerWeek weekdays each; the holidays among them are made
            // up on the next round, so a step of a hundred years takes a handful of rounds
            // instead of 36 500 days. The jump leaves at least one workday for the walk below,
            // which lands on it exactly (a jump may end on a weekend day).
            const auto weeks = static_cast<int64_t>(
                std::min<uint64_t>((left - 1) / weekdaysPerWeek, lastDay - firstDay));
            const int64_t to = day + step * weeks * 7;
            checkRange(to);
            const int64_t lo = std::min(day + step, to), hi = std::max(day + step, to);
            left -= static_cast<uint64_t>(weeks * weekdaysPerWeek - holidaysBetween(lo, hi));
            day = to;
            continue;
        }
        day += step;
        checkRange(day);
        if (!isOff(day))
            --left;
    }
    const days::Civil c = civilFromDays(day);
    const std::optional<double> t = cal->dateTime(c.year, c.month, c.day, start.seconds);
    if (!t)
        throw EvalError::domain;
    return *t;
}

std::pair<int64_t, int64_t> WorkCalendar::count(double a, double b) const
{
    const int64_t first = localDay(*cal, std::min(a, b)).day;
    const int64_t last = localDay(*cal, std::max(a, b)).day;
    const int64_t off = holidaysBetween(first, last);
    return {weekdaysBetween(first, last) - off, off};
}

std::u16string workdayNote(int64_t holidays)
{
    const std::u16string& code = Finance::region();
    const std::u16string name = platform::regionName(platform::toUtf8(code));
    if (!hasHolidayRules(code))
        return u"Weekends skipped · no public holidays known for " + name;
    return u"Weekends and " + platform::ascii(std::to_string(holidays)) + u" public " +
           (holidays == 1 ? u"holiday" : u"holidays") + u" skipped (" + name + u")";
}

} // namespace tamsu
