// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Lexer.h"
#include "engine/Units.h"
#include "engine/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsu {

class Engine;
enum class DevTarget;

// An entry of the function table: the arguments in call order to one value; may throw.
using Function = std::function<Value(const std::vector<Value>&)>;
// Every named function, under its lower-case name: the built-ins, then the finance and the
// statistics functions and the statistics aliases; of two entries of one name the earlier wins.
const std::unordered_map<std::u16string, Function>& functions();

// The recursive-descent parser over one line's tokens. It evaluates while it reads: every level
// returns the Value of what it read, computed at once, and there is no syntax tree. A parser is
// made for one parse (p starts at 0), line() is called once, and the parser is dropped.
//
// Levels, from the loosest: line (assignment), top (statements), bitwise, additive,
// multiplicative, unary, power, postfix, primary. A level that throws leaves p where it stopped.
// A token list with the lower-cased text of each identifier (empty for the other kinds), made
// once for an expression that is parsed at many points (a solver's side, a plot).
struct PreparedTokens {
    PreparedTokens() = default;
    explicit PreparedTokens(std::vector<Token> tokens);

    std::vector<Token> tokens;
    std::vector<std::u16string> lowered;
};

class Parser final {
public:
    // Compounding mode of the interest and loan forms.
    enum class GrowthMode {
        compound,
        interest,
        simple,
        loan,
    };

    Parser(std::vector<Token> tokens, Engine& engine);
    // Reads a prepared list in place, without copying or lower-casing it again.
    Parser(const PreparedTokens& prepared, Engine& engine);

    // Reads `tokens` in place, without copying them: they outlive the parser. A line's tokens
    // are read so, once or a few times over with its retries, whatever their number.
    struct InPlace {};

    Parser(const std::vector<Token>& tokens, Engine& engine, InPlace);

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The whole token list as an assignment or an expression; leftover tokens are an error.
    Value line();
    // line() without the throw of its most common failure: a word that names nothing where the main
    // chain of operators (from top() down to multiplicative(), outside brackets, calls and
    // conversions) wants an operand after the first ("distance / 100 km * fuel use", "3% of
    // subtotal"; a first operand is for stopsAtFirstOperand() to judge). Such a line gives nothing
    // and leaves the error in `stopped`, having read and computed just what the throwing reading
    // would have: unwinding a dozen levels costs more than reading most lines. Any other failure
    // throws as in line().
    std::optional<Value> lineOrStop();
    // The error with which line() would stop at the line's first operand, before it has read
    // or computed anything: an operator that starts no operand, or a word that names nothing
    // ("Coffee 4.5 EUR"). Such lines are common, and unwinding the levels of an error costs
    // more than reading most lines. Nothing when the reading gets past its first operand, or
    // when it would start with a word the engine knows (naming one may read further tokens).
    std::optional<EvalError> stopsAtFirstOperand();
    // Statement level: finance prefixes, "at", "is", "vs" and conversions; stops on the first
    // token no rule takes.
    Value top();
    // The two-operand levels; with `left` they continue from that value as the first operand.
    Value bitwise(std::optional<Value> left);
    Value additive(std::optional<Value> left);
    Value multiplicative(std::optional<Value> left);
    Value unary();
    Value power();
    Value postfix();
    // One operand: a literal, a bracketed expression, a list or a word.
    Value primary();

    // Whether the token at p can begin an operand (decides implied products).
    bool startsPrimary() const;
    // Whether the token at p + offset is the identifier `word` (compared lower-cased).
    bool isWord(std::u16string_view word, size_t offset = 0) const;

    // A unit phrase at p ("km", "sq ft", "m^2", "km/h"), with p moved past it; nothing (and p
    // unchanged) when none starts there.
    std::optional<UnitExpr> unitAhead();
    // The working days after the word "workdays" at p: of a month or between two dates.
    Value workdays();
    // A day-and-month date moved into the year that stands at p, if one does.
    Value withYear(Value value);

    // One conversion target after "in", "to", "as", "into" or "→".
    Value convert(Value value);
    // The interest and loan forms, with p on "at".
    Value growth(Value principal, GrowthMode mode);
    // The reverse-percentage forms, with p on "is".
    Value reversePercent(Value x);
    // The allowed downtime of an uptime percentage, reading an optional period phrase.
    Value downtime(Value uptime);
    // A developer conversion (Unix time, dates, ISO, human durations, characters).
    Value devConvert(Value value, DevTarget target);

private:
    PreparedTokens own; // the tokens, unless the parser reads a prepared list

public:
    const std::vector<Token>& t;
    size_t p = 0; // index of the next unread token
    Engine& eng;  // unowned: the engine outlives its parsers
    // Lower-cased text of each identifier token (empty for the other kinds): the levels compare
    // words many times per token, so each is lower-cased once.
    const std::vector<std::u16string>& lowered;
    // What stood right before a token where words were dropped for a re-parse.
    enum class Gap : uint8_t {
        none,
        word,
        at, // the dropped words held "at" (7 nights at 145 EUR)
    };
    // Set for a re-parse of a line from which words were dropped: gaps[i] tells what stood right
    // before token i. Operands across such a gap form an implied product only where the right
    // one is a rate of what the left one measures or a price after a count and "at", and a bare
    // number does not take on a conversion's unit.
    std::vector<Gap> gaps;
    bool retried = false;
    // Whether "name =" stores a variable. A re-parse of a line that was no assignment stores
    // nothing, even where dropping words left a name and "=" at its start ("new price = ...").
    bool mayAssign = true;
    // The error at which lineOrStop() stopped; each level of the main chain returns at once
    // when it is set.
    std::optional<EvalError> stopped;
    // The index of the word at which stopsAtFirstOperand() or lineOrStop() stopped: one that
    // Engine::isKnown() does not know.
    std::optional<size_t> unknownWord;

private:
    // Deepest nesting of brackets, prefix operators, exponents and bracket-less calls; deeper
    // lines are refused rather than allowed to exhaust the stack.
    static constexpr int maxDepth = 200;

    // Counts one level of nesting for the lifetime of the guard; throws syntax beyond maxDepth.
    class Nest {
    public:
        explicit Nest(Parser& parser);

        ~Nest() { --parser.depth; }

        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& parser;
    };

    // A number as explanation notes write it: automatic decimals, the grouping separator.
    static std::u16string noteNumber(double x);

    const Token* at(size_t offset = 0) const;
    // The lower-cased text of the identifier at p + offset; empty for any other token.
    std::u16string wordAt(size_t offset = 0) const;
    bool isOp(std::u16string_view op, size_t offset = 0) const;
    bool isKind(Token::Kind kind, size_t offset = 0) const;

    // Steps of top().
    std::optional<GrowthMode> growthPrefix();
    Value versus(const Value& left);
    Value conversions(Value result);
    // Steps of bitwise(), multiplicative() and postfix().
    void percentMarks(Value& v);
    bool postfixForm(Value& v);
    Value bitOp(std::u16string_view op, Value left, const Value& right) const;
    Value modulo(Value left);
    std::optional<Value> percentOf(const Value& percent, bool main);
    Value impliedOperand(const Value& left);
    std::optional<Value> operandAcrossGap(const Value& left);
    std::optional<Value> perUnit(const Value& quantity);
    Value numberAfterQuantity(const Value& quantity, const Value& number, size_t before) const;
    Value twelveHour(Value v, bool pm) const;
    std::optional<Value> clockInZone(const Value& v);
    std::optional<Value> dayAndMonth(const Value& v, std::u16string_view w);
    std::optional<double> multiplierAfterNumber() const;
    std::optional<Value> minutesAfterHours(const Value& left);
    std::optional<Value> compoundTarget(const Value& converted, const UnitExpr& first);
    // Steps of primary().
    Value numberLiteral(const Token& token);
    void fractionBeforeUnit(Value& v);
    Value bracketed();
    Value list();
    std::optional<Value> word();
    std::optional<Value> currencyAmount(const Token& token);
    std::optional<Value> periodUnitOverVariable();
    std::optional<Value> namedValue(const Token& token, std::u16string_view w);
    Value countdownIn(const UnitExpr& unit);
    std::optional<Value> wordDates(std::u16string_view w);
    Value taxWord(const Token& token);
    std::optional<Value> lineRef(const Token& token, std::u16string_view w);
    Value aggregateWord(std::u16string_view w);
    std::optional<Value> zoneNow(const Token& token, std::u16string_view w);
    Value call(std::u16string_view w);
    std::vector<Value> arguments();
    std::vector<std::vector<Token>> calculusArguments();
    // Steps of workdays().
    std::pair<double, double> workdayMonth();
    std::pair<double, double> workdayRange();
    // Steps of convert(): each reads one kind of target at p, or gives none and reads nothing.
    std::optional<Value> displayTarget(const Value& value, std::u16string_view w);
    Value radixAndWidth(Value r);
    bool widthFollows() const;
    std::optional<Value> fixedDecimals(const Value& value);
    Value nearest(Value r);
    std::optional<Value> percentTarget(const Value& value, std::u16string_view word);
    std::optional<Value> zoneTarget(const Value& value, std::u16string_view w);
    Value unitTarget(const Value& value);
    // Steps of growth(): the clauses after the rate (updating the periods per year), and the
    // payment of a loan.
    std::optional<Value> growthClauses(double& periods);
    Value loan(Value result, double r, double n, double years);

    // Whether unary() at p would throw at once that its word names nothing; if so, `stopped`
    // is set. Only the main chain stops (`main`): each of its levels returns at once when the one
    // it called stopped, so nothing is computed after the stop. Any other construct would go on
    // with the operand it never got, so there the throw is left to unary().
    bool stopAtOperand(bool main);

    // The last term that the continuation after a conversion added or subtracted («500 EUR in
    // JPY - 500 EUR»): a past day's rate after the next conversion applies to it alone.
    struct Term {
        Value before; // the sum of the terms before it
        Value term;
        double sign;
    };

    bool recordTerm = false; // taken by the additive() that the continuation calls
    std::optional<Term> lastTerm;

    int depth = 0; // current nesting, counted by Nest
    // Set by a level of the main chain (line, top, bitwise, additive, multiplicative) right
    // before it calls the next, which takes it at once: a level entered from anywhere else, such
    // as a bracket, a conversion or a percentage target, finds it unset.
    bool chain = false;
};

} // namespace tamsu
