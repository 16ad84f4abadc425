// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "tests/engine/support/ZoneClock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace tamsu {
namespace {

using platform::Calendar;

// Runs addDates over dates built in a known local zone and compares the results with wall-clock
// times written by hand or worked out by a second, simpler calculation. The tables cover single
// steps, refused operands and differences. The later loops walk through whole years, where clock
// changes and short months could shift a result. The fixture gives the loops their own month
// lengths, so the expected days do not come from the calendar under test, and it turns a thrown
// error into a value the tables can compare.
class DateArith : public test::ZoneClockTest {
protected:
    static int monthLength(int64_t y, int m)
    {
        // January is entry 0, so m must lie in 1 to 12. February holds 28 here, and the return
        // below gives 29 in a leap year: 2024 and 2000 get 29, 2100 keeps 28.
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        return m == 2 && leap ? 29 : lengths[m - 1];
    }

    static EvalError errorOf(const Value& a, const Value& b, double sign)
    {
        try {
            addDates(a, b, sign);
        } catch (EvalError e) {
            return e;
        }
        // Reached only when addDates returns normally. The failure recorded here marks the test as
        // failed whatever the row expects; the value after it just gives the function a result.
        ADD_FAILURE() << "no error";
        return EvalError::syntax;
    }
};

TEST_F(DateArith, CalendarAndSecondSteps)
{
    // The sign is passed to addDates apart from n, so a subtraction has a positive n and sign -1.
    // Whole months and years move along the calendar and clamp the day, as 31 January to 28
    // February, while a broken count adds mean lengths: 1.5 months is 3944619 seconds.
    struct Row {
        const char* what;
        double from;
        double n;
        const char16_t* unit;
        double sign;
        double to;
    };

    const double month = 2629746; // the unit table's mean month, in seconds
    const double year = 31556952; // and mean year
    // clang-format off
    const Row rows[] = {
        {"31 Jan + 1 month", local(2026, 1, 31, 10), 1, u"month", 1, local(2026, 2, 28, 10)},
        {"31 Jan 2024 + 1 month", local(2024, 1, 31), 1, u"months", 1, local(2024, 2, 29)},
        {"31 Mar - 1 month", local(2026, 3, 31, 8), 1, u"month", -1, local(2026, 2, 28, 8)},
        {"31 May + 1 month", local(2026, 5, 31), 1, u"mo", 1, local(2026, 6, 30)},
        {"29 Feb 2024 + 1 year", local(2024, 2, 29, 7), 1, u"year", 1, local(2025, 2, 28, 7)},
        {"29 Feb 2024 + 4 years", local(2024, 2, 29), 4, u"years", 1, local(2028, 2, 29)},
        {"+ 2 weeks", local(2026, 3, 14), 2, u"weeks", 1, local(2026, 3, 28)},
        {"- 1 decade", local(2026, 3, 14), 1, u"decade", -1, local(2016, 3, 14)},
        {"+ 2 centuries", local(2026, 3, 14), 2, u"centuries", 1, local(2226, 3, 14)},
        {"+ 3 days", local(2026, 12, 30, 22), 3, u"days", 1, local(2027, 1, 2, 22)},
        {"- 0 days", local(2026, 3, 14, 1), 0, u"days", -1, local(2026, 3, 14, 1)},
        {"+ 36 h", local(2026, 3, 14), 36, u"h", 1, local(2026, 3, 15, 12)},
        {"+ 90 min", local(2026, 3, 14), 90, u"min", 1, local(2026, 3, 14, 1.5)},
        {"+ 1.5 months", local(2026, 3, 14), 1.5, u"months", 1, local(2026, 3, 14) + 1.5 * month},
        {"- 0.5 years", local(2026, 3, 14), 0.5, u"years", -1, local(2026, 3, 14) - 0.5 * year},
        {"+ 1.5 days", local(2026, 3, 14), 1.5, u"days", 1, local(2026, 3, 15, 12)},
        {"+ 1 ms", local(2026, 3, 14), 1, u"ms", 1, local(2026, 3, 14) + 0.001},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Value a = date(row.from);
        a.tz = u"Asia/Tokyo"; // kept: only v changes
        Value r = addDates(a, span(row.n, row.unit), row.sign);
        EXPECT_TRUE(r.date);
        EXPECT_EQ(r.tz, u"Asia/Tokyo");
        EXPECT_DOUBLE_EQ(r.v, row.to);
    }
}

// Only the sum works in either order; a span minus a date is the first row refused below.
TEST_F(DateArith, SpanPlusDateIsDatePlusSpan)
{
    const Value today = date(local(2026, 3, 14));
    EXPECT_EQ(addDates(span(5, u"days"), today, 1).v, local(2026, 3, 19));
    EXPECT_TRUE(addDates(span(5, u"days"), today, 1).date);
}

TEST_F(DateArith, RefusedCombinations)
{
    const Value today = date(local(2026, 3, 14));
    // The workdays flag must not make up for a wrong unit: a count in km stays incompatible even
    // when marked as workdays.
    Value workdaysWithUnit = span(3, u"km");
    workdaysWithUnit.workdays = true;
    Value speed{5};
    // Metres combined with seconds to the power -1. The unit has time in it but is not a duration,
    // so it must be refused like a plain length.
    speed.unit = Units::shared().lookup(u"m")->combined(*Units::shared().lookup(u"s"), -1);

    // Two kinds of refusal: incompatible for operands that cannot be joined with a date at all,
    // domain for a proper time span whose size is not finite or goes too far, such as 3e9 months,
    // which is above the 32-bit limit of 2147483647.
    struct Row {
        const char* what;
        Value a, b;
        double sign;
        EvalError error;
    };

    // clang-format off
    const Row rows[] = {
        {"5 days - today", span(5, u"days"), today, -1, EvalError::incompatible},
        {"today + today", today, today, 1, EvalError::incompatible},
        {"today + 5", today, Value{5}, 1, EvalError::incompatible},
        {"today - 5", today, Value{5}, -1, EvalError::incompatible},
        {"today + 5 km", today, span(5, u"km"), 1, EvalError::incompatible},
        {"today + 5 m/s", today, speed, 1, EvalError::incompatible},
        {"today + 3 km workdays", today, workdaysWithUnit, 1, EvalError::incompatible},
        {"today + 1e20 years", today, span(1e20, u"years"), 1, EvalError::domain},
        {"today + 3e9 months", today, span(3e9, u"months"), 1, EvalError::domain},
        {"today - 1e300 s", today, span(1e300, u"s"), -1, EvalError::domain},
        {"today + inf days", today, span(INFINITY, u"days"), 1, EvalError::domain},
        {"today + nan days", today, span(NAN, u"days"), 1, EvalError::domain},
        {"today + 1e19 centuries", today, span(1e19, u"centuries"), 1, EvalError::domain},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(errorOf(row.a, row.b, row.sign), row.error);
    }
}

TEST_F(DateArith, CalendarStepsNearTheEdgeOfTheCalendar)
{
    // Beyond 32-bit step counts the calendar is not asked; the mean length then decides.
    const Value today = date(local(2026, 3, 14));
    const Value r = addDates(today, span(50000, u"years"), 1);
    EXPECT_EQ(Calendar::current().fields(r.v)->year, 52026);
    EXPECT_EQ(Calendar::current().fields(r.v)->day, 14);
    const Value back = addDates(today, span(2999000, u"years"), -1);
    // Years are counted straight through zero into negative numbers, here to -2996974.
    EXPECT_EQ(Calendar::current().fields(back.v)->year, 2026 - 2999000);
}

TEST_F(DateArith, DifferencesAreClockSpansOrDays)
{
    // With clock set, v is in seconds, otherwise in days. From 09:00 to 12:00 on one day gives
    // 10800 seconds; from 09:00 to 21:00 on the next day is 36 hours and gives 1.5 days. Swapping
    // the dates flips the sign.
    struct Row {
        double a, b;
        double v;
        bool clock;
    };

    // clang-format off
    const Row rows[] = {
        {local(2026, 3, 14, 12), local(2026, 3, 14, 9), 10800, true},
        {local(2026, 3, 14, 9), local(2026, 3, 14, 12), -10800, true},
        {local(2026, 3, 15, 21), local(2026, 3, 14, 9), 1.5, false},
        {local(2026, 12, 25), local(2026, 3, 14), 286, false},
        {local(2026, 3, 15), local(2026, 3, 14), 1, false},
        {local(2026, 3, 14, 9), local(2026, 3, 14, 9), 0, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        const Value r = addDates(date(row.a), date(row.b), -1);
        EXPECT_FALSE(r.date);
        EXPECT_EQ(r.clock, row.clock);
        EXPECT_EQ(r.unit.symbol(), row.clock ? u"s" : u"day");
        EXPECT_DOUBLE_EQ(r.v, row.v);
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(DateArith, WallClockDifferencesAcrossClockChanges)
{
    // Consecutive midnights and noons over whole years are exactly one day apart, and a day,
    // a month and a year step from them keep the wall clock, in zones with and without
    // daylight saving on both hemispheres.
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Australia/Sydney",
                             "America/Santiago", "Asia/Tokyo", "Australia/Lord_Howe"}) {
        SCOPED_TRACE(zone);
        // The zone is set before the calendar is fetched and before the first start time is built,
        // so that both belong to the zone being tested.
        use(zone);
        const Calendar& cal = Calendar::current();
        for (double hours : {0.0, 12.0}) {
            double t = local(2025, 1, 1, hours);
            // 2025 and 2026 have 365 days each, so the last step arrives at 1 January 2027.
            for (int day = 0; day < 730; ++day) {
                const Value next = addDates(date(t), span(1, u"day"), 1);
                const Value gap = addDates(next, date(t), -1);
                const auto was = *cal.fields(t);
                const auto now = *cal.fields(next.v);
                // Where the clocks skip midnight (Santiago) the day starts at 01:00, 25
                // wall-clock hours after the midnight before.
                if (now.hour == was.hour) {
                    ASSERT_EQ(gap.v, 1) << day;
                    ASSERT_FALSE(gap.clock);
                }
                if (hours == 12) { // midnight may be skipped, noon never is
                    // Minutes are compared as well as hours because Lord Howe moves its clocks by
                    // half an hour.
                    ASSERT_EQ(now.hour * 60 + now.minute, was.hour * 60 + was.minute) << day;
                }
                const Value nextMonth = addDates(date(t), span(1, u"month"), 1);
                const auto m = *cal.fields(nextMonth.v);
                // December wraps round: 12 % 12 + 1 is 1. A day the next month lacks must become
                // its last one, so 31 January 2025 leads to 28 February.
                ASSERT_EQ(m.month, was.month % 12 + 1) << day;
                ASSERT_EQ(m.day, std::min(was.day, monthLength(m.year, m.month))) << day;
                // The next start is built afresh from the date and the wanted hour, not taken from
                // next.v. Otherwise the 01:00 start after a skipped midnight would carry over to
                // the days that follow.
                t = local(now.year, now.month, now.day, hours);
            }
        }
    }
}

TEST_F(DateArith, MonthStepsClampOverTheWholeYear)
{
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= monthLength(2026, m); ++d) {
            SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(d));
            for (int n : {1, 2, 11, 12, 13, -1, -13}) {
                const Value r = addDates(date(local(2026, m, d, 6)), span(n, u"months"), 1);
                // Months are counted in one run from year 0, so that division gives the year and
                // the remainder the month. January 2026 less 13 is 24312 - 13 = 24299, which is
                // year 2024, remainder 11, so December 2024.
                const int64_t months = (2026 * 12 + (m - 1)) + n;
                const int64_t y = months / 12;
                const int wantM = static_cast<int>(months % 12) + 1;
                EXPECT_EQ(r.v, local(y, wantM, std::min(d, monthLength(y, wantM)), 6)) << n;
            }
        }
    }
}

} // namespace
} // namespace tamsu
