// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Finance.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "tests/engine/support/ZoneClock.h"

#include <gtest/gtest.h>
#include <string>

namespace tamsu {
namespace {

using platform::Calendar;

// Date plus workdays: the step goes through the workday calendar of the region.
class DateWorkdays : public test::ZoneClockTest {
protected:
    void SetUp() override
    {
        use("Europe/Berlin", 2026, 12, 1, 12);
        // Has to be read before the region is set to DE, or TearDown would restore the test's own
        // value.
        region = Finance::region();
        Finance::setRegion(u"DE");
        extraHolidays.clear();
    }

    void TearDown() override
    {
        Finance::setRegion(region);
        extraHolidays.clear();
        ZoneClockTest::TearDown();
    }

    static Value workdays(double n)
    {
        // A plain number becomes a count of workdays through this flag alone; it carries no unit.
        Value v{n};
        v.workdays = true;
        return v;
    }

    std::u16string region;
};

TEST_F(DateWorkdays, StepsOverWeekendsAndHolidays)
{
    struct Row {
        const char* what;
        double from;
        double n;
        double sign;
        double to;
    };

    // clang-format off
    const Row rows[] = {
        {"Thu 24 Dec + 1", local(2026, 12, 24, 9), 1, 1, local(2026, 12, 28, 9)},
        {"Thu 24 Dec - 1", local(2026, 12, 24, 9), 1, -1, local(2026, 12, 23, 9)},
        {"Fri 4 Dec + 1", local(2026, 12, 4), 1, 1, local(2026, 12, 7)},
        {"Mon 7 Dec - 1", local(2026, 12, 7), 1, -1, local(2026, 12, 4)},
        {"Sat 5 Dec + 0", local(2026, 12, 5), 0, 1, local(2026, 12, 5)},
        {"Fri 4 Dec + 2.5", local(2026, 12, 4), 2.5, 1, local(2026, 12, 9)},
        {"Fri 4 Dec - 2.5", local(2026, 12, 4), 2.5, -1, local(2026, 12, 1)},
        {"Fri 23 Oct + 1 across the clock change", local(2026, 10, 23, 9), 1, 1,
         local(2026, 10, 26, 9)},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row expects exactly one note, so those of the row before must go.
        notes.clear();
        // From Thursday 24 December, one step skips the holiday on the 25th and the weekend and
        // lands on Monday the 28th. A count of 2.5 acts as 3 in both directions: Friday 4 December
        // goes to Wednesday the 9th or back to Tuesday the 1st. A count of 0 stays put, even on a
        // Saturday.
        Value r = addDates(date(row.from), workdays(row.n), row.sign);
        EXPECT_TRUE(r.date);
        EXPECT_EQ(r.v, row.to);
        EXPECT_EQ(notes,
                  std::vector<std::u16string>{u"Weekends and public holidays skipped (Germany)"});
    }
}

TEST_F(DateWorkdays, ExtraHolidaysAndRegionsWithoutRules)
{
    // With Monday the 7th taken out, one workday after Friday the 4th is Tuesday the 8th.
    extraHolidays = {date(local(2026, 12, 7))};
    EXPECT_EQ(addDates(date(local(2026, 12, 4)), workdays(1), 1).v, local(2026, 12, 8));
    extraHolidays.clear();
    notes.clear();
    // A region without holiday rules is no error; the note tells the reader that only weekends
    // were skipped.
    Finance::setRegion(u"JP");
    addDates(date(local(2026, 12, 4)), workdays(1), 1);
    EXPECT_EQ(notes, std::vector<std::u16string>{
                         u"Weekends skipped · no public holidays known for Japan"});
}

TEST_F(DateWorkdays, HugeCountsAreRefused)
{
    // -1e19 and 1e300 do not fit a 64-bit integer, so they have to be refused before any
    // conversion.
    for (double n : {1e6, 1e300, -1e19}) {
        SCOPED_TRACE(n);
        try {
            addDates(date(local(2026, 12, 4)), workdays(n), 1);
            // Without this line a call that returns normally would pass the test.
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, EvalError::domain);
        }
    }
}

} // namespace
} // namespace tamsu
