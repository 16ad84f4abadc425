// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The user-defaults store as the engine reads it. The host fills it: the application from its
// settings store, the tests and the driver from a map. A settings store keeps every value as
// text (an INI file holds "19.5", "true", "DE"), so the typed reads below normalise by hand,
// the same way for every host.
namespace tamsu::platform {

class Defaults {
public:
    virtual ~Defaults() = default;

    // The text of the object stored under `key` (UTF-8), nothing when the key is absent.
    virtual std::optional<std::string> stored(std::string_view key) const = 0;

    // Whether any object is stored under the key.
    bool has(std::string_view key) const;
    // The stored text as it is.
    std::optional<std::string> text(std::string_view key) const;
    // The stored value as a number: a decimal number in POSIX form with optional surrounding
    // white space, "true" as 1 and "false" as 0; any other stored text (including "nan" and
    // "inf") reads as 0. Nothing when the key is absent.
    std::optional<double> number(std::string_view key) const;
    // The stored value as a whole number: number() truncated toward zero, 0 when it does not
    // fit 64 bits.
    std::optional<int64_t> integer(std::string_view key) const;
    // The stored value as a flag: "true", "yes" or a non-zero number is true; anything else
    // stored is false.
    std::optional<bool> flag(std::string_view key) const;
};

// Defaults held in a map: the tests' and the driver's store.
class MapDefaults : public Defaults {
public:
    MapDefaults() = default;
    MapDefaults(std::initializer_list<std::pair<const std::string, std::string>> values);

    std::optional<std::string> stored(std::string_view key) const override;
    void set(std::string key, std::string value);
    void remove(std::string_view key);

private:
    std::map<std::string, std::string, std::less<>> values;
};

} // namespace tamsu::platform
