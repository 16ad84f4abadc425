// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Exchange rates: the latest rates against the US dollar (downloaded, cached in "rates.json",
// applied as currency scales of the unit registry) and the reference rates of single past days
// (fetched on demand, cached in "historical-rates.json"). Everything here runs on the main
// thread; only the reading of a reply body happens on a network worker thread, into plain values.
namespace tamsu {

// The per-user folder of the system's files: "Tamsu" under $XDG_DATA_HOME (else
// ~/.local/share). Every call makes sure it exists, first moving a former "Qov" folder there
// when only that one exists. Never fails: file-system errors are left to the caller's own reads
// and writes below the folder.
std::filesystem::path appSupportDirectory();

// Units of each currency that one US dollar buys, by code as the service spells it
// (EUR 0.92 means 1 USD = 0.92 EUR).
using RateTable = std::map<std::string, double>;

// A reply listing more currencies than this is no rate table: the services list a few hundred,
// and every new code of capitals would become a unit of the registry for the life of the process.
constexpr size_t maxRateCodes = 10000;

class Rates {
public:
    // The reference rates of one day.
    struct Historical {
        std::string date; // the day the service reported, "yyyy-MM-dd" as a rule
        RateTable rates;  // always holds "USD" with 1
    };

    // Base addresses of the rate services; settings with public HTTPS services built in. A test
    // or a host may point them elsewhere (plain http only to a loopback address).
    struct Services {
        std::string primary = "https://api.coinbase.com";           // + "/v2/exchange-rates"
        std::string fallback = "https://open.er-api.com";           // + "/v6/latest/USD"
        std::string historical = "https://api.frankfurter.dev/v1/"; // + day + "?base=USD"
        double timeoutSeconds = 10;                                 // per request
    };

    static Rates& shared();
    static Services& services();

    // When the rates in the registry were downloaded (seconds since 1970); none before any.
    const std::optional<double>& updated() const { return updated_; }

    // Applies "rates.json" of the support folder, whatever its age; an unreadable or malformed
    // file changes nothing.
    void loadCache();
    // The same for any file in the format of "rates.json" (the evaluation driver's option).
    // Returns whether the file was read and applied.
    bool loadCacheFile(const std::filesystem::path& file);

    // Downloads new rates unless those in use are younger than `maxAge` seconds (a time later
    // than now counts as stale). `done` runs exactly once: with false at once when nothing is
    // fetched, else later on the main thread, true when new rates were stored and false when
    // both services failed. The fallback service is asked only after the primary one failed.
    void refresh(double maxAge, std::function<void(bool)> done);

    // Forgets the time and the table of the rates (the registry keeps its scales): a clean start
    // for tests.
    void forget()
    {
        updated_.reset();
        table_.clear();
    }

    // A rate that may be used at all (units of the currency per US dollar): finite, and one unit
    // worth between a billionth of a dollar and a billion dollars.
    static bool plausible(double rate);
    // The table that a reply makes of the one in use: each plausible rate of the reply that is
    // within a factor of 1,000 of the rate in use for its code (any, for a new code) replaces
    // it; every other code keeps its rate. None when the reply brought no such rate.
    std::optional<RateTable> merged(const RateTable& reply) const;

    // The rates in use, as the cache holds them.
    const RateTable& table() const { return table_; }

    // Dates rates that a host applied to the registry itself (the evaluation driver).
    void appliedAt(double time) { updated_ = time; }

    // Reply readers, run on the worker thread: the rate table a reply body carries, or none.
    // The primary service sends every rate as a decimal string (one non-string value spoils the
    // reply; a string that is not a number drops its code); the fallback sends numbers (any
    // other value drops its code). An empty table is no table.
    static std::optional<RateTable> readPrimary(std::string_view body);
    static std::optional<RateTable> readFallback(std::string_view body);

    // The bytes of "rates.json" for a download time (seconds since 1970) and its table.
    static std::string encodeCache(double updated, const RateTable& table);

    Rates(const Rates&) = delete;
    Rates& operator=(const Rates&) = delete;

private:
    Rates() = default;
    using Reader = std::optional<RateTable> (*)(std::string_view);
    void fetch(std::string url, Reader read, std::function<void(std::optional<RateTable>)> done);
    void store(const RateTable& table);
    void apply(const RateTable& table);

    std::optional<double> updated_;
    RateTable table_; // every rate in it is plausible
};

// The reference rates per day, each day fetched at most once per process and kept in memory and
// in "historical-rates.json" (read at the first lookup).
class HistoricalRates {
public:
    static HistoricalRates& shared();

    // Called on the main thread after every day's reply, usable or not: the host evaluates its
    // sheet again.
    std::function<void()> loaded;

    // While false, rates() answers from memory and the cache only and starts no request: an
    // evaluation made only to summarise a sheet (the sheets panel's rows) must not download.
    bool fetches = true;

    // Day keys whose request is in flight.
    const std::set<std::string>& pending() const { return pending_; }

    // The rates of the local day of `on` (seconds since 1970), or none while the day is unknown,
    // being fetched or failed; an unknown day starts its request. The pointer stays valid until
    // the next reply is handled.
    const Rates::Historical* rates(double on);

    // Grows with every change of what rates() answers.
    uint64_t generation() const { return generation_; }

    // Whether the day's reply held no usable rates in this process.
    bool hasFailed(const std::string& key) const { return failed.count(key) != 0; }

    // The local day of an instant as "yyyy-MM-dd" in the current time zone.
    static std::string key(double date);

    // A clean start for tests: no days, failures or cache read yet. Replies still in flight are
    // handled as usual when they arrive.
    void forget();

    // What a day's reply body carries, read on the worker thread: only finite rates above zero,
    // with "USD" set to 1; `date` is the reply's day, else the requested key.
    struct Reply {
        std::optional<RateTable> rates; // none: no "rates" object
        std::string date;
    };

    static Reply readReply(const std::optional<std::string>& body, const std::string& key);

    HistoricalRates(const HistoricalRates&) = delete;
    HistoricalRates& operator=(const HistoricalRates&) = delete;

private:
    HistoricalRates() = default;
    void loadCache();
    void writeCache() const;
    void fetch(const std::string& key);
    void handle(const std::string& key, Reply reply);

    std::set<std::string> pending_;
    std::map<std::string, Rates::Historical> days; // the content of the cache file
    std::set<std::string> failed;                  // days whose reply was unusable
    bool didLoad = false;                          // the cache file was read (or tried)
    uint64_t generation_ = 0;
};

// The line used a historical reference rate; reset by the line engine before every parse.
extern bool usedHistorical;

// `amount` (in one currency) converted at the reference rates of `day` into the currency of
// `into` (the same amount already converted at the latest rates). Throws unknown while the day
// is loading or lacks a rate, incompatible for values that are not single currencies or dates.
Value historicalConversion(const Value& amount, const Value& into, const Value& day);

} // namespace tamsu
