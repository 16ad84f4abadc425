// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Engine.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>
#include <string>

// The cost of one date line, from its values to its text, with the calendar and formatters
// already built (as they are after the first line of a sheet).
namespace {

using namespace tamsu;

void pin()
{
    platform::setZoneForTesting("Europe/Berlin");
    platform::setLocaleForTesting("en_US");
    platform::pinNow(1773480600); // Sat 14 Mar 2026 10:30 in Berlin
}

Value span(double n, const char16_t* unit)
{
    Value v{n};
    v.unit = *Units::shared().lookup(unit);
    return v;
}

// today + 3 weeks
void todayPlusWeeks(benchmark::State& state)
{
    pin();
    const Value weeks = span(3, u"weeks");
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDate(addDates(dateValue(DateWord::today), weeks, 1)));
}

BENCHMARK(todayPlusWeeks);

// now + 90 min, shown as a time of day
void nowPlusMinutes(benchmark::State& state)
{
    pin();
    const Value minutes = span(90, u"min");
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDate(addDates(dateValue(DateWord::now), minutes, 1)));
}

BENCHMARK(nowPlusMinutes);

// christmas - today, in days
void daysUntilChristmas(benchmark::State& state)
{
    pin();
    for (auto _ : state) {
        Value christmas = *nextDate(12, 25);
        benchmark::DoNotOptimize(addDates(christmas, dateValue(DateWord::today), -1));
    }
}

BENCHMARK(daysUntilChristmas);

// until christmas
void countdown(benchmark::State& state)
{
    pin();
    for (auto _ : state) {
        notes.clear();
        benchmark::DoNotOptimize(formatCountdown(until(*nextDate(12, 25)).v));
    }
}

BENCHMARK(countdown);

// time in tokyo: the name lookup, the zone and the text with its abbreviation
void timeInZone(benchmark::State& state)
{
    pin();
    for (auto _ : state) {
        std::optional<std::u16string> zone = timeZone(u"Tokyo");
        benchmark::DoNotOptimize(formatDate(inZone(dateValue(DateWord::now), *zone)));
    }
}

BENCHMARK(timeInZone);

// 9 am london: a clock time read on another zone's clock
void clockInZone(benchmark::State& state)
{
    pin();
    for (auto _ : state) {
        std::optional<std::u16string> zone = timeZone(u"london");
        Value v = clockTime(9 * 3600);
        v.v = zoneClock(v.v, *zone);
        benchmark::DoNotOptimize(formatDate(v));
    }
}

BENCHMARK(clockInZone);

// The same lines through the whole engine: lexing, parsing, evaluation and display text.
void engineLines(benchmark::State& state)
{
    pin();
    const std::u16string sheet =
        u"today + 3 weeks\nnow + 90 min\nchristmas - today\nuntil christmas\nTokyo time\n"
        u"9 am london\n31 jan + 1 month\n15:30 - 9:15";
    Engine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.evaluate(sheet));
    state.SetItemsProcessed(state.iterations() * 8);
}

BENCHMARK(engineLines);

} // namespace
