// SPDX-License-Identifier: GPL-3.0-or-later
// Names of several words: the line that assigns one, the lines that read it, its highlight, and
// a sheet evaluated again after the name changed above.

#include "tests/engine/support/SheetTest.h"

#include <algorithm>

namespace tamsu {
namespace {

class EngineNamesTest : public test::SheetTest {};

TEST_F(EngineNamesTest, NamesOfSeveralWordsAreStoredAndRead)
{
    // clang-format off
    expectDisplays({
        // A first word the engine knows: a unit, a totals word, a function.
        {"monthly savings = 800\n(18000 - 4200) / monthly savings\nmonthly savings * 12",
         {"800", "17.25", "9,600"}},
        {"hours worked = 38\nhours worked * 12", {"38", "456"}},
        {"km driven = 12000\nkm driven * 0.3", {"12,000", "3,600"}},
        {"round trip = 2810 km\nround trip / 2", {"2,810 km", "1,405 km"}},
        // Words the engine does not know, read before the retries drop words.
        {"total income = 3200 + 2650 + 250\nexpenses = 2000\nleft = total income - expenses",
         {"6,100", "2,000", "4,100"}},
        {"saved so far = 4200\ngoal = 18000\ngoal - saved so far", {"4,200", "18,000", "13,800"}},
        {"Q3 revenue = 22100 EUR\nQ3 revenue / 3", {"€22,100", "€7,366.67"}},
        // A one-word name keeps its rules beside a longer name that starts with it.
        {"price = 5 EUR\nnew price = price * 1.1\nprice\nnew price", {"€5", "€5.50", "€5", "€5.50"}},
        {"hours = 3\nhours worked = 38\nhours * 2\nhours worked * 2", {"3", "38", "6", "76"}},
        // The longest stored name is read first.
        {"price = 2\nprice per kg = 5\nprice per kg * 3\nprice * 3", {"2", "5", "15", "6"}},
        {"cost of one unit = 4\ncost of one unit * 3", {"4", "12"}},
        {"hours worked = 38\nhours worked = hours worked + 2\nhours worked", {"38", "40", "40"}},
        // Named in a label before an amount, as a one-word name is.
        {"unit cost = 3\nunit cost 4.15 EUR\nunit cost * 2", {"3", "€4.15", "6"}},
        // Operator words alone name nothing.
        {"per of = 5\nper of", {"", ""}},
    });
    // clang-format on
}

TEST_F(EngineNamesTest, ANameIsHighlightedAsOneVariable)
{
    std::vector<LineOutput> out = engine.evaluate(u"hours worked = 38\nhours worked * 12");
    ASSERT_EQ(out.size(), 2u);
    for (const LineOutput& line : out) {
        auto name = std::find_if(line.highlights.begin(), line.highlights.end(),
                                 [](const Highlight& h) { return h.range.location == 0; });
        ASSERT_NE(name, line.highlights.end());
        EXPECT_EQ(name->range.length, 12);
        EXPECT_EQ(name->style, Style::variable);
    }
}

// The line that reads a name is evaluated anew when the name above comes and goes.
TEST_F(EngineNamesTest, ALineReadsTheNameAsItNowStands)
{
    EXPECT_EQ(displays("monthly savings = 800\nmonthly savings * 12")[1], "9,600");
    EXPECT_NE(displays("monthly saving = 800\nmonthly savings * 12")[1], "9,600");
    EXPECT_EQ(displays("monthly savings = 700\nmonthly savings * 12")[1], "8,400");
    EXPECT_EQ(displays("monthly savings = 800\nmonthly savings * 12")[1], "9,600");
}

} // namespace
} // namespace tamsu
