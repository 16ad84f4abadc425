// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Value.h"

#include <climits>
#include <gtest/gtest.h>
#include <optional>

namespace tamsu {
namespace {

TEST(Notes, KeepsEachTextOnceInOrder)
{
    notes.clear();
    note(u"a");
    note(u"B");
    note(u"a");
    note(u"b");
    EXPECT_EQ(notes, (std::vector<std::u16string>{u"a", u"B", u"b"}));
    notes.clear();
}

TEST(Records, DefaultsArePlain)
{
    LineOutput out;
    EXPECT_TRUE(out.highlights.empty());
    EXPECT_FALSE(out.display || out.copy || out.explain || out.plot || out.swatch);
    Value x{42};
    EXPECT_TRUE(x.unit.empty());
    EXPECT_FALSE(x.percent || x.date || x.list || x.text || x.radix || x.bits || x.tz);
    EXPECT_EQ(x.im, 0);
}

// A base, a number of decimals or a width is held in two bytes: each number in their range
// comes back as it went in, and one outside it is refused rather than wrapped round to another.
TEST(SmallOptional, KeepsEachNumberOfItsRangeAndRefusesTheRest)
{
    for (int n : {0, 1, -1, 2, 10, 36, 64, 255, 256, 32767, -32767}) {
        SCOPED_TRACE(n);
        Value x{1};
        x.bits = n;
        x.radix = std::optional<int>(n);
        ASSERT_TRUE(x.bits && x.radix);
        EXPECT_EQ(*x.bits, n);
        EXPECT_EQ(std::optional<int>(x.radix), n);
        EXPECT_EQ(x.bits, n);
        EXPECT_NE(x.bits, n + 1);
        EXPECT_NE(x.bits, std::nullopt);
        EXPECT_EQ(x.bits, x.radix);
        EXPECT_EQ(x.bits.value_or(-5), n);
        x.bits.reset();
        EXPECT_EQ(x.bits, std::nullopt);
        EXPECT_NE(x.bits, x.radix);
    }
    auto refused = [](auto n) -> std::optional<EvalError> {
        try {
            static_cast<void>(SmallOptional(n));
            return std::nullopt;
        } catch (EvalError e) {
            return e;
        }
    };
    for (int n : {32768, -32768, 65536, 65536 + 16, -65536 + 2, 1 << 30, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(refused(n), EvalError::domain);
        EXPECT_EQ(refused(std::optional<int>(n)), EvalError::domain);
    }
    Value plain{1};
    EXPECT_EQ(std::optional<int>(plain.decimals), std::nullopt);
    EXPECT_EQ(plain.decimals.value_or(7), 7);
    EXPECT_EQ(plain.decimals, std::optional<int>());
    plain.decimals = std::optional<int>();
    EXPECT_FALSE(plain.decimals);
}

} // namespace
} // namespace tamsu
