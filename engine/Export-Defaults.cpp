// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Export.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "platform/Defaults.h"
#include "platform/Unicode.h"

namespace tamsu {

void loadFinanceDefaults(const platform::Defaults& defaults)
{
    // The region is taken as stored: no case change and no check against the known regions.
    if (const std::optional<std::string> region = defaults.text("region");
        region && !region->empty())
        Finance::setRegion(platform::fromUtf8(*region));
    // Any stored tax rate is an override, 0 included; text that is no number reads as 0.
    if (const std::optional<double> rate = defaults.number("taxRate"))
        Finance::setTaxOverride(*rate);
    if (const std::optional<std::string> format = defaults.text("numberFormat"))
        NumberStyle::use(platform::fromUtf8(*format));
}

} // namespace tamsu
