// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The currency scales of the unit registry are process-wide: a test that sets rates keeps this
// guard, which puts every scale back as it found it (a currency that gained a scale loses it).

#include "engine/Units.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsu::test {

class CurrencyScales {
public:
    CurrencyScales()
    {
        for (const auto& [code, atom] : Units::shared().currencies())
            saved[code] = atom->scale;
    }

    CurrencyScales(const CurrencyScales&) = delete;
    CurrencyScales& operator=(const CurrencyScales&) = delete;

    ~CurrencyScales()
    {
        // Through the registry's setter, which tells the engines that rates changed.
        std::vector<std::pair<std::u16string, double>> back;
        for (const auto& [code, atom] : Units::shared().currencies()) {
            auto it = saved.find(code);
            back.emplace_back(code, it == saved.end() ? std::nan("") : it->second);
        }
        for (const auto& [code, scale] : back)
            Units::shared().setCurrency(code, scale);
    }

    // Rates of the tests' own: distinct and none of them 1, so an inverted rate shows (US
    // dollars per unit).
    static void useTestRates()
    {
        Units::shared().setCurrency(u"EUR", 1.08);
        Units::shared().setCurrency(u"GBP", 1.27);
        Units::shared().setCurrency(u"JPY", 0.0067);
    }

private:
    std::unordered_map<std::u16string, double> saved;
};

} // namespace tamsu::test
