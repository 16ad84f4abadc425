// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluation of a realistic sheet: budgets, trips, recipes, invoices and homework, as people
// write them, repeated to 10,000 and 100,000 lines. Beside the whole evaluation of a fresh
// engine it measures what typing costs: one keystroke in the middle of the sheet (the line's
// number changes, so its block total and the sheet total change too) evaluated again by the
// same engine, and the memory an engine keeps per line. An edit of a value that a line far below
// reads, the clock moving on under a sheet that shows the seconds, and one very long line show
// what costs more than the lines an edit changes.
//
// The BM_SheetFile cases take a sheet file instead (--sheet=PATH; by default
// tests/sheets/everyday-pages.txt, whose pages read the clock as users'
// sheets do), repeated to the size asked with «a = 12» on its second line and «a * 2» second
// from its end: a digit typed after «a = 12» and taken back, named as the editor names its
// edits, and the clock a second on under the same text, as the live timer evaluates it.

#include "bench/SheetSetup.h"
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tamsu;

const char* const sections[] = {
    R"(# Budget {n}
Rent: 1200 USD
Groceries: 85.40 EUR
Power 64.20 EUR #home
Internet 39.99 EUR #home
Phone: 25 GBP
Gym 30 EUR #health
sum
savings_{n} = 4200 * 15%
savings_{n} in EUR
)",
    R"(# Trip {n}
flight_{n} = 340 EUR
hotel_{n} = 3 * 89 EUR
Train 45.50 GBP #travel
Dinner 62 EUR #food
Museum 18 EUR
fuel_{n} = 420 km * 6.5 l/100km * 1.85 EUR/l
total
total in USD
)",
    R"(# Recipe {n}
flour = 500 g
butter = 250 g
sugar = 2 cups in g
flour + butter
350 F in C
45 min + 20 min
servings = 6
flour / servings
)",
    R"(# Invoice {n}
hours_{n} = 32.5
rate_{n} = 85 USD
subtotal_{n} = hours_{n} * rate_{n}
subtotal_{n} + 19% vat
Discount: subtotal_{n} - 5%
due_{n} = 2026-04-15 + 30 days
subtotal_{n} in EUR
)",
    R"(# Homework {n}
sqrt(144) + 3^2
(17 + 4) * 3 / 7
1/3 + 1/6
5 km in miles
sin(30 deg)
255 in hex
12% of 250
solve 2x + 3 = 11
// checked {n}
)",
};

std::u16string realisticSheet(int lines)
{
    std::string out;
    int written = 0;
    for (int n = 0; written < lines; ++n) {
        std::string part = sections[n % std::size(sections)];
        for (size_t at; (at = part.find("{n}")) != std::string::npos;)
            part.replace(at, 3, std::to_string(n));
        out += part + "\n";
        written += static_cast<int>(std::count(part.begin(), part.end(), '\n')) + 1;
    }
    return platform::fromUtf8(out);
}

size_t heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd; // the small blocks and the mapped ones
}

void perLine(benchmark::State& state, const std::u16string& sheet)
{
    const auto lines = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n') + 1);
    state.counters["lines"] = lines;
    state.counters["per_line"] =
        benchmark::Counter(lines * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A fresh engine per evaluation: nothing to reuse.
void BM_RealisticFresh(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = realisticSheet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Engine engine;
        auto outputs = engine.evaluate(sheet);
        benchmark::DoNotOptimize(outputs.data());
    }
    perLine(state, sheet);
}

// A digit or a line break typed into the amount of a line near the top, in the middle or near
// the end of the sheet, and taken back: each evaluation has one or two changed lines.
void BM_RealisticKeystroke(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = realisticSheet(static_cast<int>(state.range(0)));
    std::u16string typed = sheet;
    const size_t from = state.range(1) == 0   ? 0
                        : state.range(1) == 1 ? typed.size() / 2
                                              : typed.size() - typed.size() / 50;
    const size_t at = typed.find(u"Gym 30", from);
    // A digit, or a line break that moves every later line.
    typed.insert(at + 5, state.range(2) ? u"\n" : u"5");
    Engine engine;
    engine.evaluate(sheet);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        engine.advance(flip ? typed : sheet, SIZE_MAX); // no copy of the outputs, as evaluate makes
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    state.counters["lines"] = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
    state.counters["evaluated"] = static_cast<double>(engine.evaluatedLines());
}

// A new line made in the middle of the sheet and a digit typed on it, then both taken back:
// four evaluations, two of which move every line below.
void BM_RealisticTypingANewLine(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = realisticSheet(static_cast<int>(state.range(0)));
    const size_t at = sheet.find(u"Gym 30", sheet.size() / 2) + 18; // after "Gym 30 EUR #health"
    std::u16string broken = sheet;
    broken.insert(at, u"\n");
    std::u16string typed = broken;
    typed.insert(at + 1, u"5");
    Engine engine;
    engine.evaluate(sheet);
    for (auto _ : state) {
        for (const std::u16string* text :
             std::initializer_list<const std::u16string*>{&broken, &typed, &broken, &sheet})
            engine.advance(*text, SIZE_MAX);
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    state.counters["lines"] = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
}

// Heap bytes an engine and the outputs it handed out hold per line once it has evaluated the
// sheet.
void BM_RealisticMemory(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = realisticSheet(static_cast<int>(state.range(0)));
    double perLineBytes = 0;
    for (auto _ : state) {
        const size_t before = heapBytes();
        {
            auto engine = std::make_unique<Engine>();
            auto outputs = engine->evaluate(sheet);
            perLineBytes = static_cast<double>(heapBytes() - before);
        }
    }
    const auto lines = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n') + 1);
    state.counters["bytes_per_line"] = perLineBytes / lines;
}

// The sheet with «a = 12» on its second line and «a * 2» near its end (and, with `live`, «now in
// unix» on its third).
std::u16string sheetReadingFarBelow(int lines, bool live)
{
    std::u16string sheet = realisticSheet(lines);
    const size_t second = sheet.find(u'\n') + 1;
    sheet.insert(second, live ? u"a = 12\nnow in unix\n" : u"a = 12\n");
    const size_t nearEnd = sheet.find(u'\n', sheet.size() - sheet.size() / 50) + 1;
    sheet.insert(nearEnd, u"a * 2\n");
    return sheet;
}

// A digit typed after «a = 12» and taken back: the line far below that reads it changes too.
void BM_RealisticPropagatingEdit(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = sheetReadingFarBelow(static_cast<int>(state.range(0)), false);
    std::u16string typed = sheet;
    typed.insert(typed.find(u"a = 12") + 6, u"5");
    Engine engine;
    engine.evaluate(sheet);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        engine.advance(flip ? typed : sheet, SIZE_MAX);
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    state.counters["lines"] = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
    state.counters["evaluated"] = static_cast<double>(engine.evaluatedLines());
}

// The clock moves on by a second under a sheet that shows «now in unix», and the same text is
// evaluated again, as the live timer does.
void BM_RealisticLiveTick(benchmark::State& state)
{
    bench::prepareSheet();
    const std::u16string sheet = sheetReadingFarBelow(static_cast<int>(state.range(0)), true);
    double now = 1773480600;
    Engine engine;
    engine.evaluate(sheet);
    for (auto _ : state) {
        now += 1;
        platform::pinNow(now);
        engine.advance(sheet, SIZE_MAX);
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    platform::pinNow(1773480600);
    state.counters["lines"] = static_cast<double>(std::count(sheet.begin(), sheet.end(), u'\n'));
    state.counters["evaluated"] = static_cast<double>(engine.evaluatedLines());
}

// One line of n terms «1+1+…+1» (0), n brackets around «1» (1), or n characters of text with a
// number every few words (2), evaluated by a fresh engine.
void BM_LongLine(benchmark::State& state)
{
    bench::prepareSheet();
    const auto n = static_cast<size_t>(state.range(0));
    std::u16string line;
    if (state.range(1) == 0) {
        for (size_t i = 0; i < n; ++i)
            line += u"1+";
        line += u"1";
    } else if (state.range(1) == 1) {
        line = std::u16string(n, u'(') + u"1" + std::u16string(n, u')');
    } else {
        while (line.size() < n)
            line += u"rent and more 12 EUR ";
    }
    for (auto _ : state) {
        Engine engine;
        auto outputs = engine.evaluate(line);
        benchmark::DoNotOptimize(outputs.data());
    }
    state.counters["chars"] = static_cast<double>(line.size());
}

// The sheet file of the BM_SheetFile cases.
std::string sheetPath = TAMSU_SOURCE_DIR "/tests/sheets/everyday-pages.txt";

// The sheet file's lines repeated to `lines` (at least 4), «a = 12» second and «a * 2» second
// from the end; nothing when the file cannot be read.
std::optional<std::u16string> sheetFromFile(size_t lines)
{
    std::ifstream in(sheetPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> page;
    for (size_t from = 0; from <= text.size();) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        page.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    if (page.size() > 1 && page.back().empty())
        page.pop_back();
    std::vector<std::string> out;
    lines = std::max<size_t>(lines, 4);
    while (out.size() < lines)
        out.push_back(page[out.size() % page.size()]);
    out[1] = "a = 12";
    out[lines - 2] = "a * 2";
    std::string joined;
    for (size_t i = 0; i < out.size(); ++i)
        joined += (i ? "\n" : "") + out[i];
    return platform::fromUtf8(joined);
}

// The sheet file at the size the state asks for; the benchmark skipped when it cannot be read.
std::optional<std::u16string> sheetOrSkip(benchmark::State& state)
{
    std::optional<std::u16string> sheet = sheetFromFile(static_cast<size_t>(state.range(0)));
    if (!sheet)
        state.SkipWithError(("cannot read " + sheetPath).c_str());
    return sheet;
}

// A digit typed after «a = 12» and taken back, each an edit named as the editor names it; when
// `clockMoves`, each key a second after the one before, as a user types, so that the key's
// evaluation also finds the clock readers that moved.
void typeKeys(benchmark::State& state, bool clockMoves)
{
    bench::prepareSheet();
    const std::optional<std::u16string> sheet = sheetOrSkip(state);
    if (!sheet)
        return;
    const size_t at = sheet->find(u"a = 12") + 6;
    std::u16string typed = *sheet;
    typed.insert(at, u"5");
    double now = 1773480600;
    Engine engine;
    uint64_t name = 1;
    engine.advance(*sheet, SIZE_MAX, {0, name, 0, 0, 0});
    bool flip = false;
    for (auto _ : state) {
        if (clockMoves) {
            now += 1;
            platform::pinNow(now);
        }
        flip = !flip;
        const Engine::TextEdit edit{name, name + 1, at, flip ? 0u : 1u, flip ? 1u : 0u};
        ++name;
        engine.advance(flip ? typed : *sheet, SIZE_MAX, edit);
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    platform::pinNow(1773480600);
    state.counters["lines"] = static_cast<double>(std::count(sheet->begin(), sheet->end(), u'\n'));
    state.counters["evaluated"] = static_cast<double>(engine.evaluatedLines());
}

void BM_SheetFileKey(benchmark::State& state)
{
    typeKeys(state, false);
}

void BM_SheetFileKeyASecondOn(benchmark::State& state)
{
    typeKeys(state, true);
}

// The clock a second on under the same text, given again as an edit of nothing.
void BM_SheetFileTick(benchmark::State& state)
{
    bench::prepareSheet();
    const std::optional<std::u16string> sheet = sheetOrSkip(state);
    if (!sheet)
        return;
    double now = 1773480600;
    Engine engine;
    engine.advance(*sheet, SIZE_MAX, {0, 1, 0, 0, 0});
    for (auto _ : state) {
        now += 1;
        platform::pinNow(now);
        engine.advance(*sheet, SIZE_MAX, {1, 1, 0, 0, 0});
        benchmark::DoNotOptimize(engine.outputs().data());
    }
    platform::pinNow(1773480600);
    state.counters["lines"] = static_cast<double>(std::count(sheet->begin(), sheet->end(), u'\n'));
    state.counters["evaluated"] = static_cast<double>(engine.evaluatedLines());
}

BENCHMARK(BM_RealisticFresh)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetFileKey)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->MinWarmUpTime(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetFileKeyASecondOn)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetFileTick)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
// Lines; where the key goes: 0 near the top, 1 in the middle, 2 near the end; 0 a digit, 1 Return.
BENCHMARK(BM_RealisticKeystroke)
    ->ArgsProduct({
        {10000, 100000},
        {0,     1,      2},
        {0,     1          }
})
    ->MinWarmUpTime(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticPropagatingEdit)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->MinWarmUpTime(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticTypingANewLine)
    ->Arg(10000)
    ->Arg(100000)
    ->MinWarmUpTime(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticLiveTick)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Terms, brackets or characters; 0 a sum, 1 brackets, 2 prose and amounts.
BENCHMARK(BM_LongLine)
    ->Args({100000, 0})
    ->Args({500000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 2})
    ->Args({20000000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealisticMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// --sheet=PATH names the sheet file of the BM_SheetFile cases; the rest goes to the library.
int main(int argc, char** argv)
{
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sheet=", 8) == 0)
            sheetPath = argv[i] + 8;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
