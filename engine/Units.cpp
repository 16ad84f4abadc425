// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Units.h"

#include "engine/Value.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unicode/uchar.h>

namespace tamsu {

namespace {

constexpr int64_t maxExp = std::numeric_limits<int64_t>::max();
constexpr int64_t minExp = std::numeric_limits<int64_t>::min();

// Exponent arithmetic clamps to the int64_t range: users never type exponents near it, and a
// clamped exponent keeps a runaway power (x^2^62 ...) defined instead of wrapping around.
int64_t addExp(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? maxExp : minExp;
    return r;
}

int64_t mulExp(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? minExp : maxExp;
    return r;
}

bool isAscii(std::u16string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

// Names compare under canonical equivalence, so every key is stored composed. ASCII text is
// already composed, which keeps ICU out of the common path.
std::u16string csKey(std::u16string_view name)
{
    return isAscii(name) ? std::u16string(name) : platform::nfc(name);
}

std::u16string ciKey(std::u16string_view name)
{
    std::u16string low = platform::lower(name);
    return isAscii(low) ? low : platform::nfc(low);
}

// Calls f with each non-empty item of a comma-separated list.
template <typename F> void eachName(std::u16string_view list, F f)
{
    while (!list.empty()) {
        size_t comma = list.find(u',');
        if (std::u16string_view item = list.substr(0, comma); !item.empty())
            f(item);
        if (comma == std::u16string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
}

Atom* singleAtom(const UnitExpr& u)
{
    return u.parts.size() == 1 && u.parts[0].exp == 1 ? u.parts[0].atom : nullptr;
}

// Parts of one sign, each symbol followed by its exponent's magnitude when that is not 1.
std::u16string factors(const std::vector<Part>& parts, bool negative)
{
    std::u16string out;
    for (const Part& p : parts) {
        if (p.exp == 0 || (p.exp < 0) != negative)
            continue;
        if (!out.empty())
            out += u'·';
        out += p.atom->symbol;
        int64_t n = negative ? mulExp(p.exp, -1) : p.exp;
        if (n != 1)
            out += superscript(n);
    }
    return out;
}

} // namespace

bool operator==(const Dim& a, const Dim& b)
{
    size_t n = std::max(a.e.size(), b.e.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t x = i < a.e.size() ? a.e[i] : 0;
        int64_t y = i < b.e.size() ? b.e[i] : 0;
        if (x != y)
            return false;
    }
    return true;
}

const UnitExpr& UnitExpr::none()
{
    static const UnitExpr empty;
    return empty;
}

Dim UnitExpr::dim() const
{
    Dim d;
    for (const Part& p : parts) {
        const std::vector<int64_t>& e = p.atom->dim.e;
        if (d.e.size() < e.size())
            d.e.resize(e.size(), 0);
        for (size_t i = 0; i < e.size(); ++i)
            d.e[i] = addExp(d.e[i], mulExp(e[i], p.exp));
    }
    return d;
}

bool UnitExpr::sameDim(const UnitExpr& other) const
{
    // Conversions ask this on every line. Two one-part units with one exponent compare their
    // atoms; otherwise the exponents are summed on the stack, as dim() sums them, unless some
    // atom has more slots than the buffer holds.
    if (parts.size() == 1 && other.parts.size() == 1 && parts[0].exp == other.parts[0].exp) {
        if (parts[0].atom == other.parts[0].atom)
            return true;
        if (parts[0].exp == 1)
            return parts[0].atom->dim == other.parts[0].atom->dim;
    }
    constexpr size_t slots = 16;
    auto sum = [](const UnitExpr& u, std::array<int64_t, slots>& d) {
        for (const Part& p : u.parts) {
            const std::vector<int64_t>& e = p.atom->dim.e;
            if (e.size() > slots)
                return false;
            for (size_t i = 0; i < e.size(); ++i)
                d[i] = addExp(d[i], mulExp(e[i], p.exp));
        }
        return true;
    };
    std::array<int64_t, slots> a{}, b{};
    if (!sum(*this, a) || !sum(other, b))
        return dim() == other.dim();
    return a == b;
}

std::u16string UnitExpr::symbol(bool plural) const
{
    if (Atom* a = singleAtom(*this))
        return plural && a->plural ? *a->plural : a->symbol;
    std::u16string num = factors(parts, false);
    std::u16string den = factors(parts, true);
    if (den.empty())
        return num;
    return (num.empty() ? u"1" : num) + u'/' + den;
}

UnitExpr UnitExpr::raised(int64_t n) const
{
    if (n == 0)
        return none();
    UnitExpr r = *this;
    for (Part& p : r.parts)
        p.exp = mulExp(p.exp, n);
    return r;
}

std::optional<UnitExpr> UnitExpr::root(int64_t n) const
{
    if (n == 0)
        return std::nullopt;
    UnitExpr r = *this;
    for (Part& p : r.parts) {
        if (n == -1) { // the only quotient that can overflow (min / -1)
            p.exp = mulExp(p.exp, -1);
            continue;
        }
        if (p.exp % n != 0)
            return std::nullopt;
        p.exp /= n;
    }
    return r;
}

UnitExpr UnitExpr::combined(const UnitExpr& with, int sign) const
{
    UnitExpr r = *this;
    for (const Part& q : with.parts) {
        int64_t e = mulExp(q.exp, sign);
        auto same = std::find_if(r.parts.begin(), r.parts.end(),
                                 [&](const Part& p) { return p.atom == q.atom; });
        if (same != r.parts.end())
            same->exp = addExp(same->exp, e);
        else
            r.parts.push_back({q.atom, e});
    }
    std::erase_if(r.parts, [](const Part& p) { return p.exp == 0; });
    return r;
}

std::pair<double, UnitExpr> UnitExpr::product(const UnitExpr& a, const UnitExpr& b, int sign)
{
    UnitExpr r = a;
    double factor = 1;
    for (const Part& q : b.parts) {
        Atom* x = q.atom;
        int64_t e = mulExp(q.exp, sign);
        auto same = std::find_if(r.parts.begin(), r.parts.end(),
                                 [&](const Part& p) { return p.atom == x; });
        if (same == r.parts.end() && x->offset == 0) {
            same = std::find_if(r.parts.begin(), r.parts.end(), [&](const Part& p) {
                return p.atom->offset == 0 && p.atom->dim == x->dim;
            });
            if (same != r.parts.end())
                factor *= std::pow(x->scale / same->atom->scale, static_cast<double>(e));
        }
        if (same != r.parts.end())
            same->exp = addExp(same->exp, e);
        else
            r.parts.push_back({x, e});
    }
    std::erase_if(r.parts, [](const Part& p) { return p.exp == 0; });
    return {factor, r};
}

std::u16string superscript(int64_t n)
{
    static constexpr char16_t digits[] = u"⁰¹²³⁴⁵⁶⁷⁸⁹";
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    std::u16string out;
    for (char* c = buf; c != end; ++c)
        out += *c == '-' ? u'⁻' : digits[*c - '0'];
    return out;
}

size_t Units::KeyHash::operator()(std::u16string_view s) const noexcept
{
    return std::hash<std::u16string_view>{}(s);
}

Units& Units::shared()
{
    // Function-local static: built once, on first use, with the initialisation synchronised by
    // the language.
    static Units registry;
    return registry;
}

Units::Units()
{
    init();
}

std::optional<UnitExpr> Units::lookup(std::u16string_view name) const
{
    std::optional<UnitExpr> found = lookupName(name);
    if (found && !screenLooked && onScreen(*found))
        screenLooked = true;
    return found;
}

bool Units::onScreen(const UnitExpr& unit) const
{
    return std::any_of(unit.parts.begin(), unit.parts.end(),
                       [&](const Part& p) { return p.atom == px || p.atom == em; });
}

std::optional<UnitExpr> Units::lookupName(std::u16string_view name) const
{
    // The common case, a plain ASCII identifier, needs no normalisation: two probes and one
    // lower-casing.
    std::u16string composed;
    if (!isAscii(name)) {
        composed = platform::nfc(name);
        name = composed;
    }
    if (auto it = cs.find(name); it != cs.end())
        return it->second;
    // A short ASCII name is lower-cased on the stack.
    constexpr size_t shortName = 32;
    if (composed.empty() && name.size() <= shortName) {
        char16_t low[shortName];
        for (size_t i = 0; i < name.size(); ++i)
            low[i] = name[i] >= u'A' && name[i] <= u'Z' ? name[i] + (u'a' - u'A') : name[i];
        if (auto it = ci.find(std::u16string_view(low, name.size())); it != ci.end())
            return it->second;
        return std::nullopt;
    }
    if (auto it = ci.find(ciKey(name)); it != ci.end())
        return it->second;
    return std::nullopt;
}

void Units::setScreen(double ppi)
{
    if (px)
        px->scale = 0.0254 / ppi; // metres per pixel
    if (em)
        em->scale = 0.4064 / ppi; // 16 px
}

bool Units::takesCurrency(std::u16string_view code) const
{
    if (currencies_.contains(std::u16string(code)))
        return true;
    if (code.size() < 3 || code.size() > 5)
        return false;
    if (!std::all_of(code.begin(), code.end(), [](char16_t c) { return c >= u'A' && c <= u'Z'; }))
        return false;
    // A unit name keeps its meaning (BTU, KiB, and "MILE" for mile), and so does any word of
    // the calculator's own: a reply naming "PER" or "MOD" must not turn "10 PER 2" into money.
    return !cs.contains(code) && !ci.contains(ciKey(code)) && !(codeGuard && codeGuard(code));
}

void Units::setCurrency(std::u16string_view code, double usdPerUnit)
{
    // A rate set to the value it holds changes no line's result.
    if (auto it = currencies_.find(std::u16string(code)); it != currencies_.end()) {
        if (it->second->scale != usdPerUnit) {
            it->second->scale = usdPerUnit;
            settingsChanged();
        }
        return;
    }
    if (!takesCurrency(code))
        return;
    addCurrency(code, usdPerUnit);
    addedCodes.emplace_back(code);
    settingsChanged();
}

Atom* Units::unitOfScale(const Dim& dim, double scale) const
{
    constexpr double rounding = 1e-8; // relative: the knot times the hour is the nautical mile
    for (const auto& atom : atoms) {
        Atom* a = atom.get();
        if (a->currency || a == px || a == em || a->offset != 0 || !(a->dim == dim))
            continue;
        if (std::fabs(a->scale - scale) <= rounding * std::fabs(scale))
            return a;
    }
    return nullptr;
}

void Units::guardCodes(CodeGuard guard)
{
    if (codeGuard || !guard)
        return;
    codeGuard = guard;
    std::erase_if(addedCodes, [&](const std::u16string& code) {
        if (!guard(code))
            return false;
        // The atom stays alive: values made with it may still exist; only its name goes.
        currencies_.erase(code);
        cs.erase(code);
        settingsChanged();
        return true;
    });
}

Atom* Units::def(std::u16string_view symbol, double scale, Dim dim, std::u16string_view csNames,
                 std::u16string_view ciNames, double offset, std::u16string_view plural, bool tight)
{
    auto atom = std::make_unique<Atom>(Atom{
        std::u16string(symbol),
        plural.empty() ? std::nullopt : std::optional<std::u16string>(plural),
        scale,
        offset,
        std::move(dim),
        std::nullopt,
        tight,
    });
    UnitExpr expr{{{atom.get(), 1}}};
    cs.insert_or_assign(csKey(symbol), expr);
    eachName(csNames, [&](std::u16string_view n) { cs.insert_or_assign(csKey(n), expr); });
    eachName(ciNames, [&](std::u16string_view n) { ci.insert_or_assign(ciKey(n), expr); });
    atoms.push_back(std::move(atom));
    return atoms.back().get();
}

void Units::alias(std::u16string_view names, const UnitExpr& expr)
{
    eachName(names, [&](std::u16string_view n) { cs.insert_or_assign(csKey(n), expr); });
}

Atom* Units::addCurrency(std::u16string_view code, double scale)
{
    auto atom = std::make_unique<Atom>(Atom{
        std::u16string(code),
        std::nullopt,
        scale,
        0,
        Dim{{0, 0, 0, 0, 0, 1, 0, 0, 0}},
        std::u16string(code),
        false,
    });
    Atom* a = atom.get();
    atoms.push_back(std::move(atom));
    UnitExpr expr{{{a, 1}}};
    currencies_.insert_or_assign(std::u16string(code), a);
    cs.insert_or_assign(csKey(code), expr);
    for (const CurrencyRow& row : currencyNames()) {
        if (row.code != code)
            continue;
        // Words begin with a letter ("zł" too); anything else is a sign such as $ or ₿.
        eachName(row.names, [&](std::u16string_view n) {
            if (u_isalpha(static_cast<UChar32>(platform::codePointAt(n, 0))))
                ci.insert_or_assign(ciKey(n), expr);
            else
                cs.insert_or_assign(csKey(n), expr);
        });
    }
    return a;
}

} // namespace tamsu
