// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsu {

// A unit's dimension: exponents over length, mass, time, temperature, information, currency,
// angle, electric current, amount of substance, then one slot per countable unit. A missing
// entry counts as 0, so dimensions of different lengths compare equal when their entries do.
struct Dim {
    std::vector<int64_t> e;

    friend bool operator==(const Dim& a, const Dim& b);
};

// One unit of the registry. Atoms are created only by the registry, live for the whole process
// and are compared by identity. Only `scale` changes after start-up (px/em, currencies).
struct Atom {
    std::u16string symbol;
    std::optional<std::u16string> plural;
    double scale;  // value of one unit in the base units of its dimension (USD for currencies)
    double offset; // v in this unit is v * scale + offset in the base unit (°C, °F only)
    Dim dim;
    std::optional<std::u16string> currency;
    bool tight; // written directly after the number, without a space (°, ′, ″)
};

struct Part {
    Atom* atom;
    int64_t exp;
};

// A product of atoms with integer exponents, in order of first appearance. Exponent arithmetic
// saturates at the limits of int64_t instead of wrapping, so absurd powers stay defined.
struct UnitExpr {
    std::vector<Part> parts;

    static const UnitExpr& none();

    bool empty() const { return parts.empty(); }

    Dim dim() const;
    // dim() == other.dim(), without building either dimension.
    bool sameDim(const UnitExpr& other) const;
    std::u16string symbol(bool plural = false) const;
    UnitExpr raised(int64_t n) const;
    std::optional<UnitExpr> root(int64_t n) const;
    UnitExpr combined(const UnitExpr& with, int sign) const;
    // Multiplication (sign 1) or division (sign -1) folding atoms of equal dimension into a's
    // atom; the factor is to be multiplied into the magnitude.
    static std::pair<double, UnitExpr> product(const UnitExpr& a, const UnitExpr& b, int sign);
};

// n written with superscript digits and minus sign: -12 gives "⁻¹²".
std::u16string superscript(int64_t n);

// The single unit registry. Built on first use of shared(); main thread only.
class Units {
public:
    // A unit counted rather than measured; each has a dimension slot of its own (9 + its index).
    struct Countable {
        std::u16string_view symbol;
        std::u16string_view plural;
        std::u16string_view words; // word names, comma-separated
    };

    static Units& shared();

    // Case-sensitive names first, then the lower-cased name among the word names.
    std::optional<UnitExpr> lookup(std::u16string_view name) const;
    // Whether a unit holds px or em, whose scales the screen density sets.
    bool onScreen(const UnitExpr& unit) const;
    // Set by a lookup that finds a screen unit: the engine clears it before each line, so that
    // only the lines that name one read the screen density.
    mutable bool screenLooked = false;
    // Scales of px and em (and rem) from a screen density in pixels per inch.
    void setScreen(double ppi);
    // Value of one unit of a currency in USD; adds a new 3-5 capital-letter code unless the code
    // is already a unit name (in any letter case) or a word the guard claims.
    void setCurrency(std::u16string_view code, double usdPerUnit);
    // Whether `code` names a currency of the registry, or one that setCurrency would add.
    bool takesCurrency(std::u16string_view code) const;

    // Whether a code that rates bring in is a word the calculator already reads otherwise (an
    // operator, keyword, function or constant); given the code as it came.
    using CodeGuard = bool (*)(std::u16string_view code);
    // Installs the guard, once: the vocabulary sits above the registry, so the engine installs it
    // when it is first made. Codes added before that and claimed by the guard are withdrawn.
    void guardCodes(CodeGuard guard);

    const std::unordered_map<std::u16string, Atom*>& currencies() const { return currencies_; }

    // The first unit of the table with this dimension and, to rounding, this scale: neither a
    // currency nor a screen unit nor one with an offset. Nothing when there is none.
    Atom* unitOfScale(const Dim& dim, double scale) const;

    // Codes whose sign is written before the number: USD $, EUR €, GBP £.
    static const std::unordered_map<std::u16string, std::u16string>& prefixSymbols();
    // Derived units used to rename products (2 A × 3 V gives 6 W), in table order.
    static const std::vector<std::pair<Dim, std::u16string>>& namedUnits();
    // requests, tokens, ops, queries, in slot order.
    static std::span<const Countable> countables();

    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

private:
    // Lets name maps be probed with a string_view, without building a key string.
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const noexcept;
    };

    using NameMap = std::unordered_map<std::u16string, UnitExpr, KeyHash, std::equal_to<>>;

    struct CurrencyRow {
        std::u16string_view code;
        std::u16string_view names; // signs and words, comma-separated
    };

    Units();
    void init();
    std::optional<UnitExpr> lookupName(std::u16string_view name) const;
    // Name lists are comma-separated; an empty plural means none.
    Atom* def(std::u16string_view symbol, double scale, Dim dim, std::u16string_view cs,
              std::u16string_view ci, double offset = 0, std::u16string_view plural = {},
              bool tight = false);
    void alias(std::u16string_view names, const UnitExpr& expr);
    Atom* addCurrency(std::u16string_view code, double scale);
    static std::span<const CurrencyRow> currencyNames();

    NameMap cs; // keys in NFC
    NameMap ci; // keys lower-cased, in NFC
    std::unordered_map<std::u16string, Atom*> currencies_;
    std::vector<std::u16string> addedCodes; // codes that rates brought in, in order
    CodeGuard codeGuard = nullptr;
    std::vector<std::unique_ptr<Atom>> atoms;
    Atom* px = nullptr; // the screen units, resolved once the table is built
    Atom* em = nullptr;

    // Tests and benchmarks: builds registries of their own and reads the name maps.
    friend struct UnitsProbe;
};

} // namespace tamsu
