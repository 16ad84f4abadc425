// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's phrases with a grammar of their own: unit phrases, workday counts and years.

#include "engine/Dates.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Parser.h"
#include "engine/Words.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <cmath>

namespace tamsu {

namespace {

using Kind = Token::Kind;

template <class Table> bool has(const Table& table, std::u16string_view key)
{
    return table.find(std::u16string(key)) != table.end();
}

// Unit exponents beyond this are left to the power level: they have no physical meaning and
// their products would overflow the exponent type.
constexpr double maxUnitExponent = 1e6;

std::optional<int64_t> wholeExponent(const Token* token)
{
    if (!token || token->kind != Kind::number)
        return std::nullopt;
    double n = token->num;
    if (!(std::fabs(n) <= maxUnitExponent) || n != std::floor(n))
        return std::nullopt;
    return static_cast<int64_t>(n);
}

} // namespace

// unitPhrase -> [("sq" | "square" | "cubic" | "cu" | "cb")] unit ["^" ["-"] number]
//               { ("/" | "per") unit }
std::optional<UnitExpr> Parser::unitAhead()
{
    const Token* token = at();
    if (!token || token->kind != Kind::ident)
        return std::nullopt;
    const std::u16string& w = lowered[p];
    // The sheet's screen density "ppi" is a setting, not a factor: after a number the word is
    // the unit of a density («300 ppi»).
    const bool density = (w == u"ppi" || w == u"dpi") && p > 0 && t[p - 1].kind == Kind::number;
    if (eng.vars.count(token->text) && !density)
        return std::nullopt; // a variable is never a unit: with m = 2, "5 m" is 10
    int64_t raise = 1;
    size_t i = p;
    if (has(unitPrefixWords(), w)) {
        raise = w[0] == u'c' ? 3 : 2;
        ++i;
    }
    if (i >= t.size() || t[i].kind != Kind::ident)
        return std::nullopt;
    std::optional<UnitExpr> u = Units::shared().lookup(t[i].text);
    if (!u)
        return std::nullopt;
    const Token* after = i + 1 < t.size() ? &t[i + 1] : nullptr;
    if (t[i].text == u"in" && after) {
        // "in" is the inch only at the end, before a conversion word or before an operator;
        // before anything else it is the conversion word (5 in cm), and before "%" it asks for
        // a percentage (87 / 120 in %).
        bool inch = after->kind == Kind::ident
                        ? has(convWords(), lowered[i + 1])
                        : after->kind == Kind::op && after->text != u"(" && after->text != u"%";
        if (!inch)
            return std::nullopt;
    }
    if (after && after->kind == Kind::op && after->text == u"(" && has(functions(), lowered[i]))
        return std::nullopt; // 5 min(3, 4) calls the function
    size_t q = i + 1;
    auto opAt = [&](size_t k, std::u16string_view op) {
        return k < t.size() && t[k].kind == Kind::op && t[k].text == op;
    };
    auto tokenAt = [&](size_t k) { return k < t.size() ? &t[k] : nullptr; };
    if (opAt(q, u"^")) {
        if (std::optional<int64_t> n = wholeExponent(tokenAt(q + 1))) {
            u = u->raised(*n);
            q += 2;
        } else if (opAt(q + 1, u"-")) {
            if (std::optional<int64_t> m = wholeExponent(tokenAt(q + 2))) {
                u = u->raised(-*m);
                q += 3;
            }
        }
    }
    if (raise != 1)
        u = u->raised(raise); // 3 sq ft, 1 sq m^2 is m⁴
    // "per" between two units makes a rate as "/" does («38.5 hours per week», «7700 kcal per
    // kg»), so that what the line divides by is the rate, not its amount.
    auto perAt = [&](size_t k) {
        return k < t.size() && t[k].kind == Kind::ident && lowered[k] == u"per";
    };
    while ((opAt(q, u"/") || perAt(q)) && q + 1 < t.size() && t[q + 1].kind == Kind::ident) {
        // Inside the phrase a unit name is the unit even when a variable has that name: with
        // h = 45 m, "72 km/h" is a speed. After the word a variable is the variable.
        const std::u16string& name = t[q + 1].text;
        if (has(convWords(), lowered[q + 1]) || opAt(q + 2, u"(") || opAt(q + 2, u"^") ||
            (perAt(q) && eng.vars.count(name)))
            break;
        std::optional<UnitExpr> denominator = Units::shared().lookup(name);
        if (!denominator)
            break; // the "/" is then an ordinary division
        u = u->combined(*denominator, -1);
        q += 2;
    }
    p = q;
    return u;
}

// workdays -> "workdays" ("in" monthName [year] | ["between" | "from"] power
//             ("and" | "to" | "until" | "-") power | "until" power)
Value Parser::workdays()
{
    ++p;
    auto [from, to] =
        isWord(u"in") && monthNames().count(wordAt(1)) ? workdayMonth() : workdayRange();
    WorkCalendar calendar(workdayHolidays());
    auto [days, holidays] = calendar.count(from, to);
    note(workdayNote(holidays));
    return Value{static_cast<double>(days)};
}

// "in" monthName [year]: the first and the last day of that month
std::pair<double, double> Parser::workdayMonth()
{
    int month = monthNames().at(wordAt(1));
    p += 2;
    const platform::Calendar& cal = platform::Calendar::current();
    std::optional<platform::CivilTime> today = cal.fields(cal.today());
    if (!today)
        throw EvalError::domain;
    int64_t year = today->year;
    if (isKind(Kind::number) && t[p].num >= 1900 && t[p].num <= 2200 &&
        t[p].num == std::floor(t[p].num)) {
        year = static_cast<int64_t>(t[p].num);
        ++p;
    }
    std::optional<double> first = cal.date(year, month, 1);
    std::optional<double> next =
        first ? cal.add(*first, platform::CalendarUnit::month, 1) : std::nullopt;
    std::optional<double> last =
        next ? cal.add(*next, platform::CalendarUnit::day, -1) : std::nullopt;
    if (!first || !last)
        throw EvalError::domain;
    return {*first, *last};
}

// ["between" | "from"] power ("and" | "to" | "until" | "-") power: two dates in either order;
// "until" power alone counts from today
std::pair<double, double> Parser::workdayRange()
{
    if (isWord(u"between") || isWord(u"from"))
        ++p;
    Nest nest(*this);
    const bool fromToday = isWord(u"until");
    Value a = fromToday ? dateValue(DateWord::today) : power();
    if (!(isWord(u"and") || isWord(u"to") || isWord(u"until") || isOp(u"-")))
        throw EvalError::syntax;
    ++p;
    Value b = power();
    if (!a.date || !b.date)
        throw EvalError::incompatible;
    return {a.v, b.v};
}

// year -> number of four digits from 1900 to 2200, after a day-and-month date
Value Parser::withYear(Value value)
{
    const Token* token = at();
    if (!token || token->kind != Kind::number || token->text.size() != 4 ||
        !(token->num >= 1900 && token->num <= 2200))
        return value;
    const platform::Calendar& cal = platform::Calendar::current();
    std::optional<platform::CivilTime> day = cal.fields(value.v);
    if (!day)
        return value;
    std::optional<double> moved = cal.date(static_cast<int64_t>(token->num), day->month, day->day);
    if (!moved)
        return value;
    ++p;
    value.v = *moved;
    return value;
}

} // namespace tamsu
