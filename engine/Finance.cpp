// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Finance.h"

#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace tamsu {

namespace {

// Holds one process-wide region code and optional tax rate, and answers tax questions from them
// and a built-in rate table. Reads and writes both go through settings(), so the locale default is
// in place before either. The setters store first and then call settingsChanged(), and skip both
// when nothing differs. FinanceGuard copies the pair and writes it back through those setters. The
// word and rate tables are built on first call and handed out by reference.
struct Settings {
    std::u16string region;
    std::optional<double> taxOverride;
};

// The region is read from the locale on first use, whether that use reads or writes it.
Settings& settings()
{
    // The locale is asked once; a later locale change leaves the stored region as it is.
    static Settings s = [] {
        std::u16string code = platform::ascii(platform::currentRegion());
        return Settings{code.empty() ? u"US" : code, std::nullopt};
    }();
    return s;
}

// Standard VAT, GST or sales-tax rates in percent; one row per rate.
struct RateRow {
    double rate;
    // The list does not own its codes. They are read while the table is being built, which copies
    // them into string keys.
    std::initializer_list<const char16_t*> regions;
};

const std::unordered_map<std::u16string, double>& standardTaxRates()
{
    static const std::unordered_map<std::u16string, double> table = [] {
        // A rate of 0 is still a row: "US" is found with 0, while an unlisted code is not found at
        // all.
        const RateRow rows[] = {
            {0,    {u"US", u"HK"}                                                                },
            {5,    {u"CA", u"TW", u"AE", u"OM"}                                                  },
            {7,    {u"PA", u"TH"}                                                                },
            {7.5,  {u"NG"}                                                                       },
            {8,    {u"MY"}                                                                       },
            {8.1,  {u"CH", u"LI"}                                                                },
            {9,    {u"SG"}                                                                       },
            {10,   {u"PY", u"AU", u"JP", u"KR", u"VN", u"BH"}                                    },
            {12,   {u"GT", u"PH", u"ID", u"KZ"}                                                  },
            {13,   {u"CR", u"BO", u"CN"}                                                         },
            {14,   {u"EG"}                                                                       },
            {15,   {u"EC", u"NZ", u"BD", u"SA", u"ZA", u"GH"}                                    },
            {16,   {u"MX", u"KE"}                                                                },
            {17,   {u"LU", u"BA", u"BR"}                                                         },
            {18,   {u"MT", u"MK", u"GE", u"PE", u"DO", u"IN", u"PK", u"LK", u"IL"}               },
            {19,   {u"CY", u"DE", u"CL", u"CO", u"TN"}                                           },
            {20,
             {u"AT", u"BG", u"FR", u"GB", u"MD", u"UA", u"RS", u"AL", u"TR", u"AM", u"BY", u"MA"}},
            {21,   {u"BE", u"CZ", u"LV", u"LT", u"NL", u"RO", u"ES", u"ME", u"AR"}               },
            {22,   {u"IT", u"SI", u"RU", u"UY"}                                                  },
            {23,   {u"IE", u"PL", u"PT", u"SK"}                                                  },
            {24,   {u"EE", u"GR", u"IS"}                                                         },
            {25,   {u"HR", u"DK", u"SE", u"NO"}                                                  },
            {25.5, {u"FI"}                                                                       },
            {27,   {u"HU"}                                                                       },
        };
        std::unordered_map<std::u16string, double> out;
        for (const RateRow& row : rows) {
            // emplace() keeps an existing entry, so a code listed in two rows would take the rate
            // of the earlier one.
            for (const char16_t* code : row.regions)
                out.emplace(code, row.rate);
        }
        return out;
    }();
    return table;
}

} // namespace

// The reference follows the live setting, so a caller that needs the old code after setRegion()
// must copy it.
const std::u16string& Finance::region()
{
    return settings().region;
}

void Finance::setRegion(std::u16string code)
{
    if (settings().region == code)
        return;
    // Stored before the signal, so whatever settingsChanged() triggers reads the new region.
    settings().region = std::move(code);
    settingsChanged();
}

std::optional<double> Finance::taxOverride()
{
    return settings().taxOverride;
}

void Finance::setTaxOverride(std::optional<double> percent)
{
    // Two empty optionals are equal, but empty and 0 differ: clearing an override of 0 still
    // signals.
    if (settings().taxOverride == percent)
        return;
    settings().taxOverride = percent;
    settingsChanged();
}

double Finance::taxRate()
{
    // Tests presence, not value. In "DE" an override of 7 gives 7, an override of 0 gives 0, and
    // no override gives 19.
    if (const std::optional<double> own = taxOverride())
        return *own;
    return standardRate(region()).value_or(0);
}

std::vector<std::u16string> Finance::knownRegions()
{
    // The set both sorts the codes and drops those that have a tax rate as well as holiday rules.
    std::set<std::u16string> codes;
    for (const auto& [code, rate] : standardTaxRates())
        codes.insert(code);
    // holidayRegions() returns a fresh vector, so its strings can be moved; the keys of the shared
    // rate table above are copied.
    for (std::u16string& code : holidayRegions())
        codes.insert(std::move(code));
    return {codes.begin(), codes.end()};
}

std::optional<double> Finance::standardRate(std::u16string_view code)
{
    const auto& table = standardTaxRates();
    if (auto it = table.find(std::u16string(code)); it != table.end())
        return it->second;
    return std::nullopt;
}

FinanceGuard::FinanceGuard()
    : region(Finance::region())
    , taxOverride(Finance::taxOverride())
{}

// Restoring can signal twice. At the first signal the region is already the saved one while the
// override is not yet.
FinanceGuard::~FinanceGuard()
{
    Finance::setRegion(region);
    Finance::setTaxOverride(taxOverride);
}

// Matching is exact and the entries are lower case: "VAT" is not found, and "afa" and "áfa" need
// separate entries.
const std::unordered_set<std::u16string>& taxWords()
{
    static const std::unordered_set<std::u16string> words = {
        u"vat", u"tax",  u"gst", u"hst", u"tva", u"mwst", u"ust", u"iva",
        u"btw", u"moms", u"mva", u"alv", u"dph", u"afa",  u"áfa", u"ddv",
        u"pdv", u"kdv",  u"ppn", u"nds", u"ндс", u"пдв",  u"ddp", u"salestax",
    };
    return words;
}

const std::unordered_set<std::u16string>& financeWords()
{
    static const std::unordered_set<std::u16string> words = {
        u"loan",       u"mortgage", u"interest",  u"simple",     u"at",      u"for",
        u"compounded", u"vs",       u"versus",    u"margin",     u"markup",  u"nearest",
        u"decimals",   u"dp",       u"places",    u"workdays",   u"between", u"excl",
        u"excluding",  u"incl",     u"including", u"grandtotal",
    };
    return words;
}

const std::unordered_map<std::u16string, double>& compoundingWords()
{
    // Infinity needs its own branch in a growth formula: 1 + r / infinity is 1, and 1 to any power
    // stays 1, so the interest would vanish.
    constexpr double continuous = std::numeric_limits<double>::infinity();
    static const std::unordered_map<std::u16string, double> words = {
        {u"annually",     1         },
        {u"yearly",       1         },
        {u"annual",       1         },
        {u"semiannually", 2         },
        {u"quarterly",    4         },
        {u"monthly",      12        },
        {u"weekly",       52        },
        {u"daily",        365       },
        {u"continuously", continuous},
        {u"continuous",   continuous},
    };
    return words;
}

} // namespace tamsu
