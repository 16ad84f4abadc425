#pragma once

#include "engine/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu {

// The integer reading of a number, or none.
std::optional<int64_t> int64(double x);
// The prefixed text of an integral value in base 2, 8 or 16, or none.
std::optional<std::u16string> formatRadix(const Value& value, int base);
// The unsigned decimal text of a negative value of unsigned 64-bit width, or none.
std::optional<std::u16string> formatSized(const Value& value, std::u16string_view separator);
// The human text of a finite number of seconds.
std::u16string formatDuration(double seconds);
// The display text of a code point, or none.
std::optional<std::u16string> formatChar(const Value& value);
// The character of a code point for the copy text, or none.
std::optional<std::u16string> charCopy(const Value& value);

} // namespace tamsu
