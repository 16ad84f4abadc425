// SPDX-License-Identifier: GPL-3.0-or-later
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

// The static word tables a word belongs to, one bit per table: a word's tables are found with one
// lookup instead of one lookup, and one hash of the word, per table. The tables never change
// once built, so neither does the index.
enum : uint32_t {
    inConv = 1u << 0,
    inOp = 1u << 1,
    inFmt = 1u << 2,
    inSci = 1u << 3,
    inPrev = 1u << 4,
    inSum = 1u << 5,
    inAvg = 1u << 6,
    inUnitPrefix = 1u << 7,
    inConstants = 1u << 8,
    inMultipliers = 1u << 9,
    inFunctions = 1u << 10,
    inParenOnly = 1u << 11,
    inDateWords = 1u << 12,
    inSmart = 1u << 13,
    inMonths = 1u << 14,
    inNamedDays = 1u << 15,
    inCalc = 1u << 16,
    inTax = 1u << 17,
    inFinance = 1u << 18,
    inCompounding = 1u << 19,
    inGrandTotal = 1u << 20,
    inFinanceFunctions = 1u << 21,
    inPhysical = 1u << 22, // physical constants, whose names are not lower-cased
};

constexpr uint32_t plainKeyword =
    inConv | inOp | inFmt | inSci | inPrev | inSum | inAvg | inUnitPrefix;
constexpr uint32_t financeWord =
    inTax | inFinance | inCompounding | inGrandTotal | inFinanceFunctions;

const std::u16string& keyOf(const std::u16string& key)
{
    return key;
}

template <class T> const std::u16string& keyOf(const std::pair<const std::u16string, T>& entry)
{
    return entry.first;
}

const WordMap<uint32_t>& tableIndex()
{
    static const WordMap<uint32_t> index = [] {
        WordMap<uint32_t> m;
        auto add = [&m](const auto& table, uint32_t bit) {
            for (const auto& entry : table)
                m[keyOf(entry)] |= bit;
        };
        add(convWords(), inConv);
        add(opWords(), inOp);
        add(fmtTargets(), inFmt);
        add(sciWords(), inSci);
        add(prevWords(), inPrev);
        add(sumWords(), inSum);
        add(avgWords(), inAvg);
        add(unitPrefixWords(), inUnitPrefix);
        add(constants(), inConstants);
        add(multipliers(), inMultipliers);
        add(functions(), inFunctions);
        add(parenOnly(), inParenOnly);
        add(dateWords(), inDateWords);
        add(smartWords(), inSmart);
        add(monthNames(), inMonths);
        add(namedDays(), inNamedDays);
        add(calcWords(), inCalc);
        add(taxWords(), inTax);
        add(financeWords(), inFinance);
        add(compoundingWords(), inCompounding);
        add(grandTotalWords(), inGrandTotal);
        add(financeFunctions(), inFinanceFunctions);
        add(physicalConstants(), inPhysical);
        return m;
    }();
    return index;
}

uint32_t tablesOf(std::u16string_view word)
{
    const auto& index = tableIndex();
    auto found = index.find(word);
    return found == index.end() ? 0 : found->second;
}

// The tables of a word both as typed (`t`) and lower-cased (`w`), which are mostly the same.
struct WordTables {
    uint32_t lowered; // of w
    uint32_t typed;   // of t
};

WordTables tablesOf(const std::u16string& w, const std::u16string& t)
{
    uint32_t lowered = tablesOf(w);
    return {lowered, w == t ? lowered : tablesOf(t)};
}

// The words that are keywords whichever engine asks: conversion, operator, format and totals
// words and the unit prefixes.
bool isPlainKeyword(const std::u16string& w, uint32_t tables)
{
    return (tables & plainKeyword) || w == u"percent";
}

bool isZone(const std::u16string& w)
{
    return timeZone(w).has_value();
}

bool isUnit(const std::u16string& t)
{
    return Units::shared().lookup(t).has_value();
}

bool isConstantName(const std::u16string& t, WordTables tables)
{
    return (tables.lowered & (inConstants | inMultipliers)) || (tables.typed & inConstants) ||
           (tables.typed & inPhysical) || t == u"i";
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
    return tablesOf(word) & financeWord;
}

bool Engine::isKnown(const Token& token) const
{
    const std::u16string& t = token.text;
    if (vars.count(t))
        return true;
    std::u16string w = platform::lower(t);
    WordTables tables = tablesOf(w, t);
    // The table words first, in one lookup; the costlier tests only for a word in none of them.
    if (isPlainKeyword(w, tables.lowered) || isConstantName(t, tables) ||
        (tables.lowered & (inDateWords | inSmart | inMonths | inNamedDays | financeWord)))
        return true;
    if ((tables.lowered & inFunctions) && !(tables.lowered & inParenOnly))
        return true;
    return w == u"am" || w == u"pm" || lineReference(t) || isUnit(t) || isZone(w);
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
    WordTables tables = tablesOf(w, t);
    if (isPlainKeyword(w, tables.lowered))
        return Style::keyword;
    if ((tables.lowered & (inDateWords | inSmart | inNamedDays)) || w == u"am" || w == u"pm" ||
        lineReference(t) || isDevWord(w))
        return Style::keyword;
    bool function = tables.lowered & inFunctions;
    if ((tables.lowered & financeWord) && !function)
        return Style::keyword;
    // The unit test is costly (a registry lookup), so it runs once and only when needed.
    std::optional<bool> unit;
    auto unitKnown = [&] {
        if (!unit)
            unit = isUnit(t);
        return *unit;
    };
    if ((tables.lowered & inMonths) && !unitKnown())
        return Style::unit;
    if ((function || (tables.lowered & inCalc)) && !unitKnown())
        return Style::function;
    if (isConstantName(t, tables))
        return Style::number;
    if (unitKnown() || isZone(w))
        return Style::unit;
    return Style::text;
}

bool Engine::isAssignable(std::u16string_view name) const
{
    std::u16string w = platform::lower(name);
    constexpr uint32_t taken = inConv | inOp | inFunctions | inPrev | inSum | inAvg | inGrandTotal;
    if ((tablesOf(w) & taken) || w == u"workdays")
        return false;
    return !name.empty() && isLetter(platform::codePointAt(name, 0));
}

void Variables::note(const std::u16string& name)
{
    if (isHolidaysName(name))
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
