// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Locale-free number text. Everything goes through std::to_chars / std::from_chars, which never
// look at the C locale (the application sets it to the user's).
namespace tamsu::platform {

// x with exactly `decimals` digits after ".", correctly rounded from the binary value (an exact
// half goes to the even digit), like "%.*f" in the C locale. Non-finite x gives "nan"/"inf".
std::string fixed(double x, int decimals);

// The shortest text that reads back to the same double ("0.1", "1e+300").
std::string shortest(double x);

// A whole decimal number in POSIX form ("12", "-3.5", "1e10"); nothing when the text is not one.
std::optional<double> parseDouble(std::string_view text);

} // namespace tamsu::platform
