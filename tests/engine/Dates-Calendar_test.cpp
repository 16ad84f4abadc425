// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace tamsu::platform {
namespace {

// Checks the platform's calendar, clock and zone functions against day numbers and month lengths
// computed here without them, and against tables of expected offsets and texts. Zone, locale and
// pinned clock are shared state that outlives a single call, so a test sets them first, through
// use() or the testing setters, then asks Calendar::current(), and TearDown puts them back.
// Instants are seconds since 1970-01-01 UTC held in a double. Dates that do not exist and instants
// too far away are expected to give an empty optional, not a nearby value.
class CalendarLayer : public ::testing::Test {
protected:
    void SetUp() override { use("UTC"); }

    // Runs even after a failed ASSERT has left the test body early, so the next test does not
    // inherit a pinned clock or a foreign locale.
    void TearDown() override
    {
        pinNow(std::nullopt);
        setZoneForTesting("UTC");
        setLocaleForTesting("en_US");
    }

    // Switching the zone also resets the locale to en_US, so a test that wants another locale has
    // to set it after this call.
    static void use(const char* zone)
    {
        setZoneForTesting(zone);
        setLocaleForTesting("en_US");
    }

    // Days since 1970-01-01 of a proleptic Gregorian date, by Hinnant's days_from_civil.
    static int64_t daysFromCivil(int64_t y, int m, int d)
    {
        // January and February count as the end of the previous year. That puts the leap day last
        // in the shifted year, where the day-of-year formula can ignore it.
        y -= m <= 2;
        // Integer division truncates towards zero, so negative years are moved down by 399 to get
        // a floor: year -1 gives era -1 and a year of era of 399, not a negative one.
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and
        // 1970-01-01. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so
        // 584388 + 135080 - 719468 = 0.
        return era * 146097 + doe - 719468;
    }

    static int monthLength(int64_t y, int m)
    {
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Negative years work too, because only a remainder of zero matters. 1900 is not a leap
        // year; 2000 and year 0 are.
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        return m == 2 && leap ? 29 : lengths[m - 1];
    }
};

TEST_F(CalendarLayer, DatesRoundTripWithDayNumbers)
{
    // Every day from 1600 to 2400 in UTC, where the instant is the day number times 86400.
    const Calendar& cal = Calendar::current();
    for (int64_t y = 1600; y <= 2400; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= monthLength(y, m); ++d) {
                const int64_t n = daysFromCivil(y, m, d);
                const std::optional<double> t = cal.date(y, m, d);
                ASSERT_TRUE(t) << y << "-" << m << "-" << d;
                ASSERT_EQ(*t, n * 86400.0) << y << "-" << m << "-" << d;
                // 43210.5 seconds after midnight is 12:00:10.5. Before 1970 the instant is
                // negative, so fields truncated towards zero instead of floored would give 43211
                // here.
                const CivilTime back = *cal.fields(*t + 43210.5);
                ASSERT_EQ(back.year, y);
                ASSERT_EQ(back.month, m);
                ASSERT_EQ(back.day, d);
                ASSERT_EQ(back.hour * 3600 + back.minute * 60 + back.second, 43210);
                ASSERT_EQ(back.millis, 500);
                // 1970-01-01 was a Thursday (5)
                ASSERT_EQ(back.weekday, ((n % 7 + 7) % 7 + 4) % 7 + 1);
            }
        }
    }
}

TEST_F(CalendarLayer, FarYearsRoundTrip)
{
    // Proleptic Gregorian rules throughout: no Julian days before 1582.
    const Calendar& cal = Calendar::current();
    for (int64_t y :
         {-2999999LL, -100000LL, -4713LL, -1LL, 0LL, 1LL, 1582LL, 100000LL, 2999999LL}) {
        for (int m : {1, 2, 10, 12}) {
            SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m));
            // The last day of the month depends on the leap rule: February of year 0 ends on the
            // 29th, February of 1582 on the 28th.
            const std::optional<double> t = cal.date(y, m, monthLength(y, m));
            ASSERT_TRUE(t);
            EXPECT_EQ(*t, daysFromCivil(y, m, monthLength(y, m)) * 86400.0);
            EXPECT_EQ(cal.fields(*t)->year, y);
        }
    }
    // A calendar that switches from Julian to Gregorian dates would follow 4 October 1582 with 15
    // October.
    EXPECT_EQ(*cal.add(*cal.date(1582, 10, 4), CalendarUnit::day, 1), *cal.date(1582, 10, 5));
}

TEST_F(CalendarLayer, DaysOfZonesWithClockChanges)
{
    for (const char* zone : {"America/New_York", "Europe/London", "Australia/Sydney",
                             "America/Santiago", "Asia/Kathmandu", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        use(zone);
        const Calendar& cal = Calendar::current();
        for (int64_t y = 2020; y <= 2030; ++y) {
            for (int m = 1; m <= 12; ++m) {
                for (int d = 1; d <= monthLength(y, m); ++d) {
                    const double t = *cal.date(y, m, d);
                    ASSERT_EQ(cal.startOfDay(t), t);
                    // Adds 43199.5 seconds, just under twelve hours, which stays within the day
                    // even when it has only 23 hours.
                    ASSERT_EQ(cal.startOfDay(t + 86399 * 0.5), t);
                    const CivilTime c = *cal.fields(t);
                    ASSERT_EQ(c.day, d);
                    ASSERT_LE(c.hour, 1); // a day starts at 01:00 where midnight is skipped
                    // One second earlier being another day proves that t is the first instant of
                    // its day, not just one near midnight.
                    ASSERT_FALSE(cal.sameDay(t, t - 1));
                    ASSERT_TRUE(cal.sameDay(t, t + 12 * 3600));
                    // The step is a calendar day, not 86400 seconds: on a 25-hour day, midnight
                    // plus 86400 would be 23:00 of the same day.
                    const CivilTime next = *cal.fields(*cal.add(t, CalendarUnit::day, 1));
                    ASSERT_EQ(next.day, d == monthLength(y, m) ? 1 : d + 1);
                }
            }
        }
    }
}

TEST_F(CalendarLayer, DatesThatDoNotExist)
{
    const Calendar& cal = Calendar::current();

    struct Row {
        // Wide enough to pass the extreme rows on unchanged. INT64_MAX cut down to an int would
        // become -1, which is a valid year here.
        int64_t y, m, d;
        bool exists;
    };

    const Row rows[] = {
        {2025,      2,         30, false},
        {2025,      4,         31, false},
        {2025,      2,         29, false},
        {2024,      2,         29, true },
        {1900,      2,         29, false},
        {2000,      2,         29, true },
        {2025,      0,         1,  false},
        {2025,      13,        1,  false},
        {2025,      1,         0,  false},
        {2025,      1,         32, false},
        {10000000,  1,         1,  false},
        {-10000000, 1,         1,  false},
        {INT64_MAX, 1,         1,  false},
        {2025,      INT64_MIN, 1,  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.y) + "-" + std::to_string(row.m) + "-" +
                     std::to_string(row.d));
        EXPECT_EQ(cal.date(row.y, row.m, row.d).has_value(), row.exists);
    }
    // The time of day runs from 0 to just below 86400. NaN needs its own care, since it compares
    // false with both bounds and slips through a plain "too small or too large" test.
    EXPECT_FALSE(cal.dateTime(2025, 1, 1, -1));
    EXPECT_FALSE(cal.dateTime(2025, 1, 1, 86400));
    EXPECT_FALSE(cal.dateTime(2025, 1, 1, NAN));
    // the lenient form carries a day past the month's end over
    EXPECT_EQ(cal.dateTimeLenient(2025, 2, 30, 0), cal.date(2025, 3, 2));
    // Month 13 of 2025 becomes January 2026. Leniency ends where the result leaves the calendar: a
    // huge day count gives no date and must not wrap round.
    EXPECT_EQ(cal.dateTimeLenient(2025, 13, 1, 0), cal.date(2026, 1, 1));
    EXPECT_FALSE(cal.dateTimeLenient(2025, 1, INT64_MAX, 0));
}

TEST_F(CalendarLayer, InstantsOutsideTheCalendar)
{
    const Calendar& cal = Calendar::current();
    for (double t : {1e15, -1e15, 1e300, double(INFINITY), -double(INFINITY), double(NAN)}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(inCalendarRange(t));
        EXPECT_FALSE(cal.fields(t));
        EXPECT_FALSE(cal.add(t, CalendarUnit::day, 1));
        EXPECT_FALSE(cal.add(t, CalendarUnit::month, 1));
        EXPECT_FALSE(formatISO(t));
        EXPECT_FALSE(formatSkeleton(t, "jj:mm"));
        // The offset is a plain number and has no empty state, so an instant out of range reports
        // 0.
        EXPECT_EQ(cal.offset(t), 0);
        EXPECT_FALSE(cal.isToday(t));
    }
    // startOfDay cannot report failure either; it hands back the instant it was given.
    EXPECT_EQ(cal.startOfDay(1e15), 1e15);
    // Here the start is in range and the step leads out of it: year 4,001,970 is too far, and 2^40
    // days are about three billion years.
    EXPECT_FALSE(cal.add(0, CalendarUnit::year, 4'000'000));
    EXPECT_FALSE(cal.add(0, CalendarUnit::day, int64_t{1} << 40));
}

TEST_F(CalendarLayer, WeekdaysAndWeekends)
{
    const double saturday = *Calendar::current().date(2026, 3, 14);
    EXPECT_EQ(Calendar::current().weekday(saturday), 7);
    EXPECT_EQ(Calendar::current().weekday(saturday + 86400), 1);

    struct Row {
        const char* locale;
        std::set<int> weekend; // 1 = Sunday
    };

    const Row rows[] = {
        {"en_US", {1, 7}},
        {"en_DE", {1, 7}},
        {"en_SA", {6, 7}},
        {"en_IL", {6, 7}},
        {"en_IN", {1}   },
        {"en_AF", {5, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        const Calendar cal(row.locale);
        for (int i = 0; i < 7; ++i) {
            // Seven days from a Saturday meet each weekday once. The extra hour puts the instant
            // inside the day; i = 6 is a Friday, weekday 6, which is weekend for en_SA, en_IL and
            // en_AF.
            const double t = saturday + i * 86400.0 + 3600;
            EXPECT_EQ(cal.isWeekend(t), row.weekend.count(cal.weekday(t)) == 1) << i;
        }
    }
}

TEST_F(CalendarLayer, Today)
{
    use("Asia/Tokyo");
    const Calendar& cal = Calendar::current();
    // 23:30 in Tokyo is 14:30 UTC, but that Tokyo day began at 15:00 UTC on the 13th, so comparing
    // UTC days would give the wrong answer for its midnight.
    pinNow(*cal.dateTime(2026, 3, 14, 23.5 * 3600));
    EXPECT_TRUE(cal.isToday(*cal.date(2026, 3, 14)));
    EXPECT_TRUE(cal.isToday(*cal.dateTime(2026, 3, 14, 86399)));
    EXPECT_FALSE(cal.isToday(*cal.date(2026, 3, 15)));
    EXPECT_FALSE(cal.isToday(*cal.date(2026, 3, 14) - 1));
}

// The clock a sheet reads stands still for a whole second, so that evaluations within it read the
// same instant; a pinned clock is read as pinned. The system clock is the seam under test here.
TEST_F(CalendarLayer, TheSheetClockIsTheSystemClockInWholeSeconds)
{
    const double before = peekNow();
    const double sheet = peekSheetNow();
    const double after = peekNow();
    EXPECT_EQ(sheet, std::floor(sheet));
    // The second may turn between the reads. With before at 10.9 and after at 11.1, the sheet
    // clock may say 10 or 11, and both satisfy these bounds.
    EXPECT_LE(std::floor(before), sheet);
    EXPECT_LE(sheet, after);
    // A reader depends on the instant it read.
    takeClockSpan();
    const double t = sheetNow();
    // The span taken just before the read was discarded, so this one covers the single read of
    // sheetNow and both its ends are that instant.
    const ClockSpan span = takeClockSpan();
    EXPECT_EQ(t, std::floor(t));
    EXPECT_EQ(span.from, t);
    EXPECT_EQ(span.to, t);

    pinNow(1773480600.25);
    EXPECT_EQ(peekSheetNow(), 1773480600.25);
    EXPECT_EQ(sheetNow(), 1773480600.25);
}

TEST_F(CalendarLayer, ZoneIdentifiersAreLocationZones)
{
    const std::vector<std::u16string>& ids = zoneIdentifiers();
    EXPECT_GT(ids.size(), 400u);
    std::set<std::u16string> seen;
    for (const std::u16string& id : ids) {
        SCOPED_TRACE(toUtf8(id));
        EXPECT_TRUE(seen.insert(id).second);
        // A listed identifier comes back unchanged, not replaced by another spelling of the same
        // zone.
        EXPECT_EQ(knownZone(id), id);
        EXPECT_NE(id.find(u'/'), std::u16string::npos);
        // rfind with position 0 tests for a prefix: it returns 0 only if the text starts with it.
        EXPECT_NE(id.rfind(u"US/", 0), 0u);
        EXPECT_NE(id.rfind(u"Etc/", 0), 0u);
        EXPECT_NE(id.rfind(u"SystemV/", 0), 0u);
    }
    // Older and newer spellings of one place, such as Calcutta and Kolkata, are both listed.
    for (const char16_t* id : {u"Asia/Kolkata", u"Asia/Calcutta", u"Europe/Kyiv", u"America/Nuuk",
                               u"America/New_York", u"Australia/Sydney"})
        EXPECT_EQ(seen.count(id), 1u) << toUtf8(id);
    // Being known is not enough to be listed: UTC is accepted by knownZone but names no location.
    for (const char16_t* id : {u"EST", u"US/Eastern", u"BST", u"UTC", u"Etc/GMT+5"})
        EXPECT_EQ(seen.count(id), 0u) << toUtf8(id);
}

TEST_F(CalendarLayer, UnknownZonesAreNotFound)
{
    for (const char16_t* id :
         {u"Bogus/Zone", u"Etc/Unknown", u"GMT+99", u"UTC+99", u"", u"Europe/", u"/"}) {
        SCOPED_TRACE(toUtf8(id));
        EXPECT_FALSE(knownZone(id));
        // 0 is also the true offset of UTC, so a caller that must tell the two apart has to ask
        // knownZone first.
        EXPECT_EQ(zoneOffset(id, 0), 0);
    }
    EXPECT_EQ(knownZone(u"Europe/Berlin"), u"Europe/Berlin");
    EXPECT_EQ(knownZone(u"UTC"), u"UTC");
}

TEST_F(CalendarLayer, OffsetsAndAbbreviations)
{
    const double winter = *Calendar::current().date(2026, 1, 15);
    const double summer = *Calendar::current().date(2026, 7, 15);

    struct Row {
        const char16_t* zone;
        // Named for the northern seasons: winter is January and summer July, so Sydney has its
        // larger offset in the winter column.
        int winter, summer;           // seconds ahead of UTC
        const char16_t* abbreviation; // in winter, en_US
    };

    const Row rows[] = {
        {u"America/New_York", -18000, -14400, u"EST"     },
        {u"Europe/Berlin",    3600,   7200,   u"GMT+1"   },
        {u"Asia/Kolkata",     19800,  19800,  u"GMT+5:30"},
        {u"America/St_Johns", -12600, -9000,  u"GMT-3:30"},
        {u"Australia/Sydney", 39600,  36000,  u"GMT+11"  },
        {u"UTC",              0,      0,      u"UTC"     },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.zone));
        EXPECT_EQ(zoneOffset(row.zone, winter), row.winter);
        EXPECT_EQ(zoneOffset(row.zone, summer), row.summer);
        // The locale decides which zones have letters: en_US knows EST but writes Berlin as GMT+1.
        EXPECT_EQ(zoneAbbreviation(row.zone, winter), row.abbreviation);
    }
    use("America/New_York");
    EXPECT_EQ(Calendar::current().offset(winter), -18000);
    EXPECT_EQ(currentZone(), u"America/New_York");
    EXPECT_EQ(Calendar::current().zone(), u"America/New_York");
}

TEST_F(CalendarLayer, IsoTexts)
{
    struct Row {
        double t;
        // A null zone leaves the optional empty, which means the current zone: UTC in the table,
        // Tokyo in the check after it.
        const char16_t* zone;
        const char16_t* text;
    };

    // Half a second before 1970 is floored to 23:59:59, not rounded up to midnight. Years are
    // padded to four digits, keep a minus sign before year 0 and grow to five digits from 10000.
    const Row rows[] = {
        {1e9,                    nullptr,             u"2001-09-09T01:46:40Z"     },
        {1e9,                    u"Europe/Berlin",    u"2001-09-09T03:46:40+02:00"},
        {1e9,                    u"Asia/Kolkata",     u"2001-09-09T07:16:40+05:30"},
        {1e9,                    u"America/St_Johns", u"2001-09-08T23:16:40-02:30"},
        {-0.5,                   nullptr,             u"1969-12-31T23:59:59Z"     },
        {0,                      nullptr,             u"1970-01-01T00:00:00Z"     },
        {-62135596800.0 - 86400, nullptr,             u"0000-12-31T00:00:00Z"     },
        {-62167219200.0 - 86400, nullptr,             u"-0001-12-31T00:00:00Z"    },
        {253402300800.0,         nullptr,             u"10000-01-01T00:00:00Z"    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.text));
        std::optional<std::u16string_view> zone;
        if (row.zone)
            zone = row.zone;
        EXPECT_EQ(formatISO(row.t, zone), row.text);
    }
    use("Asia/Tokyo");
    EXPECT_EQ(formatISO(1e9), u"2001-09-09T10:46:40+09:00");
    // 10:46:40 in Tokyo plus 14 hours is 00:46:40 on the 10th, while in UTC it is still the 9th.
    EXPECT_EQ(formatDayKey(1e9 + 14 * 3600), u"2001-09-10");
}

TEST_F(CalendarLayer, RegionNames)
{
    EXPECT_EQ(regionName("DE"), u"Germany");
    EXPECT_EQ(regionName("JP"), u"Japan");
    // A code without a name comes back as it was given. The lookup is case-sensitive, so lowercase
    // "de" is such a code.
    EXPECT_EQ(regionName("XY"), u"XY");
    EXPECT_EQ(regionName("de"), u"de");
    EXPECT_EQ(regionName(""), u"");
    EXPECT_EQ(regionName("not a region"), u"not a region");
    setLocaleForTesting("de_DE");
    EXPECT_EQ(regionName("DE"), u"Deutschland");
    EXPECT_EQ(currentLocale(), "de_DE");
    EXPECT_EQ(currentRegion(), "DE");
}

TEST_F(CalendarLayer, LocalizedTemplates)
{
    const double t = *Calendar::current().dateTime(2026, 3, 14, 15.5 * 3600);
    // The skeleton only says which fields to show; the locale decides their order and punctuation.
    EXPECT_EQ(formatSkeleton(t, "EEE d MMM yyyy"), u"Sat, Mar 14, 2026");
    // 15:30 UTC is half past midnight in Tokyo. "jj" takes the hour style of the locale, 12-hour
    // with AM or PM in en_US and 24-hour in de_DE and en_GB.
    EXPECT_EQ(formatSkeleton(t, "jj:mm", u"Asia/Tokyo"), u"12:30\u202FAM");
    setLocaleForTesting("de_DE");
    EXPECT_EQ(formatSkeleton(t, "EEE d MMM yyyy"), u"Sa., 14. März 2026");
    EXPECT_EQ(formatSkeleton(t, "jj:mm"), u"15:30");
    setLocaleForTesting("en_GB");
    EXPECT_EQ(formatSkeleton(t, "jj:mm"), u"15:30");
    EXPECT_EQ(formatSkeleton(t, "EEE d MMM yyyy"), u"Sat, 14 Mar 2026");
}

TEST_F(CalendarLayer, UnknownZoneForTheSeamFallsBackToUtc)
{
    setZoneForTesting("Nowhere/Special");
    EXPECT_EQ(Calendar::current().offset(1e9), 0);
}

} // namespace
} // namespace tamsu::platform
