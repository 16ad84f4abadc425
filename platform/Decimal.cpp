// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>

namespace tamsu::platform {

namespace {

// The significant digits of a double (at most 17) and of a rounded result, with room to carry.
constexpr size_t digitRoom = 32;

// |x| as digits × 10^exponent, digits without leading zeros, read off the shortest text.
struct Digits {
    char digits[digitRoom]; // "2675"; empty for zero
    size_t length = 0;
    int64_t exponent = 0; // -3
};

Digits decompose(double magnitude)
{
    char text[64]; // "2.675", "1e-05", "1.5e+20", "1200"
    auto [last, ec] = std::to_chars(text, text + sizeof text, magnitude);
    Digits out;
    if (ec != std::errc())
        return out;
    const char* i = text;
    bool afterPoint = false;
    for (; i < last && *i != 'e'; ++i) {
        if (*i == '.') {
            afterPoint = true;
            continue;
        }
        if (afterPoint)
            --out.exponent;
        if ((*i != '0' || out.length > 0) && out.length < digitRoom)
            out.digits[out.length++] = *i;
    }
    if (i < last) {
        int64_t e = 0;
        const char* first = i + 1;
        if (*first == '+')
            ++first;
        std::from_chars(first, last, e);
        out.exponent += e;
    }
    return out;
}

// Whether the dropped digits call for one more unit in the last kept place. `dropped` holds the
// dropped digits that were written; `zeros` more zeros stand before them.
bool roundsUp(Rounding mode, char lastKept, int64_t zeros, std::string_view dropped)
{
    const bool nonZero = dropped.find_first_not_of('0') != std::string_view::npos;
    if (!nonZero)
        return false;
    const char first = zeros > 0 ? '0' : dropped.front();
    switch (mode) {
    case Rounding::awayFromZero: return true;
    case Rounding::towardZero: return false;
    case Rounding::halfAwayFromZero: return first >= '5';
    case Rounding::halfEven:
        if (first != '5')
            return first > '5';
        if (dropped.find_first_not_of('0', 1) != std::string_view::npos)
            return true;
        return (lastKept - '0') % 2 == 1;
    }
    return false;
}

// Adds one to the decimal digits [first, first + length). A carry out of the first digit writes
// a "1" in the place before it, which the caller keeps free ("99" to "100"); returns the start.
char* increment(char* first, size_t& length)
{
    for (size_t i = length; i-- > 0;) {
        if (first[i] != '9') {
            ++first[i];
            return first;
        }
        first[i] = '0';
    }
    *--first = '1';
    ++length;
    return first;
}

// |x| rounded to a whole number straight from the binary value, which gives what the shortest
// text gives unless the fraction lies so near the point that decides (0 or one half) that the
// text could tell otherwise; nothing then, and for magnitudes whose floor is not exact.
std::optional<double> wholeFromBinary(double magnitude, Rounding mode)
{
    if (magnitude >= 0x1p52)
        return std::nullopt;
    const double whole = std::floor(magnitude), frac = magnitude - whole;
    const double margin = magnitude * 1e-15;
    switch (mode) {
    case Rounding::towardZero: return whole;
    case Rounding::awayFromZero: return frac == 0 ? whole : whole + 1;
    case Rounding::halfAwayFromZero:
    case Rounding::halfEven:
        if (frac < 0.5 - margin)
            return whole;
        if (frac > 0.5 + margin)
            return whole + 1;
        break;
    }
    return std::nullopt;
}

// The double nearest to digits × 10^-places (digits not all zero).
double readBack(std::string_view digits, int64_t places)
{
    // Digits below 2^53 and a power of ten up to 10^22 are both exact doubles, so one division
    // or multiplication rounds correctly, exactly as reading the decimal text would.
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits.size() <= 15 && places >= -22 && places <= 22) {
        uint64_t whole = 0;
        for (char c : digits)
            whole = whole * 10 + static_cast<uint64_t>(c - '0');
        const auto w = static_cast<double>(whole);
        const double result = places >= 0 ? w / powers[places] : w * powers[-places];
        if (std::isfinite(result))
            return result;
    }
    char text[digitRoom + 32];
    char* end = std::copy(digits.begin(), digits.end(), text);
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, -places).ptr;
    double result = 0;
    auto [stop, ec] = std::from_chars(text, end, result);
    (void)stop;
    if (ec == std::errc::result_out_of_range)
        result = places > 0 ? 0.0 : HUGE_VAL; // below the smallest or above the largest double
    return result;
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
    if (places == 0) {
        if (std::optional<double> r = wholeFromBinary(std::fabs(x), mode))
            return *r == 0 ? 0.0 : negative ? -*r : *r;
    }
    const Digits d = decompose(std::fabs(x));
    if (d.exponent >= -places)
        return x; // no digit lies beyond the last place
    // Keep the digits down to the place 10^-places; the rest decide the rounding.
    const int64_t drop = -places - d.exponent; // > 0
    const auto length = static_cast<int64_t>(d.length);
    // One place in front for a carry ("99" to "100"), then the kept digits.
    char kept[digitRoom + 1];
    size_t keptLength = 0;
    int64_t zeros = 0; // dropped zeros in front of the written digits
    std::string_view dropped;
    if (drop >= length) {
        zeros = drop - length;
        dropped = std::string_view(d.digits, d.length);
    } else {
        keptLength = static_cast<size_t>(length - drop);
        std::copy_n(d.digits, keptLength, kept + 1);
        dropped = std::string_view(d.digits + keptLength, d.length - keptLength);
    }
    char* first = kept + 1;
    if (roundsUp(mode, keptLength == 0 ? '0' : first[keptLength - 1], zeros, dropped)) {
        if (keptLength == 0)
            first[keptLength++] = '0';
        first = increment(first, keptLength);
    }
    if (keptLength == 0 || std::all_of(first, first + keptLength, [](char c) { return c == '0'; }))
        return 0.0;
    const double result = readBack(std::string_view(first, keptLength), places);
    return negative ? -result : result;
}

} // namespace tamsu::platform
