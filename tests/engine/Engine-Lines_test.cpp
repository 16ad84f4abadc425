// SPDX-License-Identifier: GPL-3.0-or-later
// A table of sheets and the result one of their lines (or the sheet total) must show, in
// sheets/lines.jsonl: each row a "sheet", a 1-based "line" or "total", the display text it
// "expect"s (null: no result), optionally the "explain" text it must carry too and, in "env",
// the settings it runs under (numberFormat, decimals, region, taxRate, rates: code -> value of
// one unit in US dollars). Every row runs on a fresh engine at 2025-06-10T10:00:00Z, in UTC and
// en_US, with no reference rates of past days; a failure names the row, its sheet and line.

#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

using namespace tamsu;
using nlohmann::json;

namespace {

constexpr double defaultNow = 1749549600; // 2025-06-10T10:00:00Z

std::vector<json> rows()
{
    std::ifstream in(std::string(TAMSU_SHEETS_DIR) + "/lines.jsonl");
    std::vector<json> all;
    std::string raw;
    while (std::getline(in, raw))
        if (raw.find_first_not_of(" \t\r") != std::string::npos)
            all.push_back(json::parse(raw));
    return all;
}

std::optional<std::string> text(const std::optional<std::u16string>& s)
{
    if (!s)
        return std::nullopt;
    return platform::toUtf8(*s);
}

std::optional<std::string> expected(const json& row, const char* key)
{
    if (!row.contains(key) || row[key].is_null())
        return std::nullopt;
    return row[key].get<std::string>();
}

std::string shown(const std::optional<std::string>& s)
{
    return s ? "\"" + *s + "\"" : "no result";
}

// The settings of one row, put back as they were when the row is done.
class RowSettings {
public:
    explicit RowSettings(const json& env)
        : decimals(NumberStyle::maxDecimals())
        , region(Finance::region())
        , tax(Finance::taxOverride())
    {
        platform::pinNow(defaultNow);
        Rates::shared().forget();
        HistoricalRates::shared().forget();
        HistoricalRates::shared().fetches = false;
        if (env.contains("numberFormat"))
            NumberStyle::use(platform::fromUtf8(env["numberFormat"].get<std::string>()));
        if (env.contains("decimals"))
            NumberStyle::setMaxDecimals(env["decimals"].get<int>());
        if (env.contains("region"))
            Finance::setRegion(platform::fromUtf8(env["region"].get<std::string>()));
        if (env.contains("taxRate"))
            Finance::setTaxOverride(env["taxRate"].get<double>());
        if (env.contains("rates")) {
            Units::shared().setCurrency(u"USD", 1);
            for (const auto& [code, value] : env["rates"].items())
                Units::shared().setCurrency(platform::fromUtf8(code), value.get<double>());
            Rates::shared().appliedAt(defaultNow);
        }
    }

    RowSettings(const RowSettings&) = delete;
    RowSettings& operator=(const RowSettings&) = delete;

    ~RowSettings()
    {
        NumberStyle::use(u"");
        NumberStyle::setMaxDecimals(decimals);
        Finance::setRegion(region);
        Finance::setTaxOverride(tax);
        platform::pinNow(std::nullopt);
        Units::shared().setScreen(96);
        Rates::shared().forget();
        HistoricalRates::shared().forget();
        HistoricalRates::shared().fetches = true;
    }

private:
    test::CurrencyScales scales;
    int decimals;
    std::u16string region;
    std::optional<double> tax;
};

TEST(EngineLinesTest, EveryRowShowsItsResult)
{
    std::vector<json> table = rows();
    ASSERT_FALSE(table.empty()) << "no rows read from lines.jsonl";
    for (size_t i = 0; i < table.size(); ++i) {
        const json& row = table[i];
        std::string sheet = row["sheet"].get<std::string>();
        std::string where = row["line"].is_string() ? "the total" : "line " + row["line"].dump();
        SCOPED_TRACE("row " + std::to_string(i + 1) + ", " + where + " of \"" + sheet + "\"" +
                     (row.contains("env") ? ", settings " + row["env"].dump() : ""));
        RowSettings settings(row.value("env", json::object()));
        Engine engine;
        std::vector<LineOutput> outputs = engine.evaluate(platform::fromUtf8(sheet));
        std::optional<std::string> display, explain;
        if (row["line"].is_string()) {
            display = text(engine.totalDisplay);
        } else {
            size_t n = row["line"].get<size_t>();
            ASSERT_LE(n, outputs.size());
            display = text(outputs[n - 1].display);
            explain = text(outputs[n - 1].explain);
        }
        std::optional<std::string> want = expected(row, "expect");
        EXPECT_EQ(display, want) << "shows " << shown(display) << ", expected " << shown(want);
        if (row.contains("explain")) {
            EXPECT_EQ(explain, expected(row, "explain"))
                << "explains " << shown(explain) << ", expected "
                << shown(expected(row, "explain"));
        }
    }
}

} // namespace
