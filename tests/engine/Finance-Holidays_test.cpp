// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance-Days.h"
#include "engine/Finance.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/ZoneClock.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::Calendar;
using platform::toUtf8;

std::set<DayKey> sorted(const std::unordered_set<DayKey>& s)
{
    return {s.begin(), s.end()};
}

class Holidays : public test::ZoneClockTest {
protected:
    void SetUp() override
    {
        ZoneClockTest::SetUp();
        extraHolidays.clear();
    }

    void TearDown() override
    {
        extraHolidays.clear();
        ZoneClockTest::TearDown();
    }

    FinanceGuard finance;
};

TEST_F(Holidays, EasterSundays)
{
    // Gregorian and Orthodox Easter as published in church calendars.
    struct Row {
        int64_t year;
        std::pair<int, int> western, orthodox;
    };

    const Row rows[] = {
        {1900, {4, 15}, {4, 22}},
        {2000, {4, 23}, {4, 30}},
        {2020, {4, 12}, {4, 19}},
        {2021, {4, 4},  {5, 2} },
        {2022, {4, 17}, {4, 24}},
        {2023, {4, 9},  {4, 16}},
        {2024, {3, 31}, {5, 5} },
        {2025, {4, 20}, {4, 20}},
        {2026, {4, 5},  {4, 12}},
        {2027, {3, 28}, {5, 2} },
        {2028, {4, 16}, {4, 16}},
        {2029, {4, 1},  {4, 8} },
        {2030, {4, 21}, {4, 28}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.year);
        EXPECT_EQ(easter(row.year), row.western);
        EXPECT_EQ(orthodoxEaster(row.year), row.orthodox);
    }
}

TEST_F(Holidays, EasterIsAlwaysASunday)
{
    // From March 2100 the Julian calendar runs 14 days behind, from March 2200 15: a fixed
    // 13-day difference would put Orthodox Easter on a Saturday there.
    const Calendar& cal = Calendar::current();
    for (int64_t y = 1900; y <= 2400; ++y) {
        SCOPED_TRACE(y);
        const auto [m, d] = easter(y);
        const auto [om, od] = orthodoxEaster(y);
        EXPECT_EQ(cal.weekday(*cal.date(y, m, d)), 1);
        EXPECT_EQ(cal.weekday(*cal.date(y, om, od)), 1);
        EXPECT_GE(*cal.date(y, om, od), *cal.date(y, m, d)); // never before the western one
    }
    EXPECT_EQ(orthodoxEaster(2100), std::make_pair(5, 2));
}

TEST(DayNumbers, RoundTripAndCalendarAnchors)
{
    using namespace days;
    // Every day of the years 1 to 9999 reads back to itself, one after another.
    int64_t previous = daysFromCivil(1, 1, 1) - 1;
    for (int64_t day = daysFromCivil(1, 1, 1); day <= daysFromCivil(9999, 12, 31); ++day) {
        const Civil c = civilFromDays(day);
        ASSERT_EQ(daysFromCivil(c.year, c.month, c.day), day);
        ASSERT_EQ(day, previous + 1);
        previous = day;
    }
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(weekdayOf(0), 5);                          // a Thursday
    EXPECT_EQ(weekdayOf(daysFromCivil(2026, 3, 14)), 7); // a Saturday
    EXPECT_EQ(weekdayOf(daysFromCivil(1, 1, 1)), 2);     // a Monday, proleptic
    // The Gregorian reform: Thursday 4 October 1582 (Julian) was followed by Friday 15 October.
    EXPECT_EQ(daysFromJulian(1582, 10, 4) + 1, daysFromCivil(1582, 10, 15));
    // The Julian calendar keeps 29 February 2100, so from then on it is 14 days behind.
    EXPECT_EQ(daysFromJulian(2100, 2, 28) + 1, daysFromJulian(2100, 2, 29));
    EXPECT_EQ(daysFromJulian(2100, 2, 15), daysFromCivil(2100, 2, 28));
    EXPECT_EQ(daysFromJulian(2100, 3, 1), daysFromCivil(2100, 3, 15));
    EXPECT_EQ(daysFromJulian(2026, 12, 25), daysFromCivil(2027, 1, 7)); // Orthodox Christmas
}

TEST_F(Holidays, RegionsAgainstPublishedCalendars)
{
    // Complete lists of the national days off where the rules cover them all (the Orthodox
    // Sundays of Romania and Greece are weekend days and not listed).
    struct Row {
        const char16_t* region;
        int64_t year;
        std::vector<int> days; // month × 100 + day
    };

    const Row rows[] = {
        {u"US", 2024, {101, 115, 219, 527, 619, 704, 902, 1014, 1111, 1128, 1225}               },
        {u"US", 2025, {101, 120, 217, 526, 619, 704, 901, 1013, 1111, 1127, 1225}               },
        {u"US", 2026, {101, 119, 216, 525, 619, 703, 907, 1012, 1111, 1126, 1225}               },
 // 19 June and 4 July on weekends; Christmas on a Saturday is off on Friday 24
  // December, New Year's Day 2028 (a Saturday) on Friday 31 December.
        {u"US", 2027, {101, 118, 215, 531, 618, 705, 906, 1011, 1111, 1125, 1224, 1231}         },
        {u"GB", 2024, {101, 329, 401, 506, 527, 826, 1225, 1226}                                },
        {u"GB", 2025, {101, 418, 421, 505, 526, 825, 1225, 1226}                                },
        {u"GB", 2026, {101, 403, 406, 504, 525, 831, 1225, 1228}                                },
        {u"GB", 2027, {101, 326, 329, 503, 531, 830, 1227, 1228}                                },
        {u"DE", 2024, {101, 329, 401, 501, 509, 520, 1003, 1225, 1226}                          },
        {u"DE", 2025, {101, 418, 421, 501, 529, 609, 1003, 1225, 1226}                          },
        {u"DE", 2026, {101, 403, 406, 501, 514, 525, 1003, 1225, 1226}                          },
        {u"IE", 2026, {101, 202, 317, 406, 504, 601, 803, 1026, 1225, 1228}                     },
        {u"CA", 2026, {101, 403, 518, 701, 907, 930, 1012, 1111, 1225, 1228}                    },
        {u"AU", 2025, {101, 127, 418, 421, 425, 609, 1225, 1226}                                },
        {u"FR", 2026, {101, 406, 501, 508, 514, 525, 714, 815, 1101, 1111, 1225}                },
        {u"RO", 2026, {101, 102, 106, 107, 124, 410, 413, 501, 601, 815, 1130, 1201, 1225, 1226}},
        {u"GR", 2026, {101, 106, 223, 325, 410, 413, 501, 601, 815, 1028, 1225, 1226}           },
 // Regions whose days off changed by law: Matariki, Italy's 4 October, Poland's 24
  // December, Slovakia without 8 May and 15 September.
        {u"NZ", 2026, {101, 102, 206, 403, 406, 427, 601, 710, 1026, 1225, 1228}                },
        {u"IT", 2026, {101, 106, 406, 425, 501, 602, 815, 1004, 1101, 1208, 1225, 1226}         },
        {u"PL", 2025, {101, 106, 421, 501, 503, 619, 815, 1101, 1111, 1224, 1225, 1226}         },
        {u"SK", 2026, {101, 106, 403, 406, 501, 705, 829, 1101, 1224, 1225, 1226}               },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.region) + " " + std::to_string(row.year));
        std::set<DayKey> expected;
        for (int day : row.days)
            expected.insert(row.year * 10000 + day);
        EXPECT_EQ(sorted(holidays(row.region, row.year)), expected);
    }
}

TEST_F(Holidays, KnownSingleDays)
{
    // Days of published calendars in regions whose lists the rules do not cover whole.
    struct Row {
        const char16_t* region;
        DayKey day;
        bool off;
    };

    const Row rows[] = {
        {u"NZ", 20260427, true }, // Anzac Day on a Saturday is off on the Monday
        {u"NZ", 20261026, true }, // Labour Day, 4th Monday of October
        {u"NZ", 20230102, true }, // 2 January on its Monday ...
        {u"NZ", 20230103, true }, // ... so New Year's Day (a Sunday) moves to the Tuesday
        {u"NZ", 20220103, true }, // 1 and 2 January 2022 on the weekend: Monday and Tuesday
        {u"NZ", 20220104, true },
        {u"GB", 20221226, true }, // Boxing Day on its Monday ...
        {u"GB", 20221227, true }, // ... so Christmas (a Sunday) moves to the Tuesday
        {u"GB", 20211227, true }, // Christmas Saturday to Monday
        {u"GB", 20211228, true }, // Boxing Day Sunday to Tuesday
        {u"GB", 20220103, true }, // New Year's Day 2022 on a Saturday
        {u"AU", 20221227, true },
        {u"US", 20200703, true }, // 4 July 2020, a Saturday
        {u"US", 20210705, true }, // 4 July 2021, a Sunday
        {u"US", 20211231, true }, // New Year's Day 2022, a Saturday
        {u"US", 20220101, false},
        {u"US", 20251127, true }, // Thanksgiving
        {u"US", 20250526, true }, // Memorial Day
        {u"CA", 20250519, true }, // Victoria Day, the Monday on or after 18 May
        {u"SE", 20250620, true }, // Midsummer Eve, the Friday on or after 19 June
        {u"FI", 20250620, true },
        {u"SE", 20261231, true },
        {u"DE", 20211225, true }, // stays on its Saturday ...
        {u"DE", 20211227, false}, // ... with no day in lieu
        {u"AT", 20261026, true }, // Nationalfeiertag
        {u"IT", 20260602, true }, // Festa della Repubblica
        {u"ES", 20261012, true },
        {u"PL", 20261111, true },
        {u"PL", 20260604, true }, // Corpus Christi, Easter + 60
        {u"PT", 20260604, true },
        {u"NO", 20260402, true }, // Maundy Thursday
        {u"NO", 20260517, true },
        {u"DK", 20260605, true },
        {u"CH", 20260801, true },
        {u"NL", 20260427, true },
        {u"MD", 20260420, true }, // Memorial Easter, Orthodox Easter + 8
        {u"HR", 20260604, true },
        {u"HU", 20261023, true },
        {u"SI", 20261031, true },
        {u"CZ", 20261117, true },
        {u"SK", 20260829, true },
        {u"LU", 20260623, true },
        {u"BE", 20260721, true },
        {u"BG", 20250418, true }, // Orthodox Good Friday, Holy Saturday and Easter Monday
        {u"BG", 20250419, true },
        {u"BG", 20250421, true },
        {u"BG", 20250922, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.region) + " " + std::to_string(row.day));
        EXPECT_EQ(holidays(row.region, row.day / 10000).count(row.day) == 1, row.off);
    }
}

TEST_F(Holidays, DaysAddedAndRemovedByLaw)
{
    // Each change seen from both sides of the year it took effect.
    struct Row {
        const char16_t* region;
        DayKey day;
        bool off;
    };

    const Row rows[] = {
        {u"NZ", 20210702, false}, // no Matariki before 2022
        {u"NZ", 20220624, true },
        {u"NZ", 20230714, true },
        {u"NZ", 20240628, true },
        {u"NZ", 20250620, true },
        {u"NZ", 20260710, true },
        {u"NZ", 20270625, true },
        {u"NZ", 20280714, true },
        {u"NZ", 20290706, true },
        {u"NZ", 20300621, true },
        {u"NZ", 20360718, true },
        {u"NZ", 20440624, true },
        {u"NZ", 20520621, true },
        {u"NZ", 20530620, false}, // the dates set by law end with 2052
        {u"NZ", 20270709, false}, // one date a year, not a weekday rule
        {u"IT", 20251004, false},
        {u"IT", 20261004, true },
        {u"IT", 20271004, true },
        {u"PL", 20241224, false},
        {u"PL", 20251224, true },
        {u"SK", 20250508, true },
        {u"SK", 20260508, false},
        {u"SK", 20250915, true },
        {u"SK", 20260915, false},
        {u"SK", 20270915, false},
        {u"CZ", 20260508, true }, // a neighbour's 8 May stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.region) + " " + std::to_string(row.day));
        EXPECT_EQ(holidays(row.region, row.day / 10000).count(row.day) == 1, row.off);
    }
}

TEST_F(Holidays, EveryRegionHasItsDaysInEveryYear)
{
    // Each rule gives one day per year, so a year holds as many days as its region has rules,
    // less the days two rules share and plus the substitutes that cross the turn of the year.
    for (const std::u16string& region : holidayRegions()) {
        for (int64_t y = 1990; y <= 2110; ++y) {
            SCOPED_TRACE(toUtf8(region) + " " + std::to_string(y));
            const std::unordered_set<DayKey>& days = holidays(region, y);
            ASSERT_GE(days.size(), 6u);
            ASSERT_LE(days.size(), 16u);
            for (DayKey key : days)
                ASSERT_EQ(key / 10000, y);
        }
    }
}

TEST_F(Holidays, CachedPerRegionAndYear)
{
    Finance::setRegion(u"DE");
    const auto* first = &holidays(2025);
    EXPECT_EQ(&holidays(2025), first);
    EXPECT_EQ(&holidays(u"DE", 2025), first);
    Finance::setRegion(u"AT");
    EXPECT_NE(&holidays(2025), first);
    EXPECT_TRUE(holidays(2025).count(20251026));
    EXPECT_FALSE(holidays(u"DE", 2025).count(20251026));
    // No rules: nothing, also for a lower-case code.
    EXPECT_TRUE(holidays(u"JP", 2025).empty());
    EXPECT_TRUE(holidays(u"de", 2025).empty());
    EXPECT_FALSE(hasHolidayRules(u"JP"));
    EXPECT_TRUE(hasHolidayRules(u"GB"));
    EXPECT_EQ(holidayRegions().size(), 30u);
}

// ---- Workdays --------------------------------------------------------------------------------

class Workdays : public Holidays {
protected:
    static double day(int64_t y, int m, int d, double hours = 0)
    {
        return *Calendar::current().dateTime(y, m, d, hours * 3600);
    }

    static Value date(double t)
    {
        Value v{t};
        v.date = true;
        return v;
    }

    static double at(DayKey key, double hours = 0)
    {
        return day(key / 10000, static_cast<int>(key / 100 % 100), static_cast<int>(key % 100),
                   hours);
    }

    static DayKey key(double t) { return *dayKey(t, Calendar::current()); }

    // The plain day-by-day reading of a working day, through the calendar layer.
    static bool isWorkday(double t, const std::vector<DayKey>& extra)
    {
        const Calendar regional("en_" + toUtf8(Finance::region()));
        if (regional.isWeekend(t))
            return false;
        const DayKey k = key(t);
        return std::find(extra.begin(), extra.end(), k) == extra.end() &&
               !holidays(k / 10000).count(k);
    }

    static double referenceAdvance(double t, int64_t n, const std::vector<DayKey>& extra)
    {
        const Calendar& cal = Calendar::current();
        for (int64_t left = n > 0 ? n : -n; left > 0;) {
            t = *cal.add(t, platform::CalendarUnit::day, n > 0 ? 1 : -1);
            left -= isWorkday(t, extra);
        }
        return t;
    }

    static EvalError errorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (EvalError e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EvalError::syntax;
    }
};

TEST_F(Workdays, Advance)
{
    struct Row {
        const char* what;
        const char16_t* region;
        DayKey from;
        int64_t by;
        DayKey to;
    };

    const Row rows[] = {
        {"over Christmas",          u"DE", 20261224, 1,   20261228},
        {"back from Christmas Eve", u"DE", 20261224, -1,  20261223},
        {"Friday to Monday",        u"DE", 20260605, 1,   20260608},
        {"Monday back to Friday",   u"DE", 20260608, -1,  20260605},
        {"0 on a Saturday",         u"DE", 20260606, 0,   20260606},
        {"from a Saturday",         u"DE", 20260606, 1,   20260608},
        {"over Easter",             u"GB", 20260402, 1,   20260407},
        {"into the next year",      u"US", 20211230, 1,   20220103},
        {"a US observed day",       u"US", 20260702, 1,   20260706},
        {"no holidays known",       u"JP", 20261231, 1,   20270101},
        {"a working year",          u"DE", 20260101, 260, 20270111},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Finance::setRegion(row.region);
        // The clock time stays.
        EXPECT_EQ(WorkCalendar({}).advance(at(row.from, 13.5), row.by), at(row.to, 13.5));
    }
}

TEST_F(Workdays, WeekendOfTheRegion)
{
    // Israel rests on Friday and Saturday; the rules know no holidays there.
    Finance::setRegion(u"IL");
    EXPECT_EQ(WorkCalendar({}).advance(day(2026, 6, 4), 1), day(2026, 6, 7)); // Thu to Sun
    EXPECT_EQ(WorkCalendar({}).count(day(2026, 6, 1), day(2026, 6, 7)),
              std::make_pair(int64_t{5}, int64_t{0}));
}

TEST_F(Workdays, AdvanceKeepsTheWallClockAcrossAChangeOfTheClocks)
{
    platform::setZoneForTesting("Europe/Berlin");
    Finance::setRegion(u"DE");
    // Summer time begins on Sunday 29 March 2026.
    const double friday = day(2026, 3, 27, 15);
    EXPECT_EQ(WorkCalendar({}).advance(friday, 1), day(2026, 3, 30, 15));
    EXPECT_EQ(WorkCalendar({}).advance(friday, 1) - friday, 3 * 86400 - 3600);
}

TEST_F(Workdays, DaysAreLocalToTheUsersZone)
{
    // 05:00 UTC on Friday 25 December 2026 is still Thursday 24 December in Los Angeles.
    const double instant = 1798174800;
    Finance::setRegion(u"US");
    EXPECT_EQ(WorkCalendar({}).count(instant, instant), std::make_pair(int64_t{0}, int64_t{1}));
    platform::setZoneForTesting("America/Los_Angeles");
    EXPECT_EQ(key(instant), 20261224);
    EXPECT_EQ(WorkCalendar({}).count(instant, instant), std::make_pair(int64_t{1}, int64_t{0}));
    // One workday on is Monday 28 December, at the same local time (21:00).
    EXPECT_EQ(WorkCalendar({}).advance(instant, 1), day(2026, 12, 28, 21));
    const std::vector<Value> extra = {date(day(2026, 12, 24))};
    EXPECT_EQ(WorkCalendar(extra).count(instant, instant), std::make_pair(int64_t{0}, int64_t{1}));
}

TEST_F(Workdays, Count)
{
    struct Row {
        const char* what;
        const char16_t* region;
        DayKey a, b;
        int64_t days, holidays;
    };

    const Row rows[] = {
        {"a plain week",      u"DE", 20260601, 20260605, 5,   0 },
        {"in reverse order",  u"DE", 20260605, 20260601, 5,   0 },
        {"one Saturday",      u"DE", 20260606, 20260606, 0,   0 },
        {"Christmas week",    u"DE", 20261221, 20261227, 4,   1 },
        {"a US year",         u"US", 20260101, 20261231, 250, 11},
        {"a German year",     u"DE", 20260101, 20261231, 254, 7 }, // 3 October is a Saturday
        {"a substitute day",  u"US", 20211227, 20211231, 4,   1 }, // for 1 January 2022
        {"no holidays known", u"JP", 20261228, 20270101, 5,   0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Finance::setRegion(row.region);
        // Only the days count, not the times of day.
        EXPECT_EQ(WorkCalendar({}).count(at(row.a, 18), at(row.b, 7)),
                  std::make_pair(row.days, row.holidays));
    }
}

TEST_F(Workdays, ExtraHolidays)
{
    Finance::setRegion(u"DE");
    Value list = date(day(2026, 6, 3));
    list.list = std::vector<double>{day(2026, 6, 3), day(2026, 6, 6), day(2026, 6, 9)};
    const std::vector<Value> extra = {list, Value{42}, date(day(2026, 12, 25))};
    const WorkCalendar cal(extra);
    // Wednesday 3 June and Tuesday 9 June count; Saturday 6 June and Christmas count once.
    EXPECT_EQ(cal.count(day(2026, 6, 1), day(2026, 6, 5)), std::make_pair(int64_t{4}, int64_t{1}));
    EXPECT_EQ(cal.count(day(2026, 6, 1), day(2026, 6, 12)), std::make_pair(int64_t{8}, int64_t{2}));
    EXPECT_EQ(cal.count(day(2026, 12, 21), day(2026, 12, 27)),
              std::make_pair(int64_t{4}, int64_t{1}));
    EXPECT_EQ(cal.advance(day(2026, 6, 2), 1), day(2026, 6, 4));
    EXPECT_EQ(cal.advance(day(2026, 6, 10), -1), day(2026, 6, 8));
}

TEST_F(Workdays, StepsAndCountsAgreeOverWholeYears)
{
    const std::vector<DayKey> extraKeys = {20260303, 20270707};
    const std::vector<Value> extra = {date(day(2026, 3, 3)), date(day(2027, 7, 7))};
    for (const char16_t* region : {u"US", u"GB", u"DE", u"NZ", u"RO", u"IL"}) {
        Finance::setRegion(region);
        const WorkCalendar cal(extra);
        for (double t = day(2025, 12, 1, 9); t < day(2028, 1, 1); t += 86400) {
            for (int64_t n : {1, 3, 7, 23, 260}) {
                SCOPED_TRACE(toUtf8(region) + " " + std::to_string(key(t)) + " " +
                             std::to_string(n));
                const double forward = cal.advance(t, n);
                const double back = cal.advance(t, -n);
                ASSERT_TRUE(isWorkday(forward, extraKeys));
                ASSERT_TRUE(isWorkday(back, extraKeys));
                // The start day is never counted, so the span after it holds n working days.
                ASSERT_EQ(cal.count(t + 86400, forward).first, n);
                ASSERT_EQ(cal.count(back, t - 86400).first, n);
            }
        }
    }
}

TEST_F(Workdays, LongStepsMatchADayByDayWalk)
{
    for (const char16_t* region : {u"US", u"GB", u"SE"}) {
        Finance::setRegion(region);
        for (int64_t n : {-5000, -523, 524, 5000}) {
            SCOPED_TRACE(toUtf8(region) + " " + std::to_string(n));
            const double start = day(2030, 4, 17, 12);
            EXPECT_EQ(WorkCalendar({}).advance(start, n), referenceAdvance(start, n, {}));
        }
    }
}

TEST_F(Workdays, CountsMatchADayByDayWalk)
{
    for (const char16_t* region : {u"US", u"NZ", u"GR"}) {
        Finance::setRegion(region);
        const WorkCalendar cal({});
        for (int64_t y = 2095; y <= 2105; ++y) {
            SCOPED_TRACE(toUtf8(region) + " " + std::to_string(y));
            int64_t days = 0, off = 0;
            for (double t = day(y, 1, 1); t < day(y + 1, 1, 1); t += 86400) {
                const bool weekend = Calendar("en_" + toUtf8(region)).isWeekend(t);
                days += !weekend && isWorkday(t, {});
                off += !weekend && !isWorkday(t, {});
            }
            EXPECT_EQ(cal.count(day(y, 1, 1), day(y, 12, 31)), std::make_pair(days, off));
        }
    }
}

TEST_F(Workdays, HugeStepsEndQuickly)
{
    Finance::setRegion(u"DE");
    const WorkCalendar cal({});
    const double today = day(2026, 3, 14);
    // Steps are answered only for the years 1 to 9999; beyond, the line has no result.
    for (int64_t n : {int64_t{1'000'000'000}, int64_t{-1'000'000'000}, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(errorOf([&] { cal.advance(today, n); }), EvalError::domain);
    }
    const double far = cal.advance(today, 1'000'000); // about 3 800 years on
    EXPECT_EQ(cal.count(today + 86400, far).first, 1'000'000);
    EXPECT_EQ(errorOf([&] { cal.count(today, day(10000, 1, 1)); }), EvalError::domain);
    EXPECT_EQ(errorOf([&] { cal.count(day(0, 12, 31), today); }), EvalError::domain);
}

TEST_F(Workdays, Note)
{
    Finance::setRegion(u"DE");
    EXPECT_EQ(workdayNote(2), u"Weekends and 2 public holidays skipped (Germany)");
    EXPECT_EQ(workdayNote(1), u"Weekends and 1 public holiday skipped (Germany)");
    EXPECT_EQ(workdayNote(0), u"Weekends and 0 public holidays skipped (Germany)");
    Finance::setRegion(u"JP");
    EXPECT_EQ(workdayNote(3), u"Weekends skipped · no public holidays known for Japan");
    Finance::setRegion(u"Q1");
    EXPECT_EQ(workdayNote(0), u"Weekends skipped · no public holidays known for Q1");
    platform::setLocaleForTesting("de_DE");
    Finance::setRegion(u"AT");
    EXPECT_EQ(workdayNote(1), u"Weekends and 1 public holiday skipped (Österreich)");
    platform::setLocaleForTesting("en_US");
}

} // namespace
} // namespace tamsu
