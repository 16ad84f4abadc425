// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance-Days.h"
#include "engine/Finance.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tamsu {

namespace {

using days::daysFromCivil;
using days::weekdayOf;

// Works out which days are public holidays in a region, and which weekdays are its weekend. The
// table in holidayRules describes holidays as rules; ruleDays turns them into day numbers for one
// year and moves those that fall on a weekend, and holidays gathers the results as year-month-day
// keys. Day numbers are used up to that last step so that offsets and shifts can cross months and
// years by plain addition. Both holidays and weekendOf keep their answers in static caches and
// return references into them, so a region and year are worked out once.
enum Weekday {
    sun = 1,
    mon,
    tue,
    wed,
    thu,
    fri,
    sat,
};

// Like Weekday this is unscoped, so that its names convert to the int64_t parameters of the rule
// builders without a cast. Counting from 1 matches the months daysFromCivil takes.
enum Month {
    jan = 1,
    feb,
    mar,
    apr,
    may,
    jun,
    jul,
    aug,
    sep,
    oct,
    nov,
    dec,
};

// One holiday of a region, in force from year `from` to year `to` (both included; laws add and
// remove days off). Weekdays are 1 = Sunday ... 7 = Saturday.
struct HolidayRule {
    enum class Kind {
        fixed,     // month a, day b
        easter,    // Gregorian Easter Sunday + a days
        orthodox,  // Orthodox Easter Sunday + a days
        nth,       // the c-th weekday b of month a; c < 1 is the last one
        onOrAfter, // the first weekday c on or after month a, day b
    };
    Kind kind;
    int64_t a;
    int64_t b = 0;
    int64_t c = 0;
    // The defaults leave the rule open at both ends, so it applies in every year unless since or
    // until narrows it.
    int64_t from = std::numeric_limits<int64_t>::min();
    int64_t to = std::numeric_limits<int64_t>::max();

    // Returns a changed copy and leaves the original alone, which lets the table add a limit to
    // any builder's result, as in on(oct, 4).since(2026).
    constexpr HolidayRule since(int64_t year) const
    {
        HolidayRule r = *this;
        r.from = year;
        return r;
    }

    constexpr HolidayRule until(int64_t year) const
    {
        HolidayRule r = *this;
        r.to = year;
        return r;
    }

    // With until(2025) a rule still applies in 2025 and stops in 2026.
    constexpr bool appliesIn(int64_t year) const { return year >= from && year <= to; }
};

constexpr HolidayRule on(int64_t month, int64_t day)
{
    return {HolidayRule::Kind::fixed, month, day};
}

constexpr HolidayRule easterPlus(int64_t offset)
{
    return {HolidayRule::Kind::easter, offset};
}

constexpr HolidayRule orthodoxPlus(int64_t offset)
{
    return {HolidayRule::Kind::orthodox, offset};
}

// The arguments read as spoken, nth(3, mon, jan) for the third Monday of January, but are stored
// as month, weekday, count. Keep the two orders apart when changing either: all are plain
// integers, so a swap still compiles.
constexpr HolidayRule nth(int64_t n, int64_t weekday, int64_t month)
{
    return {HolidayRule::Kind::nth, month, weekday, n};
}

// Shares the nth kind; ruleDay takes any count below 1 as the last such weekday, and -1 is the one
// used here.
constexpr HolidayRule last(int64_t weekday, int64_t month)
{
    return {HolidayRule::Kind::nth, month, weekday, -1};
}

// The result lies within seven days from the given day: onOrAfter(mon, 18, may) is the Monday
// between 18 and 24 May.
constexpr HolidayRule onOrAfter(int64_t weekday, int64_t day, int64_t month)
{
    return {HolidayRule::Kind::onOrAfter, month, day, weekday};
}

// What becomes of a holiday that falls on a weekend day.
enum class WeekendShift {
    none,        // it stays there
    nearest,     // Saturday to the Friday before, any other weekend day to the next day
    nextWeekday, // forward to the first working day that is not a holiday already
};

struct RegionRules {
    WeekendShift shift;
    std::vector<HolidayRule> rules; // order matters for nextWeekday
    // Days off set by law for one year each, where no rule gives them (New Zealand's Matariki
    // follows the lunar calendar); they come after the rules.
    std::vector<days::Civil> dates = {};
};

using enum WeekendShift;

// Built on the first call and constant afterwards, so iterators into it stay valid. std::less<>
// lets find take a string view without making a string, and the map's ordering is what sorts the
// list from holidayRegions.
const std::map<std::u16string, RegionRules, std::less<>>& holidayRules()
{
    static const std::map<std::u16string, RegionRules, std::less<>> table = {
        {u"US",
         {nearest,
          {on(jan, 1), nth(3, mon, jan), nth(3, mon, feb), last(mon, may), on(jun, 19), on(jul, 4),
           nth(1, mon, sep), nth(2, mon, oct), on(nov, 11), nth(4, thu, nov), on(dec, 25)}}},
        {u"GB",
         {nextWeekday,
          {on(jan, 1), easterPlus(-2), easterPlus(1), nth(1, mon, may), last(mon, may),
           last(mon, aug), on(dec, 25), on(dec, 26)}}                                      },
        {u"IE",
         {nextWeekday,
          {on(jan, 1), nth(1, mon, feb), on(mar, 17), easterPlus(1), nth(1, mon, may),
           nth(1, mon, jun), nth(1, mon, aug), last(mon, oct), on(dec, 25), on(dec, 26)}}  },
        {u"CA",
         {nextWeekday,
          {on(jan, 1), easterPlus(-2), onOrAfter(mon, 18, may), on(jul, 1), nth(1, mon, sep),
           on(sep, 30), nth(2, mon, oct), on(nov, 11), on(dec, 25), on(dec, 26)}}          },
        {u"AU",
         {nextWeekday,
          {on(jan, 1), on(jan, 26), easterPlus(-2), easterPlus(1), on(apr, 25), nth(2, mon, jun),
           on(dec, 25), on(dec, 26)}}                                                      },
        {u"NZ",
         {nextWeekday,
          {on(jan, 1), on(jan, 2), on(feb, 6), easterPlus(-2), easterPlus(1), on(apr, 25),
           nth(1, mon, jun), nth(4, mon, oct), on(dec, 25), on(dec, 26)},
          {{2022, jun, 24}, {2023, jul, 14}, {2024, jun, 28}, {2025, jun, 20}, {2026, jul, 10},
           {2027, jun, 25}, {2028, jul, 14}, {2029, jul, 6},  {2030, jun, 21}, {2031, jul, 11},
           {2032, jul, 2},  {2033, jun, 24}, {2034, jul, 7},  {2035, jun, 29}, {2036, jul, 18},
           {2037, jul, 10}, {2038, jun, 25}, {2039, jul, 15}, {2040, jul, 6},  {2041, jul, 19},
           {2042, jul, 11}, {2043, jul, 3},  {2044, jun, 24}, {2045, jul, 7},  {2046, jun, 29},
           {2047, jul, 19}, {2048, jul, 3},  {2049, jun, 25}, {2050, jul, 15}, {2051, jun, 30},
           {2052, jun, 21}}}                                                               },
        {u"DE",
         {none,
          {on(jan, 1), easterPlus(-2), easterPlus(1), on(may, 1), easterPlus(39), easterPlus(50),
           on(oct, 3), on(dec, 25), on(dec, 26)}}                                          },
        {u"AT",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(1), on(may, 1), easterPlus(39), easterPlus(50),
           easterPlus(60), on(aug, 15), on(oct, 26), on(nov, 1), on(dec, 8), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"CH",
         {none,
          {on(jan, 1), easterPlus(-2), easterPlus(1), easterPlus(39), easterPlus(50), on(aug, 1),
           on(dec, 25), on(dec, 26)}}                                                      },
        {u"FR",
         {none,
          {on(jan, 1), easterPlus(1), on(may, 1), on(may, 8), easterPlus(39), easterPlus(50),
           on(jul, 14), on(aug, 15), on(nov, 1), on(nov, 11), on(dec, 25)}}                },
        {u"BE",
         {none,
          {on(jan, 1), easterPlus(1), on(may, 1), easterPlus(39), easterPlus(50), on(jul, 21),
           on(aug, 15), on(nov, 1), on(nov, 11), on(dec, 25)}}                             },
        {u"NL",
         {none,
          {on(jan, 1), easterPlus(1), on(apr, 27), easterPlus(39), easterPlus(50), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"LU",
         {none,
          {on(jan, 1), easterPlus(1), on(may, 1), on(may, 9), easterPlus(39), easterPlus(50),
           on(jun, 23), on(aug, 15), on(nov, 1), on(dec, 25), on(dec, 26)}}                },
        {u"IT",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(1), on(apr, 25), on(may, 1), on(jun, 2), on(aug, 15),
           on(oct, 4).since(2026), on(nov, 1), on(dec, 8), on(dec, 25), on(dec, 26)}}      },
        {u"ES",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(-2), on(may, 1), on(aug, 15), on(oct, 12), on(nov, 1),
           on(dec, 6), on(dec, 8), on(dec, 25)}}                                           },
        {u"PT",
         {none,
          {on(jan, 1), easterPlus(-2), on(apr, 25), on(may, 1), easterPlus(60), on(jun, 10),
           on(aug, 15), on(oct, 5), on(nov, 1), on(dec, 1), on(dec, 8), on(dec, 25)}}      },
        {u"PL",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(1), on(may, 1), on(may, 3), easterPlus(60),
           on(aug, 15), on(nov, 1), on(nov, 11), on(dec, 24).since(2025), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"CZ",
         {none,
          {on(jan, 1), easterPlus(-2), easterPlus(1), on(may, 1), on(may, 8), on(jul, 5),
           on(jul, 6), on(sep, 28), on(oct, 28), on(nov, 17), on(dec, 24), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"SK",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(-2), easterPlus(1), on(may, 1),
           on(may, 8).until(2025), on(jul, 5), on(aug, 29), on(sep, 15).until(2025), on(nov, 1),
           on(dec, 24), on(dec, 25), on(dec, 26)}}                                         },
        {u"HU",
         {none,
          {on(jan, 1), on(mar, 15), easterPlus(-2), easterPlus(1), on(may, 1), easterPlus(50),
           on(aug, 20), on(oct, 23), on(nov, 1), on(dec, 25), on(dec, 26)}}                },
        {u"HR",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(1), on(may, 1), on(may, 30), easterPlus(60),
           on(jun, 22), on(aug, 5), on(aug, 15), on(nov, 1), on(nov, 18), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"SI",
         {none,
          {on(jan, 1), on(jan, 2), on(feb, 8), easterPlus(1), on(apr, 27), on(may, 1), on(may, 2),
           on(jun, 25), on(aug, 15), on(oct, 31), on(nov, 1), on(dec, 25), on(dec, 26)}}   },
        {u"RO",
         {none,
          {on(jan, 1), on(jan, 2), on(jan, 6), on(jan, 7), on(jan, 24), orthodoxPlus(-2),
           orthodoxPlus(1), on(may, 1), on(jun, 1), orthodoxPlus(50), on(aug, 15), on(nov, 30),
           on(dec, 1), on(dec, 25), on(dec, 26)}}                                          },
        {u"MD",
         {none,
          {on(jan, 1), on(jan, 7), on(jan, 8), on(mar, 8), orthodoxPlus(1), orthodoxPlus(8),
           on(may, 1), on(may, 9), on(jun, 1), on(aug, 27), on(aug, 31), on(dec, 25)}}     },
        {u"BG",
         {none,
          {on(jan, 1), on(mar, 3), orthodoxPlus(-2), orthodoxPlus(-1), orthodoxPlus(1), on(may, 1),
           on(may, 6), on(may, 24), on(sep, 6), on(sep, 22), on(dec, 24), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"GR",
         {none,
          {on(jan, 1), on(jan, 6), orthodoxPlus(-48), on(mar, 25), orthodoxPlus(-2),
           orthodoxPlus(1), on(may, 1), orthodoxPlus(50), on(aug, 15), on(oct, 28), on(dec, 25),
           on(dec, 26)}}                                                                   },
        {u"SE",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(-2), easterPlus(1), on(may, 1), easterPlus(39),
           on(jun, 6), onOrAfter(fri, 19, jun), on(dec, 24), on(dec, 25), on(dec, 26),
           on(dec, 31)}}                                                                   },
        {u"NO",
         {none,
          {on(jan, 1), easterPlus(-3), easterPlus(-2), easterPlus(1), on(may, 1), on(may, 17),
           easterPlus(39), easterPlus(50), on(dec, 25), on(dec, 26)}}                      },
        {u"DK",
         {none,
          {on(jan, 1), easterPlus(-3), easterPlus(-2), easterPlus(1), easterPlus(39),
           easterPlus(50), on(jun, 5), on(dec, 24), on(dec, 25), on(dec, 26)}}             },
        {u"FI",
         {none,
          {on(jan, 1), on(jan, 6), easterPlus(-2), easterPlus(1), on(may, 1), easterPlus(39),
           onOrAfter(fri, 19, jun), on(dec, 6), on(dec, 24), on(dec, 25), on(dec, 26)}}    },
    };
    return table;
}

// The day number of a rule's date in year y.
int64_t ruleDay(const HolidayRule& rule, int64_t y, int64_t easterDay, int64_t orthodoxDay)
{
    switch (rule.kind) {
    case HolidayRule::Kind::fixed: return daysFromCivil(y, rule.a, rule.b);
    case HolidayRule::Kind::easter: return easterDay + rule.a;
    case HolidayRule::Kind::orthodox: return orthodoxDay + rule.a;
    case HolidayRule::Kind::nth:
        if (rule.c >= 1) {
            const int64_t first = daysFromCivil(y, rule.a, 1);
            // The remainder steps from the 1st to the first wanted weekday, and the 7 added keeps
            // it from going negative. For nth(3, mon, jan) in 2025 the 1st is a Wednesday: (2 - 4
            // + 7) % 7 = 5 leads to the 6th, and two more weeks to the 20th.
            return first + (rule.b - weekdayOf(first) + 7) % 7 + (rule.c - 1) * 7;
        } else {
            // The last day of a month is the day before the next month's first, which avoids month
            // lengths and leap years. December has to go to January of the next year, as there is
            // no month 13.
            const int64_t lastDay =
                rule.a == 12 ? daysFromCivil(y + 1, 1, 1) - 1 : daysFromCivil(y, rule.a + 1, 1) - 1;
            // Steps back to the wanted weekday. For the last Monday of May 2025 the 31st is a
            // Saturday: (7 - 2 + 7) % 7 = 5 gives the 26th.
            return lastDay - (weekdayOf(lastDay) - rule.b + 7) % 7;
        }
    case HolidayRule::Kind::onOrAfter: {
        const int64_t start = daysFromCivil(y, rule.a, rule.b);
        // The offset is 0 when the start is already the wanted weekday. In 2025, 18 May is a
        // Sunday, so Monday is (2 - 1 + 7) % 7 = 1 day later, the 19th.
        return start + (rule.c - weekdayOf(start) + 7) % 7;
    }
    }
    // Each kind returns inside the switch, so this is left for a value outside the enum.
    return 0;
}

// As a day number Easter can take any offset without month handling: 20 April 2025 plus 39 is 29
// May.
int64_t easterDayNumber(int64_t y)
{
    const auto [m, d] = easter(y);
    return daysFromCivil(y, m, d);
}

// Julian Easter as a day number: the Julian calendar date converted through the Julian day
// number, which keeps the right distance between the calendars in every century (13 days from
// 1900 to 2099, 14 from March 2100).
int64_t orthodoxDayNumber(int64_t y)
{
    // For 2025, a = 1, b = 2 and c = 11 give d = 14 and e = 2; the sum 130 then makes month 4 and
    // day 7, and 7 April Julian is 20 April Gregorian. The 34 in e keeps the dividend positive,
    // since d is at most 29.
    const int64_t a = y % 4, b = y % 7, c = y % 19;
    const int64_t d = (19 * c + 15) % 30;
    const int64_t e = (2 * a + 4 * b - d + 34) % 7;
    const int64_t month = (d + e + 114) / 31;   // 3 or 4, Julian
    const int64_t day = (d + e + 114) % 31 + 1; // [1, 31]
    return days::daysFromJulian(y, month, day);
}

// The holiday days (day numbers) that the rules of year y give, substitutes applied.
std::vector<int64_t> ruleDays(const RegionRules& region, const days::Weekend& weekend, int64_t y)
{
    const int64_t easterDay = easterDayNumber(y), orthodoxDay = orthodoxDayNumber(y);
    std::vector<int64_t> out;
    std::vector<int64_t> shifted; // weekend holidays that move forward once the rest is placed
    auto isWeekend = [&](int64_t day) { return weekend[weekdayOf(day)]; };
    // Looks at the days placed so far, so its answer changes as out grows; the second loop below
    // depends on that.
    auto taken = [&](int64_t day) { return std::find(out.begin(), out.end(), day) != out.end(); };
    std::vector<int64_t> given; // the year's dates, in the order of the rules
    given.reserve(region.rules.size() + 1);
    for (const HolidayRule& rule : region.rules)
        if (rule.appliesIn(y))
            given.push_back(ruleDay(rule, y, easterDay, orthodoxDay));
    for (const days::Civil& date : region.dates)
        if (date.year == y)
            given.push_back(daysFromCivil(date.year, date.month, date.day));
    for (int64_t day : given) {
        // 4 July 2026 is a Saturday, so the day off becomes Friday 3 July. The moved day is not
        // compared with the other holidays.
        if (isWeekend(day) && region.shift == nearest)
            day += weekdayOf(day) == sat ? -1 : 1;
        // Substitutes have to wait until every holiday on a working day is in out. Placed at once,
        // one could land on a day that a later entry of the list takes.
        if (isWeekend(day) && region.shift == nextWeekday) {
            shifted.push_back(day);
            continue;
        }
        out.push_back(day);
    }
    // A substitute goes to the first free working day: one that no holiday of its own takes
    // (Christmas on a Sunday moves to Tuesday when Boxing Day is the Monday).
    for (int64_t day : shifted) {
        // The guard bounds the search to 366 steps whatever the weekend and the holidays are.
        for (int guard = 0; guard < 366 && (isWeekend(day) || taken(day)); ++guard)
            ++day;
        // Adding the substitute makes its day taken for the next one. In Great Britain in 2021,
        // Christmas on Saturday moves to Monday the 27th, and Boxing Day on Sunday then passes
        // over that to Tuesday the 28th.
        out.push_back(day);
    }
    // A day can be in the list twice: in Germany in 2008, Easter plus 39 was also 1 May. The set
    // in holidays merges the two.
    return out;
}

// The years holidays answers for. The rules themselves also run for years 0 and 10000, as
// neighbours of the first and last.
constexpr int64_t firstYear = 1, lastYear = 9999;

} // namespace

// Gives the month and day in the Gregorian calendar. The year must not be negative, because the
// remainders would then turn negative too. For 2025, h = 23, l = 6 and m = 0 make 143, and from
// that month 143 / 31 = 4 and day 143 % 31 + 1 = 20.
std::pair<int, int> easter(int64_t y)
{
    const int64_t a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int64_t f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int64_t h = (19 * a + b - d - g + 15) % 30;
    const int64_t i = c / 4, k = c % 4;
    const int64_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    // m is 0 or 1 and takes a week off the latest results: h = 29 with l = 6 would be 26 April and
    // becomes 19 April.
    const int64_t m = (a + 11 * h + 22 * l) / 451;
    // h + l - 7m counts days after 22 March: at 0, 114 / 31 is 3 and 114 % 31 + 1 is 22.
    return {static_cast<int>((h + l - 7 * m + 114) / 31),
            static_cast<int>((h + l - 7 * m + 114) % 31 + 1)};
}

// The date is given in the Gregorian calendar, as from easter, so it can fall in May: 22 April
// Julian in 2024 comes back as 5 May.
std::pair<int, int> orthodoxEaster(int64_t y)
{
    const days::Civil c = days::civilFromDays(orthodoxDayNumber(y));
    return {c.month, c.day};
}

// The calendar decides which local day the instant belongs to, so one instant can have different
// keys in two time zones. 25 December 2025 becomes 20251225, the same form as the keys in
// holidays, so the result can be looked up there directly. An instant the calendar can't split
// into fields has no key.
std::optional<DayKey> dayKey(double instant, const platform::Calendar& cal)
{
    const std::optional<platform::CivilTime> f = cal.fields(instant);
    if (!f)
        return std::nullopt;
    return f->year * 10000 + f->month * 100 + f->day;
}

// The code has to match exactly, in upper case as in the table.
bool hasHolidayRules(std::u16string_view region)
{
    return holidayRules().find(region) != holidayRules().end();
}

std::vector<std::u16string> holidayRegions()
{
    std::vector<std::u16string> out;
    for (const auto& [code, rules] : holidayRules())
        out.push_back(code);
    return out;
}

const std::unordered_set<DayKey>& holidays(std::u16string_view region, int64_t year)
{
    // Shared by unknown regions and years out of range, so a reference can be returned without
    // adding anything to the cache.
    static const std::unordered_set<DayKey> none;
    // Region, then year, to the days off of that year; built on first use and kept.
    static std::map<std::u16string, std::unordered_map<int64_t, std::unordered_set<DayKey>>,
                    std::less<>>
        cache;
    const auto rules = holidayRules().find(region);
    if (rules == holidayRules().end() || year < firstYear || year > lastYear)
        return none;
    // Looking up first means the region is copied into a string just once, when it is new.
    auto perRegion = cache.find(region);
    if (perRegion == cache.end())
        perRegion = cache.emplace(std::u16string(region), decltype(cache)::mapped_type{}).first;
    auto& years = perRegion->second;
    if (auto it = years.find(year); it != years.end())
        return it->second;
    // A substitute can cross the turn of the year either way (1 January on a Saturday is off on
    // Friday 31 December), so the rules of the neighbouring years are asked too.
    const days::Weekend& weekend = days::weekendOf(region);
    std::unordered_set<DayKey> set;
    for (int64_t y = year - 1; y <= year + 1; ++y) {
        for (int64_t day : ruleDays(rules->second, weekend, y)) {
            const days::Civil c = days::civilFromDays(day);
            // Each year's rules may give days outside that year, so only those landing in the
            // requested one are kept. For the US, the rules of 2022 put New Year's Day on 31
            // December 2021: it belongs to the set of 2021 and is missing from that of 2022.
            if (c.year == year)
                set.insert(c.year * 10000 + c.month * 100 + c.day);
        }
    }
    // Entries are never erased, and an unordered_map keeps its elements in place when it grows, so
    // references handed out earlier stay valid.
    return years.emplace(year, std::move(set)).first->second;
}

// The region is read at each call, so a change of region shows at the next call with no cache to
// clear.
const std::unordered_set<DayKey>& holidays(int64_t year)
{
    return holidays(Finance::region(), year);
}

} // namespace tamsu

namespace tamsu::days {

// Asks the platform calendar about seven days in a row and stores the answers by weekday number.
// The cache is a map whose entries stay put, so the returned reference remains valid.
const Weekend& weekendOf(std::u16string_view region)
{
    static std::map<std::u16string, Weekend, std::less<>> cache;
    if (auto it = cache.find(region); it != cache.end())
        return it->second;
    const platform::Calendar cal("en_" + platform::toUtf8(region));
    Weekend weekend{};
    bool anyWorkday = false;
    for (int k = 0; k < 7; ++k) {
        // 7 January 2024 was a Sunday; noon stays clear of any change of the clocks.
        const std::optional<double> midnight = cal.date(2024, 1, 7 + k);
        // k = 0 is the Sunday and goes to index 1, leaving index 0 false. 43200 seconds are the
        // twelve hours from midnight to noon. A date the calendar can't give counts as a working
        // day.
        weekend[static_cast<size_t>(k + 1)] = midnight && cal.isWeekend(*midnight + 43200);
        anyWorkday = anyWorkday || !weekend[static_cast<size_t>(k + 1)];
    }
    if (!anyWorkday)
        weekend = {false, true, false, false, false, false, false, true};
    return cache.emplace(std::u16string(region), weekend).first->second;
}

} // namespace tamsu::days
