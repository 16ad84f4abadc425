// SPDX-License-Identifier: GPL-3.0-or-later
// Lines as users write them in everyday sheets, where a word of the label, a function name or
// a unit could be read as something it does not mean there. Each row is a sheet and the result
// its last line must show ("" for none).
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"
#include "tests/engine/support/SheetTest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

constexpr double pinnedNow = 1773480600; // 2026-03-14T09:30:00Z

struct Row {
    std::string sheet;
    std::string last;
};

// The process-wide settings these lines read, pinned for one test and put back afterwards.
struct Pinned {
    Pinned()
    {
        test::CurrencyScales::useTestRates();
        platform::pinNow(pinnedNow);
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
    }

    ~Pinned()
    {
        platform::pinNow(std::nullopt);
        NumberStyle::setMaxDecimals(decimals);
        NumberStyle::use(u"");
        Units::shared().setScreen(96);
        Finance::setRegion(region);
    }

    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

    test::CurrencyScales scales; // first made, last undone
    int decimals = NumberStyle::maxDecimals();
    std::u16string region = Finance::region();
};

class ProseTest : public ::testing::Test {
protected:
    std::string last(const std::string& sheet)
    {
        std::vector<LineOutput> out = engine.evaluate(fromUtf8(sheet));
        return out.back().display ? toUtf8(*out.back().display) : "";
    }

    void check(std::initializer_list<Row> rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.sheet);
            EXPECT_EQ(last(row.sheet), row.last);
        }
    }

    Pinned pinned;
    Engine engine;
};

// A hyphen between two letters, touching both, is inside a word; between numbers, or between
// words the engine reads (two variables), it is a minus.
TEST_F(ProseTest, HyphenInsideAWord)
{
    check({
        {"Wi-Fi 20 EUR",                             "€20"    },
        {"pre-boil 23 L * 1.1",                      "25.3 L"   },
        {"E-Bike 2400 EUR",                          "€2,400" },
        {"T-shirt 15 EUR + 5 EUR",                   "€20"    },
        {"feed-in 65% of 3990 kWh * 0.081 EUR/kWh",  "€210.07"},
        {"e-mail lists 3 * 4",                       "12"       },
        {"Wi–Fi 20 EUR",                           "€20"    },
        {"Wi-Fi = 30 EUR\nWi-Fi * 12",               "€360"   },
        {"5-3",                                      "2"        },
        {"x = 4\nx-1",                               "3"        },
        {"a = 5\nb = 2\na - b",                      "3"        },
        {"a = 5\nb = 2\na-b",                        "3"        },
        {"price = 50\ndiscount = 5\nprice-discount", "45"       },
        {"pi-e",                                     "0.4233"   },
        {"5 km-3 km",                                "2 km"     },
        {"10 - 4",                                   "6"        },
    });
}

// A function's name before a word that names no value, unit or operation is a word of the
// label; before a number, a unit, a constant or a bracket it stays a call.
TEST_F(ProseTest, FunctionNameAsAWord)
{
    check({
        {"sign up fee 20 EUR",                 "€20"    },
        {"fact sheet 12 * 0.15 EUR",           "€1.80"  },
        {"floor tiles 12.5 m2 * 25.90 EUR/m2", "€323.75"},
        {"date night 80 EUR",                  "€80"    },
        {"max speed 120 km/h",                 "120 km/h" },
        {"rate card 50 EUR",                   "€50"    },
        {"8.5 h - 30 min break",               "8 h"      },
        {"round trip = 2810 km",               "2,810 km" },
        {"sqrt 16",                            "4"        },
        {"round 2.5",                          "3"        },
        {"floor(2.7)",                         "2"        },
        {"floor 2.7",                          "2"        },
        {"sqrt pi",                            "1.7725"   },
        {"log e",                              "0.4343"   },
        {"x = 3\nabs x",                       "3"        },
        {"sqrt sqrt 16",                       "2"        },
    });
}

// A multiplier word belongs to the number written before it.
TEST_F(ProseTest, MultiplierWordBindsToItsNumber)
{
    check({
        {"6000 * 4000 / 1 million", "24"        },
        {"120 / 1 dozen",           "10"        },
        {"10 / 2 thousand",         "0.005"     },
        {"3 dozen",                 "36"        },
        {"2 million * 3",           "6,000,000" },
        {"1.5 million EUR / 3",     "€500,000"},
        {"1 million / 2 thousand",  "500"       },
        {"5 million - 1 million",   "4,000,000" },
        {"million = 7\n2 million",  "14"        },
    });
}

// The word "percent" after an amount is the percent sign spelt out; after a conversion word it
// stays the target.
TEST_F(ProseTest, PercentWordAfterAnAmount)
{
    check({
        {"15 percent of 200",  "30" },
        {"15 Prozent von 200", "30" },
        {"200 + 10 percent",   "220"},
        {"50 percent",         "50%"},
        {"0.2 in percent",     "20%"},
        {"0.25 as percent",    "25%"},
        {"15% of 200",         "30" },
    });
}

// A word written against "(" calls a function: one the engine does not have leaves the line
// without a result, rather than the argument shown as if it were the result.
TEST_F(ProseTest, CallOfAnUnknownFunction)
{
    check({
        {"INT(2.1)",       "" },
        {"GEOMEAN(-1)",    "" },
        {"foo(3) + 2",     "" },
        {"sqrt(16)",       "4"},
        {"Lunch sqrt(16)", "4"},
        {"5 apples + 3",   "8"},
        {"apples (5) + 3", "8"},
    });
}

// The retries drop developer words used as prose, and a leading finance word; they keep a
// developer word where its form would take it, and "interest" on a line without a rate.
TEST_F(ProseTest, RetriesDropProseWords)
{
    check({
        {"ISO 3200 / 100",                 "32"        },
        {"aspect ratio 6000 / 4000",       "1.5"       },
        {"wide 1920 / 1080",               "1.7778"    },
        {"interest 3.8% of 320000 EUR",    "€12,160" },
        {"loan 250000 EUR",                "€250,000"},
        {"mortgage 300000 EUR",            "€300,000"},
        {"interest 1000",                  ""          },
        {"simple interest 1000",           ""          },
        {"interest 1000 at 5% for 1 year", "50"        },
        {"5400 in human",                  ""          },
        {"101% uptime",                    ""          },
        {"chmod 999",                      ""          },
        {"5 timestamp",                    ""          },
        {"300 u8",                         ""          },
    });
}

// "per" between an amount's unit and another unit makes a rate, as "/" does.
TEST_F(ProseTest, PerBetweenUnitsIsARate)
{
    check({
        {"38.5 hours per week",             "38.5 h/week"       },
        {"3500 kcal / 7700 kcal per kg",    "0.455 kg"          },
        {"water butt 300 L / 52 L per day", "5 days 18 h 27 min"},
        {"38.5 hours per week * 4 weeks",   "154 h"             },
        {"72 km per h",                     "72 km/h"           },
        {"60 km per h in m/s",              "16.67 m/s"         },
        {"1.20 EUR per L * 45 L",           "€54"             },
        {"200 per month",                   "200 1/month"       },
        {"hours per week 38 h",             "38 h"              },
    });
}

// Numbers joined by "x" with a length unit after the last are a size: an area or a volume.
// A whole count before a much longer length counts laps or pieces.
TEST_F(ProseTest, SizeWithX)
{
    check({
        {"poster 50 x 70 cm",          "3,500 cm²" },
        {"box 60 x 40 x 40 cm",        "96,000 cm³"},
        {"box 60 x 40 x 40 cm in L",   "96 L"       },
        {"50x70 cm",                   "3,500 cm²" },
        {"2 x 3 m",                    "6 m²"      },
        {"room 4 x 3.5 m * 45 EUR/m2", "€630"     },
        {"tile 30 cm x 30 cm",         "900 cm²"   },
        {"Wed intervals 6 x 800 m",    "4,800 m"    },
        {"6 x 800 m in km",            "4.8 km"     },
        {"3 x 2 km",                   "6 km"       },
        {"3 x 250 g",                  "750 g"      },
        {"2 * 3 m",                    "6 m"        },
        {"2 x 3 m/s",                  "6 m/s"      },
        {"3 x 4",                      "12"         },
        {"x = 2\n50 x 70 cm",          "7,000 cm"   },
    });
}

// "m" after an amount in hours is its minutes; alone, or after anything else, the metre.
TEST_F(ProseTest, MinutesAfterHours)
{
    check({
        {"layover 2h 45m", "2.75 h"  },
        {"2 h 45 m",       "2.75 h"  },
        {"1h 30m in min",  "90 min"  },
        {"2h 45m 30s",     "2.76 h"  },
        {"45m",            "45 m"    },
        {"5 km 300 m",     "5.3 km"  },
        {"2 h * 3 m",      "6 h·m"  },
        {"2 h 3 m/s",      "21,600 m"},
        {"m = 4\n2h 45m",  "11 h"    },
    });
}

// The Romanian "la" is "at" before a price or a rate, and "by" elsewhere.
TEST_F(ProseTest, RomanianLaBeforeAPrice)
{
    Finance::setRegion(u"RO");
    NumberStyle::use(u"1.234,56");
    check({
        {"2,5 kg la 42 lei/kg",  "105 RON"},
        {"3 bilete la 25 lei",   "75 RON" },
        {"100 împărțit la 4", "25"     },
    });
}

// A target of two units of one size shows the whole of the first and the rest in the second;
// any other pair shows nothing, never the first unit plus one of the second.
TEST_F(ProseTest, TargetOfTwoUnits)
{
    check({
        {"2.5 h in h min",           "2 h 30 min"    },
        {"90 min in h min",          "1 h 30 min"    },
        {"1.8 m in feet and inches", "5 ft 10.87 in" },
        {"1.8 m in ft in",           "5 ft 10.87 in" },
        {"-1.8 m in ft and in",      "-5 ft 10.87 in"},
        {"1.8288 m in ft in",        "6 ft 0 in"     },
        {"2.5 h in h kg",            ""              },
        {"100 EUR in EUR GBP",       ""              },
        {"2.5 h in h",               "2.5 h"         },
        {"5 ft 11 in in cm",         "180.34 cm"     },
        {"5 km in m + 20 m",         "5,020 m"       },
    });
}

// ppi and dpi are pixels (dots) per inch: pixels divided by them are inches, a length times
// them is pixels. The sheet's screen density "ppi" does not take the word after a number.
TEST_F(ProseTest, PixelsPerInch)
{
    check({
        {"6000 px / 300 ppi",            "20 in"   },
        {"6000 px / 300 ppi in cm",      "50.8 cm" },
        {"300 dpi * 8 in",               "2,400 px"},
        {"8 in * 300 DPI",               "2,400 px"},
        {"screen 326 ppi",               "326 ppi" },
        {"ppi = 220\n6000 px / 300 ppi", "20 in"   },
        {"ppi = 220\n100 px in mm",      "11.55 mm"},
        {"ppi = 220\nppi * 2",           "440"     },
    });
}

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
