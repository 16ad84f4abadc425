// SPDX-License-Identifier: GPL-3.0-or-later
// Words of a label that the engine knows (a unit, a variable, "line") and how the rest reads.

#include "tests/engine/support/SheetTest.h"

namespace tamsu {
namespace {

class EngineProseTest : public test::SheetTest {};

TEST_F(EngineProseTest, LabelWordsAddNothing)
{
    // clang-format off
    expectDisplays({
        // "line" and a number is the result of that line, not a length.
        {"10\n20\n30\n40\nline 2\nline 3 + line 4", {"10", "20", "30", "40", "20", "70"}},
        {"4\nline 1 * 2", {"4", "8"}},
        // A variable's name that starts a label.
        {"levain = 200 g\nlevain total 20 g + 100 g + 100 g", {"200 g", "220 g"}},
        {"water = 3 L\nwater total 2 L + 2 L", {"3 L", "4 L"}},
        // A unit or currency word before an amount in that unit is a word of the label.
        {"litres 45 L", {"45 L"}},
        {"petrol litres 45 L", {"45 L"}},
        {"bitcoin 0.15 BTC", {"0.15 BTC"}},
        {"EUR 20 EUR", {"€20"}},
        {"km 5 km", {"5 km"}},
        // A rate per area times an area is the unit it was named in, per day.
        {"5 l per m² per day * 10.4 m²", {"52 L/day"}},
        {"5 L/m2/day * 10.4 m2", {"52 L/day"}},
    });
    // clang-format on
}

// The label word is no extra coin in the block's total either.
TEST_F(EngineProseTest, ALabelWordAddsNothingToTheTotal)
{
    applyRates();
    Units::shared().setCurrency(u"BTC", 50000);
    auto d = displays("bitcoin 0.15 BTC\nsavings 1000 USD\nsum in USD");
    EXPECT_EQ(d, (std::vector<std::string>{"0.15 BTC", "$1,000", "$8,500"}));
}

} // namespace
} // namespace tamsu
