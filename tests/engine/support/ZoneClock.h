// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The zone, locale and clock seams of the date tests: a guard for one zone, and a fixture that
// starts every test at a pinned local time in a zone and leaves UTC, en_US and the real clock.

#include "engine/Units.h"
#include "engine/Value.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu::test {

// Makes `id` the current time zone for the life of the guard, as TZ would at start-up, and
// restores the previous one afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(std::string_view id)
        : saved(platform::toUtf8(platform::currentZone()))
    {
        platform::setZoneForTesting(id);
    }

    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

    ~ZoneGuard() { platform::setZoneForTesting(saved); }

private:
    std::string saved;
};

// Every test starts in UTC and en_US with the clock pinned at 14 March 2026, 09:30 local time
// and no notes, and leaves the zone, locale, clock and notes as the next test expects them.
class ZoneClockTest : public ::testing::Test {
protected:
    void SetUp() override { use("UTC"); }

    void TearDown() override
    {
        platform::pinNow(std::nullopt);
        platform::setZoneForTesting("UTC");
        platform::setLocaleForTesting("en_US");
        notes.clear();
        usedNow = false;
    }

    // Zone and locale, then the clock pinned at a local wall-clock time (hours after midnight).
    static void use(std::string_view zone, int64_t y = 2026, int m = 3, int d = 14,
                    double hours = 9.5)
    {
        platform::setZoneForTesting(zone);
        platform::setLocaleForTesting("en_US");
        platform::pinNow(local(y, m, d, hours));
        notes.clear();
        usedNow = false;
    }

    // An instant of the current zone's local time; the dates asked for all exist.
    static double local(int64_t y, int m, int d, double hours = 0)
    {
        auto t = platform::Calendar::current().dateTime(y, m, d, hours * 3600);
        EXPECT_TRUE(t) << "no such local time";
        return t.value_or(0);
    }

    static Value date(double t)
    {
        Value v{t};
        v.date = true;
        return v;
    }

    // n of a unit of the registry ("day", "h").
    static Value span(double n, const char16_t* unit)
    {
        Value v{n};
        std::optional<UnitExpr> found = Units::shared().lookup(unit);
        EXPECT_TRUE(found) << "no unit";
        v.unit = found.value_or(UnitExpr::none());
        return v;
    }
};

} // namespace tamsu::test
