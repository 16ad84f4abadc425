#pragma once

#include "engine/Value.h"

#include <optional>
#include <string>
#include <string_view>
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
};

// One number as text: automatic decimals when `decimals` is absent, else exactly that many.
std::u16string formatNumber(double x, std::optional<int> decimals, bool sci,
                            std::u16string_view separator, bool compact);

// The display text of a value, or none when it has no displayable form.
std::optional<std::u16string> format(const Value& value, std::u16string_view separator);

// The clipboard text of a value, or none.
std::optional<std::u16string> copyText(const Value& value);

} // namespace tamsu
