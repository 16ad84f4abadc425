// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"
#include "engine/Lexer.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using tamsu::lex;

// A typical line of a sheet: about 40 characters of numbers, units, words and operators.
const std::u16string typical = u"Rent: 1,200 USD + 15% of 340.50 in EUR";

void lexTypicalLine(benchmark::State& state)
{
    tamsu::NumberStyle::use(u"1,234.56");
    for (auto _ : state)
        benchmark::DoNotOptimize(lex(typical, 0));
}

BENCHMARK(lexTypicalLine);

void lexDecimalCommaLine(benchmark::State& state)
{
    // Point and comma swap roles against the typical line: 1.200,50 stands for 1200.50 and 3,5 for
    // 3.5.
    tamsu::NumberStyle::use(u"1.234,56");
    std::u16string line = u"Miete 1.200,50 € × 12 + 3,5 % von 99 km";
    for (auto _ : state)
        benchmark::DoNotOptimize(lex(line, 0));
    // The style outlasts this function, and the benchmarks registered below set none; without this
    // call they would run under the decimal comma.
    tamsu::NumberStyle::use(u"");
}

BENCHMARK(lexDecimalCommaLine);

void lexLineWithEmoji(benchmark::State& state)
{
    // The pizza is a surrogate pair, two UTF-16 units; the family is three such pairs held
    // together by two joiners, eight units for one visible sign.
    std::u16string line = u"🍕 pizza 12.50 € + 👨‍👩‍👧 tickets 3 × 9";
    for (auto _ : state)
        benchmark::DoNotOptimize(lex(line, 0));
}

BENCHMARK(lexLineWithEmoji);

void lexDates(benchmark::State& state)
{
    std::u16string line = u"2024-03-15T10:30Z - 15.3.2024";
    for (auto _ : state)
        benchmark::DoNotOptimize(lex(line, 0));
}

BENCHMARK(lexDates);

// Long lines of one repeated shape, per character.
void lexLongLine(benchmark::State& state, const char16_t* unit)
{
    std::u16string text;
    // Whole units are appended, so the text may pass 100,000 a little: "12 " ends at 100,002.
    while (text.size() < 100000)
        text += unit;
    for (auto _ : state)
        benchmark::DoNotOptimize(lex(text, 0));
    // Items are UTF-16 units, not visible characters: the emoji line has 100,000 items but 50,000
    // emoji.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK_CAPTURE(lexLongLine, digits, u"1");
BENCHMARK_CAPTURE(lexLongLine, numbers, u"12 ");
BENCHMARK_CAPTURE(lexLongLine, words, u"abc+");
// The brackets are opened and never closed, 100,000 of them in a row.
BENCHMARK_CAPTURE(lexLongLine, brackets, u"(");
BENCHMARK_CAPTURE(lexLongLine, emoji, u"\U0001F600");
BENCHMARK_CAPTURE(lexLongLine, combining, u"e\u0301");
BENCHMARK_CAPTURE(lexLongLine, dates, u"2024-01-01 ");

} // namespace
