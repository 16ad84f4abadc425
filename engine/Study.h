// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Lexer.h"
#include "engine/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamsu {

// ---- Complex numbers -------------------------------------------------------------------------
// A complex number is a plain Value with `v` the real part and `im` the imaginary part; the
// values built here carry no unit and no display flags.

// a op b for op '+', '-', '*', '/'; any other character is the power a^b. Throws incompatible
// for a unit, a percentage or a date on either side, domain for a division by 0 + 0i.
Value complexOp(const Value& a, const Value& b, char op);
// A complex value whose parts below 1e-12 of the larger part are set to 0 (i² is exactly -1).
Value cleaned(double re, double im);
// A complex value exactly as given.
Value complex(double re, double im);
// Function names that accept an argument with a non-zero imaginary part.
const std::unordered_set<std::u16string>& complexFunctions();

// ---- Exact forms -----------------------------------------------------------------------------

// Continued-fraction approximation of x within 1e-9 by a denominator of at most maxDen
// (at most 40 steps): numerator with the sign, positive denominator. None for |x| >= 1e12.
std::optional<std::pair<int64_t, int64_t>> fraction(double x, int64_t maxDen);
// x as an integer, a fraction, a multiple of π or a root ("2√3", "-√2/2"); none otherwise.
std::optional<std::u16string> exactForm(double x);
// x has an exact form that is an integer or a fraction.
bool isRational(double x);

// ---- Texts -----------------------------------------------------------------------------------

// "3 + 4i", "3 - i", "-2i"; numbers grouped with `separator`.
std::u16string formatComplex(const Value& value, std::u16string_view separator);
// An angle as degrees, minutes and seconds: "57° 17′ 44.81″"; numbers grouped with `separator`.
std::u16string formatDMS(const Value& value, std::u16string_view separator);
// n with subscript digits: 16 gives "₁₆".
std::u16string subscriptNumber(int64_t n);

// ---- Physical constants ----------------------------------------------------------------------

struct PhysicalConstant {
    double value;
    // Unit names as the registry knows them, each with its exponent, in order.
    std::vector<std::pair<std::u16string, int64_t>> unit;
};

// Constants by exact, case-sensitive name; several names may share one constant.
const std::unordered_map<std::u16string, PhysicalConstant>& physicalConstants();
// The constant as a value in its unit, or none for a name that is not a constant.
std::optional<Value> physicalConstant(std::u16string_view name);

// ---- Statistics, number theory and calculus --------------------------------------------------

// A function of the calculator: the arguments in call order to one value; may throw EvalError.
using Function = std::function<Value(const std::vector<Value>&)>;

// The statistics, probability, prime and complex-part functions, by lower-case name.
const std::unordered_map<std::u16string, Function>& studyFunctions();
// Alternative names of those functions ("var" for "variance"), alias to target name.
const std::unordered_map<std::u16string, std::u16string>& studyAliases();

// ---- Prime numbers ---------------------------------------------------------------------------

// (prime, exponent) pairs, primes ascending.
using Factorisation = std::vector<std::pair<int64_t, int64_t>>;

// Largest number (exclusive) that the prime functions accept.
inline constexpr int64_t primeLimit = 1'000'000'000'000;

// The prime factors of a whole x with 1 <= x < primeLimit; 1 has none. Throws domain otherwise.
Factorisation primeFactors(double x);
// "2³ × 3² × 5": each prime with its exponent in superscript digits when it is not 1.
std::u16string factorText(const Factorisation& pairs);
// Whether n is prime, for 0 <= n < primeLimit.
bool isPrime(int64_t n);
// The smallest prime greater than x. Throws domain for a non-finite x and when that prime is not
// below primeLimit.
int64_t nextPrime(double x);

// ---- Solver and calculus ---------------------------------------------------------------------

// Words that make a line an equation in x ("solve"), lower-case.
const std::unordered_set<std::u16string>& solveWords();
// The calculus function names ("integral", "derivative", ...), lower-case.
const std::unordered_set<std::u16string>& calcWords();
// The identifiers "x²" and "x³" replaced by x ^ 2 and x ^ 3; every other token kept.
std::vector<Token> expandPowers(const std::vector<Token>& tokens);

class Engine;
// An expression in x for evaluation at many points, as Engine::evaluate(tokens, x) gives it.
// Plain arithmetic is compiled once, after it has agreed with the parser at probe points; the
// engine must outlive the function.
std::function<std::optional<Value>(double)> sampler(Engine& engine, std::vector<Token> tokens);

} // namespace tamsu
