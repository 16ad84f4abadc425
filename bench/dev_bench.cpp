// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dev.h"
#include "engine/Engine.h"
#include "engine/Format.h"
#include "platform/Clock.h"

#include <array>
#include <benchmark/benchmark.h>
#include <string_view>

namespace {

using namespace tamsu;

// Lines that are no developer form: every line of a sheet pays for this test first.
constexpr std::array<std::u16string_view, 8> ordinary{
    u"5 km in miles", u"Rent: 1200 USD",  u"255 in hex",      u"today + 3 weeks",
    u"1920 + 1080",   u"rate = 5 apples", u"16 x 9 ratio of", u"hours * 40"};

// One line of each whole-line form.
constexpr std::array<std::u16string_view, 8> forms{
    u"1920x1080 ratio", u"1366x768 ratio",          u"1920x1080 at 1280 wide",
    u"#ff8800",         u"rgb(255, 136, 0) in hsl", u"hsla(120, 50%, 50%, 0.5)",
    u"chmod 755",       u"chmod rwsr-xr-x"};

template <size_t N>
void devLineOver(benchmark::State& state, const std::array<std::u16string_view, N>& lines)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(devLine(lines[i++ % lines.size()]));
}

void devLineOrdinary(benchmark::State& state)
{
    devLineOver(state, ordinary);
}

BENCHMARK(devLineOrdinary);

void devLineForms(benchmark::State& state)
{
    devLineOver(state, forms);
}

BENCHMARK(devLineForms);

// A whole line through the line engine: lexing, the developer test, then the parse for
// ordinary lines; the developer lines stop after their form.
template <size_t N>
void engineLines(benchmark::State& state, const std::array<std::u16string_view, N>& lines)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    platform::pinNow(1773480600);
    Engine engine;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.evaluate(lines[i++ % lines.size()]));
    platform::pinNow(std::nullopt);
}

void engineOrdinary(benchmark::State& state)
{
    engineLines(state, ordinary);
}

BENCHMARK(engineOrdinary);

void engineForms(benchmark::State& state)
{
    engineLines(state, forms);
}

BENCHMARK(engineForms);

void radixTexts(benchmark::State& state)
{
    constexpr std::array<double, 4> samples{255, -1, 4294967295, 1e18};
    size_t i = 0;
    for (auto _ : state) {
        Value v{samples[i++ % samples.size()]};
        v.bits = 64;
        benchmark::DoNotOptimize(formatRadix(v, 16));
    }
}

BENCHMARK(radixTexts);

void durations(benchmark::State& state)
{
    constexpr std::array<double, 4> samples{0.25, 90061, 5400, 31536000};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDuration(samples[i++ % samples.size()]));
}

BENCHMARK(durations);

} // namespace
