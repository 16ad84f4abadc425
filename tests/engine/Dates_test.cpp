// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/ZoneClock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace tamsu {
namespace {

using platform::Calendar;

// Tests how date words, clock times, countdowns and zone names become values, and how those values
// become text. The fixture pins the clock, by default to Saturday 14 March 2026, 09:30 UTC, and
// use() moves it to another zone and moment; local() then builds expected instants in that zone.
// Code under test also reports through the shared usedNow and notes, so tests clear these before
// checking them again. Most cases sit on days when clocks change, where adding 24 hours and moving
// one calendar day give different results.
class Dates : public test::ZoneClockTest {
protected:
    // Precondition: t lies within the calendar, since the optional is dereferenced unchecked.
    static platform::CivilTime civil(double t) { return *Calendar::current().fields(t); }

    // Days since 1970-01-01 of a proleptic Gregorian date, by Hinnant's days_from_civil.
    static int64_t daysFromCivil(int64_t y, int m, int d)
    {
        // The year is taken to start in March, so 1 March 2000 is day 0 of era 5: 5 * 146097 -
        // 719468 = 11017 days after 1970-01-01.
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }

    // The wall-clock reading (seconds after midnight) that a clock time on `day` shows: itself,
    // or for a time the clocks skip (Santiago skips midnight), that time moved on by the gap.
    static double existingReading(const platform::CivilTime& day, double reading)
    {
        const Calendar& cal = Calendar::current();
        // The wall clock written as if it were UTC; subtracting an offset from it gives the real
        // instant.
        const double wall = daysFromCivil(day.year, day.month, day.day) * 86400.0 + reading;
        // Offsets reach 14 hours, so a day plus 14 hours on either side samples clearly before and
        // after a change on this day, whatever the zone.
        const int before = cal.offset(wall - 86400 - 14 * 3600);
        const int after = cal.offset(wall + 86400 + 14 * 3600);
        for (int off : {before, after}) {
            // An offset is right if it is the one in force at the instant it leads to. If neither
            // candidate passes, the clocks skip this reading.
            if (cal.offset(wall - off) == off)
                return reading;
        }
        // For 02:30 in New York on 8 March 2026 the offsets are -18000 and -14400, so 9000 seconds
        // become 12600, which is 03:30. For a skipped midnight in Santiago, 0 becomes 3600.
        return reading + (after - before);
    }
};

TEST_F(Dates, WordTablesHoldEveryWord)
{
    // The exact sizes make an entry that is lost, or dropped as a duplicate key, show up here even
    // if no lookup below names it.
    EXPECT_EQ(dateWords().size(), 27u);
    EXPECT_EQ(monthNames().size(), 90u);
    EXPECT_EQ(namedDays().size(), 16u);
    EXPECT_EQ(dateWords().at(u"time"), DateWord::now);
    EXPECT_EQ(dateWords().at(u"mâine"), DateWord::tomorrow);
    // Words with diacritics are also stored without them, since a lookup in the table matches the
    // exact key.
    EXPECT_EQ(dateWords().at(u"maine"), DateWord::tomorrow);
    EXPECT_EQ(dateWords().at(u"hier"), DateWord::yesterday);
    EXPECT_EQ(monthNames().at(u"märz"), 3);
    EXPECT_EQ(monthNames().at(u"maerz"), 3);
    EXPECT_EQ(monthNames().at(u"août"), 8);
    EXPECT_EQ(monthNames().at(u"aout"), 8);
    EXPECT_EQ(monthNames().at(u"set"), 9);
    EXPECT_EQ(monthNames().at(u"dic"), 12);
    EXPECT_EQ(namedDays().at(u"crăciun"), std::make_pair(12, 25));
    EXPECT_EQ(namedDays().at(u"craciun"), std::make_pair(12, 25));
    // The German word stands for the 24th, unlike the Romanian one for the 25th.
    EXPECT_EQ(namedDays().at(u"weihnachten"), std::make_pair(12, 24));
    EXPECT_EQ(namedDays().at(u"valentines"), std::make_pair(2, 14));
}

TEST_F(Dates, DayWordsReadTheClock)
{
    const double now = platform::now();
    Value v = dateValue(DateWord::today);
    EXPECT_TRUE(v.date);
    EXPECT_EQ(v.v, local(2026, 3, 14));
    // Day words depend on the date alone and leave usedNow unset; only the word for the current
    // moment sets it.
    EXPECT_FALSE(usedNow);
    EXPECT_EQ(dateValue(DateWord::tomorrow).v, local(2026, 3, 15));
    EXPECT_EQ(dateValue(DateWord::yesterday).v, local(2026, 3, 13));
    EXPECT_FALSE(usedNow);
    v = dateValue(DateWord::now);
    EXPECT_EQ(v.v, now);
    EXPECT_TRUE(v.date && !v.tz && v.unit.empty() && !v.countdown);
    EXPECT_TRUE(usedNow);

    // 23.9 hours is 23:54 on New Year's Eve, so the next day changes month and year as well.
    use("UTC", 2026, 12, 31, 23.9);
    EXPECT_EQ(dateValue(DateWord::tomorrow).v, local(2027, 1, 1));
}

TEST_F(Dates, TomorrowIsMidnightAcrossClockChanges)
{
    struct Row {
        const char* zone;
        int m, d;         // 2026, the day before the clocks change
        int nextM, nextD; // the day of the change
    };

    const Row rows[] = {
        {"America/New_York", 3,  7,  3,  8 },
        {"America/New_York", 10, 31, 11, 1 },
        {"Europe/London",    3,  28, 3,  29},
        {"Europe/Berlin",    10, 24, 10, 25},
        {"Australia/Sydney", 4,  4,  4,  5 },
        {"America/Santiago", 4,  4,  4,  5 },
        {"America/Santiago", 9,  5,  9,  6 },
        {"Asia/Tokyo",       6,  30, 7,  1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.m) + "/" +
                     std::to_string(row.d));
        // Shortly after midnight and shortly before it, adding 24 hours to the clock could skip or
        // repeat a day when the clocks change.
        for (double hours : {0.5, 12.0, 23.5}) {
            use(row.zone, 2026, row.m, row.d, hours);
            const double tomorrow = dateValue(DateWord::tomorrow).v;
            EXPECT_EQ(civil(tomorrow).month, row.nextM);
            EXPECT_EQ(civil(tomorrow).day, row.nextD);
            EXPECT_EQ(civil(tomorrow - 1).day, row.d); // the first instant of the day
            // and back from the day after the change
            platform::pinNow(tomorrow + 36 * 3600);
            // 36 hours after the start of the change day is around midday of the following day,
            // whether the change day has 23 or 25 hours: in New York, 8 March leads to 13:00 on
            // the 9th.
            const double after = dateValue(DateWord::yesterday).v;
            EXPECT_EQ(after, tomorrow);
        }
    }
}

TEST_F(Dates, NextDateIsTodayOrLater)
{
    struct Row {
        int month, day;
        int64_t year; // 0: no date
    };

    // Years without the date are passed over, so 29 February asked for in 2026 gives 2028. A day
    // that no year has gives nothing, so the search has to end.
    const Row rows[] = {
        {3,  14, 2026}, // today stays this year
        {3,  13, 2027}, // yesterday is next year's
        {3,  15, 2026},
        {12, 25, 2026},
        {1,  1,  2027},
        {2,  29, 2028}, // the next 29 February, not a
  // clamped or missing one
        {4,  31, 0   },
        {2,  30, 0   },
        {13, 1,  0   },
        {0,  5,  0   },
        {6,  0,  0   },
        {1,  32, 0   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.month) + "/" + std::to_string(row.day));
        std::optional<Value> d = nextDate(row.month, row.day);
        if (row.year == 0) {
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->date);
        EXPECT_EQ(d->v, local(row.year, row.month, row.day));
    }
    use("UTC", 2028, 3, 1, 8);
    EXPECT_EQ(nextDate(2, 29)->v, local(2032, 2, 29));
    // Today counts until its end: at 23:00 on 29 February the answer is still that day, not 2032.
    use("UTC", 2028, 2, 29, 23);
    EXPECT_EQ(nextDate(2, 29)->v, local(2028, 2, 29));
}

TEST_F(Dates, UntilCountsDownFromNow)
{
    const double now = platform::now();
    // a clock time already past today counts down to the same time tomorrow
    Value v = until(date(local(2026, 3, 14, 8)));
    EXPECT_TRUE(v.countdown);
    EXPECT_FALSE(v.date);
    EXPECT_EQ(v.unit.symbol(), u"s");
    // From 09:30 to 08:00 the next morning is 14.5 + 8 = 22.5 hours.
    EXPECT_EQ(v.v, 22.5 * 3600);
    EXPECT_TRUE(usedNow);
    // The note shows the date as it was given, not the one moved on to tomorrow.
    EXPECT_EQ(notes, std::vector<std::u16string>{formatDate(date(local(2026, 3, 14, 8)))});
    // a day already past stays past
    EXPECT_EQ(until(date(local(2026, 3, 13, 12))).v, local(2026, 3, 13, 12) - now);
    EXPECT_EQ(until(date(local(2026, 12, 25))).v, local(2026, 12, 25) - now);

    notes.clear();
    // Cleared so that the checks at the end can show that a refused value neither reads the clock
    // nor leaves a note.
    usedNow = false;
    EXPECT_THROW(until(Value{5}), EvalError);
    try {
        until(Value{5});
    } catch (EvalError e) {
        EXPECT_EQ(e, EvalError::incompatible);
    }
    EXPECT_FALSE(usedNow);
    EXPECT_TRUE(notes.empty());
}

TEST_F(Dates, UntilTomorrowKeepsTheWallClockAcrossAChange)
{
    // 7 March 2026 in New York: the clocks go forward in the night, so 09:00 tomorrow is 23 h
    // after 09:00 today.
    use("America/New_York", 2026, 3, 7, 10);
    // From 10:00 to 09:00 the next day the clock face moves 23 hours, one of which is skipped.
    EXPECT_EQ(until(date(local(2026, 3, 7, 9))).v, 22 * 3600);
    use("Europe/Berlin", 2026, 10, 24, 10);
    // The same 23 hours on the clock face take 24 here, because an hour is repeated in the night.
    EXPECT_EQ(until(date(local(2026, 10, 24, 9))).v, 24 * 3600);
}

TEST_F(Dates, ClockTimesKeepTheirWallClockOnChangeDays)
{
    // Every day of 2026 in zones with and without daylight saving, north and south.
    for (const char* zone : {"America/New_York", "Europe/London", "Australia/Sydney",
                             "America/Santiago", "Asia/Kolkata", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        use(zone, 2026, 1, 1, 12);
        for (int day = 0; day < 365; ++day) {
            // Stepping by calendar days keeps noon at noon all year; steps of 86400 seconds would
            // drift by an hour after a change.
            const double noon =
                *Calendar::current().add(local(2026, 1, 1, 12), platform::CalendarUnit::day, day);
            // clockTime and secondsIntoToday both work on the current day, so the clock has to
            // move along with the loop.
            platform::pinNow(noon);
            const platform::CivilTime today = civil(noon);
            for (double hours : {0.0, 4.0, 9.25, 15.0, 23.75}) {
                const double t = clockTime(hours * 3600).v;
                const platform::CivilTime got = civil(t);
                const double expect = existingReading(today, hours * 3600);
                ASSERT_EQ(got.day, today.day) << day << " " << hours;
                ASSERT_EQ(got.hour * 3600 + got.minute * 60, expect) << day << " " << hours;
                // The result is the reading on the clock, not the time elapsed since midnight:
                // 15:00 in New York on 8 March gives 54000, though only 14 hours have passed.
                ASSERT_EQ(secondsIntoToday(t), expect) << day << " " << hours;
            }
        }
    }
}

TEST_F(Dates, ClockTimesPastMidnightAndSkippedTimes)
{
    use("America/New_York", 2026, 3, 8, 12); // clocks jump from 02:00 to 03:00
    const double skipped = clockTime(2.5 * 3600).v;
    // 02:30 does not exist on this day and is moved on by the gap of one hour.
    EXPECT_EQ(civil(skipped).hour, 3);
    EXPECT_EQ(civil(skipped).minute, 30);
    // Hours beyond 24 run into the next day by the clock face: 26 gives 02:00 on the 9th, only 25
    // real hours after midnight.
    EXPECT_EQ(clockTime(26 * 3600).v, local(2026, 3, 9, 2));
    use("America/New_York", 2026, 11, 1, 12); // 01:00 to 02:00 happens twice
    // Of the two times that read 01:30, the first is taken. 15:00 comes after the repeated hour
    // and so lies 16 hours after midnight.
    EXPECT_EQ(clockTime(1.5 * 3600).v, local(2026, 11, 1) + 1.5 * 3600);
    EXPECT_EQ(clockTime(15 * 3600).v, local(2026, 11, 1) + 16 * 3600);
}

TEST_F(Dates, ZoneClockUsesTheOffsetAtTheResult)
{
    struct Row {
        const char* here;
        int64_t y;
        int m, d;
        double hours; // local clock
        const char16_t* zone;
        double expect; // local hours of the result
    };

    const Row rows[] = {
  // London goes onto summer time at 01:00 UTC, before 9:00 there but after 9:00 Tokyo
        {"Asia/Tokyo",          2026, 3,  29, 9,  u"Europe/London",    17},
        {"Asia/Tokyo",          2026, 3,  28, 9,  u"Europe/London",    18},
        {"UTC",                 2026, 3,  14, 15, u"Asia/Tokyo",       6 },
        {"UTC",                 2026, 3,  14, 15, u"America/New_York", 19},
        {"Europe/Berlin",       2026, 10, 25, 9,  u"America/New_York", 14},
        {"Europe/Berlin",       2026, 11, 1,  9,  u"America/New_York", 15},
        {"America/Los_Angeles", 2026, 3,  8,  12, u"America/New_York", 9 },
        {"Asia/Kolkata",        2026, 6,  1,  12, u"Asia/Kolkata",     12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.here) + " " + platform::toUtf8(row.zone));
        use(row.here, row.y, row.m, row.d, 12);
        // Reads the clock time as one in the other zone. 9:00 in London on 29 March is 08:00 UTC,
        // which is 17:00 in Tokyo. The offset at 9:00 Tokyo time, midnight UTC, is still London's
        // winter one and would give 18:00.
        const double t = zoneClock(local(row.y, row.m, row.d, row.hours), row.zone);
        EXPECT_EQ(t, local(row.y, row.m, row.d, row.expect));
    }
}

TEST_F(Dates, ZoneNames)
{
    struct Row {
        const char16_t* name;
        const char16_t* zone; // nullptr: none
    };

    // Names match in any letter case, with spaces for the underscores of identifiers. They may be
    // an abbreviation, a city with its own entry or the last part of an identifier, so "hong kong"
    // finds Asia/Hong_Kong. EST gives New York, a zone with summer time, not a fixed offset.
    const Row rows[] = {
        {u"Kiev",          u"Europe/Kyiv"                   },
        {u"kyiv",          u"Europe/Kyiv"                   },
        {u"NYC",           u"America/New_York"              },
        {u"nyc",           u"America/New_York"              },
        {u"Nyc",           u"America/New_York"              },
        {u"new york",      u"America/New_York"              },
        {u"New York City", u"America/New_York"              },
        {u"monaco",        u"Europe/Monaco"                 },
        {u"sf",            u"America/Los_Angeles"           },
        {u"tokyo",         u"Asia/Tokyo"                    },
        {u"Tokio",         u"Asia/Tokyo"                    },
        {u"london",        u"Europe/London"                 },
        {u"utc",           u"UTC"                           },
        {u"GMT",           u"GMT"                           },
        {u"kolkata",       u"Asia/Kolkata"                  },
        {u"hong kong",     u"Asia/Hong_Kong"                },
        {u"münchen",      u"Europe/Berlin"                 },
        {u"MÜNCHEN",      u"Europe/Berlin"                 },
        {u"são paulo",    u"America/Sao_Paulo"             },
        {u"buenos aires",  u"America/Argentina/Buenos_Aires"},
 // a last component shared by two identifiers: the later one
        {u"indianapolis",  u"America/Indiana/Indianapolis"  },
 // abbreviations, where legacy identifiers would give other zones
        {u"bst",           u"Europe/London"                 },
        {u"EST",           u"America/New_York"              },
        {u"ist",           u"Asia/Kolkata"                  },
        {u"cet",           u"Europe/Paris"                  },
        {u"pst",           u"America/Los_Angeles"           },
        {u"jst",           u"Asia/Tokyo"                    },
        {u"aest",          u"Australia/Sydney"              },
 // legacy identifiers and what is not a zone at all
        {u"eastern",       nullptr                          },
        {u"pacific",       nullptr                          },
        {u"unknown",       nullptr                          },
        {u"etc/unknown",   nullptr                          },
        {u"utc+99",        nullptr                          },
        {u"gmt+99",        nullptr                          },
        {u"",              nullptr                          },
        {u"km",            nullptr                          },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.name));
        std::optional<std::u16string> zone = timeZone(row.name);
        if (row.zone)
            EXPECT_EQ(zone, std::u16string(row.zone));
        else
            EXPECT_FALSE(zone);
    }
}

TEST_F(Dates, EveryAbbreviationNamesItsZone)
{
    for (const auto& [abbreviation, zone] : platform::zoneAbbreviations()) {
        SCOPED_TRACE(platform::toUtf8(abbreviation));
        EXPECT_TRUE(platform::knownZone(zone));
        // Goes through the full lookup, so an abbreviation hidden by a city or identifier of the
        // same name would fail.
        EXPECT_EQ(timeZone(abbreviation), zone);
    }
}

TEST_F(Dates, InZone)
{
    const double now = platform::now();

    struct Row {
        Value input;
        double v;
    };

    Value percent{12};
    percent.percent = true;
    Value list{3};
    list.list = std::vector<double>{3, 4};
    // 1e9 is taken as Unix seconds and 1e12 as milliseconds, both the same instant. Numbers too
    // small for a timestamp, percentages and lists fall back to the current moment; a date keeps
    // its instant.
    const Row rows[] = {
        {Value{1e9},      1e9  },
        {Value{1e12},     1e9  },
        {Value{99999999}, now  },
        {Value{-5},       now  },
        {percent,         now  },
        {list,            now  },
        {date(12345),     12345},
        {Value{1.5e9},    1.5e9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input.v);
        usedNow = false;
        Value r = inZone(row.input, u"Asia/Tokyo");
        EXPECT_TRUE(r.date);
        EXPECT_EQ(r.v, row.v);
        EXPECT_EQ(r.tz, u"Asia/Tokyo");
        // The result is purely a date: flags of the input must not come along and change how it is
        // shown.
        EXPECT_FALSE(r.percent || r.list);
        // The clock counts as read only where its value was used, not for a timestamp or a date.
        EXPECT_EQ(usedNow, row.v == now);
    }
    // the last zone wins
    EXPECT_EQ(inZone(inZone(Value{1e9}, u"UTC"), u"Asia/Tokyo").tz, u"Asia/Tokyo");

    struct Bad {
        Value input;
        EvalError error;
    };

    // A value with a unit is the wrong kind of input, whereas 1e300 and NaN are plain numbers that
    // lie on no calendar.
    const Bad bad[] = {
        {span(5, u"km"), EvalError::incompatible},
        {Value{1e300},      EvalError::domain},
        {Value{NAN},      EvalError::domain  },
    };
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.input.v);
        try {
            inZone(row.input, u"UTC");
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, row.error);
        }
    }
}

TEST_F(Dates, DateTextsFollowTheLocale)
{
    const std::u16string nnbsp = u"\u202F"; // the locale puts it before AM and PM

    // Without a zone, midnight shows as a date with its year, a time today as the time alone,
    // another day this year with its weekday, and another year with the year instead. With a zone,
    // the text is weekday and time, followed by the zone's abbreviation unless that is only a GMT
    // offset, so London shows GMT in January and nothing in July.
    struct Row {
        double t;
        const char16_t* zone;
        std::u16string text;
    };

    // clang-format off
    const Row rows[] = {
        {local(2026, 3, 14), nullptr, u"Sat, Mar 14, 2026"},
        {local(2026, 3, 14, 14.5), nullptr, u"2:30" + nnbsp + u"PM"},
        {local(2026, 3, 14, 9.5) + 0.25, nullptr, u"9:30" + nnbsp + u"AM"},
        {local(2026, 3, 1, 9.25), nullptr, u"Sun, Mar 1, 9:15" + nnbsp + u"AM"},
        {local(2026, 12, 31, 23.99), nullptr, u"Thu, Dec 31, 11:59" + nnbsp + u"PM"},
        {local(2025, 3, 1, 9.25), nullptr, u"Mar 1, 2025, 9:15" + nnbsp + u"AM"},
        {local(2025, 3, 1), nullptr, u"Sat, Mar 1, 2025"},
        {local(2027, 1, 1, 0.5), nullptr, u"Jan 1, 2027, 12:30" + nnbsp + u"AM"},
        {platform::now(), u"UTC", u"Sat 9:30" + nnbsp + u"AM UTC"},
        {platform::now(), u"America/New_York", u"Sat 5:30" + nnbsp + u"AM EDT"},
        {platform::now(), u"Asia/Tokyo", u"Sat 6:30" + nnbsp + u"PM"}, // GMT+9 is not shown
        {platform::now(), u"Asia/Kolkata", u"Sat 3:00" + nnbsp + u"PM"},
        {local(2026, 7, 1, 12), u"Europe/London", u"Wed 1:00" + nnbsp + u"PM"},
        {local(2026, 1, 1, 12), u"Europe/London", u"Thu 12:00" + nnbsp + u"PM GMT"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.text));
        Value v = date(row.t);
        if (row.zone)
            v.tz = row.zone;
        // Seconds are cut off, not rounded: 23.99 hours is 23:59:24 and shows as 11:59 PM.
        EXPECT_EQ(formatDate(v), row.text);
    }

    platform::setLocaleForTesting("de_DE");
    EXPECT_EQ(formatDate(date(local(2026, 3, 14))), u"Sa., 14. März 2026");
    EXPECT_EQ(formatDate(date(local(2026, 3, 14, 14.5))), u"14:30");
    EXPECT_EQ(formatDate(date(local(2025, 3, 1, 9.25))), u"1. März 2025, 09:15");
    Value berlin = date(local(2026, 1, 1, 12));
    berlin.tz = u"Europe/Berlin";
    // 12:00 UTC is 13:00 in Berlin. German has letters for this zone, so they are shown, where
    // en_US would have only GMT+1.
    EXPECT_EQ(formatDate(berlin), u"Do., 13:00 MEZ");

    // a date outside the calendar has no text rather than a wrong one
    EXPECT_EQ(formatDate(date(1e300)), u"");
}

TEST_F(Dates, MidnightShowsItsDateInEveryZone)
{
    for (const char* zone : {"UTC", "America/Sao_Paulo", "Asia/Beirut", "America/Havana"}) {
        SCOPED_TRACE(zone);
        use(zone, 2026, 3, 14, 12);
        const std::u16string today = formatDate(dateValue(DateWord::today));
        // The year appears for a bare date but not for a time today, so finding it proves that the
        // start of the day was recognised in the zone's own time. In Havana that instant is not a
        // multiple of 86400.
        EXPECT_NE(today.find(u"2026"), std::u16string::npos);
    }
}

TEST_F(Dates, ClockTexts)
{
    struct Row {
        double seconds;
        const char16_t* text;
    };

    // The value is rounded to whole seconds before it is split, so 3599.6 becomes 3600 and reads
    // "1 h", not 59 min 60 s. Parts that are zero are left out, and seconds are dropped from one
    // hour on: 3725 is 1 h 2 min 5 s and shows "1 h 2 min". The minus sign comes from the
    // unrounded value, so -0.4 still has one.
    const Row rows[] = {
        {0,       u"0 s"                 },
        {0.4,     u"0 s"                 },
        {0.5,     u"1 s"                 },
        {59.4,    u"59 s"                },
        {60,      u"1 min"               },
        {125,     u"2 min 5 s"           },
        {3599.6,  u"1 h"                 },
        {3725,    u"1 h 2 min"           },
        {7200,    u"2 h"                 },
        {86399.4, u"23 h 59 min"         },
        {86400,   u"1 day"               },
        {90061,   u"1 day 1 h 1 min"     },
        {86401,   u"1 day"               },
        {172800,  u"2 days"              },
        {-90,     u"\u22121 min 30 s"    },
        {-0.4,    u"\u22120 s"           },
        {-3725,   u"\u22121 h 2 min"     },
        {1e7,     u"115 days 17 h 46 min"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(formatClock(row.seconds), row.text);
    }
}

TEST_F(Dates, CountdownTexts)
{
    struct Row {
        double seconds;
        const char16_t* text;
    };

    // Unlike formatClock, this cuts fractions off, so 59.9 stays at 59. The shape is steady while
    // it ticks: zero parts after the first remain and seconds have two digits. From a full day on
    // the seconds go, as in "1 day 0 h 0 min". Negative values are cut by size, so -59.9 shows 59
    // seconds after the sign.
    const Row rows[] = {
        {0,       u"0 min 00 s"          },
        {59.9,    u"0 min 59 s"          },
        {61,      u"1 min 01 s"          },
        {3725,    u"1 h 2 min 05 s"      },
        {3600,    u"1 h 0 min 00 s"      },
        {86399.9, u"23 h 59 min 59 s"    },
        {86400,   u"1 day 0 h 0 min"     },
        {90061,   u"1 day 1 h 1 min"     },
        {172800,  u"2 days 0 h 0 min"    },
        {-3725,   u"\u22121 h 2 min 05 s"},
        {-59.9,   u"\u22120 min 59 s"    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(formatCountdown(row.seconds), row.text);
    }
}

TEST_F(Dates, HugeSpansStillGiveText)
{
    // 9.3e18 lies just above the largest 64-bit integer, about 9.22e18, so a direct conversion of
    // any of these would be undefined. Only the presence of some text is required.
    for (double s : {1e19, -1e19, 1e300, 9.3e18}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(formatClock(s).empty());
        EXPECT_FALSE(formatCountdown(s).empty());
    }
}

} // namespace
} // namespace tamsu
