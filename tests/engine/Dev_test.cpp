// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dev.h"
#include "engine/Format.h"
#include "engine/Units.h"
#include "platform/Unicode.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace tamsu {
namespace {

using platform::toUtf8;

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN equals nothing, itself included, so the tables use it as an input and never as an expected
// result.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Powers of two are exact in a double. Between 2^63 and 2^64 neighbouring doubles lie 2048 apart,
// so twoTo64 - 2048 in the tables is the largest double below 2^64.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

// Folds a refusal into the same string column as real output, so a table row can expect "(none)"
// beside formatted text, and converts to UTF-8 to compare with the narrow literals.
std::string text(const std::optional<std::u16string>& s)
{
    return s ? toUtf8(*s) : "(none)";
}

// Attaches a width without wrapping: v stays as given. Rows can therefore hold -1 in an unsigned
// width, the form in which wrap returns an unsigned 64-bit value with the top bit set.
Value sized(double v, int bits, bool signed_ = false)
{
    Value x{v};
    x.bits = bits;
    x.signed_ = signed_;
    return x;
}

// Fixes the number style before each test, because the expected strings contain a decimal point
// and a known number of decimals. The tests run from reading a double as an integer, through
// wrapping it to a width, to the formatters that show such values.
class DevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
    }

    // Built with the fixture, so before SetUp changes the style, and destroyed after the test even
    // when an assertion failed.
    NumberStyleGuard guard;
};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The accepted range is lopsided:
// positive numbers go up to, but not including, 2^64, while -9.2e18 is already refused.
TEST_F(DevTest, Int64ReadsRoundedNumbersAndPatterns)
{
    struct Row {
        double x;
        std::optional<int64_t> expected;
    };

    // From 2^63 upwards the number is read as an unsigned 64-bit pattern and returned as the
    // int64_t with the same bits: 2^64 - 2048 becomes -2048, and 2^63 becomes the minimum. 9.2e18
    // is still below 2^63, about 9.223e18, and stays positive.
    const Row rows[] = {
        {2.5,            3                                         },
        {-2.5,           -3                                        },
        {2.4,            2                                         },
        {9.1e18,         9100000000000000000                       },
        {-9.1e18,        -9100000000000000000                      },
        {twoTo63,        std::numeric_limits<int64_t>::min()       },
        {twoTo64 - 2048, -2048                                     },
        {9.2e18,         static_cast<int64_t>(9200000000000000000u)},
        {twoTo64,        std::nullopt                              },
        {-9.2e18,        std::nullopt                              },
        {-twoTo63,       std::nullopt                              }, // would fit, but is refused
        {1e300,          std::nullopt                              },
        {-1e300,         std::nullopt                              },
        {inf,            std::nullopt                              },
        {-inf,           std::nullopt                              },
        {nan,            std::nullopt                              },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(int64(row.x), row.expected);
    }
}

// A word is a lower-case u or i followed by digits that make 8, 16, 32 or 64. The digits are
// judged by their value, so leading zeros are harmless (u08 is 8), but a sign or a trailing letter
// is refused.
TEST_F(DevTest, IntWidthNamesOnlyTheEightWidthWords)
{
    struct Row {
        const char16_t* word;
        int bits; // 0: not a width word
        bool signed_;
    };

    // The two long rows guard the digit loop: many zeros before 64 must still give 64, and a
    // number far too large for an int must be refused instead of overflowing into some accepted
    // width.
    const Row rows[] = {
        {u"u8",                                           8,  false},
        {u"u16",                                          16, false},
        {u"u32",                                          32, false},
        {u"u64",                                          64, false},
        {u"i8",                                           8,  true },
        {u"i64",                                          64, true },
        {u"u08",                                          8,  false},
        {u"u12",                                          0,  false},
        {u"x8",                                           0,  false},
        {u"u",                                            0,  false},
        {u"U8",                                           0,  false},
        {u"i",                                            0,  false},
        {u"u128",                                         0,  false},
        {u"u8x",                                          0,  false},
        {u"u-8",                                          0,  false},
        {u"u0000000000000000000000000000000000000000064", 64, false},
        {u"u99999999999999999999999999999999",            0,  false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.word));
        std::optional<IntWidth> w = intWidth(row.word);
        // Checked with ASSERT, which ends the test on a mismatch; the test below it then only
        // skips the rows that are rightly refused.
        ASSERT_EQ(w.has_value(), row.bits != 0);
        if (w) {
            EXPECT_EQ(w->bits, row.bits);
            EXPECT_EQ(w->signed_, row.signed_);
        }
    }
}

// The number is rounded as in int64, cut to its low bits and, for a signed width, read with the
// top bit as the sign. 300 in 8 bits is 300 - 256 = 44; 200 in signed 8 bits is 200 - 256 = -56.
TEST_F(DevTest, WrapKeepsTheLowBitsInTwosComplement)
{
    struct Row {
        double x;
        int bits;
        bool signed_;
        double expected;
    };

    // -1 in unsigned 64 bits stays -1, since 2^64 - 1 has no exact double; the formatters turn it
    // back into the large number. At 63 bits the expected twoTo63 - 1 itself rounds to 2^63 as a
    // double. With one signed bit, that bit is the sign, so 3 gives -1.
    const Row rows[] = {
        {300,     8,  false, 44         },
        {200,     8,  true,  -56        },
        {128,     8,  true,  -128       },
        {127,     8,  true,  127        },
        {-1,      16, false, 65535      },
        {-1,      64, false, -1         },
        {twoTo63, 64, true,  -twoTo63   },
        {2.4,     8,  false, 2          },
        {-129,    8,  true,  127        },
        {5,       1,  false, 1          },
        {3,       1,  true,  -1         },
        {-1,      63, false, twoTo63 - 1},
        {twoTo63, 63, true,  0          },
        {1e10,    32, false, 1410065408 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + " in " + std::to_string(row.bits));
        EXPECT_EQ(wrap(row.x, row.bits, row.signed_), row.expected);
    }
}

// These inputs are among those int64 answers with nullopt. wrap has no empty result to return, so
// it must throw the domain error, whatever the width.
TEST_F(DevTest, WrapRefusesNumbersWithoutAnIntegerReading)
{
    for (double x : {inf, -inf, nan, twoTo64, -9.2e18, 1e300}) {
        SCOPED_TRACE(x);
        try {
            wrap(x, 8, false);
            // Reached only when wrap returns. It records the failure without leaving the loop, so
            // the remaining numbers are still tried.
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, EvalError::domain);
        }
    }
}

// Without a width a negative number shows as a minus sign before the prefix, not as a bit pattern,
// and 2^63 shows as a positive number. Unlike int64, which rounds, this formatter refuses a
// fraction such as 0.5.
TEST_F(DevTest, FormatRadixWithoutWidth)
{
    struct Row {
        double v;
        int base;
        const char* expected;
    };

    // Grouping by four depends on the base. Hex is grouped at eight digits but not at seven,
    // binary at nine but not at eight, and the nine-digit octal row has no separators.
    const Row rows[] = {
        {255,            16, "0xFF"                  },
        {-255,           16, "-0xFF"                 },
        {4294967295,     16, "0xFFFF_FFFF"           },
        {65535,          16, "0xFFFF"                },
        {268435455,      16, "0xFFFFFFF"             },
        {255,            2,  "0b11111111"            },
        {256,            2,  "0b1_0000_0000"         },
        {8,              8,  "0o10"                  },
        {16777216,       8,  "0o100000000"           },
        {0,              16, "0x0"                   },
        {0,              2,  "0b0"                   },
        {-9.1e18,        16, "-0x7E49_B1C9_400E_0000"},
        {twoTo63,        16, "0x8000_0000_0000_0000" },
        {twoTo64 - 2048, 16, "0xFFFF_FFFF_FFFF_F800" },
        {0.5,            16, "(none)"                },
        {twoTo64,        16, "(none)"                },
        {-9.2e18,        16, "(none)"                },
        {inf,            16, "(none)"                },
        {nan,            16, "(none)"                },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.v) + " base " + std::to_string(row.base));
        EXPECT_EQ(text(formatRadix(Value{row.v}, row.base)), row.expected);
    }
}

// The width sets the number of digits, rounded up to whole digits: 12 bits take three hex digits,
// and 64 bits take 22 octal digits, the first of which holds a single bit. Negative numbers show
// their two's complement pattern: -56 in 8 bits is 256 - 56 = 200, or 11001000.
TEST_F(DevTest, FormatRadixPadsToTheWidth)
{
    struct Row {
        double v;
        int bits;
        int base;
        const char* expected;
    };

    const Row rows[] = {
        {-1,       8,  16, "0xFF"                    },
        {255,      32, 16, "0x0000_00FF"             },
        {15,       16, 2,  "0b0000_0000_0000_1111"   },
        {255,      8,  8,  "0o377"                   },
        {-1,       64, 16, "0xFFFF_FFFF_FFFF_FFFF"   },
        {-1,       64, 8,  "0o1777777777777777777777"},
        {1,        8,  2,  "0b00000001"              },
        {5,        12, 16, "0x005"                   },
        {-56,      8,  2,  "0b11001000"              },
        {1,        1,  2,  "0b1"                     },
        {-twoTo63, 64, 16, "0x8000_0000_0000_0000"   }, // 2^63 held by an unsigned width
        {0.5,      8,  16, "(none)"                  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(text(formatRadix(sized(row.v, row.bits), row.base)), row.expected);
    }
    // One group here and fifteen from the loop make 64 binary digits, so zero too is padded to the
    // full width.
    std::string zeros = "0b0000";
    for (int i = 1; i < 16; ++i)
        zeros += "_0000";
    EXPECT_EQ(text(formatRadix(sized(0, 64), 2)), zeros);
}

// An unsigned 64-bit value at or above 2^63 is held as a negative double, and its true number is
// that double plus 2^64: -1 stands for 18446744073709551615. The digits must come from integers,
// as a double would round them. In the other cases tried the result is empty.
TEST_F(DevTest, FormatSizedOnlyForNegativeUnsigned64)
{
    EXPECT_EQ(text(formatSized(sized(-1, 64), u",")), "18,446,744,073,709,551,615");
    EXPECT_EQ(text(formatSized(sized(-1, 64), u"")), "18446744073709551615");
    // The separator comes from the argument, not from the number style set in SetUp.
    EXPECT_EQ(text(formatSized(sized(-twoTo63, 64), u"'")), "9'223'372'036'854'775'808");
    EXPECT_EQ(text(formatSized(sized(-1, 64, true), u",")), "(none)");
    EXPECT_EQ(text(formatSized(sized(-1, 32), u",")), "(none)");
    EXPECT_EQ(text(formatSized(sized(5, 64), u",")), "(none)");
    EXPECT_EQ(text(formatSized(Value{-1}, u",")), "(none)");
    // Minus infinity meets the sign and width conditions, so it needs a refusal of its own.
    EXPECT_EQ(text(formatSized(sized(-inf, 64), u",")), "(none)");
}

// A visible character is followed by two spaces and its code; controls, spaces, format characters
// and surrogates show the code alone. The code has at least four hex digits and grows when needed,
// as in U+1F600. Beyond 0x10FFFF, below zero or with a fraction there is no result.
TEST_F(DevTest, FormatCharShowsVisibleCharactersAndTheirCode)
{
    struct Row {
        double v;
        const char* expected;
    };

    const Row rows[] = {
        {65,       "A  U+0041"           },
        {233,      "\u00E9  U+00E9"      },
        {128512,   "\U0001F600  U+1F600" },
        {0x10FFFF, "\U0010FFFF  U+10FFFF"},
        {10,       "U+000A"              },
        {32,       "U+0020"              },
        {0,        "U+0000"              },
        {0x200B,   "U+200B"              },
        {0x3000,   "U+3000"              }, // ideographic space
        {0xAD,     "U+00AD"              }, // soft hyphen, a format character
        {55296,    "U+D800"              },
        {0xDFFF,   "U+DFFF"              },
        {1114112,  "(none)"              },
        {-1,       "(none)"              },
        {65.5,     "(none)"              },
        {1e300,    "(none)"              },
        {inf,      "(none)"              },
        {nan,      "(none)"              },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(text(formatChar(Value{row.v})), row.expected);
    }
    // 65 alone would show as A; the unit makes it a measure, and the character reading is refused.
    Value metres{65};
    metres.unit = *Units::shared().lookup(u"m");
    EXPECT_EQ(text(formatChar(metres)), "(none)");
}

// The copied text is the bare character, even an invisible one such as a line feed. A fraction is
// cut off, not refused as in formatChar: 65.7 gives A, where rounding would give B. A lone
// surrogate gives nothing, although formatChar still shows its code.
TEST_F(DevTest, CharCopyIsTheCharacterItself)
{
    struct Row {
        double v;
        const char* expected;
    };

    const Row rows[] = {
        {65,      "A"         },
        {65.7,    "A"         },
        {10,      "\n"        },
        {128512,  "\U0001F600"},
        {55296,   "(none)"    },
        {-1,      "(none)"    },
        {1114112, "(none)"    },
        {nan,     "(none)"    },
        {-inf,    "(none)"    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(text(charCopy(Value{row.v})), row.expected);
    }
    EXPECT_EQ(charCopy(Value{128512})->size(), 2u); // a surrogate pair in UTF-16
}

// Short times such as 0.4 s show in milliseconds. Longer ones are rounded to whole seconds before
// they are split, so 59.5 becomes 1 min and not 60 s. Parts that are zero are left out, and days
// are the largest part.
TEST_F(DevTest, FormatDurationParts)
{
    struct Row {
        double seconds;
        const char* expected;
    };

    // 90061 is 86400 + 3600 + 60 + 1, one of each part. The minus is U+2212, written once in
    // front, and negative zero has none. 0.1234 ms is cut to three decimals although SetUp allows
    // four.
    const Row rows[] = {
        {0,           "0 s"                                  },
        {-0.0,        "0 s"                                  },
        {0.25,        "250 ms"                               },
        {-0.25,       "\u2212250 ms"                         },
        {-0.0005,     "\u22120.5 ms"                         },
        {0.4,         "400 ms"                               },
        {0.0001234,   "0.123 ms"                             },
        {59.5,        "1 min"                                },
        {0.5 + 1,     "2 s"                                  },
        {3600,        "1 h"                                  },
        {86400,       "1 day"                                },
        {90061,       "1 day 1 h 1 min 1 s"                  },
        {-7205,       "\u22122 h 5 s"                        },
        {172800,      "2 days"                               },
        {31536000,    "365 days"                             },
        {5400,        "1 h 30 min"                           },
        {86.4,        "1 min 26 s"                           },
        {1e8 * 86400, "100000000 days"                       }, // no grouping
        {1e20,        "1157407407407407 days 9 h 46 min 40 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(toUtf8(formatDuration(row.seconds)), row.expected);
    }
}

TEST_F(DevTest, DevWords)
{
    for (const char16_t* w :
         {u"unix",    u"epoch",        u"timestamp", u"millis", u"date",      u"iso",
          u"iso8601", u"human",        u"hms",       u"char",   u"character", u"unicode",
          u"uptime",  u"availability", u"sla",       u"u8",     u"i32",       u"chmod",
          u"ratio",   u"aspect",       u"rgb",       u"hsl",    u"wide",      u"tall"}) {
        SCOPED_TRACE(toUtf8(w));
        EXPECT_TRUE(isDevWord(w));
    }
    // Exact comparison: the caller lower-cases; words of the forms that are not keywords.
    for (const char16_t* w :
         {u"Unix", u"U8", u"u12", u"hex", u"rgba", u"hsla", u"width", u"per", u"ms", u"", u"km"}) {
        SCOPED_TRACE(toUtf8(w));
        EXPECT_FALSE(isDevWord(w));
    }
    // The words accepted above outnumber these twelve, so isDevWord also knows words outside this
    // table, such as widths. A new target word has to change this count.
    EXPECT_EQ(devTargets().size(), 12u);
    EXPECT_EQ(devTargets().at(u"millis"), DevTarget::unixMs);
    EXPECT_EQ(devTargets().at(u"unicode"), DevTarget::char_);
}

} // namespace
} // namespace tamsu
