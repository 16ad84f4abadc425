// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Study.h"

#include "engine/Format.h"
#include "engine/Smart.h"
#include "engine/Units.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace tamsu {

namespace {

constexpr double pi = 3.141592653589793;

// A number inside a complex or degree text: automatic decimals, grouped with `separator` (none
// in copy texts), never compact.
std::u16string numberText(double x, std::u16string_view separator)
{
    return formatNumber(x, std::nullopt, false, separator, false);
}

// Digits and the minus sign are ASCII, so each char widens to one UTF-16 unit unchanged.
std::u16string integerText(int64_t n)
{
    std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// complexOp works on bare numbers: a unit, a percent sign or a date on either operand makes it
// throw incompatible before any arithmetic.
bool notPlainComplexOperand(const Value& x)
{
    return !x.unit.empty() || x.percent || x.date;
}

// a^b for complex a and b, through the polar form of a.
Value complexPower(double ar, double ai, double br, double bi)
{
    // A zero base has no finite logarithm, so it is answered before the polar form is taken.
    if (ar == 0 && ai == 0)
        return Value{0};
    // With ln a = l + iθ, a^b is exp((br + i·bi)(l + iθ)): the real part of that product gives the
    // magnitude m, the imaginary part the angle phi. For i^2, l = 0 and θ = π/2, so m = 1 and phi
    // = π; the sine leaves about 1e-16, which cleaned() sets to zero.
    double l = std::log(std::hypot(ar, ai));
    double theta = std::atan2(ai, ar);
    // Overflows to an infinite magnitude (or NaN parts) instead of failing; the formatter shows
    // no text for a non-finite value.
    double m = std::exp(br * l - bi * theta);
    double phi = br * theta + bi * l;
    return cleaned(m * std::cos(phi), m * std::sin(phi));
}

// The root form k√m/b of x, from x² ≈ a/b.
std::optional<std::u16string> rootForm(double x)
{
    // √(a/b) equals √(ab)/b, so the search needs only the integer n = a·b. For x =
    // 0.7071067811865476 the square is 1/2, n = 2 and the text is √2/2.
    std::optional<std::pair<int64_t, int64_t>> sq = fraction(x * x, 1000);
    if (!sq || sq->first < 1)
        return std::nullopt;
    int64_t n;
    if (__builtin_mul_overflow(sq->first, sq->second, &n) || n > 999999999999)
        return std::nullopt;
    // n = k² · m with m square-free of small factors; n <= 999999999999, so i stays below 10^6.
    int64_t k = 1;
    // The inner loop repeats the same i, since a square may divide more than once: 16 goes to 4
    // and then 1 while k goes to 2 and then 4. The bound shrinks along with n.
    for (int64_t i = 2; i * i <= n; ++i)
        while (n % (i * i) == 0) {
            n /= i * i;
            k *= i;
        }
    int64_t b = sq->second;
    // Pulling k out of the root can leave a common factor with b: x² = 3/4 gives n = 12, then k =
    // 2 and m = 3 over b = 4, which reduces to √3/2.
    int64_t g = std::gcd(k, b);
    std::u16string out = x < 0 ? u"-" : u"";
    if (k / g != 1)
        out += integerText(k / g);
    out += u"√" + integerText(n);
    if (b / g != 1)
        out += u"/" + integerText(b / g);
    return out;
}

std::optional<std::u16string> piForm(double x)
{
    // The numerator carries the sign. A quotient so small that it matches 0 is refused, as it
    // would read 0π.
    std::optional<std::pair<int64_t, int64_t>> f = fraction(x / pi, 100);
    if (!f || f->first == 0)
        return std::nullopt;
    auto [k, q] = *f;
    std::u16string out = k == 1 ? u"π" : k == -1 ? u"-π" : integerText(k) + u"π";
    if (q != 1)
        out += u"/" + integerText(q);
    return out;
}

} // namespace

Value complexOp(const Value& a, const Value& b, char op)
{
    if (notPlainComplexOperand(a) || notPlainComplexOperand(b))
        throw EvalError::incompatible;
    double ar = a.v, ai = a.im, br = b.v, bi = b.im;
    switch (op) {
    case '+': return cleaned(ar + br, ai + bi);
    case '-': return cleaned(ar - br, ai - bi);
    case '*': return cleaned(ar * br - ai * bi, ai * br + ar * bi);
    case '/': {
        // Division multiplies by the conjugate of b over |b|². For (1 + i)/(1 - i), d = 2 and the
        // parts are 0/2 and 2/2, giving i.
        double d = br * br + bi * bi;
        if (d == 0)
            throw EvalError::domain;
        return cleaned((ar * br + ai * bi) / d, (ai * br - ar * bi) / d);
    }
    // Any other operator character is taken as a power.
    default: return complexPower(ar, ai, br, bi);
    }
}

Value cleaned(double re, double im)
{
    // The threshold is relative to the larger part, so rounding residue disappears while a number
    // whose parts are both tiny keeps them. The strict comparison leaves 0 + 0i alone.
    double t = std::max(std::fabs(re), std::fabs(im)) * 1e-12;
    if (std::fabs(re) < t)
        re = 0;
    if (std::fabs(im) < t)
        im = 0;
    return complex(re, im);
}

Value complex(double re, double im)
{
    Value r{re};
    r.im = im;
    return r;
}

const std::unordered_set<std::u16string>& complexFunctions()
{
    static const std::unordered_set<std::u16string> names{
        u"abs", u"re", u"im", u"real", u"imag", u"conj", u"arg", u"polar", u"sqrt", u"exp"};
    return names;
}

// Continued-fraction expansion of |x|, returning the first convergent within 1e-9: 0.75 goes
// through 0/1 and 1/1 to 3/4. The result is in lowest terms with a positive denominator. The
// tolerance is absolute, so |x| below 1e-9 comes back as 0/1.
std::optional<std::pair<int64_t, int64_t>> fraction(double x, int64_t maxDen)
{
    // Rejecting NaN, infinities and large values first keeps the cast to int64_t below within
    // range.
    if (!std::isfinite(x) || std::fabs(x) >= 1e12)
        return std::nullopt;
    double ax = std::fabs(x);
    // Convergents h/k: the two before the current one.
    int64_t h2 = 0, h1 = 1, k2 = 1, k1 = 0;
    double r = ax; // [0, 1e12]: either |x| or 1 over a remainder of at least 1e-12
    for (int step = 0; step < 40; ++step) {
        double whole = std::floor(r);
        auto a = static_cast<int64_t>(whole);
        int64_t h, k;
        if (__builtin_mul_overflow(a, h1, &h) || __builtin_add_overflow(h, h2, &h) ||
            __builtin_mul_overflow(a, k1, &k) || __builtin_add_overflow(k, k2, &k))
            return std::nullopt;
        // Denominators of successive convergents never decrease, so no later one could fit either.
        if (k > maxDen)
            return std::nullopt;
        if (std::fabs(static_cast<double>(h) / static_cast<double>(k) - ax) < 1e-9)
            return std::pair{x < 0 ? -h : h, k};
        r -= whole;
        // A remainder this small is rounding noise; inverting it would produce a huge or infinite
        // quotient.
        if (r < 1e-12)
            return std::nullopt;
        r = 1 / r;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
    return std::nullopt;
}

std::optional<std::u16string> exactForm(double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    // Whole numbers are handled here up to 1e15, beyond the 1e12 limit of fraction().
    if (x == std::trunc(x) && std::fabs(x) < 1e15)
        return integerText(static_cast<int64_t>(x));
    // Fractions must be tried before roots, because a rational x has a rational square too:
    // rootForm(0.5) would give √1/2.
    if (std::optional<std::pair<int64_t, int64_t>> f = fraction(x, 1000)) {
        if (f->second == 1)
            return integerText(f->first);
        return integerText(f->first) + u"/" + integerText(f->second);
    }
    if (std::optional<std::u16string> p = piForm(x))
        return p;
    return rootForm(x);
}

// Decided from the text of exactForm, so a number without a short exact form counts as not
// rational.
bool isRational(double x)
{
    std::optional<std::u16string> form = exactForm(x);
    return form && form->find(u"√") == std::u16string::npos &&
           form->find(u"π") == std::u16string::npos;
}

std::u16string formatComplex(const Value& value, std::u16string_view separator)
{
    double re = value.v, im = value.im;
    // The magnitude alone is formatted, as the sign goes into the joining text: 3 - i, not 3 +
    // -1i.
    std::u16string imaginary =
        std::fabs(im) == 1 ? u"i" : numberText(std::fabs(im), separator) + u"i";
    if (re != 0)
        return numberText(re, separator) + (im < 0 ? u" - " : u" + ") + imaginary;
    return (im < 0 ? u"-" : u"") + imaginary;
}

std::u16string formatDMS(const Value& value, std::u16string_view separator)
{
    double deg = value.v * unitScale(value.unit) * 180 / pi;
    if (!std::isfinite(deg))
        return u"";
    // Rounding the whole total before splitting lets a carry reach the degrees: 29.9999999°
    // becomes 108000 seconds and shows 30° 0′, not 29° 59′ 60″.
    double total = std::round(std::fabs(deg) * 3600 * 100) / 100; // seconds, to hundredths
    // Degree counts beyond a 64-bit integer have no sensible minutes; show the degrees alone.
    if (!(total / 3600 < 9.2e18))
        return numberText(deg, separator) + u"°";
    auto d = static_cast<int64_t>(total / 3600);
    double rest = total - static_cast<double>(d) * 3600; // [0, 3600)
    auto m = static_cast<int64_t>(rest / 60);
    double s = rest - static_cast<double>(m) * 60; // [0, 60)
    std::u16string out = deg < 0 ? u"-" : u"";
    out += integerText(d) + u"° " + integerText(m) + u"′";
    // The total is in hundredths, so anything smaller is residue of the subtractions and is not
    // shown.
    if (s > 0.0001)
        out += u" " + numberText(s, separator) + u"″";
    return out;
}

std::u16string subscriptNumber(int64_t n)
{
    std::u16string out;
    // The subscript digits are consecutive code points, so an offset from ₀ suffices; a minus sign
    // passes through unchanged.
    for (char c : std::to_string(n))
        out += c >= '0' && c <= '9' ? static_cast<char16_t>(u'₀' + (c - '0'))
                                    : static_cast<char16_t>(c);
    return out;
}

const std::unordered_map<std::u16string, PhysicalConstant>& physicalConstants()
{
    // CODATA 2018; c, h, e, k_B and N_A are exact by the definition of the SI.
    static const std::unordered_map<std::u16string, PhysicalConstant> table = [] {
        struct Row {
            std::vector<std::u16string> names;
            PhysicalConstant constant;
        };
        const std::vector<Row> rows{
            {{u"c"},                              {299792458, {{u"m", 1}, {u"s", -1}}}                },
            {{u"g0", u"gravity"},                 {9.80665, {{u"m", 1}, {u"s", -2}}}                  },
            {{u"G"},                              {6.6743e-11, {{u"m", 3}, {u"kg", -1}, {u"s", -2}}}  },
            {{u"planck", u"h_planck"},            {6.62607015e-34, {{u"J", 1}, {u"s", 1}}}            },
            {{u"hbar", u"ħ"},                    {1.054571817e-34, {{u"J", 1}, {u"s", 1}}}           },
            {{u"boltzmann", u"k_B", u"kB_const"}, {1.380649e-23, {{u"J", 1}, {u"K", -1}}}             },
            {{u"avogadro", u"N_A"},               {6.02214076e23, {{u"mol", -1}}}                     },
            {{u"R"},                              {8.314462618, {{u"J", 1}, {u"mol", -1}, {u"K", -1}}}},
            {{u"q_e", u"elementary"},             {1.602176634e-19, {{u"coulomb", 1}}}                },
            {{u"m_e"},                            {9.1093837015e-31, {{u"kg", 1}}}                    },
            {{u"m_p"},                            {1.67262192369e-27, {{u"kg", 1}}}                   },
            {{u"m_n"},                            {1.67492749804e-27, {{u"kg", 1}}}                   },
            {{u"eps0", u"ε0", u"epsilon0"},      {8.8541878128e-12, {{u"farad", 1}, {u"m", -1}}}     },
            {{u"mu0", u"μ0"},                    {1.25663706212e-6, {{u"N", 1}, {u"A", -2}}}         },
            {{u"faraday"},                        {96485.33212, {{u"coulomb", 1}, {u"mol", -1}}}      },
        };
        std::unordered_map<std::u16string, PhysicalConstant> out;
        // Each spelling gets its own copy of the constant, so a lookup needs no alias step.
        // emplace keeps the first entry if a name occurs twice.
        for (const Row& row : rows)
            for (const std::u16string& name : row.names)
                out.emplace(name, row.constant);
        return out;
    }();
    return table;
}

std::optional<Value> physicalConstant(std::u16string_view name)
{
    const auto& table = physicalConstants();
    auto it = table.find(std::u16string(name));
    if (it == table.end())
        return std::nullopt;
    Value r{it->second.value};
    for (const auto& [unitName, exp] : it->second.unit) {
        // The looked-up unit supplies only its atom, and the table supplies the exponent: c
        // becomes m with 1 and s with -1. This holds only for a unit that is a single part of
        // exponent 1, hence the test.
        std::optional<UnitExpr> u = Units::shared().lookup(unitName);
        if (u && u->parts.size() == 1 && u->parts[0].exp == 1)
            r.unit.parts.push_back(Part{u->parts[0].atom, exp});
    }
    return r;
}

} // namespace tamsu
