// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's operands: literals, brackets, lists and the words of the calculator.

#include "engine/Dates.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Words.h"
#include "platform/Number.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tamsu {

namespace {

using Kind = Token::Kind;

template <class Table> bool has(const Table& table, std::u16string_view key)
{
    return table.find(std::u16string(key)) != table.end();
}

// Display base of a radix literal by the character after its "0".
std::optional<int> radixPrefix(char16_t c)
{
    switch (c) {
    case u'x':
    case u'X': return 16;
    case u'b':
    case u'B': return 2;
    case u'o':
    case u'O': return 8;
    default: return std::nullopt;
    }
}

std::u16string upper(const std::u16string& text)
{
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toUpper(icu::Locale::getRoot());
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

} // namespace

// primary -> number | time | date | "(" top [")"] | "[" [top {"," top}] ["]"] | word
Value Parser::primary()
{
    const Token* token = at();
    if (!token)
        throw EvalError::syntax;
    switch (token->kind) {
    case Kind::number: {
        ++p;
        Value v = numberLiteral(*token);
        fractionBeforeUnit(v);
        return v;
    }
    case Kind::op:
        if (token->text == u"[")
            return list();
        if (token->text == u"(")
            return bracketed();
        throw EvalError::syntax;
    case Kind::time: {
        ++p;
        return clockTime(token->num); // seconds after midnight on today's clock
    }
    case Kind::date: {
        ++p;
        Value v{token->num};
        v.date = true;
        return v;
    }
    case Kind::ident: break;
    }
    if (std::optional<Value> v = word())
        return std::move(*v);
    throw EvalError::unknown;
}

// unary() takes a word through primary() and word() before anything else, and throws unknown
// when word() finds nothing; this asks word() the same, in the same state. A word that word()
// takes without looking it up as a variable is left to the reading, so that no name is recorded
// as read that the reading would not read; so is a word the engine knows, since word() may read
// further tokens for it and compute (a call, a note, an integral's samples).
bool Parser::stopAtOperand(bool main)
{
    const Token* token = at();
    if (!main || !token || token->kind != Kind::ident || isOp(u"(", 1) ||
        lowered[p] == u"workdays" || has(grandTotalWords(), lowered[p]))
        return false;
    const size_t mark = p;
    const bool amount = currencyAmount(*token).has_value();
    p = mark;
    if (amount || eng.vars.count(token->text) || eng.isKnown(*token))
        return false;
    const bool named = word().has_value();
    p = mark;
    if (named)
        return false;
    stopped = EvalError::unknown;
    unknownWord = p;
    return true;
}

// number -> decimal | radix literal | character literal | code-point literal
Value Parser::numberLiteral(const Token& token)
{
    Value v{token.num};
    const std::u16string& x = token.text;
    if (x.size() >= 2 && (x[0] == u'U' || x[0] == u'u') && x[1] == u'+')
        v.char_ = true;
    else if (x.size() >= 3 && x[0] == u'0')
        v.radix = radixPrefix(x[1]);
    return v;
}

// A fraction written tight between two whole literals right before a unit ("1/3 cup") is one
// amount of that unit, as in a recipe, not a number divided by a quantity. The slash must touch
// both literals and must not continue a quotient or an exponent.
void Parser::fractionBeforeUnit(Value& v)
{
    auto whole = [](const Token* tk) {
        return tk && tk->kind == Kind::number && !tk->text.empty() &&
               std::all_of(tk->text.begin(), tk->text.end(),
                           [](char16_t c) { return c >= u'0' && c <= u'9'; });
    };
    auto touches = [](const Token& a, const Token& b) {
        return a.range.location + a.range.length == b.range.location;
    };
    const Token& numerator = t[p - 1];
    if (!whole(&numerator) || !isOp(u"/") || !whole(at(1)) || !touches(numerator, t[p]) ||
        !touches(t[p], t[p + 1]))
        return;
    if (p >= 2 && t[p - 2].kind == Kind::op && (t[p - 2].text == u"/" || t[p - 2].text == u"^"))
        return;
    size_t from = p;
    p += 2;
    bool unit = unitAhead().has_value();
    p = from;
    if (!unit)
        return;
    v.v = numerator.num / t[p + 1].num;
    p += 2;
}

// "(" top [")"]: a closing bracket missing at the end of the line is forgiven
Value Parser::bracketed()
{
    ++p;
    Nest nest(*this);
    Value v = top();
    if (p >= t.size())
        return v;
    if (!isOp(u")"))
        throw EvalError::syntax;
    ++p;
    return v;
}

// "[" [top {"," top}] ["]"]
Value Parser::list()
{
    ++p;
    Nest nest(*this);
    std::vector<Value> elements;
    if (!isOp(u"]")) {
        elements.push_back(top());
        while (isOp(u",")) {
            ++p;
            elements.push_back(top());
        }
    }
    if (p < t.size()) {
        if (!isOp(u"]"))
            throw EvalError::syntax;
        ++p;
    }
    return Value::makeList(elements);
}

// word -> taxWord | "workdays" ... | variable | line reference | "until" power | named day
//         | month day | calculus | function | previous | aggregate | date word | zone "now"
//         | "i" | physical constant | constant | multiplier | unit
// None when the word is none of these: an unknown word.
std::optional<Value> Parser::word()
{
    const Token& token = t[p];
    if (std::optional<Value> amount = currencyAmount(token))
        return amount;
    const std::u16string& x = token.text;
    std::u16string w = platform::lower(x);
    if (has(taxWords(), w))
        return taxWord(token);
    if (w == u"workdays")
        return workdays();
    if (has(grandTotalWords(), w)) {
        ++p;
        eng.usedAggregate = true;
        return eng.aggregate(eng.all, false);
    }
    if (auto var = eng.vars.find(x); var != eng.vars.end()) {
        ++p;
        return var->second;
    }
    if (std::optional<Value> v = lineRef(token, w))
        return v;
    if (w == u"until") {
        ++p;
        Nest nest(*this);
        Value target = power();
        return until(target);
    }
    if (std::optional<Value> v = wordDates(w))
        return v;
    if (has(calcWords(), w) && isOp(u"(", 1)) {
        p += 2;
        std::vector<std::vector<Token>> args = calculusArguments();
        return eng.calculus(w, args);
    }
    if (has(functions(), w)) {
        bool bracket = isOp(u"(", 1) || isOp(u"[", 1);
        bool bare = has(parenOnly(), w) || Units::shared().lookup(x) || has(sumWords(), w) ||
                    has(avgWords(), w);
        if (bracket || !bare)
            return call(w);
    }
    return namedValue(token, w);
}

// sign number: a currency sign directly followed by a number is that amount wherever an operand
// stands, so that in «€1200 / €400» the divisor is €400 and not €1 times 400.
std::optional<Value> Parser::currencyAmount(const Token& token)
{
    const Token* next = at(1);
    if (!next || next->kind != Kind::number || token.text.empty() ||
        next->range.location != token.range.location + token.range.length ||
        u_isUAlphabetic(static_cast<UChar32>(platform::codePointAt(token.text, 0))))
        return std::nullopt;
    std::optional<UnitExpr> unit = Units::shared().lookup(token.text);
    if (!unit || unit->parts.size() != 1 || unit->parts[0].exp != 1 ||
        !unit->parts[0].atom->currency)
        return std::nullopt;
    Value v = numberLiteral(*next);
    v.unit = std::move(*unit);
    p += 2;
    return v;
}

// The words that name a value without reading further tokens (tests from "prev" on).
std::optional<Value> Parser::namedValue(const Token& token, std::u16string_view w)
{
    const std::u16string& x = token.text;
    if (has(prevWords(), w)) {
        ++p;
        if (!eng.prev)
            throw EvalError::unknown;
        return eng.prev;
    }
    if (has(sumWords(), w) || has(avgWords(), w))
        return aggregateWord(w);
    if (auto day = dateWords().find(std::u16string(w)); day != dateWords().end()) {
        ++p;
        return dateValue(day->second);
    }
    if (std::optional<Value> v = zoneNow(token, w))
        return v;
    if (x == u"i") {
        ++p;
        Value v{0};
        v.im = 1;
        return v;
    }
    if (std::optional<Value> c = physicalConstant(x)) {
        ++p;
        note(x + u" = " + format(*c, NumberStyle::grouping()).value_or(u""));
        return c;
    }
    auto constant = constants().find(w);
    if (constant == constants().end())
        constant = constants().find(x);
    if (constant != constants().end()) {
        ++p;
        return Value{constant->second};
    }
    if (auto m = multipliers().find(w); m != multipliers().end()) {
        ++p;
        return Value{m->second};
    }
    if (std::optional<UnitExpr> unit = unitAhead()) {
        static const Dim time = Units::shared().lookup(u"s").value_or(UnitExpr{}).dim();
        if (isWord(u"until") && unit->dim() == time)
            return countdownIn(*unit);
        Value v{1};
        v.unit = std::move(*unit);
        return v;
    }
    return std::nullopt;
}

// unit "until" power: a unit of time before "until" is the unit the countdown is shown in
// («weeks until 19 sep», «giorni fino a 1 agosto»), not one more of it.
Value Parser::countdownIn(const UnitExpr& unit)
{
    ++p;
    Nest nest(*this);
    Value target = power();
    return convertTo(until(target), unit);
}

// taxWord [number "%"]: the rate in force, a sheet variable of that name, or the rate written
Value Parser::taxWord(const Token& token)
{
    ++p;
    double rate = 0;
    if (auto var = eng.vars.find(token.text); var != eng.vars.end()) {
        rate = var->second.v;
        if (!var->second.percent && rate < 1)
            rate *= 100; // vat = 0.2 is 20 %
    } else {
        rate = Finance::taxRate();
    }
    if (isKind(Kind::number)) {
        if (!isOp(u"%", 1))
            throw EvalError::syntax;
        rate = t[p].num;
        p += 2;
    }
    Value v{rate};
    v.percent = true;
    v.tax = true;
    note(upper(token.text) + u" " + noteNumber(rate) + u"%");
    return v;
}

// lineReference | "line" number: the result of an earlier line
std::optional<Value> Parser::lineRef(const Token& token, std::u16string_view w)
{
    std::optional<int64_t> n = lineReference(token.text);
    if (n) {
        ++p;
    } else if (w == u"line" && isKind(Kind::number, 1)) {
        double number = std::trunc(t[p + 1].num);
        p += 2;
        // Numbers no line can have are simply unknown lines.
        if (!(std::fabs(number) < 9.2e18))
            throw EvalError::unknown;
        n = static_cast<int64_t>(number);
    } else {
        return std::nullopt;
    }
    const Value* found = eng.lineValues.find(*n);
    if (*n >= eng.lineIndex || !found)
        throw EvalError::unknown;
    std::u16string number = platform::ascii(std::to_string(*n));
    note(u"L" + number + u" \u2192 " + format(*found, NumberStyle::grouping()).value_or(u""));
    return *found;
}

// namedDay | monthName day [year]
std::optional<Value> Parser::wordDates(std::u16string_view w)
{
    std::u16string key(w);
    if (auto named = namedDays().find(key); named != namedDays().end()) {
        if (std::optional<Value> d = nextDate(named->second.first, named->second.second)) {
            ++p;
            return d;
        }
    }
    auto month = monthNames().find(key);
    const Token* next = at(1);
    if (month != monthNames().end() && next && next->kind == Kind::number && next->num >= 1 &&
        next->num <= 31) {
        if (std::optional<Value> d = nextDate(month->second, static_cast<int>(next->num))) {
            p += 2;
            return withYear(std::move(*d));
        }
    }
    return std::nullopt;
}

// sumWord | avgWord: the block's results, or those filed under the line's tags
Value Parser::aggregateWord(std::u16string_view w)
{
    ++p;
    eng.usedAggregate = true;
    bool avg = has(avgWords(), w);
    if (eng.tagQuery.empty())
        return eng.aggregate(eng.block, avg);
    std::vector<Value> values;
    for (const std::u16string& tag : eng.tagQuery) {
        if (auto found = eng.tagged.find(tag); found != eng.tagged.end())
            values.insert(values.end(), found->second.values().begin(),
                          found->second.values().end());
    }
    return eng.aggregate(values, avg);
}

// zone ["zone word"] dateWord(now): the current time in a zone (London now, New York time)
std::optional<Value> Parser::zoneNow(const Token& token, std::u16string_view w)
{
    auto isNow = [&](size_t offset) {
        const Token* after = at(offset);
        if (!after || after->kind != Kind::ident)
            return false;
        auto day = dateWords().find(platform::lower(after->text));
        return day != dateWords().end() && day->second == DateWord::now;
    };
    std::u16string names[2] = {std::u16string(w), {}};
    if (const Token* next = at(1))
        names[1] = std::u16string(w) + u" " + platform::lower(next->text);
    for (size_t n = 1; n <= 2; ++n) {
        if (n == 2 && !at(1))
            break;
        if (!isNow(n) || (n == 1 && Units::shared().lookup(token.text)))
            continue;
        if (std::optional<std::u16string> zone = timeZone(names[n - 1])) {
            p += n + 1;
            return inZone(dateValue(DateWord::now), *zone);
        }
    }
    return std::nullopt;
}

// call -> name ("root" | "log") number "(" ... | name "(" [top {"," top}] [")"] | name power
Value Parser::call(std::u16string_view w)
{
    const Function& f = functions().at(std::u16string(w));
    ++p;
    if ((w == u"root" || w == u"log") && isKind(Kind::number) && isOp(u"(", 1)) {
        Value degree{t[p].num}; // root 3 (27), log 2 (8)
        ++p;
        Nest nest(*this);
        Value operand = power();
        return f({operand, degree});
    }
    std::vector<Value> args;
    if (isOp(u"(")) {
        ++p;
        args = arguments();
    } else {
        Nest nest(*this);
        args.push_back(power()); // sqrt 16 + 9 is sqrt(16) + 9
    }
    if (!has(complexFunctions(), w)) {
        for (const Value& a : args) {
            if (a.im != 0)
                throw EvalError::domain;
        }
    }
    if (args.size() == 1 && args[0].list) {
        std::vector<Value> elements = args[0].elements();
        if (has(aggregateFunctions(), w))
            return f(elements);
        std::vector<Value> results;
        results.reserve(elements.size());
        for (const Value& e : elements)
            results.push_back(f({e}));
        return Value::makeList(results);
    }
    return f(args);
}

// arguments -> [top {"," top}] [")"], after the "("
std::vector<Value> Parser::arguments()
{
    Nest nest(*this);
    std::vector<Value> args;
    if (!isOp(u")")) {
        args.push_back(top());
        while (isOp(u",")) {
            ++p;
            args.push_back(top());
        }
    }
    if (p < t.size()) {
        if (!isOp(u")"))
            throw EvalError::syntax;
        ++p;
    }
    return args;
}

// The unevaluated arguments of a calculus form, split at the commas outside nested brackets.
std::vector<std::vector<Token>> Parser::calculusArguments()
{
    std::vector<std::vector<Token>> args(1);
    int depth = 0;
    for (; p < t.size(); ++p) {
        const Token& token = t[p];
        bool op = token.kind == Kind::op;
        if (op && (token.text == u"(" || token.text == u"[")) {
            ++depth;
        } else if (op && (token.text == u")" || token.text == u"]")) {
            if (depth == 0)
                break;
            --depth;
        } else if (op && token.text == u"," && depth == 0) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(token);
    }
    if (isOp(u")"))
        ++p;
    return args;
}

} // namespace tamsu
