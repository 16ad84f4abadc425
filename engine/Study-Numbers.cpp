// SPDX-License-Identifier: GPL-3.0-or-later
// Prime numbers below 10^12: primality, factorisation and the next prime.
//
// Plain trial division up to √n costs half a million divisions for a prime near 10^12, some
// milliseconds on every evaluation of a line. Instead primality is a Miller-Rabin test with a
// fixed set of bases that makes it exact in this range, and factorisation divides out only the
// primes up to the cube root; what is left then has at most two prime factors, which the
// Miller-Rabin test, a square-root check or Pollard's rho separates.

#include "engine/Study.h"
#include "engine/Units.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace tamsu {

namespace {

__extension__ using u128 = unsigned __int128;
using u64 = uint64_t;

// Primes below 10^4, the cube root of the largest number accepted.
const std::vector<int64_t>& smallPrimes()
{
    static const std::vector<int64_t> primes = [] {
        constexpr int limit = 10'000;
        std::vector<bool> composite(limit, false);
        std::vector<int64_t> out;
        for (int i = 2; i < limit; ++i) {
            if (composite[static_cast<size_t>(i)])
                continue;
            out.push_back(i);
            for (int j = i * i; j < limit; j += i)
                composite[static_cast<size_t>(j)] = true;
        }
        return out;
    }();
    return primes;
}

// a·b mod m; m < 2^40, so the product fits 128 bits with room to spare.
u64 mulMod(u64 a, u64 b, u64 m)
{
    return static_cast<u64>(static_cast<u128>(a) * b % m);
}

u64 powMod(u64 base, u64 e, u64 m)
{
    u64 r = 1;
    base %= m;
    while (e > 0) {
        if (e & 1)
            r = mulMod(r, base, m);
        base = mulMod(base, base, m);
        e >>= 1;
    }
    return r;
}

// Miller-Rabin for odd n > 11. The bases 2, 3, 5, 7 and 11 admit no strong pseudoprime below
// 2.15·10^12, so the answer is exact for every n this file accepts.
bool millerRabin(u64 n)
{
    u64 d = n - 1;
    int s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    for (u64 a : {2, 3, 5, 7, 11}) {
        u64 x = powMod(a, d, n);
        if (x == 1 || x == n - 1)
            continue;
        bool witness = true;
        for (int i = 1; i < s && witness; ++i) {
            x = mulMod(x, x, n);
            if (x == n - 1)
                witness = false;
        }
        if (witness)
            return false;
    }
    return true;
}

int64_t isqrt(int64_t n)
{
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

// A non-trivial factor of a composite n that has no prime factor below 10^4 (Pollard's rho
// with Brent's cycle search). Both factors of such an n are above 10^4, so the walk meets one
// after about √(10^6) steps; the step bound only guards against a logic slip.
int64_t rho(int64_t n)
{
    const u64 m = static_cast<u64>(n);
    for (u64 c = 1; c < 64; ++c) {
        auto f = [&](u64 x) { return (mulMod(x, x, m) + c) % m; };
        u64 y = 2, x = 2, q = 1, g = 1, ys = 2;
        u64 r = 1;
        constexpr u64 batch = 64;
        while (g == 1 && r < (u64{1} << 24)) {
            x = y;
            for (u64 i = 0; i < r; ++i)
                y = f(y);
            for (u64 k = 0; k < r && g == 1; k += batch) {
                ys = y;
                for (u64 i = 0; i < std::min(batch, r - k); ++i) {
                    y = f(y);
                    q = mulMod(q, x > y ? x - y : y - x, m);
                }
                g = std::gcd(q, m);
            }
            r <<= 1;
        }
        if (g == m) {
            // The batch overshot: step again one at a time from its start.
            do {
                ys = f(ys);
                g = std::gcd(x > ys ? x - ys : ys - x, m);
            } while (g == 1);
        }
        if (g != m && g != 1)
            return static_cast<int64_t>(g);
    }
    return n;
}

// Divides every factor d out of n and records it.
void divideOut(int64_t& n, int64_t d, Factorisation& out)
{
    int64_t count = 0;
    while (n % d == 0) {
        n /= d;
        ++count;
    }
    if (count > 0)
        out.emplace_back(d, count);
}

// The factors of n > 1 that has no prime factor below 10^4 and at most two prime factors.
void splitRest(int64_t n, Factorisation& out)
{
    if (isPrime(n)) {
        out.emplace_back(n, 1);
        return;
    }
    int64_t r = isqrt(n);
    if (r * r == n) {
        out.emplace_back(r, 2);
        return;
    }
    int64_t a = rho(n);
    int64_t b = n / a;
    out.emplace_back(std::min(a, b), 1);
    out.emplace_back(std::max(a, b), 1);
}

std::u16string decimal(int64_t n)
{
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

} // namespace

bool isPrime(int64_t n)
{
    if (n < 2)
        return false;
    for (int64_t p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        if (n % p == 0)
            return n == p;
    }
    if (n < 41 * 41)
        return true;
    return millerRabin(static_cast<u64>(n));
}

Factorisation primeFactors(double x)
{
    // Checked before the conversion: a double outside int64_t has no defined integer value.
    if (!(x >= 1 && x < static_cast<double>(primeLimit)) || x != std::floor(x))
        throw EvalError::domain;
    auto n = static_cast<int64_t>(x); // [1, 10^12)
    Factorisation out;
    if (n > 1 && isPrime(n)) {
        out.emplace_back(n, 1);
        return out;
    }
    for (int64_t d : smallPrimes()) {
        // Once d³ exceeds n, what is left has at most two prime factors, all of them >= d.
        if (d * d * d > n)
            break;
        divideOut(n, d, out);
    }
    if (n > 1)
        splitRest(n, out);
    return out;
}

std::u16string factorText(const Factorisation& pairs)
{
    std::u16string out;
    for (const auto& [prime, exponent] : pairs) {
        if (!out.empty())
            out += u" × ";
        out += decimal(prime);
        if (exponent != 1)
            out += superscript(exponent);
    }
    return out;
}

int64_t nextPrime(double x)
{
    if (!std::isfinite(x))
        throw EvalError::domain;
    // Every x below 2 has 2 as its next prime; answering at once keeps a huge negative x from
    // counting up one by one.
    if (x < 2)
        return 2;
    double start = std::floor(x);
    if (start + 1 >= static_cast<double>(primeLimit))
        throw EvalError::domain;
    // Gaps between primes below 10^12 stay under 600, so this loop is short.
    for (auto c = static_cast<int64_t>(start) + 1; c < primeLimit; ++c) {
        if (isPrime(c))
            return c;
    }
    throw EvalError::domain;
}

} // namespace tamsu
