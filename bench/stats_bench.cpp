// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the statistics and prime functions for the inputs a user types, and for the worst
// cases of the prime range and of the distribution sums.

#include "engine/Study.h"

#include <benchmark/benchmark.h>
#include <numeric>
#include <string>
#include <vector>

namespace {

using tamsu::Value;

const tamsu::Function& fn(const std::u16string& name)
{
    return tamsu::studyFunctions().at(name);
}

void callWith(benchmark::State& state, const std::u16string& name, std::vector<Value> args)
{
    const tamsu::Function& f = fn(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(f(args));
}

std::vector<Value> numbers(std::initializer_list<double> xs)
{
    std::vector<Value> out;
    for (double x : xs)
        out.push_back(Value{x});
    return out;
}

// The factorisation of one number: small, with small factors, the largest prime of the range,
// a product of two primes near 10^6 (the split of the remaining cofactor), and three primes
// around the cube-root cut-off.
void BM_Factor(benchmark::State& state)
{
    callWith(state, u"factor", {Value{static_cast<double>(state.range(0))}});
}

BENCHMARK(BM_Factor)
    ->Arg(360)
    ->Arg(600851475143)
    ->Arg(999999999989)
    ->Arg(999985999949)
    ->Arg(998896308299)
    ->Arg(999966000289);

void BM_IsPrime(benchmark::State& state)
{
    callWith(state, u"isprime", {Value{static_cast<double>(state.range(0))}});
}

BENCHMARK(BM_IsPrime)->Arg(97)->Arg(999999999989)->Arg(999985999949);

// Across the gap of 28 below the largest prime of the range, and from a huge negative number.
void BM_NextPrime(benchmark::State& state)
{
    callWith(state, u"nextprime", {Value{static_cast<double>(state.range(0))}});
}

BENCHMARK(BM_NextPrime)->Arg(13)->Arg(1000000)->Arg(999999999961)->Arg(-1'000'000'000'000'000);

void BM_Binomcdf(benchmark::State& state)
{
    double n = static_cast<double>(state.range(0));
    callWith(state, u"binomcdf", numbers({n, n / 2, 0.5}));
}

// Summed term by term, walked from the mode, and the series for huge n.
BENCHMARK(BM_Binomcdf)
    ->Arg(10)
    ->Arg(100)
    ->Arg(2000)
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Arg(1'000'000'000'000'000);

void BM_Binompdf(benchmark::State& state)
{
    double n = static_cast<double>(state.range(0));
    callWith(state, u"binompdf", numbers({n, n / 2, 0.5}));
}

BENCHMARK(BM_Binompdf)->Arg(10)->Arg(2000)->Arg(1'000'000'000'000'000);

void BM_Invnorm(benchmark::State& state)
{
    callWith(state, u"invnorm", numbers({0.975}));
}

BENCHMARK(BM_Invnorm);

void BM_Normcdf(benchmark::State& state)
{
    callWith(state, u"normcdf", numbers({1.96}));
}

BENCHMARK(BM_Normcdf);

void BM_Variance(benchmark::State& state)
{
    callWith(state, u"variance", numbers({2, 4, 4, 4, 5, 5, 7, 9}));
}

BENCHMARK(BM_Variance);

void BM_Weighted(benchmark::State& state)
{
    callWith(state, u"weighted", numbers({80, 2, 90, 1, 70, 3}));
}

BENCHMARK(BM_Weighted);

// A percentile of a list of the given length.
void BM_Percentile(benchmark::State& state)
{
    std::vector<double> xs(static_cast<size_t>(state.range(0)));
    std::iota(xs.rbegin(), xs.rend(), 0.0);
    Value list{xs.front()};
    list.list = xs;
    callWith(state, u"percentile", {list, Value{90}});
}

BENCHMARK(BM_Percentile)->Arg(10)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_Mode(benchmark::State& state)
{
    callWith(state, u"mode", numbers({1, 2, 2, 3, 3, 9, 4, 4, 4, 1}));
}

BENCHMARK(BM_Mode);

} // namespace
