// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluation of whole sheets: a representative 1,000-line sheet (arithmetic, units and
// conversions, currencies at fixed rates, variables, labels, percentages, totals, comments and
// headers) and the same sheet repeated to 10,000 lines.

#include "bench/SheetSetup.h"
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace tamsu;

std::u16string loadSheet()
{
    auto file = std::filesystem::path(__FILE__).parent_path() / "sheet-1000.txt";
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::fromUtf8(text);
}

void evaluateSheet(benchmark::State& state, int repeats)
{
    bench::prepareSheet();
    std::u16string one = loadSheet();
    if (one.empty()) {
        state.SkipWithError("sheet-1000.txt not found beside the benchmark's source");
        return;
    }
    std::u16string sheet;
    for (int i = 0; i < repeats; ++i)
        sheet += one;
    Engine engine;
    for (auto _ : state) {
        auto outputs = engine.evaluate(sheet);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.counters["lines"] = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
}

void BM_Sheet1000(benchmark::State& state)
{
    evaluateSheet(state, 1);
}

void BM_Sheet10000(benchmark::State& state)
{
    evaluateSheet(state, 10);
}

BENCHMARK(BM_Sheet1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sheet10000)->Unit(benchmark::kMillisecond);

} // namespace
