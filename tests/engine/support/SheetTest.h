// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fresh engine per test, with the process-wide settings pinned and put back afterwards: the
// number style (1,234.56, at most 4 decimals), the clock, the screen density and the currency
// scales of the unit registry; and tables of sheets with the display each line must show.

#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsu::test {

constexpr double sheetNow = 1773480600; // 2026-03-14T09:30:00Z

class SheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        savedDecimals = NumberStyle::maxDecimals();
        NumberStyle::setMaxDecimals(4);
        platform::pinNow(sheetNow);
        Rates::shared().forget();
    }

    void TearDown() override
    {
        NumberStyle::use(u"");
        NumberStyle::setMaxDecimals(savedDecimals);
        platform::pinNow(std::nullopt);
        Units::shared().setScreen(96);
        Rates::shared().forget();
    }

    // Distinct rates, none of them 1, so that an inverted rate shows.
    void applyRates()
    {
        CurrencyScales::useTestRates();
        Rates::shared().appliedAt(sheetNow - 600);
    }

    // The display texts of a sheet, "" for a line without a result.
    static std::vector<std::string> displays(Engine& on, const std::string& sheet)
    {
        std::vector<std::string> out;
        for (const auto& o : on.evaluate(platform::fromUtf8(sheet)))
            out.push_back(o.display ? platform::toUtf8(*o.display) : "");
        return out;
    }

    std::vector<std::string> displays(const std::string& sheet) { return displays(engine, sheet); }

    // {sheet, the display of each of its lines}
    struct Row {
        std::string sheet;
        std::vector<std::string> want;
    };

    // Each row on a fresh engine.
    void expectDisplays(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.sheet);
            Engine fresh;
            EXPECT_EQ(displays(fresh, row.sheet), row.want);
        }
    }

    Engine engine;
    int savedDecimals = 4;
    CurrencyScales scales;
};

} // namespace tamsu::test
