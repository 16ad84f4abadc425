#include "engine/Value.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tamsu
