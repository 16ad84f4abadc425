// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::platform {
class Defaults;
} // namespace tamsu::platform

namespace tamsu {

// Copies the stored finance and number-style settings into the engine, once at launch: a
// non-empty "region", any "taxRate" (read as a number) and a "numberFormat" preset name.
// Absent keys leave the engine's settings as they are.
void loadFinanceDefaults(const platform::Defaults& defaults);

// A two-column table of a sheet: each non-blank line with the copy text of its result, then an
// optional "Total" row. A tab separator gives the clipboard table (tabs in fields become
// spaces, nothing quoted); any other separator gives CSV quoting.
std::u16string exportTable(std::u16string_view text, const std::vector<LineOutput>& outputs,
                           char16_t separator, const std::optional<std::u16string>& total);

} // namespace tamsu
