// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of a conversion on top of the expression it converts: each conversion line is timed
// beside the same line without its target, both lexed and parsed as the line engine does.

#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "engine/Parser.h"
#include "engine/Units.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

namespace tamsu {
namespace {

void parseLine(benchmark::State& state, std::u16string_view line)
{
    Units::shared().setCurrency(u"EUR", 1.08);
    platform::pinNow(1773480600); // 2026-03-14 09:30 UTC
    Engine eng;
    for (auto _ : state) {
        notes.clear();
        Parser parser(lex(line, 0), eng);
        Value v = parser.line();
        benchmark::DoNotOptimize(v.v);
    }
    notes.clear();
    platform::pinNow(std::nullopt);
}

// Pairs: the plain expression, then the same expression converted.
BENCHMARK_CAPTURE(parseLine, unitPlain, u"5 km");
BENCHMARK_CAPTURE(parseLine, unitConverted, u"5 km in m");
BENCHMARK_CAPTURE(parseLine, compoundPlain, u"100 km/h");
BENCHMARK_CAPTURE(parseLine, compoundUnit, u"100 km/h in m/s");
BENCHMARK_CAPTURE(parseLine, currencyPlain, u"100 USD");
BENCHMARK_CAPTURE(parseLine, currencyConverted, u"100 USD in EUR");
BENCHMARK_CAPTURE(parseLine, numberPlain, u"255");
BENCHMARK_CAPTURE(parseLine, radix, u"255 in hex");
BENCHMARK_CAPTURE(parseLine, radixWidth, u"300 in hex 8 bits");
BENCHMARK_CAPTURE(parseLine, piPlain, u"3.14159");
BENCHMARK_CAPTURE(parseLine, decimals, u"3.14159 to 2 decimals");
BENCHMARK_CAPTURE(parseLine, nearest, u"3.14159 to nearest 0.01");
BENCHMARK_CAPTURE(parseLine, fraction, u"3.14159 as fraction");
BENCHMARK_CAPTURE(parseLine, quarterPlain, u"0.75");
BENCHMARK_CAPTURE(parseLine, percent, u"0.75 as %");
BENCHMARK_CAPTURE(parseLine, percentOf, u"50 as % of 200");
BENCHMARK_CAPTURE(parseLine, nowPlain, u"now");
BENCHMARK_CAPTURE(parseLine, nowInZone, u"now in Tokyo");
BENCHMARK_CAPTURE(parseLine, nowInTwoWordZone, u"now in New York");
BENCHMARK_CAPTURE(parseLine, unixTime, u"now in ms");
// The statement forms, beside the expression they start from.
BENCHMARK_CAPTURE(parseLine, principalPlain, u"1000");
BENCHMARK_CAPTURE(parseLine, growth, u"1000 at 5% for 10 years compounded monthly");
BENCHMARK_CAPTURE(parseLine, loan, u"loan 1000 at 12% for 1 year");
BENCHMARK_CAPTURE(parseLine, reversePercent, u"50 is 20% of what");

} // namespace
} // namespace tamsu
