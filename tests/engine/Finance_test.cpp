// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Export.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "platform/Calendar.h"
#include "platform/Defaults.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace tamsu {
namespace {

using platform::toUtf8;

// Checks the tax settings and word tables of the engine, how stored defaults are loaded into those
// settings, and how stored text is read as a number, integer or flag. The settings are
// process-wide and reached through static calls, so a test writes them, reads them back and must
// leave no trace. The fixture therefore holds a guard for the finance settings and one for the
// number style, which put the old state back when googletest destroys the fixture after each test.
// The settings also persist between the rows of a table, so each loop sets what its row depends
// on.
class FinanceSettings : public ::testing::Test {
protected:
    void SetUp() override { platform::setLocaleForTesting("en_US"); }

    FinanceGuard finance;
    NumberStyleGuard style;
};

TEST_F(FinanceSettings, EffectiveTaxRate)
{
    struct Row {
        const char16_t* region;
        std::optional<double> taxOverride;
        double rate;
    };

    // The result is the override if there is one, else the region's standard rate, else 0. DE
    // gives 19 alone but 7 with an override of 7.
    const Row rows[] = {
        {u"DE", std::nullopt, 19   },
        {u"DE", 7,            7    },
        {u"US", std::nullopt, 0    },
        {u"US", 8.875,        8.875},
        {u"FI", std::nullopt, 25.5 },
        {u"HU", std::nullopt, 27   },
        {u"CH", std::nullopt, 8.1  },
        {u"XX", std::nullopt, 0    }, // no table entry
        {u"de", std::nullopt, 0    }, // codes are compared exactly
        {u"GB", 0,            0    }, // an override of 0 is an override
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.region));
        // Both settings are written for every row, or the 7 set for the second row could leak into
        // the US row after it.
        Finance::setRegion(row.region);
        Finance::setTaxOverride(row.taxOverride);
        EXPECT_EQ(Finance::taxRate(), row.rate);
    }
}

TEST_F(FinanceSettings, StandardRatesAndKnownRegions)
{
    EXPECT_EQ(Finance::standardRate(u"FI"), 25.5);
    EXPECT_EQ(Finance::standardRate(u"CH"), 8.1);
    EXPECT_EQ(Finance::standardRate(u"US"), 0.0); // present with 0, not absent
    EXPECT_EQ(Finance::standardRate(u"HK"), 0.0);
    EXPECT_EQ(Finance::standardRate(u"NG"), 7.5);
    // An unknown code gives no value here, whereas taxRate() turns the same case into 0. Callers
    // that must tell "no tax" from "unknown" need this function.
    EXPECT_EQ(Finance::standardRate(u"ZZ"), std::nullopt);
    EXPECT_EQ(Finance::standardRate(u"fi"), std::nullopt);

    const std::vector<std::u16string> known = Finance::knownRegions();
    // This has to be an ASSERT: the slices below step 6 elements from the front and 4 from the
    // back, which would run outside a shorter list.
    ASSERT_EQ(known.size(), 90u);
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
    // Comparing neighbours finds every duplicate only because the list is sorted, as the line
    // above checks.
    EXPECT_EQ(std::adjacent_find(known.begin(), known.end()), known.end());
    const std::vector<std::u16string> head(known.begin(), known.begin() + 6);
    const std::vector<std::u16string> tail(known.end() - 4, known.end());
    EXPECT_EQ(head, (std::vector<std::u16string>{u"AE", u"AL", u"AM", u"AR", u"AT", u"AU"}));
    EXPECT_EQ(tail, (std::vector<std::u16string>{u"US", u"UY", u"VN", u"ZA"}));
    // Every region with holidays has a tax rate, so the union adds nothing.
    for (const std::u16string& code : holidayRegions())
        EXPECT_TRUE(Finance::standardRate(code).has_value()) << toUtf8(code);
}

TEST_F(FinanceSettings, GuardRestoresSettings)
{
    Finance::setRegion(u"DE");
    Finance::setTaxOverride(std::nullopt);
    {
        // The inner guard takes over DE with no override, and its destructor must undo both
        // changes at the closing brace.
        FinanceGuard inner;
        Finance::setRegion(u"FR");
        Finance::setTaxOverride(5.5);
    }
    EXPECT_EQ(Finance::region(), u"DE");
    // The absence of an override has to be restored as such. Putting back 0 would force a zero
    // rate instead of Germany's 19.
    EXPECT_EQ(Finance::taxOverride(), std::nullopt);
}

TEST_F(FinanceSettings, WordTables)
{
    EXPECT_EQ(taxWords().size(), 24u);
    EXPECT_EQ(financeWords().size(), 22u);
    EXPECT_EQ(compoundingWords().size(), 10u);
    for (const char16_t* w : {u"vat", u"mwst", u"áfa", u"ндс", u"пдв", u"salestax"})
        EXPECT_TRUE(taxWords().count(w)) << toUtf8(w);
    for (const char16_t* w : {u"loan", u"nearest", u"dp", u"grandtotal", u"excluding"})
        EXPECT_TRUE(financeWords().count(w)) << toUtf8(w);
    // The values are compounding periods per year. at() throws on a missing word, so a lost entry
    // fails the test too.
    EXPECT_EQ(compoundingWords().at(u"monthly"), 12);
    EXPECT_EQ(compoundingWords().at(u"semiannually"), 2);
    EXPECT_EQ(compoundingWords().at(u"daily"), 365);
    // Continuous compounding is the limit of ever more periods, so it is stored as infinity and
    // code using the table must handle that before dividing by it.
    EXPECT_TRUE(std::isinf(compoundingWords().at(u"continuously")));
}

TEST_F(FinanceSettings, LoadFinanceDefaults)
{
    struct Row {
        const char* what;
        platform::MapDefaults stored;
        std::u16string region;
        std::optional<double> taxOverride;
        const char16_t* decimal;
    };

    // Each row starts from region "US", no override and the "1,234.56" style.
    const Row rows[] = {
        {"nothing stored",            {},                             u"US", std::nullopt, u"."},
        {"region as stored",          {{"region", "de"}},             u"de", std::nullopt, u"."},
        {"empty region ignored",      {{"region", ""}},               u"US", std::nullopt, u"."},
        {"tax rate",                  {{"taxRate", "19.5"}},          u"US", 19.5,         u"."},
        {"tax rate with spaces",      {{"taxRate", " 7 "}},           u"US", 7,            u"."},
        {"tax rate 0 is an override", {{"taxRate", "0"}},             u"US", 0,            u"."},
        {"tax rate not a number",     {{"taxRate", "abc"}},           u"US", 0,            u"."},
        {"tax rate nan",              {{"taxRate", "nan"}},           u"US", 0,            u"."},
        {"tax rate empty",            {{"taxRate", ""}},              u"US", 0,            u"."},
        {"number format",             {{"numberFormat", "1.234,56"}}, u"US", std::nullopt, u","},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Finance::setRegion(u"US");
        Finance::setTaxOverride(std::nullopt);
        NumberStyle::use(u"1,234.56");
        // Loading changes only what the stored map supplies, so the three resets above decide the
        // outcome of rows such as "nothing stored".
        loadFinanceDefaults(row.stored);
        EXPECT_EQ(Finance::region(), row.region);
        // Unreadable text is an override of 0, not a missing one: "abc" gives 0, while leaving the
        // key out gives no override.
        EXPECT_EQ(Finance::taxOverride(), row.taxOverride);
        // The decimal separator stands in for the whole number style; "1.234,56" turns it into a
        // comma.
        EXPECT_EQ(NumberStyle::decimal(), row.decimal);
    }
    Finance::setRegion(u"DE");
    loadFinanceDefaults(platform::MapDefaults{
        {"taxRate", "0"}
    });
    EXPECT_EQ(Finance::taxRate(), 0); // tax words now mean 0 %, not Germany's 19 %
}

TEST(Defaults, TypedReadsAreNormalised)
{
    const platform::MapDefaults d{
        {"text",  "DE"   },
        {"num",   "19.5" },
        {"neg",   "-3"   },
        {"exp",   "1e3"  },
        {"yes",   "true" },
        {"no",    "false"},
        {"inf",   "inf"  },
        {"huge",  "1e400"},
        {"blank", "  "   },
    };
    EXPECT_TRUE(d.has("text"));
    EXPECT_FALSE(d.has("missing"));
    EXPECT_EQ(d.text("text"), "DE");
    EXPECT_EQ(d.text("missing"), std::nullopt);

    struct Row {
        const char* key;
        std::optional<double> number;
        std::optional<int64_t> integer;
        std::optional<bool> flag;
    };

    // Only a missing key gives no value. Text that is not a finite number reads as 0 and false,
    // "true" reads as 1, an integer read drops the fraction (19.5 gives 19), and a flag is true
    // for any non-zero number, so -3 counts.
    const Row rows[] = {
        {"num",     19.5,         19,           true        },
        {"neg",     -3,           -3,           true        },
        {"exp",     1000,         1000,         true        },
        {"yes",     1,            1,            true        },
        {"no",      0,            0,            false       },
        {"text",    0,            0,            false       },
        {"inf",     0,            0,            false       },
        {"huge",    0,            0,            false       }, // overflows to infinity
        {"blank",   0,            0,            false       },
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(d.number(row.key), row.number);
        EXPECT_EQ(d.integer(row.key), row.integer);
        EXPECT_EQ(d.flag(row.key), row.flag);
    }
    platform::MapDefaults m;
    m.set("k", "1");
    m.set("k", "2");
    // Setting a key again replaces its value, so 2 is read and a single remove() is enough to
    // clear it.
    EXPECT_EQ(m.number("k"), 2);
    m.remove("k");
    EXPECT_FALSE(m.has("k"));
}

} // namespace
} // namespace tamsu
