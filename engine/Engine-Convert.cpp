// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's conversion targets: what follows "in", "to", "as", "into" or "→".

#include "engine/Dates.h"
#include "engine/Dev.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Words.h"
#include "platform/Unicode.h"

#include <cmath>
#include <limits>

namespace tamsu {

namespace {

using Kind = Token::Kind;

// Fixed decimals offered by a conversion; more than this says nothing a double can hold.
constexpr double maxDecimals = 12;

bool isWhole(double x, double from, double to)
{
    return x >= from && x <= to && x == std::floor(x);
}

bool isTimeUnit(const UnitExpr& unit)
{
    static const Dim time = Units::shared().lookup(u"s").value_or(UnitExpr{}).dim();
    return !unit.empty() && unit.dim() == time;
}

bool isAngleUnit(const UnitExpr& unit)
{
    static const Dim angle = Units::shared().lookup(u"rad").value_or(UnitExpr{}).dim();
    return !unit.empty() && unit.dim() == angle;
}

bool isBitWord(std::u16string_view w)
{
    return w == u"bit" || w == u"bits" || w == u"b";
}

bool isDecimalsWord(std::u16string_view w)
{
    return w == u"decimals" || w == u"decimal" || w == u"dp" || w == u"places" || w == u"digits";
}

// Applies f to v and to every list element, keeping v equal to the first element.
template <class F> void eachNumber(Value& r, F f)
{
    r.v = f(r.v);
    if (r.list) {
        for (double& x : *r.list)
            x = f(x);
    }
}

// Seconds since 1970 counted in a unit of `scale` seconds. A quotient a rounding error away from
// a whole count is that count, so that the whole seconds of an instant are whole milliseconds
// (the scale 0.001 has no exact binary form).
double unixCount(double seconds, double scale)
{
    double q = seconds / scale;
    double whole = std::round(q);
    constexpr double slack = 4 * std::numeric_limits<double>::epsilon();
    return std::fabs(q - whole) <= slack * std::fabs(q) ? whole : q;
}

std::u16string integerText(int n)
{
    return platform::ascii(std::to_string(n));
}

} // namespace

// convert -> displayTarget | radixSequence | decimals | nearest | percentTarget | zone | units
Value Parser::convert(Value value)
{
    // A conversion word with nothing after it converts nothing; showing the value unconverted
    // would pass off a target the line lost (an unknown word dropped by the retry) as done.
    if (p >= t.size())
        throw EvalError::syntax;
    // A converted result shows its number: «factor(360) in hex» is 0x168.
    value.text.reset();
    std::u16string w = wordAt();
    if (!w.empty() && (fmtTargets().count(w) || intWidth(w)))
        return radixAndWidth(std::move(value));
    if (!w.empty()) {
        if (std::optional<Value> r = displayTarget(value, w))
            return std::move(*r);
    }
    if (std::optional<Value> r = fixedDecimals(value))
        return std::move(*r);
    if (w == u"nearest")
        return nearest(std::move(value));
    if (std::optional<Value> r = percentTarget(value, w))
        return std::move(*r);
    if (std::optional<Value> r = zoneTarget(value, w))
        return std::move(*r);
    return unitTarget(value);
}

// displayTarget -> devTarget | "fraction" | "fractions" | "frac" | "dms" | "exact"
//                  | "base" number | sciWord
std::optional<Value> Parser::displayTarget(const Value& value, std::u16string_view w)
{
    // The developer targets again, searchable without building a key for every target word.
    static const WordMap<DevTarget> devWords(devTargets().begin(), devTargets().end());
    auto dev = devWords.find(w);
    if (dev != devWords.end()) {
        ++p;
        return devConvert(value, dev->second);
    }
    if (w == u"fraction" || w == u"fractions" || w == u"frac") {
        ++p;
        Value r = value;
        r.fraction = true;
        return r;
    }
    if (w == u"dms") {
        ++p;
        Value r = value;
        if (r.unit.empty())
            r.unit = Units::shared().lookup(u"°").value_or(UnitExpr{});
        if (!isAngleUnit(r.unit))
            throw EvalError::incompatible;
        r.dms = true;
        return r;
    }
    if (w == u"exact") {
        ++p;
        Value r = value;
        r.exact = true;
        return r;
    }
    if (w == u"base" && isKind(Kind::number, 1) && isWhole(t[p + 1].num, 2, 36)) {
        int base = static_cast<int>(t[p + 1].num);
        p += 2;
        Value r = value;
        r.radix = base == 10 ? std::nullopt : std::optional<int>(base);
        r.sci = false;
        return r;
    }
    if (sciWords().count(w)) {
        ++p;
        Value r = value;
        r.sci = true;
        return r;
    }
    return std::nullopt;
}

// Whether a conversion into an integer width starts at p ("in u8", "to hex 16 bits").
bool Parser::widthFollows() const
{
    const Token* word = at();
    bool conversion =
        word && (word->kind == Kind::ident ? convWords().count(wordAt()) > 0 : isOp(u"\u2192"));
    if (!conversion)
        return false;
    for (size_t k = 1;; ++k) {
        std::u16string w = wordAt(k);
        if (!w.empty() && intWidth(w))
            return true;
        if (k > 1 && isKind(Kind::number, k) && isBitWord(wordAt(k + 1)))
            return true;
        if (w.empty() || !fmtTargets().count(w))
            return false;
    }
}

// radixSequence -> { fmtTarget | widthWord | number ("bit" | "bits" | "b") }
Value Parser::radixAndWidth(Value r)
{
    r.radix.reset();
    r.sci = false;
    r.char_ = false;
    r.plain = false;
    for (;;) {
        std::u16string w = wordAt();
        auto base = w.empty() ? fmtTargets().end() : fmtTargets().find(w);
        if (base != fmtTargets().end()) {
            ++p;
            r.radix = base->second == 10 ? std::nullopt : std::optional<int>(base->second);
        } else if (std::optional<IntWidth> width = w.empty() ? std::nullopt : intWidth(w)) {
            ++p;
            r.bits = width->bits;
            r.signed_ = width->signed_;
        } else if (isKind(Kind::number) && isBitWord(wordAt(1))) {
            // A width no integer here can have ("in hex 200 bits") is refused, rather than left
            // to multiply the result as a quantity of bits.
            if (!isWhole(t[p].num, 1, 64))
                throw EvalError::domain;
            r.bits = static_cast<int>(t[p].num);
            r.signed_ = false;
            p += 2;
        } else {
            break;
        }
    }
    if (!r.bits)
        return r;
    if (!r.unit.empty() || r.date || r.percent)
        throw EvalError::incompatible;
    r.v = wrap(r.v, *r.bits, r.signed_); // a list keeps its elements as they are
    return r;
}

// decimals -> number ("decimals" | "decimal" | "dp" | "places" | "digits")
std::optional<Value> Parser::fixedDecimals(const Value& value)
{
    if (!isKind(Kind::number) || !isWhole(t[p].num, 0, maxDecimals) || !isDecimalsWord(wordAt(1)))
        return std::nullopt;
    Value r = value;
    int n = static_cast<int>(t[p].num);
    p += 2;
    eachNumber(r, [n](double x) { return roundDecimal(x, n, RoundMode::plain); });
    r.decimals = n;
    note(u"rounded half up to " + integerText(n) + (n == 1 ? u" decimal" : u" decimals"));
    return r;
}

// nearest -> "nearest" power
Value Parser::nearest(Value r)
{
    ++p;
    Value step = convertTo(power(), r.unit);
    double s = step.v;
    eachNumber(r, [s](double x) { return roundToStep(x, s); });
    note(u"rounded to the nearest " + noteNumber(s));
    return r;
}

// percentTarget -> ["a"] ("%" | "percent") [("of" | "on" | "off") multiplicative]
std::optional<Value> Parser::percentTarget(const Value& value, std::u16string_view word)
{
    if (word == u"a" && (isOp(u"%", 1) || isWord(u"percent", 1)))
        ++p;
    else if (!isOp(u"%") && word != u"percent")
        return std::nullopt;
    ++p;
    if (value.date)
        throw EvalError::incompatible; // an instant is no share of anything
    std::u16string w = wordAt();
    if (w == u"of" || w == u"on" || w == u"off") {
        ++p;
        Value base = multiplicative(std::nullopt);
        Value x{value.v};
        x.unit = value.unit;
        x.list = value.list;
        Value q = mul(x, base, -1);
        if (!q.unit.empty())
            throw EvalError::incompatible;
        Value r{q.v};
        r.list = std::move(q.list);
        eachNumber(r, [&w](double d) {
            return (w == u"of" ? d : w == u"on" ? d - 1 : 1 - d) * 100;
        });
        r.percent = true;
        return r;
    }
    if (value.percent)
        return value;
    if (!value.unit.empty())
        throw EvalError::incompatible;
    Value r{value.v};
    r.list = value.list; // every element becomes a percentage, not just the first
    eachNumber(r, [](double d) { return d * 100; });
    r.percent = true;
    return r;
}

// zone -> ident ident | ident, a place, country or abbreviation that names a time zone
std::optional<Value> Parser::zoneTarget(const Value& value, std::u16string_view w)
{
    if (w.empty())
        return std::nullopt;
    if (isKind(Kind::ident, 1)) {
        std::u16string pair = std::u16string(w) + u" " + wordAt(1);
        if (std::optional<std::u16string> zone = timeZone(pair)) {
            p += 2;
            return inZone(value, *zone);
        }
    }
    std::optional<std::u16string> zone = timeZone(w);
    if (!zone || Units::shared().lookup(t[p].text))
        return std::nullopt; // a word that names a unit and a zone is the unit
    ++p;
    return inZone(value, *zone);
}

// units -> unitPhrase { ("/" | "*" | "per") unitPhrase }
Value Parser::unitTarget(const Value& value)
{
    std::optional<UnitExpr> unit = unitAhead();
    if (!unit)
        throw EvalError::unknown;
    while (isOp(u"/") || isOp(u"*") || isWord(u"per")) {
        size_t mark = p;
        int sign = isOp(u"*") ? 1 : -1;
        ++p;
        std::optional<UnitExpr> next = unitAhead();
        if (!next) {
            p = mark; // "5 km in km / 2": the division belongs to the expression
            break;
        }
        unit = unit->combined(*next, sign);
    }
    if (value.date) {
        // A date in a unit of time is its Unix time in that unit; in any other unit it has no
        // meaning (its seconds would pass for kilometres).
        if (!isTimeUnit(*unit))
            throw EvalError::incompatible;
        Value r{std::floor(unixCount(value.v, unitScale(*unit)))};
        r.plain = true;
        note(u"Unix time in " + unit->symbol(true));
        return r;
    }
    // "35 mpg in l/100km" without its unknown word is not 35 of the target unit.
    if (retried && value.unit.empty() && !value.radians && !value.percent && !value.list &&
        value.im == 0)
        throw EvalError::unknown;
    Value from = value;
    if (value.radians && value.unit.empty() && isAngleUnit(*unit))
        from.unit = Units::shared().lookup(u"rad").value_or(UnitExpr{}); // asin(0.5) in degrees
    Value r = convertTo(from, *unit);
    r.human = false;
    r.radians = false;
    if (std::optional<Value> compound = compoundTarget(r, *unit))
        return *compound;
    return r;
}

// unitPhrase ["and"] unitPhrase: a target of two units, the whole of the first and the rest in
// the second («2.5 h in h min» is 2 h 30 min, «1.8 m in feet and inches» 5 ft 10.87 in). A
// second unit of another size has no such form: the line has no result, rather than the first
// unit plus one of the second.
std::optional<Value> Parser::compoundTarget(const Value& converted, const UnitExpr& first)
{
    const size_t mark = p;
    const bool joined = isWord(u"and");
    if (joined)
        ++p;
    const Token* token = at();
    std::optional<UnitExpr> second;
    if (token && token->kind == Kind::ident && !eng.vars.count(token->text))
        second = unitAhead();
    if (!second) {
        p = mark;
        return std::nullopt;
    }
    auto single = [](const UnitExpr& u) { return u.parts.size() == 1 && u.parts[0].exp == 1; };
    if (!single(first) || !single(*second) || first.dim() != second->dim() ||
        first.parts[0].atom->currency || converted.list || converted.percent ||
        !std::isfinite(converted.v))
        throw EvalError::incompatible;
    const double perFirst = convertTo(Value{1, first}, *second).v; // the second unit per first
    if (!(perFirst > 1))
        throw EvalError::incompatible;
    const double size = std::fabs(converted.v);
    double whole = std::floor(size);
    double rest = std::round((size - whole) * perFirst * 100) / 100;
    if (rest >= perFirst) {
        whole += 1;
        rest = 0;
    }
    const std::u16string_view grouping = NumberStyle::grouping();
    std::u16string text = converted.v < 0 ? u"-" : u"";
    text += formatNumber(whole, 0, false, grouping, false) + u" " + first.symbol(false) + u" " +
            formatNumber(rest, std::nullopt, false, grouping, false) + u" " + second->symbol(false);
    return textValue(converted.v, std::move(text));
}

} // namespace tamsu
