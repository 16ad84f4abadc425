// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Units.h"

#include <benchmark/benchmark.h>

namespace tamsu {

// Builds registries of its own, so construction can be timed over and over.
struct UnitsProbe {
    static std::unique_ptr<Units> fresh() { return std::unique_ptr<Units>(new Units()); }
};

namespace {

// The first use in a process, which also pays for loading ICU's normalisation and case data.
// Registered first so that nothing has touched the registry or ICU before it.
void firstShared(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(&Units::shared());
}

BENCHMARK(firstShared)->Iterations(1)->Unit(benchmark::kMicrosecond);

void buildRegistry(benchmark::State& state)
{
    for (auto _ : state) {
        auto reg = UnitsProbe::fresh();
        benchmark::DoNotOptimize(reg.get());
    }
}

BENCHMARK(buildRegistry)->Unit(benchmark::kMicrosecond);

void lookup(benchmark::State& state, std::u16string_view name)
{
    const Units& reg = Units::shared();
    for (auto _ : state) {
        auto u = reg.lookup(name);
        benchmark::DoNotOptimize(u);
    }
}

BENCHMARK_CAPTURE(lookup, symbol, u"km");
BENCHMARK_CAPTURE(lookup, word, u"Kilometres");
BENCHMARK_CAPTURE(lookup, unknown, u"meterz");
BENCHMARK_CAPTURE(lookup, nonAscii, u"µm");
BENCHMARK_CAPTURE(lookup, nonAsciiWord, u"ZŁOTY");

void setScreen(benchmark::State& state)
{
    Units& reg = Units::shared();
    double ppi = 96;
    for (auto _ : state) {
        reg.setScreen(ppi);
        ppi = ppi == 96 ? 192 : 96;
    }
    reg.setScreen(96);
}

BENCHMARK(setScreen);

} // namespace
} // namespace tamsu
