// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/RelativeTime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace tamsu::app {
namespace {

// Checks the wording of ages and durations and the times at which that wording has to be
// refreshed. format() names one unit with a direction, while elapsed() gives up to two
// neighbouring units without one. untilChange() and untilElapsedChanges() return the seconds for
// which those texts stay valid, and the last test ties each to its text by formatting again just
// before and just after that moment.
constexpr double minute = 60.0;
constexpr double hour = 3600.0;
constexpr double day = 86400.0;

TEST(RelativeTime, LargestUnitThatIsNotZero)
{
    struct Case {
        double elapsed; // seconds
        const char* language;
        const char* text;
    };

    // Values are cut down, not rounded: 59.9 gives 59 seconds. A month counts as 30 days and a
    // year as 365, so 29 days are 4 weeks and 364 days are 12 months. A negative value lies in the
    // future, and NaN reads as zero.
    const Case cases[] = {
        {0,                                        "en", "0 seconds ago" },
        {1,                                        "en", "1 second ago"  },
        {59.9,                                     "en", "59 seconds ago"},
        {60,                                       "en", "1 minute ago"  },
        {119,                                      "en", "1 minute ago"  },
        {5 * minute,                               "en", "5 minutes ago" },
        {5 * minute + 59,                          "en", "5 minutes ago" },
        {hour,                                     "en", "1 hour ago"    },
        {3 * hour + 59 * minute,                   "en", "3 hours ago"   },
        {day + hour,                               "en", "1 day ago"     },
        {6 * day,                                  "en", "6 days ago"    },
        {7 * day,                                  "en", "1 week ago"    },
        {29 * day,                                 "en", "4 weeks ago"   },
        {30 * day,                                 "en", "1 month ago"   },
        {364 * day,                                "en", "12 months ago" },
        {365 * day,                                "en", "1 year ago"    },
        {-5 * minute,                              "en", "in 5 minutes"  },
        {5 * minute,                               "de", "vor 5 Minuten" },
        {1,                                        "de", "vor 1 Sekunde" },
        {hour,                                     "de", "vor 1 Stunde"  },
        {2 * day,                                  "de", "vor 2 Tagen"   },
        {3 * 30 * day,                             "de", "vor 3 Monaten" },
        {-2 * hour,                                "de", "in 2 Stunden"  },
        {std::numeric_limits<double>::quiet_NaN(), "en", "0 seconds ago" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " " + c.language);
        EXPECT_EQ(RelativeTime::format(c.elapsed, QString::fromLatin1(c.language)).toStdString(),
                  c.text);
    }
}

TEST(RelativeTime, OtherLanguagesHaveTheirOwnWording)
{
    for (const char* language : {"ro", "fr", "es", "it"}) {
        SCOPED_TRACE(language);
        const QString text = RelativeTime::format(5 * minute, QString::fromLatin1(language));
        // The exact wording is left open here: the number must appear and the text must differ
        // from English.
        EXPECT_TRUE(text.contains(u'5'));
        EXPECT_NE(text, RelativeTime::format(5 * minute, QStringLiteral("en")));
    }
}

TEST(RelativeTime, ElapsedShowsTheTwoLargestUnits)
{
    struct Case {
        double elapsed; // seconds
        const char* language;
        const char* text;
    };

    // The second unit is the next smaller one and is dropped when zero, so an hour and 30 seconds
    // is "1 hour", not "1 hour, 30 seconds". Anything below it is cut: 400 days are 365 + 30 + 5,
    // shown as 1 year, 1 month.
    const Case cases[] = {
        {0,                           "en", "0 seconds"            },
        {5.7,                         "en", "5 seconds"            },
        {65,                          "en", "1 minute, 5 seconds"  },
        {hour + 30,                   "en", "1 hour"               },
        {2 * hour + 23 * minute + 59, "en", "2 hours, 23 minutes"  },
        {3 * day + 4 * hour,          "en", "3 days, 4 hours"      },
        {9 * day,                     "en", "1 week, 2 days"       },
        {400 * day,                   "en", "1 year, 1 month"      },
        {65,                          "de", "1 Minute, 5 Sekunden" },
        {2 * hour + 23 * minute,      "de", "2 Stunden, 23 Minuten"},
        {3 * day,                     "de", "3 Tage"               },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " " + c.language);
        EXPECT_EQ(RelativeTime::elapsed(c.elapsed, QString::fromLatin1(c.language)).toStdString(),
                  c.text);
    }
}

TEST(RelativeTime, AbbreviatedElapsedTimesUseShortUnits)
{
    struct Case {
        double elapsed; // seconds
        const char* language;
        const char* text;
    };

    // The French text has a no-break space before min and a narrow one before s, spelled as
    // escapes because they look like ordinary spaces.
    const Case cases[] = {
        {5,                "en", "5 sec"                   },
        {59 * minute + 59, "en", "59 min, 59 sec"          },
        {59 * minute + 59, "fr", "59\u00A0min et 59\u202Fs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " " + c.language);
        EXPECT_EQ(
            RelativeTime::elapsed(c.elapsed, QString::fromLatin1(c.language), true).toStdString(),
            c.text);
    }
    // Every language's short form is shorter than its whole words.
    for (const char* language : {"en", "ro", "de", "fr", "es", "it"}) {
        SCOPED_TRACE(language);
        const QString lang = QString::fromLatin1(language);
        // The size counts UTF-16 units of the QString, not bytes, so accented letters do not skew
        // the comparison.
        EXPECT_LT(RelativeTime::elapsed(59 * minute + 59, lang, true).size(),
                  RelativeTime::elapsed(59 * minute + 59, lang).size());
    }
}

TEST(RelativeTime, NextChangeIsWhenTheTextChanges)
{
    // Values inside a unit, just before a switch and exactly on one, such as 59.5, 60, 3599 and
    // 3600.
    const double cases[] = {0,        0.4,      1,         59.5,         60,        61,
                            119.9,    3599,     3600,      5 * hour + 1, 6.5 * day, 13 * day,
                            29 * day, 31 * day, 364 * day, 400 * day};
    for (double elapsed : cases) {
        SCOPED_TRACE(elapsed);
        const double wait = RelativeTime::untilChange(elapsed);
        // The wait must be positive even on a boundary: at 60 the text has just become "1 minute
        // ago" and holds for another 60 seconds. A switch to a larger unit can come first: 29 days
        // wait one day for "1 month ago", not six for a fifth week.
        ASSERT_GT(wait, 0.0);
        const std::string now = RelativeTime::format(elapsed, QStringLiteral("en")).toStdString();
        EXPECT_EQ(RelativeTime::format(elapsed + wait * 0.999, QStringLiteral("en")).toStdString(),
                  now);
        // The extra microsecond keeps floating-point rounding from leaving the sum just short of
        // the switch.
        EXPECT_NE(RelativeTime::format(elapsed + wait + 1e-6, QStringLiteral("en")).toStdString(),
                  now);

        // The two-unit text usually changes sooner: at 61 seconds "1 minute, 1 second" lasts one
        // second, while "1 minute ago" lasts 59.
        const double next = RelativeTime::untilElapsedChanges(elapsed);
        ASSERT_GT(next, 0.0);
        const std::string shown =
            RelativeTime::elapsed(elapsed, QStringLiteral("en")).toStdString();
        EXPECT_EQ(RelativeTime::elapsed(elapsed + next * 0.999, QStringLiteral("en")).toStdString(),
                  shown);
        EXPECT_NE(RelativeTime::elapsed(elapsed + next + 1e-6, QStringLiteral("en")).toStdString(),
                  shown);
    }
}

} // namespace
} // namespace tamsu::app
