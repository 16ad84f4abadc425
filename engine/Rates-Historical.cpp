// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "platform/Calendar.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace tamsu {

// Converts amounts at the reference rates of a past day and keeps the table of each day it has
// learned. A conversion asks for its day: the cache file is read at the first lookup, a known day
// is answered from memory, and an unknown one starts a request while the conversion throws
// unknown. The reply is parsed into plain values, then filed under the requested day as usable or
// failed. After that the generation grows and the host's callback runs, so that a new evaluation
// finds the outcome. Days in flight or failed are not requested again.
bool usedHistorical = false;

namespace {

constexpr size_t maxCacheBytes = 32 * 1024 * 1024;
constexpr size_t maxDayText = 32; // a reported day longer than this is not a day

std::filesystem::path cacheFile()
{
    return appSupportDirectory() / "historical-rates.json";
}

// Only rates that can convert anything sensibly: a zero, negative or non-finite rate would give
// a result of zero, infinity or NaN, and one of 1e308 a result nobody could use.
void keepRate(RateTable& table, const std::string& code, const nlohmann::json& value)
{
    if (!value.is_number())
        return;
    double rate = value.get<double>();
    if (Rates::plausible(rate))
        table[code] = rate;
}

// The day a reply or file names, when it is a short line of text; else the requested key.
std::string dayText(const nlohmann::json& value, const std::string& key)
{
    if (!value.is_string())
        return key;
    const std::string& text = value.get_ref<const std::string&>();
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there and count as control characters.
    bool plain = std::none_of(text.begin(), text.end(),
                              [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return !text.empty() && text.size() <= maxDayText && plain ? text : key;
}

// The width counts digits only and the sign comes before the padding: -5 at width 4 gives "-0005".
void appendPadded(std::string& out, int64_t n, int width)
{
    if (n < 0) {
        out += '-';
        n = -n;
    }
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad)
        out += '0';
    out.append(digits, end);
}

} // namespace

HistoricalRates& HistoricalRates::shared()
{
    static HistoricalRates instance;
    return instance;
}

// Requests in flight stay in pending_, so their days are not asked for twice. The generation
// counts on instead of restarting, so a value remembered from before cannot match again.
void HistoricalRates::forget()
{
    days.clear();
    failed.clear();
    didLoad = false;
    ++generation_;
}

std::string HistoricalRates::key(double date)
{
    // About ±3 million years: far beyond any day a service knows, and safe for the arithmetic.
    constexpr double limit = 1e14;
    // std::clamp would let a NaN through, and converting that to an integer is undefined.
    if (!std::isfinite(date))
        date = 0;
    date = std::clamp(date, -limit, limit);
    // Adding the zone's offset first makes the division below cut at local midnight. It rounds
    // down, so a second before 1970 belongs to day -1, not day 0.
    const double local = date + platform::Calendar::current().offset(date);
    // Civil date of a day count (days since 1970-01-01), proleptic Gregorian.
    int64_t z = static_cast<int64_t>(std::floor(local / 86400)) + 719468;
    // An era is 400 years, or 146097 days. Integer division truncates towards zero, so negative
    // counts are shifted first: z = -1 gives era -1 and day 146096 within it.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;                                      // [0, 146096]
    // For 1970-01-01, z is 719468, which gives era 4, doe 135080, yoe 369 and doy 306; then mp is
    // 10, day 1 and month 1.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
    int64_t mp = (5 * doy + 2) / 153;                                    // [0, 11], March first
    int64_t day = doy - (153 * mp + 2) / 5 + 1;                          // [1, 31]
    int64_t month = mp < 10 ? mp + 3 : mp - 9;                           // [1, 12]
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the next calendar year: 369 + 1600 + 1 is 1970.
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    std::string text;
    appendPadded(text, year, 4);
    text += '-';
    appendPadded(text, month, 2);
    text += '-';
    appendPadded(text, day, 2);
    return text;
}

const Rates::Historical* HistoricalRates::rates(double on)
{
    if (!didLoad) {
        // Set before reading, so that a missing or malformed file is not read again at every
        // lookup.
        didLoad = true;
        ++generation_;
        loadCache();
    }
    std::string day = key(on);
    if (auto it = days.find(day); it != days.end())
        return &it->second;
    if (fetches && !pending_.count(day) && !failed.count(day))
        fetch(day);
    return nullptr;
}

void HistoricalRates::loadCache()
{
    std::optional<std::string> text = platform::readFile(cacheFile(), maxCacheBytes);
    if (!text)
        return;
    std::optional<nlohmann::json> json = platform::parseJson(*text);
    if (!json || !json->is_object())
        return;
    // Filled apart from the days in use, so that each early return below leaves those untouched.
    std::map<std::string, Rates::Historical> read;
    for (const auto& [day, entry] : json->items()) {
        // One day that is not in our format means the file is not ours: none of it is used.
        if (!entry.is_object())
            return;
        auto date = entry.find("date");
        auto rates = entry.find("rates");
        if (date == entry.end() || !date->is_string() || rates == entry.end() ||
            !rates->is_object())
            return;
        Rates::Historical historical{dayText(*date, day), {}};
        for (const auto& [code, value] : rates->items()) {
            // A value that is no number rejects the whole file, whereas keepRate merely drops a
            // number out of range.
            if (!value.is_number())
                return;
            keepRate(historical.rates, code, value);
        }
        historical.rates["USD"] = 1;
        read[day] = std::move(historical);
    }
    days = std::move(read);
}

void HistoricalRates::writeCache() const
{
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    for (const auto& [day, historical] : days) {
        nlohmann::ordered_json rates = nlohmann::ordered_json::object();
        for (const auto& [code, rate] : historical.rates)
            if (std::isfinite(rate)) // never null in the file, which would spoil it
                rates[code] = rate;
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["date"] = historical.date;
        entry["rates"] = std::move(rates);
        file[day] = std::move(entry);
    }
    // With the replace handler, invalid UTF-8 in a string is substituted; the default handler
    // would throw.
    platform::writeFileAtomically(
        cacheFile(), file.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

HistoricalRates::Reply HistoricalRates::readReply(const std::optional<std::string>& body,
                                                  const std::string& key)
{
    // Every early return hands back this reply without rates, which handle() files as a failure.
    Reply reply{std::nullopt, key};
    if (!body)
        return reply;
    std::optional<nlohmann::json> json = platform::parseJson(*body);
    if (!json || !json->is_object())
        return reply;
    if (auto rates = json->find("rates");
        rates != json->end() && rates->is_object() && rates->size() <= maxRateCodes) {
        RateTable table;
        for (const auto& [code, value] : rates->items())
            keepRate(table, code, value);
        // Set after the loop, so it overrides any value the reply gives for the base currency. If
        // no other rate was kept, the table has just this entry.
        table["USD"] = 1;
        reply.rates = std::move(table);
    }
    if (auto date = json->find("date"); date != json->end())
        reply.date = dayText(*date, key);
    return reply;
}

void HistoricalRates::fetch(const std::string& day)
{
    // Marked before the request starts, so that further lookups of the day do not start another.
    pending_.insert(day);
    std::string url = Rates::services().historical;
    if (url.empty() || url.back() != '/')
        url += '/';
    url += day + "?base=USD";
    platform::HttpOptions options;
    options.timeoutSeconds = Rates::services().timeoutSeconds;
    // The first function runs on a worker thread and gets only a copy of the day; the members are
    // changed in handle() alone.
    platform::fetch<Reply>(
        std::move(url), options,
        [day](const std::optional<std::string>& body) { return readReply(body, day); },
        [this, day](Reply reply) { handle(day, std::move(reply)); });
}

void HistoricalRates::handle(const std::string& day, Reply reply)
{
    pending_.erase(day);
    ++generation_;
    // A table of "USD" alone converts nothing.
    if (reply.rates && reply.rates->size() >= 2) {
        // Filed under the requested day even if the reply names another, since lookups use that
        // key.
        days[day] = Rates::Historical{std::move(reply.date), std::move(*reply.rates)};
        writeCache();
    } else {
        // Failures are not written to the cache file, so a new process asks again.
        failed.insert(day);
    }
    // Comes last because the callback may call rates() again and must find the new state.
    if (loaded)
        loaded();
}

namespace {

// The currency code of a value whose unit is one currency to the power 1.
std::optional<std::u16string> singleCurrency(const Value& value)
{
    const auto& parts = value.unit.parts;
    if (parts.size() != 1 || parts[0].exp != 1 || !parts[0].atom || !parts[0].atom->currency)
        return std::nullopt;
    return *parts[0].atom->currency;
}

bool startsWith(std::u16string_view text, std::u16string_view prefix)
{
    // substr stops at the end of a shorter text, which then simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

Value historicalConversion(const Value& amount, const Value& into, const Value& day)
{
    std::optional<std::u16string> from = singleCurrency(amount);
    std::optional<std::u16string> to = singleCurrency(into);
    if (!day.date || !from || !to)
        throw EvalError::incompatible;
    HistoricalRates& history = HistoricalRates::shared();
    const Rates::Historical* rates = history.rates(day.v);
    if (!rates) {
        if (history.hasFailed(HistoricalRates::key(day.v)))
            note(u"No reference rates for that day");
        else
            note(u"Loading rates for " + formatDate(day) + u"…");
        throw EvalError::unknown;
    }
    // Both codes are checked before the at() calls below, which would throw on a missing one.
    for (const std::u16string* code : {&*from, &*to}) {
        if (!rates->rates.count(platform::toUtf8(*code))) {
            note(u"No reference rate for " + *code + u" (ECB publishes about 30 currencies)");
            throw EvalError::unknown;
        }
    }
    double rFrom = rates->rates.at(platform::toUtf8(*from));
    double rTo = rates->rates.at(platform::toUtf8(*to));
    Value result = into;
    // Rates are units per dollar, so this goes through dollars: with EUR 0.8 and GBP 0.6, 100 EUR
    // is 125 USD, then 75 GBP.
    result.v = amount.v / rFrom * rTo;
    // The list copied from `into` holds amounts at the latest rates, so it is rebuilt from the
    // original amounts.
    result.list.reset();
    if (amount.list) {
        result.list.emplace();
        for (double x : *amount.list)
            result.list->push_back(x / rFrom * rTo);
    }
    // convertTo notes its factor as "1 X = …"; left in place, such a line would contradict the
    // historical rate noted below.
    std::u16string latest = u"1 " + *from + u" =";
    std::erase_if(notes, [&](const std::u16string& line) {
        return startsWith(line, latest) || startsWith(line, u"⟳");
    });
    double rate = rTo / rFrom;
    note(u"1 " + *from + u" = " +
         formatNumber(rate, std::nullopt, false, NumberStyle::grouping(), std::fabs(rate) >= 1) +
         u" " + *to);
    note(u"ECB reference rate · " + platform::fromUtf8(rates->date));
    usedHistorical = true;
    return result;
}

} // namespace tamsu
