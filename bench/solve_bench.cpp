// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one solve line: equations solved in closed form, polynomials of degree 3 and 4, and
// equations that need the full grid scan, compiled or parsed at every point; and of one integral
// and one derivative.

#include "engine/Engine.h"
#include "engine/Lexer.h"
#include "engine/Value.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace tamsu;

const std::vector<std::u16string> equations{
    u"solve 2x + 3 = 7",                  // linear
    u"solve x^2 - 5x + 6 = 0",            // quadratic
    u"solve x^3 - 6x^2 + 11x - 6 = 0",    // cubic, three roots
    u"solve x^4 - 5x^2 + 4 = 0",          // quartic, four roots
    u"solve x^4 + 1 = 0",                 // quartic without a real root
    u"solve sin(x) = 0.5",                // periodic: many roots
    u"solve exp(x) = 2 + cos(x)",         // one root among mixed functions
    u"solve 1/(x - 0.1) = 0",             // a pole, no root
    u"solve sqrt(-1 - x^2) = 0",          // fails everywhere
    u"solve (x^3 - 2x) m = 4 m",          // units that compile
    u"solve floor(1.5) * (x^3 - 2x) = 4", // a call without x, read once
    u"solve (x^3) km + 2x m = 4 km",      // mixed units, compiled at their scales
    u"solve (x^3 - 2x) °C = 4 °C",        // one offset unit on both sides, compiled
    u"solve (x^3 - 2x) * 100% = 4",       // a percentage: the parser reads every point
    u"solve (x^3) °C = 50 °F",            // two offset units: the parser too
};

// One whole line through the engine, highlighting and formatting included.
void BM_SolveLine(benchmark::State& state)
{
    const std::u16string& line = equations[static_cast<size_t>(state.range(0))];
    Engine engine;
    for (auto _ : state) {
        auto out = engine.evaluate(line);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(line.begin(), line.end()).substr(6));
}

BENCHMARK(BM_SolveLine)
    ->DenseRange(0, static_cast<int>(equations.size()) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_Calculus(benchmark::State& state)
{
    const std::u16string line =
        state.range(0) == 0 ? u"integral(sin(x) * x^2, 0, pi)" : u"derivative(x^3 - ln(x), 2)";
    Engine engine;
    for (auto _ : state) {
        auto out = engine.evaluate(line);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_Calculus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
