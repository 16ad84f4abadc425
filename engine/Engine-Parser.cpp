// SPDX-License-Identifier: GPL-3.0-or-later
// The parser's statement level and operator levels, from "=" down to the postfix forms.

#include "engine/Dates.h"
#include "engine/Dev.h"
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Parser.h"
#include "engine/Rates.h"
#include "engine/Smart.h"
#include "engine/Words.h"
#include "platform/Unicode.h"

#include <cmath>
#include <limits>

namespace tamsu {

namespace {

using Kind = Token::Kind;

template <class Table> bool has(const Table& table, std::u16string_view key)
{
    return table.find(std::u16string(key)) != table.end();
}

bool isOperand(const Token& token)
{
    return token.kind == Kind::number || token.kind == Kind::time || token.kind == Kind::date;
}

// A unit of exactly one currency atom with exponent 1.
bool isCurrency(const UnitExpr& unit)
{
    return unit.parts.size() == 1 && unit.parts[0].exp == 1 && unit.parts[0].atom->currency;
}

bool isAngle(const UnitExpr& unit)
{
    static const Dim angle = Units::shared().lookup(u"rad").value_or(UnitExpr{}).dim();
    return !unit.empty() && unit.dim() == angle;
}

// Whether a unit is exactly the single atom of a unit name, with exponent 1.
bool isUnitNamed(const std::optional<UnitExpr>& unit, std::u16string_view name)
{
    std::optional<UnitExpr> want = Units::shared().lookup(name);
    return unit && want && unit->parts.size() == 1 && unit->parts[0].exp == 1 &&
           want->parts.size() == 1 && unit->parts[0].atom == want->parts[0].atom;
}

// A number with nothing attached: no unit, percentage, date, list or imaginary part.
bool isBareNumber(const Value& v)
{
    return v.unit.empty() && !v.percent && !v.date && !v.list && v.im == 0 && !v.countdown;
}

// Shifts of a 64-bit integer; counts of 64 or more shift everything out.
int64_t shiftLeft(int64_t a, uint64_t n)
{
    return n >= 64 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << n);
}

int64_t shiftRight(int64_t a, uint64_t n)
{
    if (n >= 64)
        return a < 0 ? -1 : 0;
    return a >> n; // arithmetic: the sign fills from the left
}

// |b| as a shift count; the most negative integer has no positive counterpart but shifts all out.
uint64_t magnitude(int64_t b)
{
    return b < 0 ? uint64_t(0) - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
}

} // namespace

Parser::Nest::Nest(Parser& parser)
    : parser(parser)
{
    if (++parser.depth > maxDepth) {
        --parser.depth;
        throw EvalError::syntax;
    }
}

std::u16string Parser::noteNumber(double x)
{
    return formatNumber(x, std::nullopt, false, NumberStyle::grouping(), std::fabs(x) >= 1);
}

namespace {

std::vector<std::u16string> lowerIdentifiers(const std::vector<Token>& tokens)
{
    std::vector<std::u16string> out(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Kind::ident)
            out[i] = platform::lower(tokens[i].text);
    }
    return out;
}

} // namespace

PreparedTokens::PreparedTokens(std::vector<Token> list)
    : tokens(std::move(list))
    , lowered(lowerIdentifiers(tokens))
{}

Parser::Parser(std::vector<Token> tokens, Engine& engine)
    : own(std::move(tokens))
    , t(own.tokens)
    , eng(engine)
    , lowered(own.lowered)
{}

Parser::Parser(const std::vector<Token>& tokens, Engine& engine, InPlace)
    : t(tokens)
    , eng(engine)
    , lowered(own.lowered)
{
    own.lowered = lowerIdentifiers(tokens);
}

Parser::Parser(const PreparedTokens& prepared, Engine& engine)
    : t(prepared.tokens)
    , eng(engine)
    , lowered(prepared.lowered)
{}

const Token* Parser::at(size_t offset) const
{
    return p + offset < t.size() ? &t[p + offset] : nullptr;
}

std::u16string Parser::wordAt(size_t offset) const
{
    const Token* token = at(offset);
    if (!token || token->kind != Kind::ident)
        return {};
    return lowered[p + offset];
}

bool Parser::isWord(std::u16string_view word, size_t offset) const
{
    const Token* token = at(offset);
    return token && token->kind == Kind::ident && lowered[p + offset] == word;
}

bool Parser::isOp(std::u16string_view op, size_t offset) const
{
    const Token* token = at(offset);
    return token && token->kind == Kind::op && token->text == op;
}

bool Parser::isKind(Token::Kind kind, size_t offset) const
{
    const Token* token = at(offset);
    return token && token->kind == kind;
}

Value Parser::line()
{
    std::optional<Value> value = lineOrStop();
    if (!value)
        throw *stopped;
    return std::move(*value);
}

// line -> ident "=" top | top
std::optional<Value> Parser::lineOrStop()
{
    if (t.size() >= 2 && t[0].kind == Kind::ident && isOp(u"=", 1) && eng.isAssignable(t[0].text)) {
        p = 2;
        chain = true;
        Value value = top();
        if (stopped)
            return std::nullopt;
        if (p < t.size())
            throw EvalError::syntax;
        if (mayAssign)
            eng.vars.insert_or_assign(t[0].text, value);
        return value;
    }
    p = 0;
    chain = true;
    Value value = top();
    if (stopped)
        return std::nullopt;
    if (p < t.size())
        throw EvalError::syntax;
    return value;
}

// It asks what line(), top() (growthPrefix, which for a word that is no variable only looks for
// its prefix words) and the levels from bitwise down to primary() ask on the way to the first
// operand, in their order: so a line it lets through is read as before, and one it stops would
// have thrown the same error from primary().
std::optional<EvalError> Parser::stopsAtFirstOperand()
{
    const bool assignment =
        t.size() >= 2 && t[0].kind == Kind::ident && isOp(u"=", 1) && eng.isAssignable(t[0].text);
    p = assignment ? 2 : 0;
    std::optional<EvalError> stop;
    const Token* token = at();
    if (!token) {
        stop = EvalError::syntax;
    } else if (token->kind == Kind::op) {
        // Only unary() and primary() take an operator first.
        if (!isOp(u"-") && !isOp(u"+") && !isOp(u"~") && !isOp(u"[") && !isOp(u"("))
            stop = EvalError::syntax;
    } else if (token->kind == Kind::ident && !eng.vars.count(token->text) && !growthPrefix() &&
               !isOp(u"(", 1) && !eng.isKnown(*token) && !word()) {
        // (A word before "(" is left to the reading: an integral or a derivative is computed
        // there, and computing one twice would spend the sheet's sampling allowance twice.)
        stop = EvalError::unknown;
        unknownWord = p;
    }
    p = 0;
    return stop;
}

// top -> [prefix ["on"]] bitwise ["at" growth] ["is" reversePercent] [("vs" | "versus") bitwise]
//        { conversion }
Value Parser::top()
{
    const bool main = std::exchange(chain, false);
    std::optional<GrowthMode> mode = growthPrefix();
    chain = main;
    Value result = bitwise(std::nullopt);
    if (stopped)
        return result;
    if (isWord(u"at"))
        result = growth(std::move(result), mode.value_or(GrowthMode::compound));
    else if (mode)
        throw EvalError::syntax;
    if (isWord(u"is"))
        result = reversePercent(std::move(result));
    if (isWord(u"vs") || isWord(u"versus")) {
        ++p;
        result = versus(result);
    }
    return conversions(std::move(result));
}

// prefix -> ("loan" | "mortgage" | "simple" "interest" | "interest") ["on"]
// A prefix word that names a sheet variable is that variable unless the keyword form follows:
// an operand after it and an "at" later on («loan 200000 at 5% for 30 years»).
std::optional<Parser::GrowthMode> Parser::growthPrefix()
{
    if (const Token* word = at(); word && word->kind == Kind::ident && eng.vars.count(word->text)) {
        size_t mark = p++;
        if (isWord(u"on"))
            ++p;
        bool keyword = false;
        for (size_t i = p + 1; startsPrimary() && i < t.size() && !keyword; ++i)
            keyword = t[i].kind == Kind::ident && lowered[i] == u"at";
        p = mark;
        if (!keyword)
            return std::nullopt;
    }
    std::optional<GrowthMode> mode;
    if (isWord(u"loan") || isWord(u"mortgage")) {
        p += 1;
        mode = GrowthMode::loan;
    } else if (isWord(u"simple") && isWord(u"interest", 1)) {
        p += 2;
        mode = GrowthMode::simple;
    } else if (isWord(u"interest")) {
        p += 1;
        mode = GrowthMode::interest;
    }
    if (mode && isWord(u"on"))
        ++p;
    return mode;
}

// versus -> bitwise, after "vs": the change from the right side to the left in percent
Value Parser::versus(const Value& left)
{
    Value right = bitwise(std::nullopt);
    Value a{left.v};
    a.unit = left.unit;
    Value b{right.v};
    b.unit = right.unit;
    if (!mul(a, b, -1).unit.empty() || b.v == 0)
        throw EvalError::incompatible;
    // Two units of one dimension compare as one quantity: 1 km vs 500 m is +100 %.
    if (!a.unit.empty() && !b.unit.empty() && a.unit.symbol() != b.unit.symbol()) {
        b = convertTo(b, a.unit);
        if (b.v == 0)
            throw EvalError::incompatible;
    }
    note(u"(" + noteNumber(a.v) + u" \u2212 " + noteNumber(b.v) + u") \u00F7 " +
         noteNumber(std::fabs(b.v)));
    Value change{(a.v - b.v) / std::fabs(b.v) * 100};
    change.percent = true;
    return change;
}

// conversion -> ("in" | "to" | "as" | "into" | "→") convert [("on" | "at") date] [continuation]
Value Parser::conversions(Value result)
{
    std::optional<Term> tail; // the last term of the continuation, until the next conversion
    for (;;) {
        const Token* token = at();
        bool word = token && token->kind == Kind::ident && has(convWords(), wordAt());
        if (!word && !isOp(u"\u2192"))
            return result;
        ++p;
        // Only an amount of money can ask for a past day's rate; only then is it kept.
        std::optional<Value> before;
        if (isCurrency(result.unit))
            before = result;
        result = convert(std::move(result));
        if (before && (isWord(u"on") || isWord(u"at")) && isCurrency(result.unit)) {
            // A date after the target asks for that day's reference rate; anything else leaves
            // the word for the levels that follow.
            size_t mark = p++;
            std::optional<Value> day;
            try {
                day = power();
            } catch (EvalError) {
                day.reset();
            }
            // The day's rate converts the term it ends; the terms before it keep the conversion
            // they had («500 EUR in JPY - 500 EUR in JPY on 2024-03-01»).
            const bool ofTerm =
                tail && isCurrency(tail->term.unit) && isCurrency(tail->before.unit);
            if (day && day->date && ofTerm)
                result = add(convertTo(tail->before, result.unit),
                             historicalConversion(tail->term, result, *day), tail->sign);
            else if (day && day->date)
                result = historicalConversion(*before, result, *day);
            else
                p = mark;
        }
        tail.reset();
        if (p < t.size() && !isOp(u")") && !isOp(u",")) {
            recordTerm = true;
            lastTerm.reset();
            result = bitwise(std::move(result));
            recordTerm = false;
            tail = std::exchange(lastTerm, std::nullopt);
        }
    }
}

// bitwise -> additive { ("&" | "|" | "<<" | ">>" | ">>>" | "xor") additive }
Value Parser::bitwise(std::optional<Value> left)
{
    const bool main = chain; // left set for additive(), which takes it
    const bool record = recordTerm;
    Value result = additive(std::move(left));
    if (stopped)
        return result;
    for (;;) {
        std::u16string op;
        if (isOp(u"&") || isOp(u"|") || isOp(u"<<") || isOp(u">>") || isOp(u">>>"))
            op = t[p].text;
        else if (isWord(u"xor"))
            op = u"xor";
        else
            return result;
        ++p;
        if (stopAtOperand(main))
            return result;
        chain = main;
        Value right = additive(std::nullopt);
        if (stopped)
            return result;
        result = bitOp(op, std::move(result), right);
        if (record)
            lastTerm.reset(); // the terms were combined bit by bit: no term ends the line
    }
}

// One bitwise operator on the integer readings of both sides; the left side's unit, radix and
// width stay with the result.
Value Parser::bitOp(std::u16string_view op, Value left, const Value& right) const
{
    left.text.reset();
    std::optional<int64_t> a = int64(left.v);
    std::optional<int64_t> b = int64(right.v);
    if (!a || !b)
        throw EvalError::domain;
    if (op == u">>>") {
        uint64_t pattern = static_cast<uint64_t>(*a);
        if (left.bits && *left.bits > 0 && *left.bits < 64)
            pattern &= (uint64_t(1) << *left.bits) - 1;
        left.v = (*b < 0 || *b > 63) ? 0.0 : static_cast<double>(pattern >> *b);
        return left;
    }
    int64_t r = 0;
    if (op == u"&")
        r = *a & *b;
    else if (op == u"|")
        r = *a | *b;
    else if (op == u"xor")
        r = *a ^ *b;
    else if (op == u"<<")
        r = *b >= 0 ? shiftLeft(*a, magnitude(*b)) : shiftRight(*a, magnitude(*b));
    else
        r = *b >= 0 ? shiftRight(*a, magnitude(*b)) : shiftLeft(*a, magnitude(*b));
    left.v = static_cast<double>(r);
    return left;
}

// additive -> multiplicative { ("+" | "plus" | "and" | "with" | "incl" | "including"
//             | "-" | "minus" | "without" | "subtract" | "excl" | "excluding") multiplicative }
Value Parser::additive(std::optional<Value> left)
{
    const bool main = chain; // left set for multiplicative(), which takes it
    const bool record = std::exchange(recordTerm, false);
    Value result = multiplicative(std::move(left));
    if (stopped)
        return result;
    for (;;) {
        std::u16string w = wordAt();
        double sign = 0;
        if (isOp(u"+") || w == u"plus" || w == u"and" || w == u"with" || w == u"incl" ||
            w == u"including")
            sign = 1;
        else if (isOp(u"-") || w == u"minus" || w == u"without" || w == u"subtract" ||
                 w == u"excl" || w == u"excluding")
            sign = -1;
        else
            return result;
        ++p;
        if (stopAtOperand(main))
            return result;
        chain = main;
        Value right = multiplicative(std::nullopt);
        if (stopped)
            return result;
        if (record)
            lastTerm = Term{result, right, sign};
        result = add(result, right, sign);
    }
}

// multiplicative -> unary { ("*" | "times" | "mul") unary | ("/" | "per") unary
//                   | ("divided" | "divide" | "multiplied") ["by" | "cu"] unary | "mod" unary
//                   | percentOf | implied }
Value Parser::multiplicative(std::optional<Value> left)
{
    const bool main = std::exchange(chain, false);
    Value result = left ? std::move(*left) : unary();
    for (;;) {
        std::u16string w = wordAt();
        if (isOp(u"*") || w == u"times" || w == u"mul") {
            ++p;
            if (stopAtOperand(main))
                return result;
            Value right = unary();
            result = mul(result, right, 1);
        } else if (isOp(u"/") || w == u"per") {
            ++p;
            std::optional<Value> unit = perUnit(result);
            if (!unit && stopAtOperand(main))
                return result;
            Value right = unit ? std::move(*unit) : unary();
            result = mul(result, right, -1);
        } else if (w == u"divided" || w == u"divide" || w == u"multiplied") {
            ++p;
            if (isWord(u"by") || isWord(u"cu"))
                ++p;
            if (stopAtOperand(main))
                return result;
            Value right = unary();
            result = mul(result, right, w == u"multiplied" ? 1 : -1);
        } else if (w == u"mod") {
            ++p;
            if (stopAtOperand(main))
                return result;
            result = modulo(std::move(result));
        } else if (std::optional<Value> share =
                       result.percent ? percentOf(result, main) : std::nullopt) {
            if (stopped)
                return result;
            result = std::move(*share);
        } else if (p < gaps.size() && gaps[p] != Gap::none) {
            std::optional<Value> operand = operandAcrossGap(result);
            if (!operand)
                return result;
            result = mul(result, *operand, 1);
        } else if (startsPrimary()) {
            if (stopAtOperand(main))
                return result;
            bool afterQuantity = !result.unit.empty() && isKind(Kind::number);
            size_t before = p - 1;
            Value operand = impliedOperand(result);
            if (afterQuantity && isBareNumber(operand)) {
                result = numberAfterQuantity(result, operand, before);
                continue;
            }
            // Parts of one quantity are written amounts: a variable is never one of them.
            auto isVariable = [&](const Token& tk) {
                return tk.kind == Kind::ident && eng.vars.count(tk.text) > 0;
            };
            bool parts = !result.unit.empty() && !operand.unit.empty() && !isVariable(t[before]) &&
                         !isVariable(t[before + 1]);
            if (parts && result.unit.dim() == operand.unit.dim() && !(result.unit.dim() == Dim{}))
                result = add(result, operand, 1); // 5 ft 3 in, 1 h 30 min
            else
                result = mul(result, operand, 1); // 2 pi, 3 (4 + 1), 2 m 3 kg
        } else {
            return result;
        }
    }
}

// "mod" unary: a floored remainder whose sign follows the divisor, in the left side's unit
Value Parser::modulo(Value left)
{
    Value right = convertTo(unary(), left.unit);
    if (right.v == 0)
        throw EvalError::domain;
    double a = left.v;
    double b = right.v;
    left.v = a - b * std::floor(a / b);
    left.text.reset();
    return left;
}

// percentOf -> ("of" | "on" | "off") ["what" "is"] unary | ("in" | "from") unary (a tax rate)
std::optional<Value> Parser::percentOf(const Value& percent, bool main)
{
    std::u16string w = wordAt();
    if (w == u"of" || w == u"on" || w == u"off") {
        ++p;
        double f = percent.v / 100;
        if (w == u"on")
            f = 1 + f;
        else if (w == u"off")
            f = 1 - f;
        bool reverse = isWord(u"what") && isWord(u"is", 1);
        if (reverse)
            p += 2;
        if (stopAtOperand(main))
            return Value{};
        Value right = unary();
        auto share = [&](double x) { return reverse ? x / f : x * f; };
        right.v = share(right.v);
        right.text.reset();
        if (right.list) {
            for (double& x : *right.list)
                x = share(x);
        }
        return right;
    }
    if (percent.tax && (w == u"in" || w == u"from")) {
        ++p;
        if (stopAtOperand(main))
            return Value{};
        Value right = unary();
        right.text.reset();
        double rate = percent.v / 100;
        double g = 1 + rate;
        right.v = right.v - right.v / g;
        if (right.list) {
            for (double& x : *right.list)
                x = x - x / g;
        }
        note(u"tax included in a gross amount: \u00D7 " + noteNumber(rate) + u" \u00F7 " +
             noteNumber(g));
        return right;
    }
    return std::nullopt;
}

// A unit name after "/" or "per" that ends a unit phrase (72 km per h, 9.81 m/s^2): one of that
// unit, even when a variable has the name; the name is read as a variable elsewhere.
std::optional<Value> Parser::perUnit(const Value& quantity)
{
    const Token* name = at();
    if (quantity.unit.empty() || p < 2 || !name || name->kind != Kind::ident ||
        !eng.vars.count(name->text) || isOp(u"(", 1))
        return std::nullopt;
    const Token& before = t[p - 2];
    if (before.kind != Kind::ident || eng.vars.count(before.text) ||
        !Units::shared().lookup(before.text))
        return std::nullopt;
    std::optional<UnitExpr> unit = Units::shared().lookup(name->text);
    if (!unit)
        return std::nullopt;
    Value one{1};
    one.unit = *unit;
    ++p;
    if (isOp(u"^")) {
        ++p;
        Nest nest(*this);
        one = tamsu::power(one, unary());
    }
    return one;
}

// A bare number right after a quantity: the inches after feet (5 ft 11), the minutes after
// hours (14 h 30). After any other quantity it is nothing the line could mean ("5 km 3" is no
// product of kilometres), so the line has no result.
Value Parser::numberAfterQuantity(const Value& quantity, const Value& number, size_t before) const
{
    std::optional<UnitExpr> last;
    if (t[before].kind == Kind::ident && !eng.vars.count(t[before].text))
        last = Units::shared().lookup(t[before].text);
    const char16_t* part = nullptr;
    if (isUnitNamed(last, u"ft"))
        part = u"in";
    else if (isUnitNamed(last, u"h"))
        part = u"min";
    if (!part || quantity.unit.dim() != last->dim())
        throw EvalError::syntax;
    Value piece{number.v};
    piece.unit = Units::shared().lookup(part).value_or(UnitExpr{});
    return add(quantity, piece, 1);
}

// An operand across dropped words, read only where the two make a product: a rate of what the
// left side measures («38 h at 12.60 GBP/h», «1500 litres at 1.08 EUR/l») or, after a count
// and a dropped "at", a price («7 nights at 145 EUR», «3 tickets at $25»). Nothing (p unchanged)
// for any other operand («200 per month for 20 years at 6%»).
std::optional<Value> Parser::operandAcrossGap(const Value& left)
{
    const Token& token = t[p];
    const bool sign = token.kind == Kind::ident && isKind(Kind::number, 1);
    if ((token.kind != Kind::number && !sign) || left.date || left.list || left.im != 0 ||
        left.countdown || left.percent)
        return std::nullopt;
    const size_t mark = p;
    try {
        Value operand = power();
        UnitExpr denominator;
        for (const Part& part : operand.unit.parts)
            if (part.exp < 0)
                denominator.parts.push_back({part.atom, -part.exp});
        // A rate whose unit follows an amount with its sign («£12.60/h», «15 EUR per hour»):
        // the division is left to the loop of multiplicative().
        if (denominator.empty() && (isOp(u"/") || isWord(u"per"))) {
            const size_t here = p++;
            std::optional<UnitExpr> unit = unitAhead();
            p = here;
            if (unit)
                denominator = std::move(*unit);
        }
        const bool rate = !left.unit.empty() && !denominator.empty() && !operand.percent &&
                          denominator.sameDim(left.unit);
        const bool price = gaps[mark] == Gap::at && isBareNumber(left) && !operand.percent &&
                           isCurrency(operand.unit);
        if (rate || price)
            return operand;
    } catch (EvalError) {
    }
    p = mark;
    return std::nullopt;
}

// implied -> number ("′" | "″") | power, when an operand follows an operand
Value Parser::impliedOperand(const Value& left)
{
    if (isOperand(t[p]) && p > 0 && isOperand(t[p - 1]))
        throw EvalError::syntax; // "2 3": two literals may not touch
    const Token* mark = at(1);
    if (isAngle(left.unit) && isKind(Kind::number) && mark && mark->kind == Kind::ident &&
        (mark->text == u"\u2032" || mark->text == u"\u2033")) {
        // Alone these marks are the foot and the inch; after an angle they are its minutes and
        // seconds (30° 15′ 10″).
        Value part{t[p].num};
        part.unit = Units::shared()
                        .lookup(mark->text == u"\u2032" ? u"arcmin" : u"arcsec")
                        .value_or(UnitExpr{});
        p += 2;
        return part;
    }
    if (std::optional<Value> minutes = minutesAfterHours(left))
        return *minutes;
    return power();
}

// number "m" right after an amount in hours: the minutes of a duration («2h 45m»). Alone, or
// after anything else, "m" is the metre.
std::optional<Value> Parser::minutesAfterHours(const Value& left)
{
    const Token* m = at(1);
    if (p == 0 || !isKind(Kind::number) || !m || m->kind != Kind::ident || m->text != u"m" ||
        eng.vars.count(m->text) || isOp(u"^", 2) || isOp(u"/", 2) || isWord(u"per", 2) ||
        left.unit.parts.size() != 1)
        return std::nullopt;
    const Token& before = t[p - 1];
    if (before.kind != Kind::ident || eng.vars.count(before.text) ||
        !isUnitNamed(Units::shared().lookup(before.text), u"h") ||
        left.unit.dim() != Units::shared().lookup(before.text)->dim())
        return std::nullopt;
    Value piece{t[p].num};
    piece.unit = Units::shared().lookup(u"min").value_or(UnitExpr{});
    p += 2;
    return piece;
}

// unary -> ("-" | "+" | "~") unary | power
Value Parser::unary()
{
    if (isOp(u"-")) {
        ++p;
        Nest nest(*this);
        Value r = unary();
        r.v = -r.v;
        r.text.reset();
        if (r.im != 0)
            r.im = -r.im; // a real number keeps a +0 imaginary part
        if (r.list) {
            for (double& x : *r.list)
                x = -x;
        }
        return r;
    }
    if (isOp(u"+")) {
        ++p;
        Nest nest(*this);
        return unary();
    }
    if (isOp(u"~")) {
        ++p;
        Nest nest(*this);
        Value r = unary();
        // Only integers shown as such have a complement, or one that a width follows:
        // "~0 in u8" is 255.
        if (!r.radix && !r.bits && !widthFollows())
            return r;
        std::optional<int64_t> a = int64(r.v);
        if (!a)
            throw EvalError::domain;
        r.v = static_cast<double>(~*a);
        r.text.reset();
        if (r.bits)
            r.v = wrap(r.v, *r.bits, r.signed_);
        return r;
    }
    return power();
}

// power -> postfix ["^" unary]
Value Parser::power()
{
    Value base = postfix();
    if (!isOp(u"^"))
        return base;
    ++p;
    Nest nest(*this);
    Value exponent = unary();
    return tamsu::power(base, exponent);
}

// postfix -> primary { "%" [taxWord | "margin" | "markup"] | "workdays" | uptimeWord | "!"
//            | "am" | "pm" | zone | monthName [year] | unitPhrase }
Value Parser::postfix()
{
    Value v = primary();
    do {
        percentMarks(v);
    } while (postfixForm(v));
    return v;
}

// { "%" [taxWord | "margin" | "markup"] }
void Parser::percentMarks(Value& v)
{
    // The word "percent" after an amount is its sign spelt out («15 percent of 200»); after a
    // conversion word it is a target, which the conversion reads.
    while (isOp(u"%") || (wordAt() == u"percent" && !eng.vars.count(t[p].text))) {
        ++p;
        v.percent = true;
        std::u16string w = wordAt();
        if (has(taxWords(), w)) {
            ++p;
            v.tax = true;
        } else if (w == u"margin") {
            ++p;
            v.margin = true;
        } else if (w == u"markup") {
            ++p; // a markup is a plain percentage
        }
    }
}

// One postfix form after the percent marks; false when none applies and the operand is complete.
bool Parser::postfixForm(Value& v)
{
    std::u16string w = wordAt();
    bool parts = !v.unit.empty();
    if (w == u"workdays" && !parts && !v.percent && !v.date && !v.list) {
        ++p;
        v.workdays = true;
    } else if (v.percent && !parts && !w.empty() && has(uptimeWords(), w)) {
        ++p;
        v = downtime(std::move(v));
    } else if (isOp(u"!")) {
        ++p;
        if (parts)
            throw EvalError::incompatible;
        v.v = std::tgamma(v.v + 1);
    } else if ((w == u"am" || w == u"pm") && !parts && !v.percent) {
        ++p;
        v = twelveHour(std::move(v), w == u"pm");
    } else if (v.date) {
        // A date takes at most a zone; the day, month and unit forms are for numbers.
        std::optional<Value> zoned = clockInZone(v);
        if (!zoned)
            return false;
        v = std::move(*zoned);
    } else if (v.percent || parts || v.list) {
        return false;
    } else if (std::optional<double> times = multiplierAfterNumber()) {
        // A multiplier word belongs to the number before it: «120 / 1 dozen» divides by 12.
        ++p;
        v.v *= *times;
        v.text.reset();
    } else if (std::optional<Value> dated = w.empty() ? std::nullopt : dayAndMonth(v, w)) {
        v = std::move(*dated);
    } else {
        // Across dropped words a currency sign before a number is that number's («3 tickets at
        // $25»), not this one's unit.
        const size_t mark = p;
        const bool amountAfter = p < gaps.size() && gaps[p] != Gap::none && currencyAmount(t[p]);
        p = mark;
        if (amountAfter)
            return false;
        std::optional<UnitExpr> unit = unitAhead();
        if (!unit)
            return false;
        v.unit = std::move(*unit); // taken as written, not converted
    }
    return true;
}

// The multiplier word at p when it directly follows a number literal and names no variable.
std::optional<double> Parser::multiplierAfterNumber() const
{
    const Token* token = at();
    if (!token || token->kind != Kind::ident || p == 0 || t[p - 1].kind != Kind::number ||
        eng.vars.count(token->text))
        return std::nullopt;
    auto found = multipliers().find(platform::lower(token->text));
    if (found == multipliers().end())
        return std::nullopt;
    return found->second;
}

// "am" | "pm" after a number of hours or a clock time: that time of today on the 12-hour clock
Value Parser::twelveHour(Value v, bool pm) const
{
    double s = v.date ? secondsIntoToday(v.v) : v.v * 3600; // seconds after midnight or noon
    if (s >= 43200)
        s -= 43200;
    return clockTime((pm ? 43200 : 0) + s);
}

// zone, after a clock time without a zone: the time read on that zone's clock, shown locally.
// Two-word names first, as the conversion targets read them («9 am New York in London»).
std::optional<Value> Parser::clockInZone(const Value& v)
{
    const Token* token = at();
    if (v.tz || !token || token->kind != Kind::ident)
        return std::nullopt;
    std::optional<std::u16string> zone;
    if (isKind(Kind::ident, 1))
        zone = timeZone(wordAt() + u" " + wordAt(1));
    if (zone) {
        p += 2;
    } else {
        if (Units::shared().lookup(token->text))
            return std::nullopt;
        zone = timeZone(token->text);
        if (!zone)
            return std::nullopt;
        ++p;
    }
    Value r = v;
    r.v = zoneClock(v.v, *zone);
    return r;
}

// monthName [year], after a whole day number from 1 to 31 (25 december, 25 dec 2030)
std::optional<Value> Parser::dayAndMonth(const Value& v, std::u16string_view w)
{
    auto month = monthNames().find(std::u16string(w));
    if (month == monthNames().end() || !(v.v >= 1 && v.v <= 31) || v.v != std::floor(v.v))
        return std::nullopt;
    std::optional<Value> d = nextDate(month->second, static_cast<int>(v.v));
    if (!d)
        return std::nullopt;
    ++p;
    return withYear(std::move(*d));
}

// Whether the token at p begins an operand, which makes an implied product.
bool Parser::startsPrimary() const
{
    const Token* token = at();
    if (!token)
        return false;
    switch (token->kind) {
    case Kind::number:
    case Kind::time:
    case Kind::date: return true;
    case Kind::op: return token->text == u"(" || token->text == u"~";
    case Kind::ident: break;
    }
    if (eng.vars.count(token->text))
        return true;
    std::u16string w = platform::lower(token->text);
    return !has(convWords(), w) && !has(opWords(), w);
}

} // namespace tamsu
