// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Defaults.h"

#include "platform/Number.h"

#include <cmath>

namespace tamsu::platform {

namespace {

// Turns stored setting text into typed values. Reads start at the virtual stored(), which
// MapDefaults answers from an in-memory map, and an absent key stays nullopt while unreadable text
// becomes 0 or false. integer() and flag() build on number(), so a change to its parsing reaches
// both.
std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n\f\v";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // For " 19.5 " first is 1 and the last non-space is 4, so the length is 4 - 1 + 1 = 4.
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

bool isNumberText(std::string_view s)
{
    // from_chars also reads "inf", "nan" and "infinity"; a stored setting never means those.
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    }
    return !s.empty();
}

} // namespace

bool Defaults::has(std::string_view key) const
{
    return stored(key).has_value();
}

std::optional<std::string> Defaults::text(std::string_view key) const
{
    return stored(key);
}

std::optional<double> Defaults::number(std::string_view key) const
{
    const std::optional<std::string> raw = stored(key);
    if (!raw)
        return std::nullopt;
    const std::string_view s = trimmed(*raw);
    // Must come before the character check, which would turn "true" into 0; "false" needs no case
    // because that check already gives 0.
    if (s == "true")
        return 1.0;
    if (!isNumberText(s))
        return 0.0;
    const std::optional<double> n = parseDouble(s);
    // The character check does not prove the form: "1e" or "--" passes it, so a failed parse must
    // still fall back to 0.
    return n && std::isfinite(*n) ? *n : 0.0;
}

std::optional<int64_t> Defaults::integer(std::string_view key) const
{
    const std::optional<double> n = number(key);
    if (!n)
        return std::nullopt;
    // 2^63 is the first double past the 64-bit range.
    if (!(std::fabs(*n) < 9223372036854775808.0))
        return 0;
    // The bound above keeps this cast defined; -2.9 becomes -2.
    return static_cast<int64_t>(*n);
}

std::optional<bool> Defaults::flag(std::string_view key) const
{
    const std::optional<std::string> raw = stored(key);
    if (!raw)
        return std::nullopt;
    const std::string_view s = trimmed(*raw);
    if (s == "true" || s == "yes")
        return true;
    // Looks the key up a second time; the dereference relies on stored() still finding it.
    return *number(key) != 0;
}

MapDefaults::MapDefaults(std::initializer_list<std::pair<const std::string, std::string>> values)
    : values(values)
{}

std::optional<std::string> MapDefaults::stored(std::string_view key) const
{
    if (auto it = values.find(key); it != values.end())
        return it->second;
    return std::nullopt;
}

void MapDefaults::set(std::string key, std::string value)
{
    // Overwrites an existing value, where a plain insert would keep the old one.
    values.insert_or_assign(std::move(key), std::move(value));
}

void MapDefaults::remove(std::string_view key)
{
    if (auto it = values.find(key); it != values.end())
        values.erase(it);
}

} // namespace tamsu::platform
