// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Format.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace tamsu {

namespace {

// A number inside an explanation note: automatic decimals, grouped, compact from 1 up.
std::u16string noteNumber(double x)
{
    return formatNumber(x, std::nullopt, false, NumberStyle::grouping(), std::fabs(x) >= 1);
}

// Exponent `slot` of a dimension, a missing entry counting as 0.
int64_t slot(const Dim& d, size_t i)
{
    return i < d.e.size() ? d.e[i] : 0;
}

// The dimension is exactly time: time exponent 1, every other exponent 0.
bool isTime(const Dim& d)
{
    for (size_t i = 0; i < d.e.size(); ++i)
        if (d.e[i] != (i == 2 ? 1 : 0))
            return false;
    return d.e.size() > 2;
}

bool isDimensionless(const Dim& d)
{
    for (int64_t e : d.e)
        if (e != 0)
            return false;
    return true;
}

bool isSingle(const UnitExpr& u)
{
    return u.parts.size() == 1 && u.parts[0].exp == 1;
}

// The same atoms with the same exponents, in any order. Converting between such expressions
// is the identity and needs no scale at all, which matters for a currency without a rate
// (10 EUR + 20 EUR is 30 EUR, not NaN).
bool sameUnits(const UnitExpr& a, const UnitExpr& b)
{
    if (a.parts.size() != b.parts.size())
        return false;
    for (const Part& p : a.parts) {
        bool found = false;
        for (const Part& q : b.parts)
            if (q.atom == p.atom && q.exp == p.exp)
                found = true;
        if (!found)
            return false;
    }
    return true;
}

// x as a 64-bit integer when it is a whole number inside that range.
std::optional<int64_t> wholeNumber(double x)
{
    // 2^63 is exactly representable; every double below it in magnitude fits int64_t.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(x) || x != std::trunc(x) || x >= limit || x < -limit)
        return std::nullopt;
    return static_cast<int64_t>(x);
}

// Raising a unit by n must not overflow any exponent.
bool canRaise(const UnitExpr& u, int64_t n)
{
    for (const Part& p : u.parts) {
        int64_t out;
        if (__builtin_mul_overflow(p.exp, n, &out))
            return false;
    }
    return true;
}

bool touchesCurrentOrAmount(const UnitExpr& u)
{
    for (const Part& p : u.parts)
        if (slot(p.atom->dim, 7) != 0 || slot(p.atom->dim, 8) != 0)
            return true;
    return false;
}

// a plus a tax rate (gross-up) or minus one (net-down).
Value taxStep(const Value& a, const Value& b, double sign)
{
    Value r = a;
    double f = 1 + b.v / 100;
    if (sign > 0) {
        r.v = a.v * f;
        note(noteNumber(a.v) + u" × " + noteNumber(f));
        note(u"tax " + noteNumber(std::fabs(r.v - a.v)));
    } else {
        r.v = a.v / f;
        note(noteNumber(a.v) + u" ÷ " + noteNumber(f));
        note(u"tax included " + noteNumber(std::fabs(r.v - a.v)));
    }
    return r;
}

// A price from its cost plus a margin, or the cost from a price minus one.
Value marginStep(const Value& a, const Value& b, double sign)
{
    Value r = a;
    double f = 1 - b.v / 100;
    if (f == 0)
        throw EvalError::domain;
    if (sign > 0) {
        r.v = a.v / f;
        note(noteNumber(a.v) + u" ÷ " + noteNumber(f));
    } else {
        r.v = a.v * f;
        note(noteNumber(a.v) + u" × " + noteNumber(f));
    }
    return r;
}

// The dimension of some of a unit's parts: those whose bit in `mask` is set.
Dim dimOf(const UnitExpr& u, uint32_t mask)
{
    UnitExpr some;
    for (size_t i = 0; i < u.parts.size(); ++i)
        if (mask & (uint32_t(1) << i))
            some.parts.push_back(u.parts[i]);
    return some.dim();
}

// Whether, over the parts in `mask`, some dimension appears with both signs: a time against a
// speed (h·kn), a power against a time (kW·h). Nothing cancels in N·m or m·kg.
bool partlyCancels(const UnitExpr& u, uint32_t mask)
{
    std::vector<int> signs; // per dimension slot: bit 1 a positive, bit 2 a negative exponent
    for (size_t i = 0; i < u.parts.size(); ++i) {
        if (!(mask & (uint32_t(1) << i)))
            continue;
        const Dim& d = u.parts[i].atom->dim;
        if (signs.size() < d.e.size())
            signs.resize(d.e.size(), 0);
        for (size_t k = 0; k < d.e.size(); ++k) {
            const int64_t e = d.e[k] * u.parts[i].exp;
            signs[k] |= e > 0 ? 1 : e < 0 ? 2 : 0;
        }
    }
    return std::find(signs.begin(), signs.end(), 3) != signs.end();
}

// Parts of a product whose dimensions cancel against each other are folded where a plainer
// unit says the same: a group of parts that cancels a part of the product makes a plain factor
// (kW·h against kWh: 2.2 kW × 1 h × 0.27 GBP/kWh is £0.59), and a whole product whose dimensions
// partly cancel becomes the unit of the table that it amounts to (h·kn is nmi, kW·h is kWh).
// Where nothing cancels the product keeps the units as written (N·m, m·kg).
void foldCancelling(double& r, UnitExpr& u)
{
    const size_t n = u.parts.size();
    if (n < 2 || n > 8)
        return;
    for (const Part& part : u.parts)
        if (part.atom->offset != 0)
            return;
    const uint32_t all = (uint32_t(1) << n) - 1;
    // A group of two or more parts against one more part (one part against one of its own
    // dimension has been folded already).
    for (size_t x = 0; x < n; ++x) {
        const uint32_t self = uint32_t(1) << x;
        for (uint32_t group = 1; group <= all; ++group) {
            if ((group & self) || std::popcount(group) < 2 ||
                !isDimensionless(dimOf(u, group | self)))
                continue;
            UnitExpr folded, kept;
            for (size_t i = 0; i < n; ++i)
                ((group | self) & (uint32_t(1) << i) ? folded : kept).parts.push_back(u.parts[i]);
            r *= unitScale(folded);
            u = std::move(kept);
            return;
        }
    }
    // A currency's scale is a rate, which no unit of the table amounts to.
    for (const Part& part : u.parts)
        if (part.atom->currency)
            return;
    if (!partlyCancels(u, all))
        return;
    if (Atom* plain = Units::shared().unitOfScale(u.dim(), unitScale(u))) {
        r *= unitScale(u) / plain->scale;
        u = UnitExpr{{{plain, 1}}};
    }
}

// A product that joins two different units of one dimension into a cube or a higher power keeps
// the first one's unit (mm·m² is mm³), at a scale whose numbers run to many digits: 5 mm/day ×
// 10.4 m² would be 52,000,000 mm³/day. Such a power becomes the unit of the table of the size
// that the two named (mm·m² is L, mm·m·m is mL); without one it stays (cm·m² is cm³).
void plainerPower(double& r, UnitExpr& u, const UnitExpr& a, const UnitExpr& b, int op)
{
    for (const Part& q : b.parts) {
        if (q.atom->offset != 0 || std::any_of(a.parts.begin(), a.parts.end(),
                                               [&](const Part& p) { return p.atom == q.atom; }))
            continue;
        auto p = std::find_if(a.parts.begin(), a.parts.end(), [&](const Part& x) {
            return x.atom->offset == 0 && !x.atom->currency && x.atom->dim == q.atom->dim;
        });
        if (p == a.parts.end())
            continue;
        auto merged = std::find_if(u.parts.begin(), u.parts.end(),
                                   [&](const Part& x) { return x.atom == p->atom; });
        if (merged == u.parts.end() || (merged->exp > -3 && merged->exp < 3))
            continue;
        const int64_t e = merged->exp;
        const int64_t sign = e > 0 ? 1 : -1;
        // The size of the two as named: one mm·m² is one litre.
        const UnitExpr named{
            {{p->atom, p->exp * sign}, {q.atom, q.exp * op * sign}}
        };
        const UnitExpr power{{{p->atom, e * sign}}};
        Atom* table = Units::shared().unitOfScale(power.dim(), unitScale(named));
        if (!table)
            continue;
        const Part plainer{table, sign};
        r *= unitScale(UnitExpr{{*merged}}) / unitScale(UnitExpr{{plainer}});
        *merged = plainer;
    }
}

// A product whose unit has a name of its own (A·V is W) is shown in that unit. Only the first
// entry of the right dimension is considered.
void nameDerived(double& r, UnitExpr& u)
{
    Dim d = u.dim();
    for (const auto& [dim, name] : Units::namedUnits()) {
        if (!(dim == d))
            continue;
        std::optional<UnitExpr> named = Units::shared().lookup(name);
        if (!named)
            return;
        bool su = isSingle(u), sn = isSingle(*named);
        bool already = (su && sn && u.parts[0].atom == named->parts[0].atom) || (!su && !sn);
        if (!already) {
            r = r * unitScale(u) / unitScale(*named);
            u = *named;
        }
        return;
    }
}

} // namespace

double unitScale(const UnitExpr& unit)
{
    double s = 1;
    for (const Part& p : unit.parts)
        if (p.exp == 1)
            s *= p.atom->scale;
        else if (p.exp == -1)
            s /= p.atom->scale; // one rounding, where multiplying by a power would take two
        else
            s *= std::pow(p.atom->scale, static_cast<double>(p.exp));
    return s;
}

double unitOffset(const UnitExpr& unit)
{
    return isSingle(unit) ? unit.parts[0].atom->offset : 0;
}

Value convertTo(const Value& x, const UnitExpr& target)
{
    if (!x.unit.empty() && !x.unit.sameDim(target))
        throw EvalError::incompatible;
    Value r = x;
    r.clock = false;
    r.text.reset(); // a converted value shows its number, not the operand's text
    r.unit = target;
    if (x.unit.empty() || sameUnits(x.unit, target))
        return r;
    double from = unitScale(x.unit), to = unitScale(target);
    double offFrom = unitOffset(x.unit), offTo = unitOffset(target);
    auto convert = [&](double n) { return (n * from + offFrom - offTo) / to; };
    if (r.list)
        for (double& e : *r.list)
            e = convert(e);
    std::u16string s1 = x.unit.symbol(false), s2 = target.symbol(false);
    if (s1 != s2 && offFrom == 0 && offTo == 0) {
        double f = from / to;
        // A currency without a rate has no factor to show; the line gets no result anyway.
        if (std::isfinite(f)) {
            std::u16string factor = noteNumber(f);
            std::u16string text;
            text.reserve(s1.size() + factor.size() + s2.size() + 6);
            text.append(u"1 ").append(s1).append(u" = ").append(factor).append(u" ").append(s2);
            note(std::move(text));
        }
        if (isSingle(x.unit) && x.unit.parts[0].atom->currency)
            usedRates = true;
    }
    r.v = convert(x.v);
    return r;
}

Value add(const Value& a, const Value& b, double sign)
{
    auto each = [sign](const Value& x, const Value& y) { return add(x, y, sign); };
    if (std::optional<Value> r = listOp(a, b, each))
        return *r;
    if (a.im != 0 || b.im != 0)
        return complexOp(a, b, sign > 0 ? '+' : '-');
    if (a.date || b.date)
        return addDates(a, b, sign);
    if (b.percent && !a.percent) {
        if (b.tax)
            return taxStep(a, b, sign);
        if (b.margin)
            return marginStep(a, b, sign);
        Value r = a;
        r.text.reset();
        double f = 1 + sign * b.v / 100;
        r.v = a.v * f;
        note(noteNumber(a.v) + u" × " + noteNumber(f));
        return r;
    }
    Value r = a;
    r.text.reset(); // "factor(360) + 1" is 361, not the factorisation
    if (a.unit.empty()) {
        r.v = a.v + sign * b.v;
        r.unit = b.unit;
    } else if (!b.unit.empty()) {
        double converted = convertTo(Value{b.v, b.unit}, a.unit).v;
        r.v = a.v + sign * converted;
    } else {
        r.v = a.v + sign * b.v;
    }
    r.radians = a.radians && b.radians; // a plain number added to an angle is no angle
    return r;
}

namespace {

bool isAtom(const UnitExpr& unit, std::u16string_view name)
{
    std::optional<UnitExpr> want = Units::shared().lookup(name);
    return want && unit.parts.size() == 1 && unit.parts[0].exp == 1 && want->parts.size() == 1 &&
           unit.parts[0].atom == want->parts[0].atom;
}

bool isDensity(const UnitExpr& unit)
{
    return isAtom(unit, u"ppi") || isAtom(unit, u"dpi");
}

// A density in pixels (dots) per inch counts pixels: pixels divided by it are inches («6000 px
// / 300 ppi» is 20 in), a length times it is pixels («300 dpi * 8 in» is 2,400 px).
std::optional<Value> densityProduct(const Value& a, const Value& b, int op)
{
    if (a.percent || b.percent || a.radix || b.radix)
        return std::nullopt;
    UnitExpr inch = Units::shared().lookup(u"in").value_or(UnitExpr{});
    if (op == -1 && isAtom(a.unit, u"px") && isDensity(b.unit))
        return Value{a.v / b.v, inch};
    const Value* density = isDensity(a.unit) ? &a : isDensity(b.unit) ? &b : nullptr;
    const Value* size = density == &a ? &b : &a;
    if (op != 1 || !density || size->unit.empty() || size->unit.dim() != inch.dim() ||
        isAtom(size->unit, u"px"))
        return std::nullopt;
    double inches = convertTo(Value{size->v, size->unit}, inch).v;
    return Value{density->v * inches, Units::shared().lookup(u"px").value_or(UnitExpr{})};
}

} // namespace

Value mul(const Value& a, const Value& b, int op)
{
    auto each = [op](const Value& x, const Value& y) { return mul(x, y, op); };
    if (std::optional<Value> r = listOp(a, b, each))
        return *r;
    // An instant has no magnitude to scale: "25 dec 1899" is not a date times a number, nor
    // "until xmas 2027" the countdown to one.
    if (a.date || b.date || a.countdown || b.countdown)
        throw EvalError::incompatible;
    if (a.im != 0 || b.im != 0)
        return complexOp(a, b, op == 1 ? '*' : '/');
    if (a.percent && !b.percent && b.unit.empty()) {
        Value r = a;
        r.text.reset();
        r.v = op == 1 ? a.v * b.v : a.v / b.v;
        return r;
    }
    if (std::optional<Value> r = densityProduct(a, b, op))
        return *r;
    auto [k, u] = UnitExpr::product(a.unit, b.unit, op == 1 ? 1 : -1);
    double x = a.percent ? a.v / 100 : a.v;
    double y = b.percent ? b.v / 100 : b.v;
    double r = k * (op == 1 ? x * y : x / y);
    plainerPower(r, u, a.unit, b.unit, op == 1 ? 1 : -1);
    // Atoms of different dimensions that cancel (h × Hz) leave a plain number.
    if (!u.empty() && isDimensionless(u.dim())) {
        r *= unitScale(u);
        u = UnitExpr::none();
    }
    foldCancelling(r, u);
    if (touchesCurrentOrAmount(a.unit) || touchesCurrentOrAmount(b.unit) || u.parts.size() > 2)
        nameDerived(r, u);
    Value out{r, u};
    out.radix = a.radix;
    out.sci = a.sci;
    // An angle in radians scaled by a plain number stays one (2 * asin(0.5), atan(1) / 2).
    auto scale = [](const Value& x) { return x.unit.empty() && !x.percent && !x.radians; };
    out.radians = (a.radians && scale(b)) || (op == 1 && b.radians && scale(a));
    // 12 km ÷ 4 km/h is a time that reads best as a clock; 3 h × 2 is just hours.
    out.clock = isTime(u.dim()) && !isTime(a.unit.dim()) && !isTime(b.unit.dim()) &&
                !a.unit.empty() && !b.unit.empty();
    return out;
}

Value power(const Value& a, const Value& b)
{
    if (std::optional<Value> r =
            listOp(a, b, [](const Value& x, const Value& y) { return power(x, y); }))
        return *r;
    if (a.im != 0 || b.im != 0)
        return complexOp(a, b, '^');
    if (!b.unit.empty())
        throw EvalError::incompatible;
    double e = b.percent ? b.v / 100 : b.v;
    Value r = a;
    r.text.reset();
    r.percent = false;
    r.radians = false; // the square of an angle is no angle
    r.v = std::pow(a.percent ? a.v / 100 : a.v, e);
    if (a.unit.empty())
        return r;
    if (std::optional<int64_t> n = wholeNumber(e)) {
        if (!canRaise(a.unit, *n))
            throw EvalError::incompatible;
        r.unit = a.unit.raised(*n);
        return r;
    }
    std::optional<int64_t> n = wholeNumber(1 / e);
    if (!n || *n == 0)
        throw EvalError::incompatible;
    std::optional<UnitExpr> rooted = a.unit.root(*n);
    if (!rooted)
        throw EvalError::incompatible;
    r.unit = *rooted;
    return r;
}

Value root(const Value& x, int64_t n)
{
    double inverse = 1 / static_cast<double>(n);
    if (x.im != 0)
        return complexOp(x, Value{inverse}, '^');
    if (!x.unit.empty())
        return power(x, Value{inverse});
    if (n == 2 && !x.percent && x.v < 0 && !x.list) {
        Value r{0};
        r.im = std::sqrt(-x.v);
        return r;
    }
    auto rootOf = [&](double v) {
        double p = x.percent ? v / 100 : v;
        if (n == 2)
            return std::pow(p, 0.5);
        if (n == 3)
            return std::cbrt(p);
        return std::pow(p, inverse);
    };
    Value r = x;
    r.percent = false;
    r.radians = false;
    r.text.reset();
    r.v = rootOf(x.v);
    // Every element is rooted, so that v stays the first element of the list.
    if (r.list)
        for (double& e : *r.list)
            e = rootOf(e);
    return r;
}

} // namespace tamsu
