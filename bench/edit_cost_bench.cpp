// SPDX-License-Identifier: GPL-3.0-or-later
// What an edit and a clock tick cost the engine on a sheet as users write it, clock readers
// spread through it: the sheet file named by TAMSU_BENCH_SHEET (else a few lines of budget and
// clock readers) repeated to the length asked, with «a = 12» on line 2, «ppi = 96» and «holidays =
// […]» on lines 3 and 4, and «a * 2» second from the end. Each figure comes with the lines the
// engine evaluated anew for it.
//
//   TAMSU_BENCH_SHEET=sheet.txt build/bench/edit_cost_bench --benchmark_filter=100000

#include "bench/SheetSetup.h"
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tamsu;

std::vector<std::u16string> sourceLines()
{
    const char* named = std::getenv("TAMSU_BENCH_SHEET");
    if (!named)
        return {u"# Budget",
                u"Rent: 1200 USD",
                u"Power 64.20 EUR #home",
                u"sum",
                u"target date: today + 18 months",
                u"time in Sydney",
                u"",
                u"now in unix"};
    std::ifstream in(named, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(platform::fromUtf8(text.substr(start, end - start)));
        start = end + 1;
    }
    if (lines.size() < 2)
        lines = {u"Rent: 1200 USD", u"now in unix"};
    return lines;
}

struct Sheet {
    std::vector<std::u16string> lines;

    std::u16string text() const
    {
        std::u16string s;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i)
                s += u'\n';
            s += lines[i];
        }
        return s;
    }
};

Sheet makeSheet(size_t count)
{
    const std::vector<std::u16string> source = sourceLines();
    Sheet sheet;
    sheet.lines = {source[0], u"a = 12", u"ppi = 96", u"holidays = [2026-12-24, 2026-12-25]"};
    for (size_t i = 1; sheet.lines.size() + 2 < count; ++i)
        sheet.lines.push_back(source[i % source.size()]);
    sheet.lines.push_back(u"a * 2");
    sheet.lines.push_back(source.back());
    return sheet;
}

// An edit of the sheet, then taken back: two evaluations an iteration.
void editAndTakeBack(benchmark::State& state, size_t at, const std::u16string& edited)
{
    bench::prepareSheet();
    Sheet sheet = makeSheet(static_cast<size_t>(state.range(0)));
    const std::u16string before = sheet.text();
    sheet.lines[at] = edited.empty() ? sheet.lines[at] + u"3" : edited;
    const std::u16string after = sheet.text();
    Engine engine;
    engine.evaluate(before);
    size_t evaluated = 0;
    for (auto _ : state) {
        engine.advance(after, SIZE_MAX);
        evaluated = engine.evaluatedLines();
        engine.advance(before, SIZE_MAX);
        evaluated += engine.evaluatedLines();
    }
    state.counters["evaluated"] = static_cast<double>(evaluated) / 2;
    state.counters["lines"] = static_cast<double>(sheet.lines.size());
}

// A digit typed after «a = 12», and after «ppi = 96».
void BM_EditVariable(benchmark::State& state)
{
    editAndTakeBack(state, 1, {});
}

void BM_EditPpi(benchmark::State& state)
{
    editAndTakeBack(state, 2, {});
}

// A holiday list with another day in it.
void BM_EditHolidays(benchmark::State& state)
{
    editAndTakeBack(state, 3, u"holidays = [2026-12-24, 2026-12-25, 2026-12-31]");
}

// The clock one second on under the unchanged sheet.
void BM_Tick(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string text = makeSheet(static_cast<size_t>(state.range(0))).text();
    Engine engine;
    engine.evaluate(text);
    double now = 1773480600;
    size_t evaluated = 0;
    for (auto _ : state) {
        now += 1;
        platform::pinNow(now);
        engine.advance(text, SIZE_MAX);
        evaluated = engine.evaluatedLines();
    }
    platform::pinNow(1773480600);
    state.counters["evaluated"] = static_cast<double>(evaluated);
}

BENCHMARK(BM_EditVariable)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditPpi)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditHolidays)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick)->Arg(10)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
