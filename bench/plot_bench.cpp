// SPDX-License-Identifier: GPL-3.0-or-later
// A plot line samples its expression at every evaluation of the sheet.

#include "engine/Engine.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

namespace {

void plotLine(benchmark::State& state, const char16_t* line)
{
    tamsu::platform::pinNow(1773480600); // 2026-03-14T09:30:00Z
    tamsu::Engine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.evaluate(line));
}

BENCHMARK_CAPTURE(plotLine, sine, u"plot sin(x)")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plotLine, polynomial, u"plot x^2 - 3x + 2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plotLine, withGaps, u"plot sqrt(x) + 1/x")->Unit(benchmark::kMicrosecond);

} // namespace
