// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "tests/engine/support/CurrencyScales.h"
#include "tests/engine/support/LoopbackServer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace tamsu::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tamsu-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    fs::path path;
};

// Sets an environment variable for the life of the guard (nullopt unsets it).
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value)
        : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        set(value);
    }

    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    ~EnvGuard() { set(saved); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    const char* name;
    std::optional<std::string> saved;
};

// Codes "C0", "C1", ...: a rates object of n members, each with the JSON `value`.
inline std::string manyCodes(int n, const std::string& value)
{
    std::string members;
    for (int i = 0; i < n; ++i)
        members += (i ? ",\"C" : "\"C") + std::to_string(i) + "\":" + value;
    return "{" + members + "}";
}

// The value of one unit of a currency in USD as the registry holds it (NaN: no rate yet).
inline double scaleOf(const std::u16string& code)
{
    const auto& currencies = Units::shared().currencies();
    auto it = currencies.find(code);
    return it == currencies.end() ? NAN : it->second->scale;
}

// Every rates test starts from the same state and leaves nothing behind: its own home and data
// folders, a pinned clock, the services on a loopback server of its own, no rates loaded, and
// the registry's currency scales restored afterwards.
class RatesTest : public ::testing::Test {
protected:
    static constexpr double start = 1773480600; // 2026-03-14 09:30:00 UTC

    RatesTest()
        : home("HOME", (folder.path / "home").string())
        , data("XDG_DATA_HOME", (folder.path / "data").string())
    {
        fs::create_directories(folder.path / "home");
        platform::pinNow(start);
        savedServices = Rates::services();
        Rates::services() = {server.base(), server.base(), server.base() + "/v1/", 10};
        Rates::shared().forget();
        HistoricalRates::shared().forget();
        HistoricalRates::shared().loaded = nullptr;
        mainThread = std::this_thread::get_id();
    }

    ~RatesTest() override
    {
        // Replies still in flight must not reach the next test.
        platform::runMainQueueUntil([] { return HistoricalRates::shared().pending().empty(); }, 30);
        platform::drainMainQueue();
        HistoricalRates::shared().loaded = nullptr;
        HistoricalRates::shared().forget();
        Rates::shared().forget();
        Rates::services() = savedServices;
        platform::pinNow(std::nullopt);
    }

    fs::path supportFolder() const { return folder.path / "data" / "Tamsu"; }

    // Runs the main queue until `until` holds; fails the test after a generous bound.
    void waitFor(const std::function<bool()>& until)
    {
        ASSERT_TRUE(platform::runMainQueueUntil(until, 30)) << "no reply in time";
    }

    static constexpr const char* primaryPath = "/v2/exchange-rates";
    static constexpr const char* fallbackPath = "/v6/latest/USD";

    TempFolder folder;
    EnvGuard home;
    EnvGuard data;
    LoopbackServer server;
    Rates::Services savedServices;
    CurrencyScales scales; // restored after the services and the clock
    std::thread::id mainThread;
};

} // namespace tamsu::test
