// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Calendar.h"
#include "platform/Days.h"
#include "platform/Unicode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unicode/timezone.h>
#include <vector>

namespace tamsu::platform {
namespace {

// One line of `zdump -v`: an instant and the offset the system's database gives it.
struct Reading {
    double t; // seconds since 1970
    int offset;
    bool isdst;
};

bool haveFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string zdump()
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        if (haveFile(std::string(dir) + "zdump"))
            return std::string(dir) + "zdump";
    }
    return {};
}

// "Sun Apr  3 07:59:59 2022 UT = Sun Apr  3 01:59:59 2022 CST isdst=0 gmtoff=-21600"
std::optional<Reading> readLine(const std::string& line)
{
    size_t equals = line.find(" UT = ");
    if (equals == std::string::npos)
        equals = line.find(" UTC = "); // other builds of zdump
    const size_t gmtoff = line.find("gmtoff=");
    const size_t isdst = line.find("isdst=");
    if (equals == std::string::npos || gmtoff == std::string::npos || isdst == std::string::npos)
        return std::nullopt;
    std::istringstream in(line.substr(0, equals));
    std::string zone, weekday, month, clock;
    int day = 0;
    int64_t year = 0;
    in >> zone >> weekday >> month >> day >> clock >> year;
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t m = months.find(month);
    int hh = 0, mm = 0, ss = 0;
    if (!in || month.size() != 3 || m == std::string::npos ||
        std::sscanf(clock.c_str(), "%d:%d:%d", &hh, &mm, &ss) != 3)
        return std::nullopt;
    const int64_t days = daysFromCivil(year, static_cast<int64_t>(m / 3 + 1), day);
    return Reading{static_cast<double>(days * 86400 + hh * 3600 + mm * 60 + ss),
                   std::atoi(line.c_str() + gmtoff + 7), line[isdst + 6] == '1'};
}

std::vector<Reading> readings(const std::string& tool, const std::string& zone, int from, int to)
{
    std::vector<Reading> out;
    const std::string command = tool + " -v -c " + std::to_string(from) + "," + std::to_string(to) +
                                " " + zone + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        if (auto r = readLine(buffer))
            out.push_back(*r);
    }
    return out;
}

class SystemZones : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("TZDIR");
        setZoneForTesting("UTC");
    }

    static bool haveDatabase(const char* zone)
    {
        return haveFile(std::string("/usr/share/zoneinfo/") + zone);
    }
};

// Zones whose rules changed after the database that ICU 72 carries, and zones whose rules take
// the uncommon paths: the lower offset marked as daylight time (Dublin, Casablanca), a change at
// a negative local time (Nuuk), half-hour daylight saving (Lord Howe). The second range lies past
// the transitions a file lists, where the rule of its last line takes over. The zone's time as
// formatted follows each side too.
TEST_F(SystemZones, OffsetsMatchTheSystemDatabaseOnBothSidesOfEachChange)
{
    const std::string tool = zdump();
    if (tool.empty())
        GTEST_SKIP() << "no zdump";

    struct Row {
        const char* zone;
        bool lowerIsDaylight; // the file marks the lower offset as daylight time
    };

    const Row rows[] = {
        {"America/Mexico_City", false},
        {"Asia/Almaty",         false},
        {"Africa/Cairo",        false},
        {"America/Asuncion",    false},
        {"America/Nuuk",        false},
        {"America/New_York",    false},
        {"Australia/Lord_Howe", false},
        {"Europe/Dublin",       true },
        {"Africa/Casablanca",   true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        if (!haveDatabase(row.zone))
            continue;
        std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(row.zone));
        std::unique_ptr<icu::TimeZone> zone = systemRules(*icuZone);
        ASSERT_NE(zone, nullptr);
        std::vector<Reading> all = readings(tool, row.zone, 2020, 2031);
        const std::vector<Reading> later = readings(tool, row.zone, 2036, 2042);
        all.insert(all.end(), later.begin(), later.end());
        EXPECT_GE(all.size(), 2u);
        for (const Reading& r : all) {
            SCOPED_TRACE(r.t);
            EXPECT_EQ(zoneOffset(fromUtf8(row.zone), r.t), r.offset);
            // The zone's one format, asked in turn for each side, shows each instant's own time.
            const auto local = static_cast<int64_t>(r.t) + r.offset;
            const int64_t minutes = (local % 86400 + 86400) % 86400 / 60;
            char clock[8];
            std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(minutes / 60),
                          static_cast<int>(minutes % 60));
            EXPECT_EQ(formatSkeleton(r.t, "HH:mm", fromUtf8(row.zone)), fromUtf8(clock));
            int32_t raw = 0;
            int32_t dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            zone->getOffset(r.t * 1000, false, raw, dst, status);
            EXPECT_EQ((raw + dst) / 1000, r.offset);
            if (!row.lowerIsDaylight) {
                EXPECT_EQ(dst != 0, r.isdst);
            }
            EXPECT_GE(dst, 0);
        }
    }
}

// A format shows the same text for one local minute at one offset, and is asked again when
// either differs: as the clocks go back, 02:59 comes twice, first in summer time, then in winter
// time.
TEST_F(SystemZones, AFormatFollowsTheOffsetWithinOneLocalMinute)
{
    if (!haveDatabase("Europe/Berlin"))
        GTEST_SKIP() << "no Europe/Berlin";
    const double change =
        static_cast<double>(daysFromCivil(2026, 10, 25) * 86400 + 3600); // 01:00 UTC

    struct Row {
        double t;
        const char16_t* clock;
        const char16_t* abbreviation;
    };

    const Row rows[] = {
        {change - 30,        u"02:59", u"GMT+2"},
        {change - 10,        u"02:59", u"GMT+2"},
        {change + 3600 - 30, u"02:59", u"GMT+1"},
        {change + 3600 - 10, u"02:59", u"GMT+1"},
        {change,             u"02:00", u"GMT+1"},
        {change - 10,        u"02:59", u"GMT+2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        EXPECT_EQ(formatSkeleton(row.t, "HH:mm", u"Europe/Berlin"), row.clock);
        EXPECT_EQ(zoneAbbreviation(u"Europe/Berlin", row.t), row.abbreviation);
    }
}

// 1 July 2026, 12:00 UTC, read in zones whose rules changed since 2022: the names, the user's own
// calendar and the calendars ICU builds on its own all follow the system's rules.
TEST_F(SystemZones, TheUserZoneAndItsNamesFollowTheSystemDatabase)
{
    const double t = static_cast<double>(daysFromCivil(2026, 7, 1) * 86400 + 12 * 3600);

    struct Row {
        const char* zone;
        int offset; // seconds
        const char16_t* abbreviation;
    };

    const Row rows[] = {
        {"America/Mexico_City", -6 * 3600, u"CST"  },
        {"Asia/Almaty",         5 * 3600,  u"GMT+5"},
        {"America/Asuncion",    -3 * 3600, u"GMT-3"},
        {"America/Nuuk",        -1 * 3600, u"GMT-1"},
        {"Africa/Cairo",        3 * 3600,  u"GMT+3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        if (!haveDatabase(row.zone))
            continue;
        setZoneForTesting(row.zone);
        EXPECT_EQ(Calendar::current().offset(t), row.offset);
        EXPECT_EQ(zoneAbbreviation(fromUtf8(row.zone), t), row.abbreviation);
        std::unique_ptr<icu::TimeZone> byIcu(icu::TimeZone::createDefault());
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        byIcu->getOffset(t * 1000, false, raw, dst, status);
        EXPECT_EQ((raw + dst) / 1000, row.offset);
    }
}

// Without the system's database (or with a file it cannot read) ICU's own rules stand.
TEST_F(SystemZones, WithoutTheSystemDatabaseIcuRulesStand)
{
    const auto empty = std::filesystem::temp_directory_path() / "tamsu-no-zoneinfo";
    std::filesystem::create_directories(empty / "America");
    {
        std::FILE* junk = std::fopen((empty / "America" / "New_York").c_str(), "w");
        ASSERT_NE(junk, nullptr);
        std::fputs("TZif2 not really", junk);
        std::fclose(junk);
    }
    setenv("TZDIR", empty.c_str(), 1);
    setZoneForTesting("America/Mexico_City");
    const double t = static_cast<double>(daysFromCivil(2026, 7, 1) * 86400);
    for (const char* id : {"America/Mexico_City", "America/New_York", "Europe/Berlin"}) {
        SCOPED_TRACE(id);
        std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(id));
        EXPECT_EQ(systemRules(*icuZone), nullptr);
        int32_t raw = 0;
        int32_t dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        icuZone->getOffset(t * 1000, false, raw, dst, status);
        EXPECT_EQ(zoneOffset(fromUtf8(id), t), (raw + dst) / 1000);
    }
    std::filesystem::remove_all(empty);
}

} // namespace
} // namespace tamsu::platform
