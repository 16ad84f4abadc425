// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"

namespace tamsu::bench {

// The clock and the rates every sheet benchmark evaluates under, so their figures compare.
inline void prepareSheet()
{
    platform::pinNow(1773480600); // 2026-03-14T09:30:00Z
    Units::shared().setCurrency(u"EUR", 1.08);
    Units::shared().setCurrency(u"GBP", 1.27);
    Units::shared().setCurrency(u"JPY", 0.0067);
    Rates::shared().appliedAt(1773480000);
}

} // namespace tamsu::bench
