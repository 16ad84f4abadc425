// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Number.h"
#include "platform/Unicode.h"

#include <cmath>
#include <unicode/uchar.h>
#include <vector>

namespace tamsu {

namespace {

constexpr char16_t minus = u'\u2212';

// A whole number of any size as plain digits (counts past 2^53 are approximate anyway).
std::u16string whole(double n)
{
    return platform::ascii(platform::fixed(n, 0));
}

bool lettersOnly(std::u16string_view text)
{
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if (!u_isalpha(static_cast<UChar32>(platform::codePointAt(text, i, &length))))
            return false;
        i += length;
    }
    return true;
}

std::u16string joined(const std::vector<std::u16string>& parts, bool negative)
{
    std::u16string out;
    if (negative)
        out += minus;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += u' ';
        out += parts[i];
    }
    return out;
}

// Days, hours, minutes and seconds of a whole number of seconds n >= 0.
struct Split {
    double days;    // n / 86400, whole
    double hours;   // [0, 23]
    double minutes; // [0, 59]
    double seconds; // [0, 59]
};

Split split(double n)
{
    return {std::floor(n / 86400), std::fmod(std::floor(n / 3600), 24),
            std::fmod(std::floor(n / 60), 60), std::fmod(n, 60)};
}

} // namespace

std::u16string formatDate(const Value& value)
{
    const double t = value.v;
    if (value.tz) {
        std::u16string out = platform::formatSkeleton(t, "EEE jj:mm", *value.tz).value_or(u"");
        const std::u16string abbreviation = platform::zoneAbbreviation(*value.tz, t);
        // Only a real abbreviation ("EST"); "GMT+9" says less than the time already does.
        if (!out.empty() && lettersOnly(abbreviation))
            out.append(u" ").append(abbreviation);
        return out;
    }
    const platform::Calendar& cal = platform::Calendar::current();
    const std::optional<platform::CivilTime> when = cal.fields(t);
    if (!when)
        return u"";
    // Midnight, or the first instant of a day whose midnight the clocks skip.
    const bool midnight = when->minute == 0 && when->second == 0 && when->millis == 0 &&
                          (when->hour == 0 || (when->hour == 1 && cal.startOfDay(t) == t));
    const char* skeleton = "d MMM yyyy jj:mm";
    if (midnight) {
        skeleton = "EEE d MMM yyyy";
    } else if (cal.isToday(t)) {
        skeleton = "jj:mm";
    } else {
        const auto current = cal.fields(cal.today());
        if (current && when->year == current->year)
            skeleton = "EEE d MMM jj:mm";
    }
    return platform::formatSkeleton(t, skeleton).value_or(u"");
}

// [days] [h] [min] [s]: parts that are zero are left out, seconds shown only under an hour.
std::u16string formatClock(double seconds)
{
    const double n = std::round(std::fabs(seconds)); // halves away from zero
    const Split s = split(n);
    std::vector<std::u16string> parts;
    if (n >= 86400)
        parts.push_back(whole(s.days) + (s.days == 1 ? u" day" : u" days"));
    if (s.hours >= 1)
        parts.push_back(whole(s.hours) + u" h");
    if (s.minutes >= 1)
        parts.push_back(whole(s.minutes) + u" min");
    if (n < 86400 && s.hours == 0 && s.seconds >= 1)
        parts.push_back(whole(s.seconds) + u" s");
    if (parts.empty())
        parts.push_back(u"0 s");
    return joined(parts, seconds < 0);
}

// [days] [h] min [ss s]: minutes always, hours after whole days, seconds only under a day.
std::u16string formatCountdown(double seconds)
{
    const double n = std::trunc(std::fabs(seconds));
    const Split s = split(n);
    std::vector<std::u16string> parts;
    if (n >= 86400)
        parts.push_back(whole(s.days) + (s.days == 1 ? u" day" : u" days"));
    if (n >= 86400 || s.hours >= 1)
        parts.push_back(whole(s.hours) + u" h");
    parts.push_back(whole(s.minutes) + u" min");
    if (n < 86400)
        parts.push_back(
            std::u16string(s.seconds < 10 ? u"0" : u"").append(whole(s.seconds)).append(u" s"));
    return joined(parts, seconds < 0);
}

} // namespace tamsu
