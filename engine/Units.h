#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// A product of atoms with integer exponents, in order of first appearance.
struct UnitExpr {
    std::vector<Part> parts;

    static const UnitExpr& none();

    bool empty() const { return parts.empty(); }
    Dim dim() const;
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
    static Units& shared();

    // Case-sensitive names first, then the lower-cased name among the word names.
    std::optional<UnitExpr> lookup(std::u16string_view name) const;
    // Scales of px and em (and rem) from a screen density in pixels per inch.
    void setScreen(double ppi);
    // Value of one unit of a currency in USD; adds a new 3-5 capital-letter code.
    void setCurrency(std::u16string_view code, double usdPerUnit);

    const std::unordered_map<std::u16string, Atom*>& currencies() const { return currencies_; }

    // Codes whose sign is written before the number: USD $, EUR €, GBP £.
    static const std::unordered_map<std::u16string, std::u16string>& prefixSymbols();
    // Derived units used to rename products (2 A × 3 V gives 6 W), in table order.
    static const std::vector<std::pair<Dim, std::u16string>>& namedUnits();

    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

private:
    Units();
    void init();
    Atom* def(std::u16string symbol, double scale, Dim dim, std::vector<std::u16string> cs,
              std::vector<std::u16string> ci, double offset = 0,
              std::optional<std::u16string> plural = std::nullopt, bool tight = false);
    void alias(const std::vector<std::u16string>& names, const UnitExpr& expr);
    Atom* addCurrency(std::u16string code, double scale);

    std::unordered_map<std::u16string, UnitExpr> cs; // keys in NFC
    std::unordered_map<std::u16string, UnitExpr> ci; // keys lower-cased, in NFC
    std::unordered_map<std::u16string, Atom*> currencies_;
    std::vector<std::unique_ptr<Atom>> atoms;
};

} // namespace tamsu
