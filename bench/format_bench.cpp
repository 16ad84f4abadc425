// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Units.h"
#include "engine/Value.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

using namespace tamsu;

// Numbers of the kinds a sheet shows: amounts, small fractions, whole counts, negatives.
constexpr std::array<double, 8> samples{1234.5678,  0.000123456, 42,          -98765.4321,
                                        3.14159265, 2.0 / 3,     1234567.891, 0.1};

void automaticDecimals(benchmark::State& state)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    // Counts on across iterations, so the samples come round in turn: at i = 8, 8 % 8 = 0 gives
    // 1234.5678 again. The time is thus a mean over the eight numbers.
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            formatNumber(samples[i++ % samples.size()], std::nullopt, false, u",", false));
    }
}

BENCHMARK(automaticDecimals);

// Differs from automaticDecimals in the last argument alone, over the same samples, so the two
// times can be set side by side.
void compactDecimals(benchmark::State& state)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            formatNumber(samples[i++ % samples.size()], std::nullopt, false, u",", true));
    }
}

BENCHMARK(compactDecimals);

void fixedDecimals(benchmark::State& state)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    size_t i = 0;
    // A count of 2 stands where the automatic case passes nullopt; 0.000123456 has no digit but
    // zeros within those two places.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            formatNumber(samples[i++ % samples.size()], 2, false, u",", false));
}

BENCHMARK(fixedDecimals);

void scientificForm(benchmark::State& state)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    // The arguments are those of automaticDecimals, so what differs here is the size of the
    // number.
    double x = 6.02214076e23;
    for (auto _ : state)
        benchmark::DoNotOptimize(formatNumber(x, std::nullopt, false, u",", false));
}

BENCHMARK(scientificForm);

// A whole line result: a value in US dollars, display and copy text.
void currencyValue(benchmark::State& state)
{
    NumberStyleGuard guard;
    NumberStyle::use(u"1,234.56");
    // Built by hand, so no unit lookup is needed. The amount's unit keeps a pointer to this atom,
    // which must therefore live as long as the amount is used.
    Atom usd{u"USD", std::nullopt, 1, 0, Dim{{0, 0, 0, 0, 0, 1, 0, 0, 0}}, u"USD", false};
    Value amount{1234.5};
    amount.unit = UnitExpr{{Part{&usd, 1}}};
    for (auto _ : state) {
        // Both texts are made in one iteration, so the time is their sum.
        benchmark::DoNotOptimize(format(amount, u","));
        benchmark::DoNotOptimize(copyText(amount));
    }
}

BENCHMARK(currencyValue);

} // namespace
