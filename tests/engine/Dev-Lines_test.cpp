// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dev.h"
#include "engine/Format.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>
#include <string>

namespace tamsu {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

// Tests devLine, which takes a whole line and returns either a finished result or nothing when the
// line is not one of its forms. Most tests are tables handed to expectRows, which compares the
// display, copy and explanation texts, or to expectNone, which demands an empty result. Colour
// swatches and isColorLine are checked directly. Ratio texts follow the global number style, so
// SetUp sets it before each test.
class DevLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
    }

    // Built before SetUp runs and destroyed after the test, so it encloses every style change.
    NumberStyleGuard guard;
};

// The last two members default to null, so a row may stop after the display text.
struct Row {
    const char* line;
    const char* display;
    const char* copy = nullptr;    // nullptr: the same as display
    const char* explain = nullptr; // nullptr: no explanation
};

void expectRows(std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::optional<DevResult> r = devLine(fromUtf8(row.line));
        // The result is dereferenced below, so a missing one must stop here. ASSERT leaves only
        // this helper: the remaining rows are skipped, but the calling test goes on.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(toUtf8(r->display), row.display);
        EXPECT_EQ(toUtf8(r->copy), row.copy ? row.copy : row.display);
        EXPECT_EQ(r->explain ? toUtf8(*r->explain) : "(none)",
                  row.explain ? row.explain : "(none)");
    }
}

void expectNone(std::initializer_list<const char*> lines)
{
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::optional<DevResult> r = devLine(fromUtf8(line));
        // The streamed text is evaluated only when the check fails, which is when r holds a value,
        // so the dereference never meets an empty optional.
        EXPECT_FALSE(r.has_value()) << toUtf8(r->display);
    }
}

TEST_F(DevLinesTest, AspectRatios)
{
    // A ratio is reduced by the common divisor: 1920 and 1080 share 120, giving 16:9. 1366x768
    // reduces to 683:384, so the nearby 16:9 is shown with ≈, which the copy text omits. With a
    // target size the other side is scaled: 1280 × 1080 / 1920 = 720 for a width, 540 × 1920 /
    // 1080 = 960 for a height. Sizes have no group separators, unlike the explanation.
    expectRows({
        {"1920x1080 ratio",              "16:9",               "16:9",            "1.78 : 1"                   },
        {"1920 × 1080 in aspect ratio", "16:9",               "16:9",            "1.78 : 1"                   },
        {"ratio 1920:1080",              "16:9",               "16:9",            "1.78 : 1"                   },
        {"aspect ratio of 1920x1080",    "16:9",               "16:9",            "1.78 : 1"                   },
        {"  1920X1080 RATIO\t",          "16:9",               "16:9",            "1.78 : 1"                   },
        {"1920x1080 → ratio",          "16:9",               "16:9",            "1.78 : 1"                   },
        {"1920x1080 -> aspect",          "16:9",               "16:9",            "1.78 : 1"                   },
        {"1440x900 ratio",               "8:5",                "8:5",             "1.6 : 1"                    },
        {"1366x768 ratio",               "≈ 16:9",           "16:9",            "683:384 exactly · 1.78 : 1"},
        {"2560x1080 ratio",              "64:27",              "64:27",           "2.37 : 1"                   },
        {"1080x1920 ratio",              "9:16",               "9:16",            "0.5625 : 1"                 },
        {"16.0x9 ratio",                 "16:9",               "16:9",            "1.78 : 1"                   },
        {"999999999x1 ratio",            "999999999:1",        "999999999:1",     "999,999,999 : 1"            },
        {"1920x1080 at 1280 wide",       "1280 × 720",        "1280x720",        "1920:1080 = 1.78 : 1"       },
        {"16:9 @720h",                   "1280 × 720",        "1280x720",        "16:9 = 1.78 : 1"            },
        {"1920x1080 for 540 px tall",    "960 × 540",         "960x540",         "1920:1080 = 1.78 : 1"       },
        {"16.5x9 at 33 w",               "33 × 18",           "33x18",           "16.5:9 = 1.83 : 1"          },
        {"4x3 at 1000 width",            "1000 × 750",        "1000x750",        "4:3 = 1.33 : 1"             },
        {"3x1 at 1 wide",                "1 × 0.3333",        "1x0.3333",        "3:1 = 3 : 1"                },
        {"10000x1 at 10000 high",        "100000000 × 10000", "100000000x10000", "10000:1 = 10,000 : 1"       },
    });
    // Reducing needs whole numbers from 1 to 999999999, so 16.5 fails here though it may be scaled
    // to a size. A pair without a ratio word or a complete size is no form.
    expectNone({"16.5x9 ratio", "0x9 ratio", "9x0 ratio", "1000000000x1 ratio", "1920x1080 ratios",
                "ratio 1920x", "1920x1080", "0x9 at 5 wide", "1920x1080 at 1280", "5 km in m",
                "1e400x1 at 5 wide", // the number does not read
                "٣x٤ ratio"});       // digits of another script
    // 400 nines exceed the largest double, about 1.8e308, so such a side or size must be refused
    // rather than calculated with.
    std::string huge(400, '9');
    // Each temporary string lives until the end of the full call, so the c_str() pointers stay
    // valid while the rows are read.
    expectNone({(huge + "x1 at 5 wide").c_str(), ("5x1 at " + huge + " wide").c_str(),
                (huge + "x" + huge + " ratio").c_str()});
}

TEST_F(DevLinesTest, Colours)
{
    // Without a target, hex input is shown as rgb and rgb or hsl input as hex. Channels are
    // clamped and then cut: 50% of 255 is 127.5, written 7F. Alpha is cut likewise and left out
    // when it is 1. Short hex doubles each digit, so #123 is 17, 34, 51. Hue wraps around the
    // circle: -240 and 480 both mean 120.
    expectRows({
        {"#ff0000",                          "rgb(255, 0, 0)"       },
        {"#FF000080",                        "rgba(255, 0, 0, 0.5)" },
        {"#f00 in hsl",                      "hsl(0, 100%, 50%)"    },
        {"#fff to hex",                      "#FFFFFF"              },
        {"#fff in rgba",                     "rgb(255, 255, 255)"   },
        {"#123",                             "rgb(17, 34, 51)"      },
        {"#00ff00→hsla",                   "hsl(120, 100%, 50%)"  },
        {"rgb(255, 136, 0)",                 "#FF8800"              },
        {"RGB(255,136,0) as rgb",            "rgb(255, 136, 0)"     },
        {"rgb(255 0 0 / 50%)",               "#FF00007F"            },
        {"rgb(300, -5, 0)",                  "#FF0000"              },
        {"rgb(50%, 0%, 0%)",                 "#7F0000"              },
        {"rgba(0, 0, 255, 0.25) in rgb",     "rgba(0, 0, 255, 0.25)"},
        {"rgba(0, 0, 255, 7)",               "#0000FF"              }, // alpha clamped to 1
        {"rgba(0, 0, 255, 0.999)",           "#0000FFFE"            },
        {"rgba(0, 0, 255, 0.999) in rgb",    "rgba(0, 0, 255, 0.99)"}, // cut, not rounded
        {"rgba(255, 0, 0, 0.29) in rgb",     "rgba(255, 0, 0, 0.29)"}, // 0.29 × 100 < 29
        {"rgba(255, 0, 0, 57%) in rgb",      "rgba(255, 0, 0, 0.57)"},
        {"rgb(127.9, 0, 0)",                 "#7F0000"              },
        {"rgb(255, 255, 255) in hsl",        "hsl(0, 0%, 100%)"     },
        {"rgb(0, 0, 255) in hsl",            "hsl(240, 100%, 50%)"  },
        {"hsl(120, 100%, 50%)",              "#00FF00"              },
        {"hsl(-240, 100%, 50%)",             "#00FF00"              },
        {"hsl(480deg 100% 50%)",             "#00FF00"              },
        {"hsla(0, 100%, 50%, 0.25) in rgba", "rgba(255, 0, 0, 0.25)"},
        {"hsl(0, 0%, 50%)",                  "#7F7F7F"              },
        {"hsl(200, 150%, -10%)",             "#000000"              },
    });
    // A bare #fff, #cafe or #add could be ordinary words after a hash, so none is taken as a
    // colour without a target. An unknown target, a wrong number of parts or a missing "in" also
    // gives no result.
    expectNone({"#ff0000 in cmyk", "#fff", "#cafe", "#add", "#ff00001", "rgb(1, 2)", "rgb(a, b, c)",
                "hsl(x, 1, 1)", "rgb(255, 0, 0) in", "rgb(255, 0, 0) hex", "#ff000000000",
                "rgb(255,0,0,0,0)"});
    std::string huge(400, '9');
    // A hue too large for a double cannot be wrapped into the circle and is refused, while
    // channels of that size in the next table simply clamp to 255 and 0.
    expectNone({("hsl(" + huge + ", 50%, 50%)").c_str()});
    expectRows({
        {("rgb(" + huge + ", -" + huge + ", 0)").c_str(), "#FF0000"},
    });
}

TEST_F(DevLinesTest, ColourSwatchIsUncut)
{
    std::optional<DevResult> r = devLine(u"rgb(50%, 25%, 0%)");
    // Both the result and its swatch are optional and are dereferenced below.
    ASSERT_TRUE(r && r->swatch);
    // The swatch keeps the exact fraction: cutting to 127 first would give 127 / 255, about 0.498,
    // instead of 0.5.
    EXPECT_DOUBLE_EQ(r->swatch->r, 0.5);
    EXPECT_DOUBLE_EQ(r->swatch->g, 0.25);
    EXPECT_DOUBLE_EQ(r->swatch->b, 0);
    EXPECT_FALSE(r->explain);
    EXPECT_FALSE(devLine(u"chmod 755")->swatch);
    EXPECT_FALSE(devLine(u"16:9 ratio")->swatch);
}

TEST_F(DevLinesTest, AlphaTextUsesAPointWithADecimalComma)
{
    // Replaces the style from SetUp for this test. Colour text keeps its decimal point, since a
    // comma already separates the channels, while ratios and sizes switch to 1,78 and 0,3333, in
    // the copy text too.
    NumberStyle::use(u"1.234,56");
    expectRows({
        {"#FF000080", "rgba(255, 0, 0, 0.5)"},
        { "1920x1080 ratio", "16:9",                 "16:9", "1,78 : 1"},
        { "3x1 at 1 wide",   "1 × 0,3333",          "1x0,3333", "3:1 = 3 : 1"},
    });
}

TEST_F(DevLinesTest, ColourLinesAndHeaders)
{
    struct Case {
        const char* line;
        bool colour;
    };

    // Six or eight hex digits are enough alone. Three are enough only if all are decimal, as in
    // #123; with letters, as in #fff, a target must follow. Other lines starting with # are not
    // colours.
    const Case cases[] = {
        {"#ff0000",         true },
        {"#123",            true },
        {"#fff in rgb",     true },
        {"#fff→hsl",      true },
        {"#abcdef12",       true },
        {"#ff0000 in cmyk", true }, // a colour line whose target is unknown
        {"#fff",            false},
        {"#cafe",           false},
        {"#add",            false},
        {"#Budget",         false},
        {"#1234",           false},
        {"# 123",           false},
        {"#",               false},
        {"",                false},
        {"ff0000",          false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isColorLine(fromUtf8(c.line)), c.colour);
    }
}

TEST_F(DevLinesTest, ChmodModes)
{
    // Each digit sums r = 4, w = 2 and x = 1, so 755 is rwx, r-x, r-x. A leading fourth digit adds
    // 4 for s on owner, 2 for s on group and 1 for t on others, in upper case where x is missing:
    // 2644 gives r-S for the group. Letters convert back the same way, with an optional leading
    // dash.
    expectRows({
        {"chmod 755",                             "rwxr-xr-x",            nullptr, "owner rwx · group r-x · others r-x"},
        {"chmod 4755", "rwsr-xr-x",                       nullptr, "owner rws · group r-x · others r-x"},
        {"chmod 1777",                            "rwxrwxrwt",                     nullptr, "owner rwx · group rwx · others rwt"},
        {"chmod 2644",                                       "rw-r-Sr--",                                                  nullptr, "owner rw- · group r-S · others r--"},
        {"chmod 0644",                                "rw-r--r--",nullptr, "owner rw- · group r-- · others r--"},
        {"chmod 7000",                            "--S--S--T", nullptr, "owner --S · group --S · others --T"},
        {"CHMOD   000", "---------",                       nullptr, "owner --- · group --- · others ---"},
        {"chmod rwsr-xr-x","4755"                },
        {"chmod -rw-r--r--",                                       "644"                                                 },
        {"chmod rwxrwxrwT",                                "1776"               },
        {"chmod rwSrwSrwt",                           "7667"                                     },
        {"chmod ---------", "000"                      },
        {"chmod RWXr-xr-x",                                     "055"                                          }, // upper-case letters grant nothing
    });
    // Numbers need three or four digits, none above 7. Letters need nine places, and t is valid
    // only in the last one, so rwtr-xr-x fails. A leading dash goes with letters, not with digits.
    expectNone({"chmod 999", "chmod 75", "chmod 77777", "chmod 8", "chmod", "chmod rwxr-xr-",
                "chmod rwxr-xr-xx", "chmod rwtr-xr-x", "chmodd 755", "chmod -755"});
}

TEST_F(DevLinesTest, OrdinaryLinesAreNoForms)
{
    // Near misses matter most here: a form's name alone, or a pair such as "16 x 9" with no ratio
    // word, must give no result.
    expectNone({"", "   ", "5 km in miles", "255 in hex", "Rent: 1200 USD", "today + 3 weeks",
                "hsl", "rgb", "aspect", "16 x 9", "2 x 3 cm", "a = 5", "#Budget"});
}

} // namespace
} // namespace tamsu
