// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's interest, loan and reverse-percentage forms, read after a line's first value.

#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Parser.h"
#include "engine/Smart.h"

#include <cmath>
#include <limits>

namespace tamsu {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool isTime(const UnitExpr& unit)
{
    static const Dim time = Units::shared().lookup(u"s").value_or(UnitExpr{}).dim();
    return !unit.empty() && unit.dim() == time;
}

// A duration in years: day counts use years of 365 days, every other unit the registry's year.
double yearsOf(const Value& d)
{
    const std::vector<Part>& parts = d.unit.parts;
    if (parts.size() == 1 && parts[0].exp == 1 && parts[0].atom->symbol == u"day")
        return d.v / 365;
    static const double year = unitScale(Units::shared().lookup(u"year").value_or(UnitExpr{}));
    return d.v * unitScale(d.unit) / year;
}

// The payment per period that pays off `principal` in `count` periods at `rate` per period.
double annuity(double principal, double rate, double count)
{
    if (rate == 0)
        return principal / count;
    double f = std::pow(1 + rate, count);
    if (std::isinf(f))
        return rate * principal; // so many periods that the payment is the interest alone
    // f - 1 without the cancellation of a tiny rate over few periods.
    double grown = rate > -1 ? std::expm1(count * std::log1p(rate)) : f - 1;
    return rate * principal * f / grown;
}

} // namespace

// growth -> "at" postfix { "compounded" | compoundingWord | "for" postfix ["^" unary] }
Value Parser::growth(Value principal, GrowthMode mode)
{
    ++p;
    Value rate = postfix();
    if (!rate.percent || principal.list || principal.date)
        throw EvalError::syntax;
    double n = mode == GrowthMode::loan ? 12 : 1; // periods per year; infinite: continuously
    std::optional<Value> duration = growthClauses(n);
    if (!duration)
        throw EvalError::syntax;
    if (!isTime(duration->unit))
        throw EvalError::incompatible;

    double years = yearsOf(*duration);
    double r = rate.v / 100;
    double P = principal.v;
    Value result = principal;
    result.percent = false;
    switch (mode) {
    case GrowthMode::compound:
    case GrowthMode::interest: {
        double F = 0;
        std::u16string formula;
        if (std::isinf(n)) {
            F = std::exp(r * years);
            formula = noteNumber(P) + u" \u00D7 e^(" + noteNumber(r) + u" \u00D7 " +
                      noteNumber(years) + u")";
        } else {
            double i = r / n;
            double N = n * years;
            F = std::pow(1 + i, N);
            formula = noteNumber(P) + u" \u00D7 (1 + " + noteNumber(i) + u")^" + noteNumber(N);
        }
        double interest = F * P - P;
        result.v = mode == GrowthMode::compound ? F * P : interest;
        note(formula);
        if (mode == GrowthMode::compound)
            note(u"interest " + noteNumber(interest));
        return result;
    }
    case GrowthMode::simple:
        result.v = years * r * P;
        note(noteNumber(P) + u" \u00D7 " + noteNumber(r) + u" \u00D7 " + noteNumber(years) +
             u" years");
        return result;
    case GrowthMode::loan: return loan(std::move(result), r, n, years);
    }
    throw EvalError::syntax; // not reached: every mode is handled above
}

// number unit, after "for": the unit even where a sheet variable has its name, so that a
// variable "years" leaves «1000 at 5% for 25 years» as it reads. Nothing when no such pair stands.
std::optional<Value> Parser::periodUnitOverVariable()
{
    const Token* word = at(1);
    if (!isKind(Token::Kind::number) || !word || word->kind != Token::Kind::ident ||
        !eng.vars.count(word->text))
        return std::nullopt;
    std::optional<UnitExpr> unit = Units::shared().lookup(word->text);
    if (!unit)
        return std::nullopt;
    Value d = numberLiteral(t[p]);
    d.unit = std::move(*unit);
    p += 2;
    return d;
}

// The clauses after the rate, in any order; the duration of the last "for", or none.
std::optional<Value> Parser::growthClauses(double& periods)
{
    std::optional<Value> duration;
    while (p < t.size()) {
        std::u16string w = wordAt();
        auto compounding = w.empty() ? compoundingWords().end() : compoundingWords().find(w);
        if (w == u"compounded") {
            ++p;
        } else if (compounding != compoundingWords().end()) {
            periods = compounding->second;
            ++p;
        } else if (w == u"for") {
            ++p;
            Value d = periodUnitOverVariable().value_or(Value{});
            if (d.unit.empty())
                d = postfix();
            if (isOp(u"^")) {
                ++p;
                Nest nest(*this);
                Value e = unary();
                d = tamsu::power(d, e);
            }
            duration = std::move(d);
        } else {
            break;
        }
    }
    return duration;
}

// The payment per period of an annuity loan over `years`, with `n` payments a year.
Value Parser::loan(Value result, double r, double n, double years)
{
    double P = result.v;
    double N = std::round(n * years); // halves away from zero
    if (!(N > 0) || std::isinf(N)) {
        // No payment at all, or payments without end (continuous compounding): no answer.
        result.v = notANumber;
        return result;
    }
    double payment = annuity(P, r / n, N);
    result.v = payment;
    note(noteNumber(N) + u" payments of " + noteNumber(payment));
    note(u"total paid " + noteNumber(N * payment) + u" \u00B7 interest " +
         noteNumber(N * payment - P));
    return result;
}

// reversePercent -> "is" "what" ("%" | "percent") percentTarget
//                 | "is" postfix ("of" | "on" | "off") "what"
Value Parser::reversePercent(Value x)
{
    if (isWord(u"what", 1) && (isOp(u"%", 2) || isWord(u"percent", 2))) {
        p += 2;
        return convert(std::move(x));
    }
    ++p;
    Value r = postfix();
    std::u16string w = wordAt();
    if (!r.percent || !(w == u"of" || w == u"on" || w == u"off") || !isWord(u"what", 1))
        throw EvalError::syntax;
    p += 2;
    double f = r.v / 100;
    if (w == u"on")
        f = 1 + f;
    else if (w == u"off")
        f = 1 - f;
    if (f == 0)
        throw EvalError::domain;
    x.v /= f;
    if (x.list) {
        for (double& e : *x.list)
            e /= f;
    }
    return x;
}

} // namespace tamsu
