// SPDX-License-Identifier: GPL-3.0-or-later
// Integers of a fixed width: the integer reading of a number, the width words, the
// two's-complement wrap and the prefixed radix texts.

#include "engine/Dev.h"

#include <cmath>

namespace tamsu {

namespace {

// Below this magnitude a rounded number is read as itself; it is a little under 2^63, so the
// conversion to int64_t can never overflow.
constexpr double directLimit = 9.2e18;
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

uint64_t pattern(int64_t n)
{
    return static_cast<uint64_t>(n); // two's complement, defined since C++20
}

// The low `bits` bits set; all 64 for a width of 64.
uint64_t mask(int bits)
{
    return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Digits of n in `base` (2 to 36), upper-case letters, most significant first.
std::u16string digits(uint64_t n, int base)
{
    std::u16string out;
    do {
        int d = static_cast<int>(n % static_cast<uint64_t>(base));
        out.insert(out.begin(), static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10));
        n /= static_cast<uint64_t>(base);
    } while (n > 0);
    return out;
}

// A separator before every character that has a positive multiple of k characters after it, so
// groups are counted from the right.
std::u16string groupEvery(std::u16string_view text, size_t k, std::u16string_view separator)
{
    std::u16string out;
    out.reserve(text.size() + text.size() / k * separator.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && (text.size() - i) % k == 0)
            out += separator;
        out += text[i];
    }
    return out;
}

std::u16string groupDigits(std::u16string_view text, size_t every)
{
    return groupEvery(text, every, u"_");
}

std::u16string groupInt(std::u16string_view text, std::u16string_view separator)
{
    return groupEvery(text, 3, separator);
}

// Digit count of a full-width pattern: ceil(bits / 4) in hex, bits in binary, ceil(bits / 3) in
// octal and any other base.
size_t paddedLength(int bits, int base)
{
    if (base == 16)
        return static_cast<size_t>((bits + 3) / 4);
    if (base == 2)
        return static_cast<size_t>(bits);
    return static_cast<size_t>((bits + 2) / 3);
}

// The integer of a value. A value with a width may hold a 64-bit pattern from -2^63 to -9.2e18
// (the unsigned 64-bit numbers from 2^63 up, as wrap stores them), which int64 does not read;
// its own bits are then the integer, so such a value still prints.
std::optional<int64_t> integerOf(const Value& value)
{
    std::optional<int64_t> n = int64(value.v);
    if (!n && value.bits && value.v >= -twoTo63 && value.v < 0 && value.v == std::trunc(value.v))
        n = static_cast<int64_t>(value.v);
    return n;
}

} // namespace

std::optional<int64_t> int64(double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    double r = std::round(x); // halves away from zero
    if (std::fabs(r) < directLimit)
        return static_cast<int64_t>(r);
    if (r >= 0 && r < twoTo64)
        return static_cast<int64_t>(static_cast<uint64_t>(r));
    return std::nullopt;
}

std::optional<IntWidth> intWidth(std::u16string_view word)
{
    if (word.size() < 2 || (word[0] != u'u' && word[0] != u'i'))
        return std::nullopt;
    int n = 0;
    for (char16_t c : word.substr(1)) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        n = n * 10 + (c - u'0');
        if (n > 64)
            return std::nullopt; // no width is larger; also keeps long runs of digits bounded
    }
    if (n != 8 && n != 16 && n != 32 && n != 64)
        return std::nullopt;
    return IntWidth{n, word[0] == u'i'};
}

double wrap(double x, int bits, bool signed_)
{
    std::optional<int64_t> n = int64(x);
    if (!n || bits < 1 || bits > 64)
        throw EvalError::domain;
    if (bits == 64)
        return static_cast<double>(*n);
    uint64_t u = pattern(*n) & mask(bits); // [0, 2^bits)
    if (signed_ && (u >> (bits - 1)) & 1)
        return static_cast<double>(static_cast<int64_t>(u) - (int64_t(1) << bits));
    return static_cast<double>(u);
}

std::optional<std::u16string> formatRadix(const Value& value, int base)
{
    if (value.v != std::round(value.v) || base < 2 || base > 36)
        return std::nullopt;
    std::optional<int64_t> n = integerOf(value);
    if (!n)
        return std::nullopt;
    std::u16string prefix = base == 16 ? u"0x" : base == 2 ? u"0b" : u"0o";
    std::u16string sign;
    std::u16string text;
    if (value.bits) {
        if (*value.bits < 1 || *value.bits > 64)
            return std::nullopt;
        text = digits(pattern(*n) & mask(*value.bits), base);
        size_t width = paddedLength(*value.bits, base);
        if (text.size() < width)
            text.insert(0, width - text.size(), u'0');
    } else if (value.v < directLimit) {
        if (*n < 0)
            sign = u"-";
        uint64_t magnitude = *n < 0 ? uint64_t(0) - pattern(*n) : pattern(*n);
        text = digits(magnitude, base);
    } else {
        text = digits(pattern(*n), base);
    }
    if ((base == 16 && text.size() >= 8) || (base == 2 && text.size() >= 9))
        text = groupDigits(text, 4);
    return sign + prefix + text;
}

std::optional<std::u16string> formatSized(const Value& value, std::u16string_view separator)
{
    if (value.bits != 64 || value.signed_ || !(value.v < 0))
        return std::nullopt;
    std::optional<int64_t> n = integerOf(value);
    if (!n)
        return std::nullopt;
    return groupInt(digits(pattern(*n), 10), separator);
}

} // namespace tamsu
