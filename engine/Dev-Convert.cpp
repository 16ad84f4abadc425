// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's developer forms: the downtime an uptime percentage allows, and the conversions to
// Unix time, dates, ISO dates, human durations and characters.

#include "engine/Dev.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "platform/Unicode.h"

#include <array>
#include <cmath>

namespace tamsu {

namespace {

const UnitExpr& registryUnit(std::u16string_view name)
{
    // The registry always holds these units; an empty expression would only make the
    // calculation unitless, never crash.
    static const UnitExpr missing;
    auto& units = Units::shared();
    static const UnitExpr second = units.lookup(u"s").value_or(missing);
    static const UnitExpr month = units.lookup(u"month").value_or(missing);
    return name == u"s" ? second : month;
}

bool isTime(const UnitExpr& unit)
{
    static const Dim time = registryUnit(u"s").dim();
    return !unit.empty() && unit.dim() == time;
}

// The value of one unit in the base units of its dimension (seconds for a time).
double scaleOf(const UnitExpr& unit)
{
    double scale = 1;
    for (const Part& part : unit.parts)
        scale *= std::pow(part.atom->scale, static_cast<double>(part.exp));
    return scale;
}

bool isPeriodWord(std::u16string_view w)
{
    static constexpr std::array<std::u16string_view, 5> words{u"per", u"a", u"an", u"each",
                                                              u"every"};
    for (std::u16string_view word : words)
        if (w == word)
            return true;
    return false;
}

bool isMillisWord(std::u16string_view w)
{
    return w == u"ms" || w == u"millis" || w == u"milliseconds";
}

// A Unix time in whole seconds or milliseconds, shown without grouping.
Value unixTime(const Value& value, bool millis)
{
    if (!value.date)
        throw EvalError::incompatible;
    Value r{std::floor(millis ? value.v * 1000 : value.v)};
    r.plain = true;
    return r;
}

// Seconds since 1970 of a time quantity or a bare number (milliseconds from 10^11 on).
double unixSeconds(const Value& value)
{
    if (value.list || value.percent)
        throw EvalError::incompatible;
    if (!value.unit.empty()) {
        if (!isTime(value.unit))
            throw EvalError::incompatible;
        return value.v * scaleOf(value.unit);
    }
    if (std::fabs(value.v) >= 1e11) {
        note(u"read as milliseconds");
        return value.v / 1000;
    }
    return value.v;
}

Value toDate(const Value& value, bool iso)
{
    if (value.date) {
        Value r = value;
        r.iso = iso;
        return r;
    }
    double seconds = unixSeconds(value);
    // The note names the whole second; an instant without one (beyond 64 bits, or not finite)
    // is no date that can be shown.
    if (!(std::fabs(seconds) < 9.2e18))
        throw EvalError::domain;
    note(u"Unix time " + platform::ascii(std::to_string(static_cast<int64_t>(seconds))));
    Value r{seconds};
    r.date = true;
    r.iso = iso;
    return r;
}

} // namespace

// downtime -> [("per" | "a" | "an" | "each" | "every" | "/") unitPhrase]
Value Parser::downtime(Value uptime)
{
    double percent = uptime.v;
    if (!(percent >= 0 && percent <= 100))
        throw EvalError::domain;
    UnitExpr period = registryUnit(u"month");
    if (isPeriodWord(wordAt()) || isOp(u"/")) {
        ++p;
        std::optional<UnitExpr> unit = unitAhead();
        if (!unit || !isTime(*unit))
            throw EvalError::incompatible;
        period = std::move(*unit);
    }
    double down = 100 - percent;
    note(u"down " + formatNumber(down, std::nullopt, false, NumberStyle::grouping(), down >= 1) +
         u"% of 1 " + period.symbol(false));
    Value r{(1 - percent / 100) * scaleOf(period)};
    r.unit = registryUnit(u"s");
    r.human = true;
    return r;
}

Value Parser::devConvert(Value value, DevTarget target)
{
    switch (target) {
    case DevTarget::unix: {
        bool millis = isMillisWord(wordAt());
        if (millis)
            ++p;
        return unixTime(value, millis);
    }
    case DevTarget::unixMs: return unixTime(value, true);
    case DevTarget::date: return toDate(value, false);
    case DevTarget::iso: return toDate(value, true);
    case DevTarget::human:
        if (value.date || !isTime(value.unit))
            throw EvalError::incompatible;
        value.human = true;
        return value;
    case DevTarget::char_:
        if (value.date || !value.unit.empty())
            throw EvalError::incompatible;
        value.char_ = true;
        value.radix.reset();
        return value;
    }
    throw EvalError::syntax; // not reached: every target is handled above
}

} // namespace tamsu
