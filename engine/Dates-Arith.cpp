// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Finance.h"
#include "engine/Units.h"
#include "platform/Calendar.h"

#include <cmath>
#include <cstdint>

namespace tamsu {

using platform::Calendar;
using platform::CalendarUnit;

namespace {

// Spans that move in calendar steps rather than by their mean length in seconds.
struct CalendarStep {
    const char16_t* symbol;
    CalendarUnit unit;
    int64_t multiplier;
};

constexpr CalendarStep calendarSteps[] = {
    {u"day",     CalendarUnit::day,   1  },
    {u"week",    CalendarUnit::day,   7  },
    {u"month",   CalendarUnit::month, 1  },
    {u"year",    CalendarUnit::year,  1  },
    {u"decade",  CalendarUnit::year,  10 },
    {u"century", CalendarUnit::year,  100},
};

// Stepping walks one day at a time; this many workdays is some 380 years.
constexpr double maxWorkdays = 100'000;

// A count as a 64-bit integer, or nothing when it is not finite or out of range.
std::optional<int64_t> count(double x)
{
    // 2^63 is exact as a double; every double below it converts safely.
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<int64_t>(x);
}

Value dateResult(Value a, double t)
{
    if (!platform::inCalendarRange(t))
        throw EvalError::domain;
    a.v = t;
    return a;
}

// date minus date, counted on the local wall clock: a day across a clock change is still 1 day.
Value difference(const Value& a, const Value& b)
{
    const Calendar& cal = Calendar::current();
    const double d = (a.v - b.v) + (cal.offset(a.v) - cal.offset(b.v));
    const UnitExpr seconds = *Units::shared().lookup(u"s");
    if (std::fabs(d) < 86400) {
        Value r{d};
        r.unit = seconds;
        r.clock = true;
        return r;
    }
    // In days: the plain conversion of seconds, without the note a conversion would write.
    const UnitExpr days = *Units::shared().lookup(u"days");
    double scale = 1;
    for (const Part& part : seconds.parts)
        scale *= std::pow(part.atom->scale, static_cast<double>(part.exp));
    for (const Part& part : days.parts)
        scale /= std::pow(part.atom->scale, static_cast<double>(part.exp));
    Value r{d * scale};
    r.unit = days;
    return r;
}

Value workdayStep(const Value& a, const Value& b, double sign)
{
    const double rounded = std::round(sign * b.v); // halves away from zero
    if (!(std::fabs(rounded) <= maxWorkdays))
        throw EvalError::domain;
    const WorkCalendar cal(workdayHolidays());
    Value r = dateResult(a, cal.advance(a.v, static_cast<int64_t>(rounded)));
    // The step does not count the holidays it passed, so the note names none.
    std::u16string text = workdayNote(0);
    const std::u16string_view zero = u" and 0 public holidays";
    if (size_t at = text.find(zero); at != std::u16string::npos)
        text.replace(at, zero.size(), u" and public holidays");
    note(text);
    return r;
}

// A whole number of days, weeks, months, years, decades or centuries in calendar steps.
std::optional<double> calendarStep(const Value& a, const Value& b, double sign)
{
    if (b.unit.parts.size() != 1 || b.unit.parts[0].exp != 1 || b.v != std::round(b.v))
        return std::nullopt;
    const std::u16string& symbol = b.unit.parts[0].atom->symbol;
    for (const CalendarStep& step : calendarSteps) {
        if (symbol != step.symbol)
            continue;
        const std::optional<int64_t> n = count(sign * b.v);
        if (!n || *n > INT64_MAX / step.multiplier || *n < INT64_MIN / step.multiplier)
            return std::nullopt;
        return Calendar::current().add(a.v, step.unit, *n * step.multiplier);
    }
    return std::nullopt;
}

} // namespace

Value addDates(const Value& a, const Value& b, double sign)
{
    if (!a.date) {
        if (sign > 0)
            return addDates(b, a, sign); // a span plus a date is the date plus the span
        throw EvalError::incompatible;
    }
    if (b.date) {
        if (sign >= 0)
            throw EvalError::incompatible;
        return difference(a, b);
    }
    if (b.workdays && b.unit.empty())
        return workdayStep(a, b, sign);
    if (b.unit.empty() || !(b.unit.dim() == Units::shared().lookup(u"s")->dim()))
        throw EvalError::incompatible;
    if (std::optional<double> t = calendarStep(a, b, sign))
        return dateResult(a, *t);
    // Fractional counts and other units move by their length in seconds (mean months, years).
    double span = b.v;
    for (const Part& part : b.unit.parts)
        span *= std::pow(part.atom->scale, static_cast<double>(part.exp));
    return dateResult(a, a.v + sign * span);
}

} // namespace tamsu
