// SPDX-License-Identifier: GPL-3.0-or-later
// How the cost of a sheet grows with its length when every part of it is different: blocks of
// lines generated from a fixed seed, each with its own variables, labels and tags, reading
// variables of earlier blocks, with conversions, currencies, dates, percentages and totals.
// The per-line cost of 10,000 and 40,000 lines should stay close to that of the first 1,000:
// no step of a line may grow with the number of variables or lines before it.

#include "engine/Engine.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tamsu;

// A sheet of at least `lines` lines, the same for every call with the same length.
std::u16string generateSheet(int lines)
{
    std::mt19937 random(20261216);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    static const char* const items[] = {"rent",  "food",  "fuel",   "coffee", "books",
                                        "phone", "gym",   "travel", "gifts",  "repairs",
                                        "power", "water", "net",    "music",  "tools"};
    static const char* const units[] = {"km", "mi", "kg", "lb", "m", "ft", "l", "gal", "h", "min"};
    static const char* const targets[] = {"mi", "km",  "lb", "kg",  "ft",
                                          "m",  "gal", "l",  "min", "h"};
    static const char* const currencies[] = {"USD", "EUR", "GBP", "JPY"};
    std::string out;
    int written = 0;
    std::vector<std::string> names; // every variable assigned so far
    auto line = [&](const std::string& text) {
        out += text;
        out += '\n';
        ++written;
    };
    for (int block = 0; written < lines; ++block) {
        const std::string n = std::to_string(block);
        line("# Block " + n);
        const int count = 4 + pick(6);
        std::vector<std::string> mine;
        for (int i = 0; i < count; ++i) {
            const std::string name =
                std::string(items[pick(15)]) + "_" + n + "_" + std::to_string(i);
            const int amount = 5 + pick(2000);
            switch (pick(6)) {
            case 0: line(name + " = " + std::to_string(amount) + " " + currencies[pick(4)]); break;
            case 1: line(name + " = " + std::to_string(amount) + " " + units[pick(10)]); break;
            case 2:
                line(name + " = " + std::to_string(amount) + " * " + std::to_string(1 + pick(9)));
                break;
            case 3:
                line(name + " = " + std::to_string(amount) + " + " + std::to_string(pick(30)) +
                     "%");
                break;
            case 4:
                line("Label " + n + " " + std::to_string(i) + ": " + std::to_string(amount) + " " +
                     currencies[pick(4)] + " #tag" + std::to_string(pick(40)));
                continue;
            default: line(name + " = " + std::to_string(amount)); break;
            }
            mine.push_back(name);
        }
        if (!mine.empty())
            line(mine[static_cast<size_t>(pick(static_cast<int>(mine.size())))] + " * 2");
        if (!names.empty())
            line(names[static_cast<size_t>(pick(static_cast<int>(names.size())))] + " + 1");
        line(std::to_string(1 + pick(500)) + " " + units[pick(10)] + " in " + targets[pick(10)]);
        line(std::to_string(1 + pick(28)) + " mar 2026 + " + std::to_string(1 + pick(60)) +
             " days");
        line(std::to_string(10 + pick(90)) + "% of " + std::to_string(100 + pick(900)));
        line("sum");
        line("");
        names.insert(names.end(), mine.begin(), mine.end());
    }
    return platform::fromUtf8(out);
}

void evaluateLines(benchmark::State& state)
{
    platform::pinNow(1773480600); // 2026-03-14T09:30:00Z
    Units::shared().setCurrency(u"EUR", 1.08);
    Units::shared().setCurrency(u"GBP", 1.27);
    Units::shared().setCurrency(u"JPY", 0.0067);
    Rates::shared().appliedAt(1773480000);
    const int lines = static_cast<int>(state.range(0));
    const std::u16string sheet = generateSheet(lines);
    Engine engine;
    engine.evaluate(sheet); // warm: tables, formatters and caches built
    for (auto _ : state) {
        auto outputs = engine.evaluate(sheet);
        benchmark::DoNotOptimize(outputs.data());
    }
    const auto count = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
    state.counters["lines"] = count;
    // Time per line, in the benchmark's time unit.
    state.counters["per_line"] = benchmark::Counter(
        count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(evaluateLines)
    ->Name("BM_DistinctLines")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

} // namespace
