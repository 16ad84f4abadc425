// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <utility>
#include <vector>

U_NAMESPACE_BEGIN
class Calendar;
class TimeZone;
U_NAMESPACE_END

// Our layer over ICU's calendars, time zones and date formats. Instants are seconds since
// 1970-01-01 00:00 UTC as doubles, the engine's date representation. Everything here is for the
// main thread: the shared calendar and the formatter caches are used without locks.
namespace tamsu::platform {

// Instants the calendar handles: about ±3 million years around 1970. Outside this range every
// function below answers "no date" (or leaves its argument alone) rather than asking ICU, whose
// own limit is not much wider and whose answers there are undefined.
constexpr double maxInstant = 1e14; // seconds since 1970, either sign

bool inCalendarRange(double t);

enum class CalendarUnit {
    day,
    month,
    year,
};

// The local reading of an instant.
struct CivilTime {
    int64_t year;  // proleptic Gregorian, astronomical numbering (1 BC is 0)
    int month;     // 1...12
    int day;       // 1...31
    int hour;      // 0...23
    int minute;    // 0...59
    int second;    // 0...59
    int weekday;   // 1 = Sunday ... 7 = Saturday
    double millis; // 0 <= millis < 1000
};

// A Gregorian calendar (proleptic: no Julian cut-over) in a zone and a locale. The locale's
// region decides which weekdays are the weekend.
class Calendar {
public:
    // The user's calendar: the current zone and locale. Built once and reused; the test seams
    // below rebuild it.
    static Calendar& current();

    // The current zone with the given locale ("en_DE").
    explicit Calendar(const std::string& locale);
    Calendar(const std::string& locale, std::u16string_view zone);
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    ~Calendar();

    // 00:00 of the instant's local day (the first instant of the day where midnight is skipped).
    double startOfDay(double t) const;
    // Calendar steps that keep the wall-clock time; months and years clamp the day to the
    // month's end (31 January + 1 month is 28 or 29 February). Nothing when out of range.
    std::optional<double> add(double t, CalendarUnit unit, int64_t n) const;
    // 00:00 of a civil date; nothing when no such date exists (30 February) or out of range.
    std::optional<double> date(int64_t year, int64_t month, int64_t day) const;
    // A wall-clock time on a civil date, `seconds` after its midnight as read on the local clock
    // (so 15:00 stays 15:00 on days when the clocks change; 0 <= seconds < 86400 and a day past
    // the month's end is refused). A time skipped by a change moves forward by the gap; a
    // repeated time is its first occurrence.
    std::optional<double> dateTime(int64_t year, int64_t month, int64_t day, double seconds) const;
    // As dateTime, but a day past the month's end (or a month past 12) rolls over into the next.
    std::optional<double> dateTimeLenient(int64_t year, int64_t month, int64_t day,
                                          double seconds) const;
    std::optional<CivilTime> fields(double t) const;
    int weekday(double t) const; // 1 = Sunday ... 7 = Saturday
    bool isWeekend(double t) const;
    bool sameDay(double a, double b) const;
    bool isToday(double t) const; // against platform::sheetNow()
    // 00:00 of the current day (platform::sheetNow()); kept until the clock passes the next
    // midnight.
    double today() const;
    int offset(double t) const; // seconds by which the zone is ahead of UTC at t
    std::u16string zone() const;

private:
    explicit Calendar(std::unique_ptr<icu::Calendar> cal);
    void readWeekend();
    std::unique_ptr<icu::Calendar> cal;
    bool weekend[8] = {};        // indexed by weekday, 1 = Sunday
    mutable double dayStart = 0; // the current day as last read: [dayStart, dayEnd)
    mutable double dayEnd = -1;
};

// Time zones. A zone is named by its identifier ("Europe/Berlin").

// The identifier under which the platform knows `id`, or nothing: ICU answers every unknown
// name with the zone "Etc/Unknown", which we never hand on.
std::optional<std::u16string> knownZone(std::u16string_view id);
// Every location zone once, in the platform's (alphabetical) order, in today's spelling
// ("Asia/Kolkata", "Europe/Kyiv"; ICU's canonical list still spells some the old way, and
// those old spellings are kept too). Legacy names such as "US/Eastern" or "EST" are left out.
const std::vector<std::u16string>& zoneIdentifiers();
// Every identifier the platform knows, links and legacy names included, in no particular order.
// Much cheaper to list than zoneIdentifiers(), which sorts out the canonical location zones.
const std::vector<std::u16string>& allZoneNames();
// Well-known zone abbreviations and the zone each stands for ("CET" to "Europe/Paris").
const std::vector<std::pair<std::u16string, std::u16string>>& zoneAbbreviations();
// Seconds by which a zone is ahead of UTC at instant t (0 for an unknown zone).
int zoneOffset(std::u16string_view zone, double t);
// The zone's short name at t in the current locale ("EST", "GMT+9").
std::u16string zoneAbbreviation(std::u16string_view zone, double t);
// The current zone's identifier.
std::u16string currentZone();
// The rules of an ICU zone as the system's time-zone database has them (the TZif file of its
// identifier under $TZDIR, else /usr/share/zoneinfo), under the same identifier, so that ICU's
// calendars, names and formats follow the system's current rules rather than the older copy
// built into ICU. Nothing when the system has no usable file for it: ICU's rules then stand.
// Every zone this layer makes goes through it.
std::unique_ptr<icu::TimeZone> systemRules(const icu::TimeZone& zone);

// Date texts.

// The instant in a localized form of `skeleton` ("EEE d MMM yyyy", "jj:mm"): the current locale
// decides order, words and separators. Shown in `zone`, else the current zone. Nothing when t is
// outside the calendar.
std::optional<std::u16string> formatSkeleton(double t, std::string_view skeleton,
                                             std::optional<std::u16string_view> zone = {});
// The internet form of ISO 8601 in `zone` (else the current zone): 2024-03-15T10:30:00+01:00,
// with "Z" for a zero offset. Seconds are truncated toward the past.
std::optional<std::u16string> formatISO(double t, std::optional<std::u16string_view> zone = {});
// The local day as "yyyy-MM-dd" (ASCII digits) in the current zone.
std::optional<std::u16string> formatDayKey(double t);
// The name of a region code ("DE") in the current locale, or the code itself when it has none.
std::u16string regionName(std::string_view code);
// The current locale's name ("en_US") and its region code ("US", empty when it names none).
std::string currentLocale();
std::string currentRegion();

// Test seams: set the default zone or locale (as TZ and LC_ALL would at start-up) and drop the
// cached calendar and formatters.
void setZoneForTesting(std::string_view id);
void setLocaleForTesting(std::string_view locale);

} // namespace tamsu::platform
