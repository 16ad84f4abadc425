// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance.h"
#include "engine/Value.h"
#include "platform/Calendar.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace tamsu;

std::vector<Value> numbers(const std::vector<double>& xs)
{
    std::vector<Value> out;
    for (double x : xs)
        out.push_back(Value{x});
    return out;
}

// irr over n yearly flows: an outlay, then equal returns.
void irrFlows(benchmark::State& state)
{
    std::vector<double> flows(static_cast<size_t>(state.range(0)), 120.0);
    flows[0] = -1000;
    const std::vector<Value> args = numbers(flows);
    const Function& irr = financeFunctions().at(u"irr");
    for (auto _ : state)
        benchmark::DoNotOptimize(irr(args));
}

BENCHMARK(irrFlows)->Arg(3)->Arg(12)->Arg(120)->Arg(1000);

// Flows that never change sign are turned away before any bisection.
void irrNoRate(benchmark::State& state)
{
    const std::vector<double> flows(100, 50.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(internalRate(flows));
}

BENCHMARK(irrNoRate);

void pmtLoan(benchmark::State& state)
{
    const std::vector<Value> args = numbers({0.05 / 12, 360, 200000});
    const Function& pmt = financeFunctions().at(u"pmt");
    for (auto _ : state)
        benchmark::DoNotOptimize(pmt(args));
}

BENCHMARK(pmtLoan);

void npvFlows(benchmark::State& state)
{
    const std::vector<Value> args = numbers({0.1, -10000, 3000, 4200, 6800});
    const Function& npv = financeFunctions().at(u"npv");
    for (auto _ : state)
        benchmark::DoNotOptimize(npv(args));
}

BENCHMARK(npvFlows);

void roundTwoPlaces(benchmark::State& state)
{
    const double xs[] = {2.675, 1.005, 1234.5678, -0.125, 98765.4321};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(roundDecimal(xs[i++ % 5], 2, RoundMode::plain));
}

BENCHMARK(roundTwoPlaces);

void nearestStep(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(roundToStep(7.33, 0.05));
}

BENCHMARK(nearestStep);

// today + N workdays, the calendar built afresh as the parser does for every line.
void advanceWorkdays(benchmark::State& state)
{
    FinanceGuard guard;
    Finance::setRegion(u"DE");
    const double start = *platform::Calendar::current().date(2026, 3, 14);
    const int64_t n = state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkCalendar(extraHolidays).advance(start, n));
}

BENCHMARK(advanceWorkdays)->Arg(1)->Arg(10)->Arg(260)->Arg(100'000);

// workdays between two dates, the same way.
void countWorkdays(benchmark::State& state)
{
    FinanceGuard guard;
    Finance::setRegion(u"GB");
    const platform::Calendar& cal = platform::Calendar::current();
    const double from = *cal.date(2026, 1, 1);
    const double to = *cal.date(2026 + state.range(0), 1, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkCalendar(extraHolidays).count(from, to));
}

BENCHMARK(countWorkdays)->Arg(1)->Arg(10)->Arg(100);

// The holiday set of a region and year, first built then taken from the cache.
void holidaySet(benchmark::State& state)
{
    int64_t year = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(holidays(u"RO", year));
        year = year % 9999 + 1;
    }
}

BENCHMARK(holidaySet);

} // namespace
