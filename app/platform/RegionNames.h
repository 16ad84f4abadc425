// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Names of regions in an interface language, from ICU's locale data.
namespace tamsu::app::RegionNames {

// The name of a region code ("FR") in a language ("de" gives "Frankreich"); the code itself
// when the locale data has no real name for it, such as "XY" or ICU's "ZZ" ("Unknown Region").
QString name(const QString& code, const QString& language);

} // namespace tamsu::app::RegionNames
