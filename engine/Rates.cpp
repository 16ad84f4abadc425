// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Rates.h"

#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Number.h"
#include "platform/Unicode.h"

#include <cmath>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tamsu {

namespace fs = std::filesystem;

namespace {

// The cache stores times in seconds since 2001-01-01 00:00:00 UTC, the engine in seconds since
// 1970: this is the difference.
constexpr double referenceDate = 978307200;

constexpr size_t maxCacheBytes = 32 * 1024 * 1024;

// Bounds of a usable rate, in units per US dollar (the same bounds hold for dollars per unit),
// and the largest factor by which one reply may change a rate in use. A service that answers
// NaN, 0 or 1e308 for a code, or a rate a thousand times off, is wrong about that code; taken,
// such a rate would turn every conversion with it into nonsense, and stay in the cache across
// restarts.
constexpr double lowestRate = 1e-9;
constexpr double highestRate = 1e9;
constexpr double largestChange = 1000;

fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "/";
}

// The XDG base folder for user data; a relative $XDG_DATA_HOME is to be ignored.
fs::path dataHome()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeFolder() / ".local" / "share";
}

// A rate as the primary service writes it: a decimal number in POSIX form, "inf" and "nan"
// included; anything else (blanks, a doubled sign, words) is not a number.
std::optional<double> readDecimal(std::string_view text)
{
    if (text.size() >= 2 && text[0] == '+' && (text[1] == '-' || text[1] == '+'))
        return std::nullopt;
    return platform::parseDouble(text);
}

std::optional<RateTable> readTable(std::string_view body, bool strings)
{
    std::optional<nlohmann::json> json = platform::parseJson(body);
    if (!json || !json->is_object())
        return std::nullopt;
    const nlohmann::json* holder = &*json;
    if (strings) {
        auto data = json->find("data");
        if (data == json->end() || !data->is_object())
            return std::nullopt;
        holder = &*data;
    }
    auto rates = holder->find("rates");
    if (rates == holder->end() || !rates->is_object() || rates->size() > maxRateCodes)
        return std::nullopt;
    RateTable table;
    for (const auto& [code, value] : rates->items()) {
        if (strings) {
            if (!value.is_string())
                return std::nullopt; // one value of another kind spoils the whole reply
            if (auto rate = readDecimal(value.get_ref<const std::string&>()))
                table[code] = *rate;
        } else if (value.is_number()) {
            table[code] = value.get<double>();
        }
    }
    if (table.empty())
        return std::nullopt;
    return table;
}

std::string joinUrl(std::string base, std::string_view path)
{
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base.append(path);
}

} // namespace

fs::path appSupportDirectory()
{
    fs::path base = dataHome();
    fs::path target = base / "Tamsu";
    fs::path legacy = base / "Qov";
    std::error_code error;
    // symlink_status: a dangling link at the target is an item too, and is left alone.
    if (!fs::exists(fs::symlink_status(target, error)) &&
        fs::exists(fs::symlink_status(legacy, error)))
        fs::rename(legacy, target, error);
    // The folder holds the user's sheets: for the user alone, like any folder made for it.
    platform::createFolders(target, 0700);
    return target;
}

Rates& Rates::shared()
{
    static Rates instance;
    return instance;
}

Rates::Services& Rates::services()
{
    static Services settings;
    return settings;
}

void Rates::loadCache()
{
    loadCacheFile(appSupportDirectory() / "rates.json");
}

bool Rates::loadCacheFile(const fs::path& file)
{
    std::optional<std::string> text = platform::readFile(file, maxCacheBytes);
    if (!text)
        return false;
    std::optional<nlohmann::json> json = platform::parseJson(*text);
    if (!json || !json->is_object())
        return false;
    auto date = json->find("date");
    auto rates = json->find("rates");
    if (date == json->end() || !date->is_number() || rates == json->end() || !rates->is_object())
        return false;
    double seconds = date->get<double>();
    if (!std::isfinite(seconds))
        return false;
    RateTable table;
    for (const auto& [code, value] : rates->items()) {
        // Every member must be a number that a double holds, or the file is not ours.
        if (!value.is_number() || !std::isfinite(value.get<double>()))
            return false;
        // An older file may hold rates that are no use (zero, negative, absurd): left out.
        if (plausible(value.get<double>()))
            table[code] = value.get<double>();
    }
    apply(table);
    table_ = std::move(table);
    updated_ = seconds + referenceDate;
    return true;
}

bool Rates::plausible(double rate)
{
    return std::isfinite(rate) && rate >= lowestRate && rate <= highestRate;
}

// Only currencies reach the table: a code that is no currency of the registry, and that it
// would not take as one (a blank, markup, "IN", "PI", a word of the calculator such as "SUM"),
// stays out of it and of "rates.json". A cache of an earlier build loses such codes here too.
std::optional<RateTable> Rates::merged(const RateTable& reply) const
{
    const Units& units = Units::shared();
    auto currency = [&](const std::string& code) {
        return units.takesCurrency(platform::fromUtf8(code));
    };
    RateTable table;
    for (const auto& [code, rate] : table_) {
        if (currency(code))
            table.emplace(code, rate);
    }
    bool taken = false;
    for (const auto& [code, rate] : reply) {
        if (!plausible(rate) || !currency(code))
            continue;
        const auto old = table_.find(code);
        if (old != table_.end() &&
            (rate > old->second * largestChange || rate * largestChange < old->second))
            continue;
        table[code] = rate;
        taken = true;
    }
    if (!taken)
        return std::nullopt;
    return table;
}

void Rates::refresh(double maxAge, std::function<void(bool)> done)
{
    auto finish = [done = std::move(done)](bool stored) {
        if (done)
            done(stored);
    };
    double now = platform::now();
    // A time ahead of the clock is no proof of freshness: the clock may have been wrong.
    if (updated_ && *updated_ <= now && now - *updated_ < maxAge) {
        finish(false);
        return;
    }
    const Services& at = services();
    std::string fallback = joinUrl(at.fallback, "/v6/latest/USD");
    fetch(joinUrl(at.primary, "/v2/exchange-rates?currency=USD"), readPrimary,
          [this, fallback, finish](std::optional<RateTable> reply) {
              // A reply without one usable rate counts as failed, as one without rates.
              if (std::optional<RateTable> table = reply ? merged(*reply) : std::nullopt) {
                  store(*table);
                  finish(true);
                  return;
              }
              fetch(fallback, readFallback, [this, finish](std::optional<RateTable> reply) {
                  std::optional<RateTable> table = reply ? merged(*reply) : std::nullopt;
                  if (table)
                      store(*table);
                  finish(table.has_value());
              });
          });
}

std::optional<RateTable> Rates::readPrimary(std::string_view body)
{
    return readTable(body, true);
}

std::optional<RateTable> Rates::readFallback(std::string_view body)
{
    return readTable(body, false);
}

void Rates::fetch(std::string url, Reader read, std::function<void(std::optional<RateTable>)> done)
{
    platform::HttpOptions options;
    options.timeoutSeconds = services().timeoutSeconds;
    platform::fetch<std::optional<RateTable>>(
        std::move(url), options,
        [read](const std::optional<std::string>& body) -> std::optional<RateTable> {
            if (!body)
                return std::nullopt;
            return read(*body);
        },
        std::move(done));
}

std::string Rates::encodeCache(double updated, const RateTable& table)
{
    // The writer would turn an infinite or NaN rate into null, and the file would then no longer
    // read: such rates stay out of the file.
    nlohmann::ordered_json rates = nlohmann::ordered_json::object();
    for (const auto& [code, rate] : table)
        if (std::isfinite(rate))
            rates[code] = rate;
    nlohmann::ordered_json cache = nlohmann::ordered_json::object();
    cache["date"] = updated - referenceDate;
    cache["rates"] = std::move(rates);
    return cache.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Rates::store(const RateTable& table)
{
    apply(table);
    table_ = table;
    updated_ = platform::now();
    platform::writeFileAtomically(appSupportDirectory() / "rates.json",
                                  encodeCache(*updated_, table));
}

void Rates::apply(const RateTable& table)
{
    Units& units = Units::shared();
    for (const auto& [code, rate] : table) {
        if (plausible(rate))
            units.setCurrency(platform::fromUtf8(code), 1 / rate);
    }
    units.setCurrency(u"USD", 1);
}

} // namespace tamsu
