// SPDX-License-Identifier: GPL-3.0-or-later
// Code points shown as characters, and seconds shown as human durations.

#include "engine/Dev.h"
#include "engine/Format.h"
#include "platform/Number.h"
#include "platform/Unicode.h"

#include <cmath>
#include <unicode/uchar.h>

namespace tamsu {

namespace {

constexpr double maxCodePoint = 0x10FFFF;

bool isSurrogate(uint32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

// "U+" and at least four upper-case hexadecimal digits.
std::u16string codeText(uint32_t code)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    std::u16string digits;
    for (; code > 0 || digits.size() < 4; code >>= 4)
        digits.insert(digits.begin(), hex[code & 0xF]);
    return u"U+" + digits;
}

// Characters that show nothing by themselves (white space, controls, format characters) or are
// no character at all (surrogates) are shown by their code alone.
bool isInvisible(uint32_t code)
{
    if (isSurrogate(code))
        return true;
    auto c = static_cast<UChar32>(code);
    int8_t type = u_charType(c);
    return u_isUWhiteSpace(c) || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

std::u16string character(uint32_t code)
{
    std::u16string out;
    if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
    return out;
}

// A count in plain decimal digits; the doubles here are whole and may exceed 64 bits.
std::u16string whole(double n)
{
    return platform::ascii(platform::fixed(n, 0));
}

} // namespace

std::optional<std::u16string> formatChar(const Value& value)
{
    double v = value.v;
    // The comparisons are false for NaN, so a NaN falls out here too.
    if (!value.unit.empty() || !(v >= 0 && v <= maxCodePoint) || v != std::trunc(v))
        return std::nullopt;
    auto code = static_cast<uint32_t>(v);
    if (isInvisible(code))
        return codeText(code);
    return character(code) + u"  " + codeText(code);
}

std::optional<std::u16string> charCopy(const Value& value)
{
    if (!(value.v >= 0 && value.v <= maxCodePoint))
        return std::nullopt;
    auto code = static_cast<uint32_t>(value.v); // cut toward zero
    if (isSurrogate(code))
        return std::nullopt;
    return character(code);
}

std::u16string formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return {}; // the formatter never asks; an empty text is safer than a wrong one
    std::u16string sign = seconds < 0 ? u"\u2212" : u"";
    double magnitude = std::fabs(seconds);
    if (magnitude != 0 && magnitude < 1)
        return sign +
               formatNumber(magnitude * 1000, std::nullopt, false, NumberStyle::grouping(), true) +
               u" ms";
    double n = std::round(magnitude); // halves away from zero
    // fmod is exact on doubles, so the parts of a day are exact at any size; only the count of
    // days of a duration beyond 2^53 seconds is rounded.
    double ofDay = std::fmod(n, 86400); // [0, 86400)
    double days = std::floor(n / 86400);
    double hours = std::floor(ofDay / 3600);
    double minutes = std::floor(std::fmod(ofDay, 3600) / 60);
    double secs = std::fmod(ofDay, 60);
    std::u16string text;
    auto part = [&](double count, std::u16string_view name) {
        if (count < 1)
            return;
        if (!text.empty())
            text += u' ';
        text += whole(count);
        text += name;
    };
    part(days, days == 1 ? u" day" : u" days");
    part(hours, u" h");
    part(minutes, u" min");
    part(secs, u" s");
    if (text.empty())
        text = u"0 s";
    return sign + text;
}

} // namespace tamsu
