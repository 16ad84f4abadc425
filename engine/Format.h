// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsu {

// The user's number style: static settings written by the application, read by the lexer and
// the formatter. Initialised from the current locale (through ICU) on first use.
class NumberStyle {
public:
    static const std::u16string& decimal();
    static const std::u16string& grouping();
    static int maxDecimals();
    static void setMaxDecimals(int n);
    // Selects a preset ("", "1,234.56", "1.234,56", "1 234,56", "1'234.56"); anything else
    // restores the locale's pair.
    static void use(std::u16string_view preset);
    static const std::vector<std::u16string>& presets();

private:
    friend struct NumberStyleGuard;
    static void restore(std::u16string decimal, std::u16string grouping, int maxDecimals);
};

// Saves the whole number style and puts it back when it goes out of scope, so a test or a
// settings preview can change the style without leaking it into the rest of the process.
struct NumberStyleGuard {
    NumberStyleGuard();
    ~NumberStyleGuard();
    NumberStyleGuard(const NumberStyleGuard&) = delete;
    NumberStyleGuard& operator=(const NumberStyleGuard&) = delete;

private:
    std::u16string decimal;
    std::u16string grouping;
    int maxDecimals;
};

// The (decimal, grouping) pair of a named ICU locale ("de_DE"), cleaned up the way the style
// cleans the current locale's pair: "." and "," when ICU has no symbols for it, and a grouping
// separator that is empty or only white space (the no-break spaces of many locales) becomes
// " ". A null name is ICU's default locale, which is what the style starts from.
std::pair<std::u16string, std::u16string> localeSeparators(const char* locale);

// One number as text: automatic decimals when `decimals` is absent, else exactly that many.
std::u16string formatNumber(double x, std::optional<int> decimals, bool sci,
                            std::u16string_view separator, bool compact);

// The display text of a value, or none when it has no displayable form.
std::optional<std::u16string> format(const Value& value, std::u16string_view separator);

// The clipboard text of a value, or none.
std::optional<std::u16string> copyText(const Value& value);

} // namespace tamsu
