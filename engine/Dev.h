// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// The developer forms: integers of a fixed width and their radix texts, characters, human
// durations and uptime, the conversions to Unix time, dates, ISO dates, durations and
// characters, and the whole-line forms (aspect ratios, colours, chmod modes).
namespace tamsu {

// The integer reading of a number: rounded half away from zero; |r| < 9.2e18 as itself, 9.2e18
// up to 2^64 as the two's-complement pattern of the unsigned number; none beyond and for
// non-finite numbers.
std::optional<int64_t> int64(double x);

// An integer width named by a width word.
struct IntWidth {
    int bits;     // 8, 16, 32 or 64
    bool signed_; // "i" words are signed, "u" words unsigned
};

// The width of "u8" to "u64" and "i8" to "i64" (exact case, leading zeros allowed), or none.
std::optional<IntWidth> intWidth(std::u16string_view word);
// x wrapped into a width of `bits` (1 to 64) in two's complement, read as signed or unsigned.
// Throws domain when x has no integer reading (or the width is outside 1 to 64).
double wrap(double x, int bits, bool signed_);
// The prefixed text of an integral value in base 2, 8 or 16 ("0xFF", "-0b101", "0xFFFF_FFFF"),
// padded to the value's width when it has one; none when it is not integral or has no integer
// reading.
std::optional<std::u16string> formatRadix(const Value& value, int base);
// The unsigned decimal text of a negative value of unsigned 64-bit width, grouped in threes with
// `separator`; none for every other value.
std::optional<std::u16string> formatSized(const Value& value, std::u16string_view separator);

// Words after an uptime percentage: "uptime", "availability", "sla".
const std::unordered_set<std::u16string>& uptimeWords();
// The human text of a finite number of seconds ("1 day 2 h 3 min 4 s", "250 ms").
std::u16string formatDuration(double seconds);
// The display text of a code point ("A  U+0041", "U+000A"), or none when the value is not a
// unitless whole number from 0 to 0x10FFFF.
std::optional<std::u16string> formatChar(const Value& value);
// The character of a code point for the copy text, or none (surrogates, out of range).
std::optional<std::u16string> charCopy(const Value& value);

// The developer conversion targets.
enum class DevTarget {
    unix,   // whole Unix seconds (milliseconds when a millisecond word follows)
    unixMs, // whole Unix milliseconds
    date,   // a date
    iso,    // a date shown in ISO 8601 form
    human,  // a human duration
    char_,  // a character
};

// Conversion words to their targets, lower-case keys ("unix", "epoch", "hms", "char", ...).
const std::unordered_map<std::u16string, DevTarget>& devTargets();

// A whole-line developer answer (aspect ratios, colours, chmod modes).
struct DevResult {
    std::u16string display;
    std::u16string copy;
    std::optional<Swatch> swatch; // colour lines only
    std::optional<std::u16string> explain;
};

// The answer of the whole-line developer forms for a line, or none.
std::optional<DevResult> devLine(std::u16string_view line);
// Whether a line that starts with "#" is a colour line rather than a header.
bool isColorLine(std::u16string_view line);
// Whether a lower-cased word is a developer keyword (highlighted as a keyword, and kept by the
// unknown-word retry where its form would take it, so that a failed developer form shows
// nothing rather than a bare number).
bool isDevWord(std::u16string_view word);

} // namespace tamsu
