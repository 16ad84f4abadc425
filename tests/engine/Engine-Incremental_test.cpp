#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::fromUtf8;

constexpr double pinnedNow = 1773480600; // 2026-03-14T09:30:00Z

class IncrementalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        platform::pinNow(pinnedNow);
        Rates::shared().forget();
    }

    void TearDown() override
    {
        NumberStyle::use(u"");
        platform::pinNow(std::nullopt);
        Units::shared().setScreen(96);
        Rates::shared().forget();
    }
};

// Everything a caller reads of one evaluation, as text, so that a difference prints.
std::string describe(const Engine& engine, const std::vector<LineOutput>& outputs)
{
    std::string s;
    auto opt = [](const std::optional<std::u16string>& t) {
        return t ? "\"" + platform::toUtf8(*t) + "\"" : std::string("-");
    };
    for (const LineOutput& out : outputs) {
        s += opt(out.display) + " | " + opt(out.copy) + " | " + opt(out.explain);
        for (const Highlight& h : out.highlights)
            s += " " + std::to_string(h.range.location) + "+" + std::to_string(h.range.length) +
                 ":" + std::to_string(static_cast<int>(h.style));
        if (out.plot) {
            s += " plot " + std::to_string(out.plot->from) + ".." + std::to_string(out.plot->to);
            for (const auto& y : out.plot->ys)
                s += y ? " " + std::to_string(*y) : std::string(" _");
        }
        if (out.swatch)
            s += " swatch " + std::to_string(out.swatch->r) + "," + std::to_string(out.swatch->g) +
                 "," + std::to_string(out.swatch->b);
        s += "\n";
    }
    s += "total " + opt(engine.totalDisplay) + " " + opt(engine.totalCopy) + " live " +
         (engine.isLive ? "yes" : "no") + "\n";
    return s;
}

std::string fresh(const std::u16string& text)
{
    Engine engine;
    auto outputs = engine.evaluate(text);
    return describe(engine, outputs);
}

TEST_F(IncrementalTest, AdvanceInSlicesGivesTheWholeEvaluation)
{
    const std::u16string text = fromUtf8("a = 5\nb = a * 2\n\nsum\n10 EUR\nnow\nL2 + prev\n");
    Engine engine;
    size_t calls = 0;
    while (!engine.advance(text, 2))
        ++calls;
    EXPECT_GE(calls, 3u); // eight lines in slices of two
    EXPECT_EQ(describe(engine, engine.outputs()), fresh(text));

    // Done is done: the same text again costs nothing and changes nothing.
    EXPECT_TRUE(engine.advance(text, 0));
    // Another text half-way through starts again from its own first changed line.
    const std::u16string other = fromUtf8("x = 3\nx * 2");
    EXPECT_FALSE(engine.advance(text + u"\n1", 1));
    while (!engine.advance(other, 1)) {
    }
    EXPECT_EQ(describe(engine, engine.outputs()), fresh(other));
}

TEST_F(IncrementalTest, NextLiveChangeOnlyWhileLive)
{
    Engine engine;
    engine.evaluate(u"5 + 5");
    EXPECT_FALSE(engine.nextLiveChange());
    engine.evaluate(u"now");
    ASSERT_TRUE(engine.nextLiveChange());
    EXPECT_GT(*engine.nextLiveChange(), pinnedNow);
    EXPECT_LE(*engine.nextLiveChange(), pinnedNow + 60);
}

} // namespace
} // namespace tamsu
