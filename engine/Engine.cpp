#include "engine/Engine.h"

#include "engine/Dates.h"
#include "engine/Dev.h"
#include "engine/Finance.h"
#include "engine/Parser.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "engine/Words.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unicode/uchar.h>

namespace tamsu {

namespace {

template <class Table> bool has(const Table& table, const std::u16string& key)
{
    return table.find(key) != table.end();
}

// The words that are keywords whichever engine asks: conversion, operator, format and totals
// words and the unit prefixes.
bool isPlainKeyword(const std::u16string& w)
{
    return has(convWords(), w) || has(opWords(), w) || has(fmtTargets(), w) || has(sciWords(), w) ||
           w == u"percent" || has(prevWords(), w) || has(sumWords(), w) || has(avgWords(), w) ||
           has(unitPrefixWords(), w);
}

bool isFunctionName(const std::u16string& w)
{
    return has(functions(), w);
}

bool isZone(const std::u16string& w)
{
    return timeZone(w).has_value();
}

bool isUnit(const std::u16string& t)
{
    return Units::shared().lookup(t).has_value();
}

bool isConstantName(const std::u16string& w, const std::u16string& t)
{
    return has(constants(), w) || has(constants(), t) || has(multipliers(), w) ||
           physicalConstant(t).has_value() || t == u"i";
}

bool isLetter(char32_t c)
{
    return u_isUAlphabetic(static_cast<UChar32>(c)); // the lexer's letter test
}

} // namespace

std::optional<int64_t> lineReference(std::u16string_view word)
{
    if (word.size() < 2 || (word[0] != u'L' && word[0] != u'l'))
        return std::nullopt;
    size_t i = 1;
    bool negative = false;
    if (word[i] == u'+' || word[i] == u'-') {
        negative = word[i] == u'-';
        ++i;
    }
    if (i == word.size())
        return std::nullopt;
    int64_t n = 0; // accumulated negatively so that the most negative number fits
    for (; i < word.size(); ++i) {
        char16_t c = word[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        int digit = c - u'0';
        if (n < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return std::nullopt;
        n = n * 10 - digit;
    }
    if (!negative) {
        if (n == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        n = -n;
    }
    return n;
}

bool Engine::isFinanceWord(std::u16string_view word)
{
    std::u16string w(word);
    return has(taxWords(), w) || has(financeWords(), w) || has(compoundingWords(), w) ||
           has(grandTotalWords(), w) || has(financeFunctions(), w);
}

bool Engine::isKnown(const Token& token) const
{
    const std::u16string& t = token.text;
    if (vars.count(t))
        return true;
    std::u16string w = platform::lower(t);
    if (isPlainKeyword(w))
        return true;
    if (has(constants(), w) || has(constants(), t) || has(multipliers(), w))
        return true;
    if (isFunctionName(w) && !has(parenOnly(), w))
        return true;
    if (isUnit(t) || has(dateWords(), w) || isZone(w) || w == u"am" || w == u"pm")
        return true;
    if (lineReference(t) || has(smartWords(), w) || has(monthNames(), w) || has(namedDays(), w))
        return true;
    if (physicalConstant(t) || t == u"i")
        return true;
    // Developer words are kept too: a failed conversion such as "5400 in human" or "101%
    // uptime" must show nothing, not the number that is left once the word is dropped.
    if (isDevWord(w))
        return true;
    return isFinanceWord(w);
}

void Engine::guardCurrencyCodes()
{
    // A currency code that rates bring in never takes a word the parser reads otherwise.
    Units::shared().guardCodes(
        [](std::u16string_view code) { return wordStyle(platform::lower(code)) != Style::text; });
}

Style Engine::style(const Token& token) const
{
    switch (token.kind) {
    case Token::Kind::number:
    case Token::Kind::time:
    case Token::Kind::date: return Style::number;
    case Token::Kind::op: return Style::op;
    case Token::Kind::ident: break;
    }
    const std::u16string& t = token.text;
    if (vars.count(t))
        return Style::variable;
    // Apart from variables a word's class depends only on the word tables and the unit registry,
    // whose names change only when rates add a currency; the classes are kept per word.
    static WordMap<Style> known;
    static size_t currencies = 0;
    if (known.size() > 20000 || currencies != Units::shared().currencies().size()) {
        known.clear();
        currencies = Units::shared().currencies().size();
    }
    auto found = known.find(t);
    if (found != known.end())
        return found->second;
    Style s = wordStyle(t);
    known.emplace(t, s);
    return s;
}

Style Engine::wordStyle(const std::u16string& t)
{
    std::u16string w = platform::lower(t);
    if (isPlainKeyword(w))
        return Style::keyword;
    if (has(dateWords(), w) || w == u"am" || w == u"pm" || lineReference(t) ||
        has(smartWords(), w) || has(namedDays(), w) || isDevWord(w))
        return Style::keyword;
    bool function = isFunctionName(w);
    if (isFinanceWord(w) && !function)
        return Style::keyword;
    // The unit test is costly (a registry lookup), so it runs once and only when needed.
    std::optional<bool> unit;
    auto unitKnown = [&] {
        if (!unit)
            unit = isUnit(t);
        return *unit;
    };
    if (has(monthNames(), w) && !unitKnown())
        return Style::unit;
    if ((function || has(calcWords(), w)) && !unitKnown())
        return Style::function;
    if (isConstantName(w, t))
        return Style::number;
    if (unitKnown() || isZone(w))
        return Style::unit;
    return Style::text;
}

bool Engine::isAssignable(std::u16string_view name) const
{
    std::u16string w = platform::lower(name);
    if (has(convWords(), w) || has(opWords(), w) || isFunctionName(w) || has(prevWords(), w) ||
        has(sumWords(), w) || has(avgWords(), w) || has(grandTotalWords(), w) || w == u"workdays")
        return false;
    return !name.empty() && isLetter(platform::codePointAt(name, 0));
}

void Variables::note(const std::u16string& name)
{
    if (name.size() == 8 && platform::lower(name) == u"holidays")
        holidayNames.insert(name);
}

const Value* Variables::holidays() const
{
    if (holidayNames.empty())
        return nullptr;
    auto exact = holidayNames.find(u"holidays");
    const std::u16string& name = exact != holidayNames.end() ? *exact : *holidayNames.begin();
    auto found = find(name);
    return found == end() ? nullptr : &found->second;
}

std::vector<Value> Engine::holidayList() const
{
    const Value* found = vars.holidays();
    if (!found)
        return {};
    return found->elements();
}

namespace {

bool sameUnit(const UnitExpr& a, const UnitExpr& b)
{
    if (a.parts.size() != b.parts.size())
        return false;
    for (size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].atom != b.parts[i].atom || a.parts[i].exp != b.parts[i].exp)
            return false;
    return true;
}

} // namespace

void Engine::fold(Fold& state, std::span<const Value> values, size_t end) const
{
    // The additions' notes and rate flag are collected apart, so that a later fold over a
    // longer prefix can hand them on again without redoing the additions.
    std::vector<std::u16string> outer;
    outer.swap(notes);
    for (const auto& n : state.notes)
        notes.push_back(n);
    bool outerRates = usedRates;
    usedRates = state.usedRates;
    if (state.folded == 0 && end > 0) {
        state.acc = values.front();
        state.dim = values.front().unit.dim();
        state.count = 1;
        state.folded = 1;
    }
    for (; state.folded < end; ++state.folded) {
        const Value& x = values[state.folded];
        if (x.date || state.acc->date)
            continue;
        // A plain number joins a sum of amounts, and amounts join a sum of plain numbers, as
        // in any addition: "139.60" and "16 h * 45 EUR/h" total in euros.
        bool plain = x.unit.empty() || state.acc->unit.empty();
        if (!plain && !sameUnit(x.unit, state.acc->unit) && !(x.unit.dim() == state.dim)) {
            ++state.leftOut;
            continue;
        }
        try {
            state.acc = add(*state.acc, x, 1);
            state.dim = state.acc->unit.dim();
            ++state.count;
        } catch (EvalError) {
            // A value that cannot be added (a currency without a rate) is left out of the total.
        }
    }
    state.notes.swap(notes);
    state.usedRates = usedRates;
    notes.swap(outer);
    for (const auto& n : state.notes)
        note(n);
    usedRates = outerRates || state.usedRates;
}

Value Engine::aggregate(std::span<const Value> values, bool avg) const
{
    if (values.empty())
        return Value{0};
    Fold local;
    // "grandtotal" folds every result of the sheet; within one evaluation `all` only grows, so
    // each such line continues the previous fold instead of starting over. A change of the
    // screen density (px and em) starts over, as it changes the conversions.
    const bool grand = values.data() == all.values().data();
    if (grand && (grandFold.folded > values.size() || grandFold.ppi != screenPpi))
        grandFold = Fold{};
    Fold& state = grand ? grandFold : local;
    state.ppi = screenPpi;
    fold(state, values, values.size());
    if (state.leftOut == 1)
        note(u"1 value in another unit left out");
    else if (state.leftOut > 1)
        note(std::u16string(platform::fromUtf8(std::to_string(state.leftOut))) +
             u" values in other units left out");
    Value result = *state.acc;
    if (avg)
        result.v /= state.count;
    return result;
}

} // namespace tamsu
