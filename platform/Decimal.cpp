#include "platform/Decimal.h"

#include "platform/Number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace tamsu::platform {

namespace {

// |x| as digits × 10^exponent, digits without leading zeros, read off the shortest text.
struct Digits {
    std::string digits; // "2675"; empty for zero
    int64_t exponent;   // -3
};

Digits decompose(double magnitude)
{
    const std::string text = shortest(magnitude); // "2.675", "1e-05", "1.5e+20", "1200"
    Digits out{{}, 0};
    size_t i = 0;
    bool afterPoint = false;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (afterPoint)
            --out.exponent;
        if (text[i] != '0' || !out.digits.empty())
            out.digits += text[i];
    }
    if (i < text.size()) {
        int64_t e = 0;
        const char* first = text.data() + i + 1;
        if (*first == '+')
            ++first;
        std::from_chars(first, text.data() + text.size(), e);
        out.exponent += e;
    }
    return out;
}

// Whether the dropped digits call for one more unit in the last kept place.
bool roundsUp(Rounding mode, char lastKept, std::string_view dropped)
{
    const bool nonZero = dropped.find_first_not_of('0') != std::string_view::npos;
    if (!nonZero)
        return false;
    switch (mode) {
    case Rounding::awayFromZero: return true;
    case Rounding::towardZero: return false;
    case Rounding::halfAwayFromZero: return dropped.front() >= '5';
    case Rounding::halfEven:
        if (dropped.front() != '5')
            return dropped.front() > '5';
        if (dropped.find_first_not_of('0', 1) != std::string_view::npos)
            return true;
        return (lastKept - '0') % 2 == 1;
    }
    return false;
}

// Adds one to a decimal digit string ("199" to "200", "99" to "100").
void increment(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

double roundDecimal(double x, int64_t places, Rounding mode)
{
    if (!std::isfinite(x) || x == 0)
        return x == 0 ? 0.0 : x;
    // Doubles hold no digit beyond 10^-1100 nor reach 10^400; wider counts change nothing, and
    // clamping keeps the arithmetic below far from overflow.
    places = std::clamp<int64_t>(places, -400, 1100);
    const bool negative = std::signbit(x);
    Digits d = decompose(std::fabs(x));
    if (d.exponent >= -places)
        return x; // no digit lies beyond the last place
    // Keep the digits down to the place 10^-places; the rest decide the rounding.
    const int64_t drop = -places - d.exponent; // > 0
    const auto length = static_cast<int64_t>(d.digits.size());
    std::string kept, dropped;
    if (drop >= length) {
        dropped = std::string(static_cast<size_t>(drop - length), '0') + d.digits;
    } else {
        kept = d.digits.substr(0, static_cast<size_t>(length - drop));
        dropped = d.digits.substr(static_cast<size_t>(length - drop));
    }
    if (roundsUp(mode, kept.empty() ? '0' : kept.back(), dropped))
        increment(kept.empty() ? (kept = "0") : kept);
    if (kept.empty() || kept.find_first_not_of('0') == std::string::npos)
        return 0.0;
    const std::string text = kept + "e" + std::to_string(-places);
    double result = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    (void)end;
    if (ec == std::errc::result_out_of_range)
        result = places > 0 ? 0.0 : HUGE_VAL; // below the smallest or above the largest double
    return negative ? -result : result;
}

} // namespace tamsu::platform
