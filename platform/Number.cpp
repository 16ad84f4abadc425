// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Number.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace tamsu::platform {

// Converts doubles to text and back through the charconv functions. A formatting call that fails
// returns an empty string, and text that is not wholly a number returns nothing. For a finite
// value, what shortest writes goes back through parseDouble to the same double. The functions
// share no state.
std::string fixed(double x, int decimals)
{
    // A count such as -400 would otherwise wrap to an enormous size in the cast below.
    if (decimals < 0)
        decimals = 0;
    // The largest double has 309 integer digits; the buffer grows with the decimals asked for.
    std::vector<char> buffer(static_cast<size_t>(decimals) + 330);
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                   std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return {};
    return std::string(buffer.data(), end);
}

std::string shortest(double x)
{
    // The longest shortest form of a double has 24 characters, as "-2.2250738585072014e-308" does.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

std::optional<double> parseDouble(std::string_view text)
{
    // from_chars takes a minus sign but no plus, so "+5" is read as "5".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // This comes before the range test: end also passes a number that is out of range, so "1e400x"
    // is refused here.
    if (text.empty() || end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow without a value; give the limit instead.
        bool negative = text.front() == '-';
        size_t e = text.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        double limit = tiny ? 0.0 : HUGE_VAL;
        return negative ? -limit : limit;
    }
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace tamsu::platform
