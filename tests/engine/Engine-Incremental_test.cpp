// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"
#include "tests/engine/support/CurrencyScales.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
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
std::string describe(const Engine& engine, std::span<const LineOutput> outputs)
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

// A digest of results in which a point in time counts as a date only: a clock reader that
// shows the minute may hold an instant of a second before while no line reads it.
uint64_t shownHash(std::span<const Value> values)
{
    std::vector<Value> kept(values.begin(), values.end());
    for (Value& x : kept)
        if (x.date)
            x.v = 0;
    return valuesHash(kept);
}

// Whether the running digest of results is the one their values give.
bool digestHolds(const FiledResults& results)
{
    FiledResults again;
    for (const Value& x : results.values())
        again.push_back(x);
    return again.hash() == results.hash();
}

// The same and what the sheet left behind in the engine, as digests.
std::string describeAll(const Engine& engine, std::span<const LineOutput> outputs)
{
    std::string s = describe(engine, outputs);
    std::vector<std::string> left;
    for (const auto& [name, value] : static_cast<const Variables::Map&>(engine.vars))
        left.push_back("var " + platform::toUtf8(name) + " " + std::to_string(valueHash(value)));
    for (const auto& [tag, values] : static_cast<const TaggedResults::Map&>(engine.tagged))
        left.push_back("tag " + platform::toUtf8(tag) + " " +
                       std::to_string(valuesHash(values.values())));
    std::sort(left.begin(), left.end());
    for (const std::string& l : left)
        s += l + "\n";
    const std::optional<Value>& prev = engine.prev.peek();
    s += "prev " + std::to_string(prev ? shownHash({&*prev, 1}) : absentHash) + " block " +
         std::to_string(shownHash(engine.block.values())) + " all " +
         std::to_string(shownHash(engine.all.values())) + " digests " +
         (digestHolds(engine.block) && digestHolds(engine.all) ? "hold" : "differ") + " sampling " +
         std::to_string(engine.samplingLeft) + (engine.samplingSpent ? " spent" : "") + "\n";
    return s;
}

std::string fresh(const std::u16string& text)
{
    Engine engine;
    auto outputs = engine.evaluate(text);
    return describe(engine, outputs);
}

std::string freshAll(const std::u16string& text)
{
    Engine engine;
    auto outputs = engine.evaluate(text);
    return describeAll(engine, outputs);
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

// The time a shown result next changes, for each kind of clock reader. Evaluating at any time
// before it shows the same; evaluating at it shows something else.
TEST_F(IncrementalTest, NextLiveChangeIsWhenAShownResultChanges)
{
    const double t = pinnedNow + 0.5;
    platform::pinNow(t);
    const double midnight = *platform::Calendar::current().add(
        platform::Calendar::current().today(), platform::CalendarUnit::day, 1);

    struct Case {
        const char* text;
        std::optional<double> next;
        bool changesThen; // the shown text is known to differ at that time
    };

    const Case cases[] = {
        {"5 + 5\nx = 3\nx * 2", std::nullopt,                 false                     },
        {"now",                 pinnedNow + 60,               true                      }, // to the minute
        {"1 + 1\nnow + 30 s",   pinnedNow + 30,               true                      }, // the minute of the shown time
        {"until 10:00",         std::nextafter(pinnedNow + 1, 1e300),                     true}, // seconds cut down
        {"until 9:29",                     std::nextafter(pinnedNow + 1,                                      1e300),                true}, // tomorrow's
        {"until yesterday",                 pinnedNow + 60,                                             true                                       }, // counting up past the target, by minutes
        {"until 2026-03-20",                 std::nextafter(pinnedNow + 60, 1e300),true}, // days away
        {"today",               midnight,                                       true                                                                                              },
        {"now\ntoday + 1 day",pinnedNow + 60,true},
        {"x = now\nx - today",         pinnedNow + 1,                                                 false                                                                                                                                                              }, // built on a live result: every second
  // A block total below a blank line no longer sees the clock line above it.
        {"now\n\n1 + 2\nsum",pinnedNow + 60,true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::pinNow(t);
        const std::u16string text = fromUtf8(c.text);
        Engine engine;
        const std::string shown = describe(engine, engine.evaluate(text));
        const std::optional<double> next = engine.nextLiveChange();
        ASSERT_EQ(next.has_value(), c.next.has_value());
        if (!next)
            continue;
        EXPECT_EQ(*next - t, *c.next - t);
        for (const double before : {t + (*next - t) / 2, std::nextafter(*next, 0.0)}) {
            platform::pinNow(before);
            // The same engine, reusing what it can, and a fresh one agree.
            EXPECT_EQ(describe(engine, engine.evaluate(text)), shown) << before - t;
            EXPECT_EQ(fresh(text), shown);
        }
        platform::pinNow(*next);
        if (c.changesThen) {
            EXPECT_NE(describe(engine, engine.evaluate(text)), shown);
        }
    }
}

// Lines of every kind, and lines that read what others leave behind: variables, the previous
// result, block and tag totals, line references, holidays, the screen density, the clock.
const char* const pool[] = {
    "Rent: 1200 USD",
    "Groceries: 85.40 EUR",
    "Coffee 3.5 EUR #food",
    "Lunch 12 EUR #food #work",
    "sum",
    "avg",
    "total",
    "grandtotal",
    "sum #food",
    "prev * 2",
    "ans + 1",
    "L2 + L3",
    "L1",
    "salary = 4200",
    "salary * 12",
    "tax_rate = 21%",
    "net = salary - tax_rate",
    "net / 12",
    "x = 3",
    "x * 2",
    "width = 4 m",
    "height = 3 m",
    "width x height",
    "ppi = 220",
    "100 px in mm",
    "holidays = [2026-03-16, 2026-03-17]",
    "holidays = [2026-03-18]",
    "workdays in march",
    "solve x = workdays in march",
    "solve x + workdays in march = 30",
    "plot x + workdays in march",
    "ppi = 150",
    "10 px",
    "1 mm",
    "now",
    "now + 2 hours",
    "today + 3 weeks",
    "time in Tokyo",
    "until 2026-12-25",
    "solve x^2 = 4",
    "plot sin(x)",
    "integral(x^2, 0, 1)",
    "5 km in miles",
    "2 h 30 min in min",
    "100 EUR in GBP",
    "1/3 + 1/6",
    "# Header",
    "",
    "",
    "// comment 5",
    "255 in hex",
    "#ff8800",
    "5 apples + 3",
    "Lunch at 12 EUR",
    "10% of 250",
    "1000 USD in EUR",
    "speed = 120 km/h",
    "speed * 45 min",
    "a = b + 1",
    "b = 2",
    "b",
    "fee = 4 GBP in EUR",
    "3 kg + 200 g",
};

std::u16string joined(const std::vector<std::u16string>& lines)
{
    std::u16string s;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            s += u'\n';
        s += lines[i];
    }
    return s;
}

// Evaluates `lines` with `engine` and expects what a fresh engine gives them, the same next
// live change, and `evaluated` lines evaluated anew when it is given.
void expectFresh(Engine& engine, const std::vector<std::u16string>& lines,
                 std::optional<size_t> evaluated = std::nullopt)
{
    const std::u16string text = joined(lines);
    Engine alone;
    const std::vector<LineOutput> fresh = alone.evaluate(text);
    EXPECT_EQ(describeAll(engine, engine.evaluate(text)), describeAll(alone, fresh));
    if (evaluated) {
        EXPECT_EQ(engine.evaluatedLines(), *evaluated);
    }
    EXPECT_EQ(engine.nextLiveChange(), alone.nextLiveChange());
}

// The outputs of `text`, evaluated whole or, when `sliced`, a few lines at a time as a very
// large sheet is: the first slice names the text, the later ones go on with it or, when
// `renaming`, name it again at random. `between` runs before every later slice, as another
// engine may evaluate between two slices.
std::vector<LineOutput> wholeOrSliced(Engine& engine, const std::u16string& text, bool sliced,
                                      std::mt19937& random, size_t slice, bool renaming,
                                      const std::function<void()>& between = {})
{
    if (!sliced)
        return engine.evaluate(text);
    bool done = engine.advance(text, 1 + random() % slice);
    while (!done) {
        if (between)
            between();
        done = renaming && random() % 2 == 0 ? engine.advance(text, 1 + random() % slice)
                                             : engine.advance(1 + random() % slice);
    }
    return {engine.outputs().begin(), engine.outputs().end()};
}

std::vector<std::u16string> split(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find(u'\n', start);
        lines.push_back(text.substr(start, end == std::u16string::npos ? end : end - start));
        if (end == std::u16string::npos)
            return lines;
        start = end + 1;
    }
}

std::vector<std::u16string> goldenSheets()
{
    std::vector<std::u16string> sheets;
    const std::filesystem::path dir = TAMSU_SHEETS_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".txt")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sheets.push_back(fromUtf8(text));
    }
    return sheets;
}

// Lines that read the clock as it goes on.
bool readsTheClock(const char* line)
{
    const std::string s = line;
    for (const char* word : {"now", "today", "until", "time in"})
        if (s.find(word) != std::string::npos)
            return true;
    return false;
}

// A realistic sheet: blocks of budget, trip and recipe lines with their totals.
std::u16string realisticSheet(std::mt19937& random, int lines, bool clockless = false)
{
    std::vector<std::u16string> out;
    while (static_cast<int>(out.size()) < lines) {
        const char* line = pool[random() % std::size(pool)];
        if (!clockless || !readsTheClock(line))
            out.push_back(fromUtf8(line));
    }
    return joined(out);
}

class IncrementalPropertyTest : public IncrementalTest {
protected:
    void SetUp() override
    {
        IncrementalTest::SetUp();
        test::CurrencyScales::useTestRates();
        Rates::shared().appliedAt(pinnedNow - 600);
        clock = pinnedNow;
    }

    void TearDown() override
    {
        Finance::setTaxOverride(std::nullopt);
        IncrementalTest::TearDown();
    }

    // One random edit of the kinds a user makes, or a change of the settings, rates or clock.
    void edit(std::vector<std::u16string>& lines, std::mt19937& random)
    {
        auto at = [&](size_t n) { return n ? random() % n : 0; };
        auto poolLine = [&] {
            const char* line = pool[at(std::size(pool))];
            while (clockless && readsTheClock(line))
                line = pool[at(std::size(pool))];
            return fromUtf8(line);
        };
        const size_t kinds = clockless ? (clockMoves ? 8 : 7) : 12;
        size_t kind = at(kinds);
        if (clockless && kind == 7) // no "now"; the clock moves instead
            kind = 11;
        switch (kind) {
        case 0:
        case 1: lines.insert(lines.begin() + at(lines.size() + 1), poolLine()); break;
        case 2:
            if (lines.size() > 1)
                lines.erase(lines.begin() + at(lines.size()));
            break;
        case 3: lines[at(lines.size())] = poolLine(); break;
        case 4: { // a variable's value, or any number, changes
            std::u16string& line = lines[at(lines.size())];
            for (char16_t& c : line)
                if (c >= u'0' && c <= u'9') {
                    c = static_cast<char16_t>(u'0' + at(10));
                    break;
                }
            line += static_cast<char16_t>(u'0' + at(10));
            break;
        }
        case 5: lines.insert(lines.begin() + at(lines.size() + 1), u""); break; // split a block
        case 6:                                                                 // join blocks
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].empty() && lines.size() > 1) {
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            break;
        case 7: { // "now" comes or goes
            auto found = std::find(lines.begin(), lines.end(), u"now");
            if (found != lines.end())
                lines.erase(found);
            else
                lines.insert(lines.begin() + at(lines.size() + 1), u"now");
            break;
        }
        case 8: // typing within a line
            lines[at(lines.size())] += at(2) ? u" + 1" : u" EUR";
            break;
        case 9: NumberStyle::use(at(2) ? u"1.234,56" : u"1,234.56"); break;
        case 10:
            if (at(2))
                Finance::setTaxOverride(at(2) ? std::optional<double>(7.5) : std::nullopt);
            else
                Units::shared().setCurrency(u"EUR", 1.0 + static_cast<double>(at(20)) / 100);
            break;
        case 11:
            clock += at(2) ? 61 : 86400;
            platform::pinNow(clock);
            // Typed after midnight, without an evaluation since.
            if (clockMoves)
                lines[at(lines.size())] += u" + 1";
            break;
        }
    }

    // Checks that each random edit of each sheet gives what a fresh evaluation gives.
    void editAndCompare(const std::vector<std::u16string>& sheets, std::mt19937& random,
                        int steps = 40);

    test::CurrencyScales scales;
    double clock = 0;
    bool clockless = false;  // edits bring no clock readers in
    bool clockMoves = false; // but the clock may move before an edit
};

TEST_F(IncrementalPropertyTest, RandomEditsGiveWhatAFreshEvaluationGives)
{
    std::mt19937 random(7);
    std::vector<std::u16string> sheets = goldenSheets();
    ASSERT_FALSE(sheets.empty());
    for (int i = 0; i < 4; ++i)
        sheets.push_back(realisticSheet(random, 40 + i * 30));
    editAndCompare(sheets, random);
}

// Edits handed on by the caller, who knows where the text changed, spare the engine comparing
// the texts; one that names another text than the last one evaluated, or whose lengths do not
// add up, is not trusted. A range wider than the change is an edit too.
TEST_F(IncrementalPropertyTest, EditsTheCallerNamesGiveWhatAFreshEvaluationGives)
{
    std::mt19937 random(17);
    std::vector<std::u16string> lines = split(realisticSheet(random, 300, true));
    clockless = true;
    Engine engine;
    std::u16string before = joined(lines);
    engine.evaluate(before);
    uint64_t name = 0;
    for (int step = 0; step < 60; ++step) {
        edit(lines, random);
        const std::u16string text = joined(lines);
        size_t from = 0;
        while (from < std::min(text.size(), before.size()) && text[from] == before[from])
            ++from;
        size_t tail = 0;
        while (tail < std::min(text.size(), before.size()) - from &&
               text[text.size() - 1 - tail] == before[before.size() - 1 - tail])
            ++tail;
        // Sometimes wider than the change, and sometimes naming another text.
        if (step % 4 == 1)
            from -= std::min<size_t>(from, random() % 40);
        if (step % 4 == 2)
            tail -= std::min<size_t>(tail, random() % 40);
        Engine::TextEdit edit{name, name + 1, from, before.size() - from - tail,
                              text.size() - from - tail};
        if (step % 7 == 3 && edit.removed > 0 && edit.added > 0) {
            // Another text than the engine's last, which differs from this one in less.
            edit.base = name + 5;
            ++edit.from;
            --edit.removed;
            --edit.added;
        }
        if (step % 11 == 5)
            ++edit.added; // lengths that do not add up
        name = edit.next;
        const bool sliced = step % 5 == 4;
        bool done = engine.advance(text, sliced ? 1 + random() % 50 : SIZE_MAX, edit);
        while (!done)
            done = engine.advance(1 + random() % 50);
        ASSERT_EQ(describeAll(engine, engine.outputs()), freshAll(text)) << "after step " << step;
        before = text;
    }
}

// Without a line that reads the clock, an edit further down starts at the changed line from
// the state rebuilt from the last evaluation's records, instead of walking the lines above.
TEST_F(IncrementalPropertyTest, RandomEditsOfSheetsWithoutTheClock)
{
    std::mt19937 random(11);
    clockless = true;
    std::vector<std::u16string> sheets;
    for (int i = 0; i < 8; ++i)
        sheets.push_back(realisticSheet(random, 40 + i * 20, true));
    editAndCompare(sheets, random);
}

// Thousands of lines: what the lines above an edit read, and the total's sum, are kept by
// stretches of lines and of results, and a stretch an edit reaches is summed again.
TEST_F(IncrementalPropertyTest, RandomEditsOfASheetOfSeveralThousandLines)
{
    std::mt19937 random(5);
    clockless = true;
    clockMoves = true;
    const std::u16string sheet = u"today + 1 day\n" + realisticSheet(random, 9000, true) +
                                 u"\nsolve x^2 = 9\nRent: 1200 USD\nsum";
    editAndCompare({sheet}, random, 16);
}

// The summary of a stretch of lines that an edit reached is made again: a line that came to
// read the clock there keeps a later keystroke, after midnight, from resuming below it.
TEST_F(IncrementalPropertyTest, AStretchAnEditReachedIsSummarizedAgain)
{
    std::vector<std::u16string> lines;
    for (int i = 0; i < 10'000; ++i)
        lines.push_back(i % 10 == 9 ? u"sum" : u"Rent: 1200 USD");
    Engine engine;
    engine.evaluate(joined(lines));
    lines[9000] += u"1";
    engine.evaluate(joined(lines));
    lines[300] = u"today + 1 day";
    engine.evaluate(joined(lines));
    clock += 86400;
    platform::pinNow(clock);
    lines[9000] += u"2";
    const std::u16string text = joined(lines);
    const std::vector<LineOutput> outputs = engine.evaluate(text);
    EXPECT_EQ(describeAll(engine, outputs), freshAll(text));
}

void IncrementalPropertyTest::editAndCompare(const std::vector<std::u16string>& sheets,
                                             std::mt19937& random, int steps)
{
    // Another engine evaluates now and then, as the settings page's sample and the sheets
    // panel's summaries do: a sheet with other holidays, another screen density, the clock.
    Engine bystander;
    const std::u16string other[] = {
        u"holidays = [2026-03-19, 2026-03-20]\nworkdays in march\nppi = 40\n3 px",
        u"now\nsolve x = workdays in march\n",
        u"1 + 1",
    };
    auto meanwhile = [&] {
        if (random() % 3 == 0)
            bystander.evaluate(other[random() % std::size(other)]);
    };
    for (const std::u16string& sheet : sheets) {
        std::vector<std::u16string> lines = split(sheet);
        Engine engine;
        engine.evaluate(sheet);
        for (int step = 0; step < steps; ++step) {
            edit(lines, random);
            const std::u16string text = joined(lines);
            meanwhile();
            const std::vector<LineOutput> outputs =
                wholeOrSliced(engine, text, step % 5 == 4, random, 7, true, meanwhile);
            ASSERT_EQ(describeAll(engine, outputs), freshAll(text))
                << "after step " << step << " of\n"
                << platform::toUtf8(text);
            const std::string shown = describe(engine, outputs);
            // No shown result changes before the time the engine names.
            if (const std::optional<double> next = engine.nextLiveChange(); next && step % 4 == 0) {
                ASSERT_GT(*next, clock);
                platform::pinNow(std::nextafter(*next, clock));
                EXPECT_EQ(fresh(text), shown) << "just before " << *next - clock << " s";
                platform::pinNow(clock);
            }
        }
    }
}

// A variable set on an early line and read by lines far below, with unrelated lines between:
// an edit of its value, or of the line that sets it, reaches only the lines that read what
// changed, and the rest of the state (variables set between, the previous result, blocks, the
// sheet's and the tags' results) is what a fresh evaluation leaves.
TEST_F(IncrementalPropertyTest, EditsOfAValueReadFarBelow)
{
    const char* const readers[] = {"v * 2",       "v + prev", "sum",       "grandtotal",
                                   "v EUR #food", "L2 + v",   "w = v + 1", "w * 3",
                                   "sum #food",   "avg",      "v = v + 1", "prev"};
    const char* const setters[] = {"v = 12",          "v = 125",  "v = 12 EUR", "v = 3 EUR #food",
                                   "v = now in unix", "// v = 1", "",           "v = 12 km"};
    std::mt19937 random(23);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        clockless = round % 2 == 0;
        std::vector<std::u16string> lines = {u"Rent: 1200 USD", u"v = 12"};
        const int length = round < 6 ? 60 + round * 40 : 2000;
        while (static_cast<int>(lines.size()) < length) {
            if (random() % 12 == 0)
                lines.push_back(fromUtf8(readers[random() % std::size(readers)]));
            else
                lines.push_back(split(realisticSheet(random, 1, clockless)).front());
        }
        Engine engine;
        engine.evaluate(joined(lines));
        for (int step = 0; step < 24; ++step) {
            switch (random() % 4) {
            case 0: lines[1] += static_cast<char16_t>(u'0' + random() % 10); break;
            case 1:
                lines[1] = fromUtf8(setters[random() % (clockless ? 4 : std::size(setters))]);
                break;
            case 2: lines[1] = u"v = 12"; break;
            default: edit(lines, random); break;
            }
            const std::u16string text = joined(lines);
            const std::vector<LineOutput> outputs =
                wholeOrSliced(engine, text, step % 3 == 2, random, 50, false);
            ASSERT_EQ(describeAll(engine, outputs), freshAll(text))
                << "after step " << step << " of\n"
                << platform::toUtf8(text);
            Engine alone;
            alone.evaluate(text);
            ASSERT_EQ(engine.nextLiveChange(), alone.nextLiveChange()) << "after step " << step;
        }
    }
}

// The same over sheets of several stretches of 4,096 lines, most of which read nothing an edit
// changes and are taken whole: what they leave (the variables they set, the tags' and the
// sheet's results, the previous result, the block, the sampling allowance, the clock span) is
// what a fresh evaluation leaves, whether a reader of what changed, a line reference or a tag
// total sits in a stretch or not.
TEST_F(IncrementalPropertyTest, EditsOfAValueReadStretchesBelow)
{
    const char* const readers[] = {"v * 2",
                                   "v + prev",
                                   "grandtotal",
                                   "v EUR #food",
                                   "L2 + v",
                                   "w = v + 1",
                                   "sum #food",
                                   "v = v + 1",
                                   "L7",
                                   "holidays = [2026-03-20]",
                                   "workdays in march",
                                   "solve x = v",
                                   "now in unix"};
    const char* const setters[] = {"v = 12",          "v = 125",  "v = 12 EUR", "v = 3 EUR #food",
                                   "v = now in unix", "// v = 1", "",           "v = 12 km"};
    // The lines between: no line reference, tag total or grand total, which a stretch is walked
    // for once what they read changed.
    std::vector<std::u16string> between;
    for (const char* line : pool) {
        const std::string s = line;
        if (s.find("L1") == std::string::npos && s.find("L2") == std::string::npos &&
            s.find("sum #") == std::string::npos && s.find("grandtotal") == std::string::npos)
            between.push_back(fromUtf8(line));
    }
    // Typed just below the stretches: each reads v, so that an edit of v above evaluates it
    // again, and what the stretches left.
    const char* const afterwards[] = {
        "prev * v",         "b * v",   "x + v",       "v + workdays in march", "solve x^2 = v",
        "v * 100 px in mm", "sum + v", "speed * v h", "salary + v EUR",        "v * ans"};
    std::mt19937 random(29);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        clockless = round != 1;
        std::vector<std::u16string> lines = {u"Rent: 1200 USD", u"v = 12"};
        while (lines.size() < 3 * 4096 + 700) {
            // In the first round, two lines of the stretches spend the sampling allowance and the
            // rest leave it alone, so that what they leave of it is read below.
            if (round == 0 && (lines.size() == 5000 || lines.size() == 9000)) {
                lines.push_back(u"plot sin(x)");
                continue;
            }
            // The second and third stretch hold no reader but in the last round.
            const bool stretch = lines.size() >= 4096 && lines.size() < 3 * 4096;
            if ((round == 2 || !stretch) && random() % 400 == 0) {
                lines.push_back(
                    fromUtf8(readers[random() % (clockless ? 12 : std::size(readers))]));
            } else {
                const std::u16string& line = between[random() % between.size()];
                const std::string text = platform::toUtf8(line);
                const bool samples = text.starts_with("solve") || text.starts_with("plot") ||
                                     text.starts_with("integral");
                if ((!clockless || !readsTheClock(text.c_str())) && (round != 0 || !samples))
                    lines.push_back(line);
            }
        }
        Engine engine;
        engine.evaluate(joined(lines));
        for (int step = 0; step < 12; ++step) {
            switch (random() % 5) {
            case 0: lines[1] += static_cast<char16_t>(u'0' + random() % 10); break;
            case 1:
                lines[1] = fromUtf8(setters[random() % (clockless ? 4 : std::size(setters))]);
                break;
            case 2: lines[1] = u"v = 12"; break;
            case 3:
                lines[3 * 4096 + random() % 3] =
                    fromUtf8(afterwards[random() % std::size(afterwards)]);
                break;
            default: edit(lines, random); break;
            }
            const std::u16string text = joined(lines);
            const std::vector<LineOutput> outputs =
                wholeOrSliced(engine, text, step % 3 == 2, random, 2000, false);
            ASSERT_EQ(describeAll(engine, outputs), freshAll(text)) << "after step " << step;
            Engine alone;
            alone.evaluate(text);
            ASSERT_EQ(engine.nextLiveChange(), alone.nextLiveChange()) << "after step " << step;
        }
    }
}

// Sheets as users write them: clock readers, tag totals and line references spread through
// stretches of 4,096 lines. An edit of a value on line 2, the clock moving on a second or a
// minute, and random edits give what a fresh evaluation gives, and the same next live change.
TEST_F(IncrementalPropertyTest, ClockReadersTagTotalsAndReferencesSpreadThroughStretches)
{
    // The first five read the clock only: the second stretch holds no others, so that it is
    // taken whole while the clock stands still.
    const char* const spread[] = {"now in unix",         "time in Tokyo", "today + 3 weeks",
                                  "until 2026-12-25",    "now\nprev",     "t = now\nt + 1 h",
                                  "sum #food",           "L7 + 1",        "v * 2",
                                  "Coffee 3.5 EUR #food"};
    // The lines between: none samples, as the sheet is evaluated afresh at every step.
    std::vector<std::u16string> between;
    for (const char* line : pool) {
        const std::string text = line;
        if (!readsTheClock(line) && text.find("L1") == std::string::npos &&
            text.find("L2") == std::string::npos && text.find("sum #") == std::string::npos &&
            text.find("total") == std::string::npos && !text.starts_with("solve") &&
            !text.starts_with("plot") && !text.starts_with("integral"))
            between.push_back(fromUtf8(line));
    }
    std::mt19937 random(31);
    std::vector<std::u16string> lines = {u"Rent: 1200 USD", u"v = 12"};
    while (lines.size() < 2 * 4096 + 300) {
        const bool clockOnly = lines.size() >= 4096 && lines.size() < 2 * 4096;
        if (random() % 250 == 0) {
            const char* line = spread[random() % (clockOnly ? 5 : std::size(spread))];
            for (const std::u16string& part : split(fromUtf8(line)))
                lines.push_back(part);
        } else {
            lines.push_back(between[random() % between.size()]);
        }
    }
    Engine engine;
    engine.evaluate(joined(lines));
    for (int step = 0; step < 10; ++step) {
        switch (random() % 4) {
        case 0: lines[1] = u"v = " + fromUtf8(std::to_string(random() % 100)); break;
        case 1:
            clock += random() % 2 ? 1 : 61;
            platform::pinNow(clock);
            break;
        default: edit(lines, random); break;
        }
        const std::u16string text = joined(lines);
        const std::vector<LineOutput> outputs =
            wholeOrSliced(engine, text, step % 3 == 2, random, 2000, false);
        Engine alone;
        const std::vector<LineOutput> fresh = alone.evaluate(text);
        ASSERT_EQ(describeAll(engine, outputs), describeAll(alone, fresh)) << "after step " << step;
        ASSERT_EQ(engine.nextLiveChange(), alone.nextLiveChange()) << "after step " << step;
    }
}

// Stretches whose clock readers read the clock where it still stands are taken whole by an edit
// above them that they do not read: only the edited line and its reader below are evaluated,
// and the sheet is as live, and changes next when, a fresh evaluation says.
TEST_F(IncrementalPropertyTest, StretchesOfClockReadersAreTakenWholeWhileTheClockStands)
{
    std::vector<std::u16string> lines = {u"v = 12"};
    while (lines.size() < 2 * 4096) {
        const size_t i = lines.size();
        lines.push_back(i % 500 == 7    ? u"now in unix"
                        : i % 700 == 9  ? u"time in Tokyo"
                        : i % 900 == 11 ? u"now\nprev"
                        : i % 13 == 0   ? u""
                                        : u"Rent: 1200 USD");
    }
    lines.push_back(u"v * 2");
    Engine engine;
    engine.evaluate(joined(lines));
    // An edit of v: the edited line and its reader are evaluated.
    auto editV = [&](const char16_t* value) {
        SCOPED_TRACE(platform::toUtf8(value));
        lines[0] = value;
        const std::u16string text = joined(lines);
        Engine alone;
        const std::vector<LineOutput> fresh = alone.evaluate(text);
        EXPECT_EQ(describeAll(engine, engine.evaluate(text)), describeAll(alone, fresh));
        EXPECT_EQ(engine.evaluatedLines(), 2u);
        EXPECT_EQ(engine.nextLiveChange(), alone.nextLiveChange());
    };
    editV(u"v = 7 EUR");
    editV(u"v = 12");
    // A second later every clock reader reads anew, and the stretches' entries hold at the new
    // time: the next edit of v is again the edited line and its reader.
    platform::pinNow(pinnedNow + 1);
    const std::u16string text = joined(lines);
    EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text));
    editV(u"v = 5");
}

// A tick or an edit of v takes each stretch whole, with its clock readers that moved and its
// readers of v evaluated again in place: nothing else is evaluated. Where a line of a stretch
// reads what such a line left (the previous result, the block), or such a line now sets a
// variable, its stretch goes line by line, and the sheet is still what a fresh evaluation
// gives.
TEST_F(IncrementalPropertyTest, StretchesTakenWholeEvaluateTheirMovedLinesInPlace)
{
    std::vector<std::u16string> lines = {u"v = 12", u"c = 1"};
    size_t clockReaders = 0, readersOfV = 0;
    while (lines.size() < 3 * 4096) {
        const size_t i = lines.size();
        clockReaders += i % 500 == 7;
        readersOfV += i % 600 == 8;
        lines.push_back(i % 500 == 7   ? u"now in unix"
                        : i % 600 == 8 ? u"v * 2 EUR"
                        : i % 13 == 0  ? u""
                                       : u"Rent: 1200 USD");
    }
    lines.push_back(u"total");
    lines.push_back(u"c * 3");
    Engine engine;
    engine.evaluate(joined(lines));
    auto same = [&](size_t evaluated) {
        expectFresh(engine, lines, evaluated ? std::optional(evaluated) : std::nullopt);
    };
    platform::pinNow(pinnedNow + 1);
    same(clockReaders);
    lines[0] = u"v = 7";
    same(1 + readersOfV);
    // Lines that read what a reader left in the second stretch: the previous result, the
    // block, and a variable that a line of the stretch sets once v is a number, which a line
    // above it reads with v.
    const size_t second = 4096 + 100;
    lines[0] = u"v = 5 km";
    same(0);
    for (const char16_t* line : {u"now in unix", u"prev + 1", u"sum", u"c = v + 1 EUR", u"c * 2"})
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(second), line);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(second - 50), u"c + v");
    same(0);
    for (double later : {2.0, 3.0, 61.0}) {
        platform::pinNow(pinnedNow + later);
        same(0);
    }
    lines[0] = u"v = 5";
    same(0);
    lines[0] = u"v = 6";
    same(0);
}

// A stretch with tag totals is taken whole while the tags' results hold; a reader of v in it
// that also reads a tag total is evaluated where the tag's results are at hand.
TEST_F(IncrementalPropertyTest, StretchesWithTagTotalsAreTakenWholeWhileTheTagsHold)
{
    std::vector<std::u16string> lines = {u"v = 2"};
    while (lines.size() < 3 * 4096)
        lines.push_back(lines.size() % 13 == 0 ? u"" : u"Rent: 1200 USD");
    const size_t second = 4096;
    lines[second + 10] = u"Coffee 3.5 EUR #food";
    lines[second + 20] = u"sum #food";
    lines[second + 30] = u"sum #food * v";
    lines[second + 40] = u"v * 2 EUR";
    lines[2 * 4096 + 5] = u"sum #food + 1 EUR";
    Engine engine;
    engine.evaluate(joined(lines));
    lines[0] = u"v = 3";
    expectFresh(engine, lines, 3);
    lines[second + 10] = u"Coffee 4 EUR #food";
    expectFresh(engine, lines, 4);
    lines[0] = u"v = 4";
    expectFresh(engine, lines, 3);
}

// Three stretches that read nothing of v, then lines that read v and what the stretches left:
// a variable set in them, the previous result, the block, a tag's results, the sampling
// allowance and the screen density.
TEST_F(IncrementalPropertyTest, WhatAStretchTakenWholeLeavesIsReadBelowIt)
{
    const char* const below[] = {"prev * v",      "b * v",         "sum + v",
                                 "v + sum #food", "solve x^2 = v", "v * 100 px in mm",
                                 "v + L9000",     "grandtotal"};
    for (const char* reader : below) {
        SCOPED_TRACE(reader);
        std::vector<std::u16string> lines = {u"v = 12"};
        while (lines.size() < 3 * 4096) {
            const size_t i = lines.size();
            lines.push_back(i + 1 == 3 * 4096 ? u"Fee: 40 USD"
                            : i % 11 == 0     ? u""
                            : i == 5000       ? u"b = 2"
                            : i == 6000       ? u"plot sin(x)"
                            : i == 7000       ? u"ppi = 150"
                            : i % 700 == 3    ? u"Coffee 3.5 EUR #food"
                            : i % 900 == 5    ? u"b = 3"
                                              : u"Rent: 1200 USD");
        }
        lines.push_back(fromUtf8(reader));
        Engine engine;
        engine.evaluate(joined(lines));
        for (const char16_t* value : {u"v = 125", u"v = 7 EUR", u"v = 12"}) {
            lines[0] = value;
            const std::u16string text = joined(lines);
            EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text));
            EXPECT_LE(engine.evaluatedLines(), 3u);
        }
    }
}

// Edits above stretches taken whole that file more or fewer results than before (a line split
// in two, an amount that comes or goes, a blank line that becomes an amount), at the top and
// between the stretches: the results below are last time's at other places, and the totals,
// tags, block and previous result that read them at the end are a fresh evaluation's.
TEST_F(IncrementalPropertyTest, ResultsFiledInAnotherNumberAboveStretchesTakenWhole)
{
    std::vector<std::u16string> lines = {u"Rent: 1200 USD", u"Phone: 25 USD", u""};
    while (lines.size() < 3 * 4096 + 50) {
        const size_t i = lines.size();
        lines.push_back(i % 13 == 0   ? u""
                        : i % 97 == 5 ? u"Coffee 3.5 USD #food"
                        : i % 7 == 1  ? u"// note"
                                      : fromUtf8("Item " + std::to_string(i % 90) + " USD"));
    }
    for (const char* reader : {"total", "sum", "sum #food", "prev * 2", "average", "grandtotal"})
        lines.push_back(fromUtf8(reader));
    const size_t middle = 4096 + 700;

    struct Edit {
        size_t at;
        int kind; // 0 split the line, 1 join it again, 2 put an amount in, 3 take it out,
                  // 4 a blank line becomes an amount, 5 and back
    };

    const Edit edits[] = {
        {0,      0},
        {0,      1},
        {1,      2},
        {1,      3},
        {middle, 0},
        {2,      4},
        {middle, 2},
        {0,      0},
        {middle, 1},
        {2,      5},
        {middle, 3},
        {0,      1},
        {13,     3},
        {13,     2}
    };
    Engine engine;
    engine.evaluate(joined(lines));
    std::mt19937 random(41);
    for (size_t step = 0; step < std::size(edits); ++step) {
        const auto [at, kind] = edits[step];
        auto it = lines.begin() + static_cast<std::ptrdiff_t>(at);
        switch (kind) {
        case 0: { // "Rent: 1200 USD" into "Rent: 12" and "00 USD"
            const std::u16string line = *it;
            const size_t cut = line.find(u' ') + 3;
            *it = line.substr(0, cut);
            lines.insert(it + 1, line.substr(cut));
            break;
        }
        case 1:
            *it += *(it + 1);
            lines.erase(it + 1);
            break;
        case 2: lines.insert(it, u"Fee: 40 USD"); break;
        case 3: lines.erase(it); break;
        case 4: *it = u"Tip: 5 USD"; break;
        default: *it = u""; break;
        }
        SCOPED_TRACE(step);
        const std::u16string text = joined(lines);
        const std::vector<LineOutput> outputs =
            wholeOrSliced(engine, text, step % 3 == 2, random, 3000, false);
        ASSERT_EQ(describeAll(engine, outputs), freshAll(text));
    }
}

// Below the changed line, the lines that read nothing it changed are not evaluated again,
// however many of them there are, and the state after them is theirs.
TEST_F(IncrementalPropertyTest, OnlyTheReadersOfAChangedValueAreEvaluated)
{
    std::vector<std::u16string> lines = {u"v = 12"};
    for (int i = 0; i < 3000; ++i)
        lines.push_back(i % 7 == 6 ? u"" : i % 5 == 0 ? u"x = 4 EUR" : u"Rent: 1200 USD");
    lines.push_back(u"v * 2");
    lines.push_back(u"sum");
    lines.push_back(u"x + v");
    Engine engine;
    engine.evaluate(joined(lines));
    lines[0] = u"v = 125";
    const std::u16string text = joined(lines);
    EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text));
    EXPECT_EQ(engine.evaluatedLines(), 4u); // v, v * 2, the sum of its block and x + v
}

TEST_F(IncrementalPropertyTest, AnEditReusesTheLinesItDoesNotReach)
{
    // Nothing but the totals reads the first block's lines, so changing one of them leaves the
    // second block's lines as they were; changing what a later line reads does not.
    Engine engine;
    engine.evaluate(u"a = 1\nb = 2\n\nc = a * 10\nc + 1\nprev");
    EXPECT_EQ(describe(engine, engine.evaluate(u"a = 1\nb = 3\n\nc = a * 10\nc + 1\nprev")),
              fresh(u"a = 1\nb = 3\n\nc = a * 10\nc + 1\nprev"));
    EXPECT_EQ(engine.evaluatedLines(), 1u);
    EXPECT_EQ(describe(engine, engine.evaluate(u"a = 4\nb = 3\n\nc = a * 10\nc + 1\nprev")),
              fresh(u"a = 4\nb = 3\n\nc = a * 10\nc + 1\nprev"));
    EXPECT_EQ(engine.evaluatedLines(), 4u); // a, and c, c + 1 and prev, which read it
    // A line put in above shifts the others; those that read no line number are reused.
    engine.evaluate(u"// costs\na = 4\nb = 3\n\nc = a * 10\nc + 1\nprev");
    EXPECT_EQ(engine.evaluatedLines(), 1u);
}

// An edit that keeps every line where it was takes the rest of the sheet over from the last
// evaluation once nothing the rest reads differs; each kind of input that still differs keeps
// the evaluation going.
TEST_F(IncrementalPropertyTest, TheRestIsTakenOverOnlyWhenItReadsTheSame)
{
    struct Case {
        const char* before;
        const char* after;
        size_t evaluated; // lines evaluated anew
    };

    const Case cases[] = {
  // Nothing below reads the changed line, or only its own block does.
        {"a = 1\nb = 2\n\nc = 5\nc + 1",             "a = 1\nb = 3\n\nc = 5\nc + 1",             1},
        {"1 EUR\n2 EUR\nsum\n\n4 EUR\nsum",          "1 EUR\n3 EUR\nsum\n\n4 EUR\nsum",          2},
 // The previous result of a line that files nothing.
        {"1 EUR\nsum\nprev * 2\n\n5",                "2 EUR\nsum\nprev * 2\n\n5",                3},
 // A variable read further down, and one set again before it is read.
        {"x = 1\n\n7\n\nx * 2",                      "x = 2\n\n7\n\nx * 2",                      2},
        {"x = 1\n\nx = 3\n\nx * 2",                  "x = 2\n\nx = 3\n\nx * 2",                  2},
 // Only a line with an "x" between two tokens reads whether a variable "x" exists.
        {"x = 5\nw = 2\n\nw x 3",                    "y = 5\nw = 2\n\nw x 3",                    2},
 // The same number, once an angle in radians.
        {"x = asin(1)\n\nx in deg",                  "x = 1.5707963267948966\n\nx in deg",       2},
 // Totals of the whole sheet and of a tag, and line references.
        {"1 EUR\n\n2 EUR\n\ngrandtotal",             "5 EUR\n\n2 EUR\n\ngrandtotal",             2},
        {"1 EUR #food\n\n2 EUR\n\nsum #food",        "5 EUR #food\n\n2 EUR\n\nsum #food",        2},
        {"1 EUR #food\n\n2 EUR #food\n\n3",          "1 EUR\n\n2 EUR #food\n\n3",                1},
        {"4\n\n2\n\nL1 + 1",                         "5\n\n2\n\nL1 + 1",                         2},
 // A line that stops filing moves every later filed result up by one.
        {"1 EUR\n\n2 EUR\n3 EUR\n\n4 EUR",           "x\n\n2 EUR\n3 EUR\n\n4 EUR",               1},
        {"x\n\n2 EUR\n3 EUR #a\n\n4 EUR #a",         "1 EUR #a\n\n2 EUR\n3 EUR #a\n\n4 EUR #a",  1},
 // Lines that come or go move the rest, and the references to them.
        {"1 EUR\n2 EUR\nsum\n\n4 EUR\nsum",          "1 EUR\n\n2 EUR\nsum\n\n4 EUR\nsum",        2},
        {"x = 1\n1 EUR\n2 EUR\nsum\n\nx * 3",        "x = 1\n2 EUR\nsum\n\nx * 3",               1},
        {"x = 1\ny = 2\n\n4 EUR\n\nx * 3",           "x = 1\n\n4 EUR\n\nx * 3",                  0},
        {"5\n\n2\n\nL3 + 1",                         "5\n\n\n2\n\nL3 + 1",                       2},
 // The sampling allowance that later lines spend.
        {"integral(x^2, 0, 1)\n\nintegral(x, 0, 2)", "integral(x^3, 0, 1)\n\nintegral(x, 0, 2)", 1},
 // A live line above the change, whose result the rest reads, and one that it does not.
        {"t = now\n1\n\nt + 1 h",                    "t = now\n2\n\nt + 1 h",                    1},
        {"now\n1 EUR\n\n5 EUR",                      "now\n2 EUR\n\n5 EUR",                      1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        Engine engine;
        engine.evaluate(fromUtf8(c.before));
        const std::u16string after = fromUtf8(c.after);
        EXPECT_EQ(describeAll(engine, engine.evaluate(after)), freshAll(after));
        EXPECT_EQ(engine.evaluatedLines(), c.evaluated);
        // And back again, from the state the takeover left.
        const std::u16string before = fromUtf8(c.before);
        EXPECT_EQ(describeAll(engine, engine.evaluate(before)), freshAll(before));
    }
}

// An evaluation in slices may be left at any point, its lines or its bookkeeping half done, for
// another text: what the engine then gives, and gives after the next edit, is a fresh engine's.
TEST_F(IncrementalPropertyTest, AnEvaluationLeftAtAnyPointLeavesNothingBehind)
{
    std::u16string sheet;
    for (int i = 1; i <= 150; ++i) {
        const std::u16string n = fromUtf8(std::to_string(i));
        sheet += u"v" + n + u" = " + n + u" EUR\nv" + n + u" * 2\n";
    }
    sheet += u"sum\nL3 + 1";
    const std::u16string live = u"now\n" + sheet; // walked whole, every tail folded again
    const std::u16string edited = u"v1 = 7 EUR\n" + sheet.substr(sheet.find(u'\n') + 1);
    const std::u16string later = edited + u"\n5";
    for (int slices = 1; slices <= 40; ++slices) {
        SCOPED_TRACE(slices);
        Engine engine;
        engine.evaluate(sheet);
        bool done = false;
        for (int i = 0; i < slices && !done; ++i)
            done = engine.advance(live, 1);
        EXPECT_EQ(describeAll(engine, engine.evaluate(edited)), freshAll(edited));
        EXPECT_EQ(describeAll(engine, engine.evaluate(later)), freshAll(later));
    }
}

// What one line leaves in the process for the next (the holidays the workday counts take, the
// screen density of px and em) is set by each line and by the total from the sheet itself, so
// neither another engine nor a reused line leaves the last one's there.
TEST_F(IncrementalPropertyTest, SharedTablesAreTheSheetsOwn)
{
    struct Case {
        const char* before;
        const char* after;
    };

    const Case cases[] = {
        {"holidays = [2026-03-16, 2026-03-17]\n5\nsolve x = workdays in march",
         "holidays = [2026-03-16]\n5\nsolve x = workdays in march"                                           },
        {"holidays = [2026-03-16]\n5\nplot x + workdays in march",
         "holidays = [2026-03-16, 2026-03-17]\n5\nplot x + workdays in march"                                },
        {"solve x = workdays in march",                                         "solve x = workdays in march"},
        {"10 px\n1 mm\nppi = 200\n1",                                           "11 px\n1 mm\nppi = 200\n1"  },
        {"10 px\n1 mm\nppi = 200",                                              "10 px\n2 mm\nppi = 200"     },
    };
    const std::u16string other = u"holidays = [2026-03-02, 2026-03-03, 2026-03-04]\n"
                                 u"solve x = workdays in march\nppi = 40\n3 px";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        const std::u16string before = fromUtf8(c.before), after = fromUtf8(c.after);
        Engine engine, bystander;
        EXPECT_EQ(describeAll(engine, engine.evaluate(before)), freshAll(before));
        bystander.evaluate(other);
        EXPECT_EQ(describeAll(engine, engine.evaluate(after)), freshAll(after));
        bystander.evaluate(other);
        EXPECT_EQ(freshAll(after), [&] {
            Engine alone; // what a sheet shows does not depend on what was evaluated before it
            return describeAll(alone, alone.evaluate(after));
        }());
    }
}

// An evaluation in slices gathers whether its lines read the clock as its own: another engine
// evaluating between two slices neither takes that away nor adds to it.
TEST_F(IncrementalPropertyTest, ASlicedEvaluationIsLiveByItsOwnLines)
{
    const std::u16string live = u"1\nnow\n2\n3\n4\n5", still = u"1\n2\n3\n4\n5\n6";
    for (const auto& [sheet, meanwhile] : {std::pair(live, still), std::pair(still, live)}) {
        SCOPED_TRACE(platform::toUtf8(sheet));
        Engine engine, bystander;
        bool done = engine.advance(sheet, 1);
        while (!done) {
            bystander.evaluate(meanwhile);
            done = engine.advance(1);
        }
        EXPECT_EQ(engine.isLive, sheet == live);
        EXPECT_EQ(engine.nextLiveChange().has_value(), sheet == live);
        EXPECT_EQ(describe(engine, engine.outputs()), fresh(sheet));
    }
}

// Every setter of the settings and rates that lines read makes the next evaluation read every
// line again, whichever setting it is.
TEST_F(IncrementalPropertyTest, EverySettingEvaluatesEveryLineAgain)
{
    const std::u16string text = u"1234.5 EUR\n20 EUR in USD\nvat 19%\n2/3\n10 px";
    const std::function<void()> setters[] = {
        [] { NumberStyle::use(u"1.234,56"); },
        [] { NumberStyle::setMaxDecimals(1); },
        [] { Finance::setRegion(u"DE"); },
        [] { Finance::setTaxOverride(7.5); },
        [] { Units::shared().setCurrency(u"EUR", 1.2); },
    };
    NumberStyleGuard style;
    FinanceGuard finance;
    for (size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        Engine engine;
        engine.evaluate(text);
        engine.evaluate(text);
        EXPECT_EQ(engine.evaluatedLines(), 0u);
        setters[i]();
        EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text));
        EXPECT_EQ(engine.evaluatedLines(), split(text).size());
    }
}

// A setting set again to the value it holds, as the application does when it applies all the
// settings at once, changes no line: every record is reused. Each setter runs twice, the first
// time possibly changing its setting, then with the same value again.
TEST_F(IncrementalPropertyTest, SettingsSetToTheValueTheyHoldKeepEveryRecord)
{
    const std::u16string text = u"1234.5 EUR\n20 EUR in USD\nvat 19%\n2/3\n10 px";
    const std::function<void()> setters[] = {
        [] { NumberStyle::use(u"1.234,56"); },
        [] { NumberStyle::use(u""); },
        [] { NumberStyle::setMaxDecimals(1); },
        [] { Finance::setRegion(u"DE"); },
        [] { Finance::setTaxOverride(7.5); },
        [] { Finance::setTaxOverride(std::nullopt); },
        [] { Units::shared().setCurrency(u"EUR", 1.2); },
        [] { Units::shared().setCurrency(u"MILE", 2); }, // refused: the name of a unit
    };
    NumberStyleGuard style;
    FinanceGuard finance;
    for (size_t i = 0; i < std::size(setters); ++i) {
        SCOPED_TRACE(i);
        setters[i]();
        Engine engine;
        engine.evaluate(text);
        setters[i]();
        EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text));
        EXPECT_EQ(engine.evaluatedLines(), 0u);
    }
}

// The screen density and the holidays are read by the lines that take in a screen unit or count
// workdays, and by no other: an edit of either evaluates those lines again, and only them,
// whichever way the unit reaches the line (named, a variable, the previous result, a block,
// tag or sheet total, a line reference).
TEST_F(IncrementalPropertyTest, TheDensityAndTheHolidaysAreReadOnlyWhereUsed)
{
    struct Case {
        const char* sheet; // line 1 is edited
        const char* edited;
        size_t evaluated;
    };

    const Case cases[] = {
        {"ppi = 96\n1 EUR\n5 km\n10 px in mm",                         "ppi = 220",               1 + 1},
        {"ppi = 96\nw = 10 px\n2 EUR\nw in mm",                        "ppi = 150",               1 + 2},
        {"ppi = 96\n10 px\nprev in mm\n3",                             "ppi = 150",               1 + 2},
        {"ppi = 96\n1 mm\n10 px\nsum in mm\n\n4",                      "ppi = 150",               1 + 2},
        {"ppi = 96\n10 px #a\n1 mm #a\n\nsum #a\n5",                   "ppi = 150",               1 + 2},
        {"ppi = 96\n10 px\n\n2 mm\nL2 + 1 mm\ngrandtotal",             "ppi = 150",               1 + 3},
        {"ppi = 96\n1\n2\n3",                                          "ppi = 150",               1    },
        {"holidays = [2026-03-16]\n1 EUR\nworkdays in march\n5 km",
         "holidays = [2026-03-17, 2026-03-18]",                                                   1 + 1},
        {"holidays = [2026-03-16]\nsolve x = workdays in march\n2\n3", "holidays = [2026-03-19]",
         1 + 1                                                                                         },
        {"holidays = [2026-03-16]\n2026-03-13 + 2 workdays\n7\n8 EUR", "holidays = []",           1 + 1},
        {"holidays = [2026-03-16]\n1\n2\n3",                           "holidays = [2026-03-20]", 1    },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        std::vector<std::u16string> lines = split(fromUtf8(c.sheet));
        Engine engine;
        engine.evaluate(joined(lines));
        const std::u16string before = lines[0];
        lines[0] = fromUtf8(c.edited);
        const std::u16string after = joined(lines);
        EXPECT_EQ(describeAll(engine, engine.evaluate(after)), freshAll(after));
        EXPECT_EQ(engine.evaluatedLines(), c.evaluated);
        lines[0] = before;
        const std::u16string back = joined(lines);
        EXPECT_EQ(describeAll(engine, engine.evaluate(back)), freshAll(back));
    }
}

// When the clock moves on under an unchanged text, the clock readers are evaluated again, and
// the lines that read what they changed; the rest is reused or taken over.
TEST_F(IncrementalPropertyTest, AClockTickEvaluatesTheClockReadersAndWhatReadsThem)
{
    struct Case {
        const char* text;
        size_t evaluated; // lines evaluated anew a second later
    };

    const Case cases[] = {
        {"1 EUR\nnow in unix\n2 EUR\n\n3 EUR\nsum",            1},
        {"now in unix\nprev + 1\n\n5\nsum",                    2},
        {"t = now in unix\nx = 5\nt + 1\n\n7 EUR\n8 EUR\nsum", 2},
        {"5 EUR\nnow in unix\n\n4 EUR\ngrandtotal",            2},
        {"now in unix\n1 EUR #a\n\nsum #a\nL1 + 1",            2},
        {"1\n2\n3\nnow in unix",                               1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::u16string text = fromUtf8(c.text);
        Engine engine;
        engine.evaluate(text);
        for (double later : {1.0, 2.0, 86400.0}) {
            platform::pinNow(pinnedNow + later);
            EXPECT_EQ(describeAll(engine, engine.evaluate(text)), freshAll(text)) << later;
            if (later < 60) {
                EXPECT_EQ(engine.evaluatedLines(), c.evaluated) << later;
            }
            EXPECT_EQ(engine.nextLiveChange(), [&] {
                Engine alone;
                alone.evaluate(text);
                return alone.nextLiveChange();
            }());
        }
    }
}

// A time shown to the minute holds between two ticks while no line reads its result, so a tick
// within the minute evaluates it no more; a line that comes to read its result (the previous
// result, a line reference) reads the instant a fresh evaluation reads.
TEST_F(IncrementalPropertyTest, ATimeShownToTheMinuteHoldsUntilALineReadsIt)
{
    struct Case {
        size_t at; // where the reader goes
        const char* reader;
    };

    const Case cases[] = {
        {3, "prev in unix"},
        {6, "L2 in unix"  },
        {2, "prev to iso" }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        std::vector<std::u16string> lines = {u"v = 1", u"time in Tokyo", u"now in Barcelona",
                                             u"",      u"5 EUR",         u"v * 2"};
        Engine engine;
        platform::pinNow(pinnedNow);
        engine.evaluate(joined(lines));
        platform::pinNow(pinnedNow + 7);
        expectFresh(engine, lines, 0);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(c.at), fromUtf8(c.reader));
        expectFresh(engine, lines);
        platform::pinNow(pinnedNow + 9);
        expectFresh(engine, lines);
        platform::pinNow(pinnedNow + 61);
        expectFresh(engine, lines);
    }
}

// A countdown shown to the minute holds the same way while the sheet's total adds up money;
// once it adds up durations, the countdown among them counts the current second.
TEST_F(IncrementalPropertyTest, ACountdownHoldsWhileTheTotalAddsUpMoney)
{
    // Half a minute in, the minutes left hold for another half.
    std::vector<std::u16string> lines = {u"1 EUR", u"until 2026-12-25", u"3 min", u"2 EUR"};
    Engine engine;
    platform::pinNow(pinnedNow + 30);
    engine.evaluate(joined(lines));
    platform::pinNow(pinnedNow + 37);
    expectFresh(engine, lines, 0);
    lines = {u"until 2026-12-25", u"3 min"};
    expectFresh(engine, lines);
    platform::pinNow(pinnedNow + 39);
    expectFresh(engine, lines);
}

TEST_F(IncrementalPropertyTest, ClockReadersFollowTheClock)
{
    const std::u16string text = u"now\ntoday\n5 + 5\nuntil 2026-12-25";
    Engine engine;
    engine.evaluate(text);
    for (double later : {1.0, 60.0, 86400.0}) {
        platform::pinNow(pinnedNow + later);
        EXPECT_FALSE(engine.advance(text, 0)) << "the clock moved by " << later;
        EXPECT_EQ(describe(engine, engine.evaluate(text)), fresh(text));
    }
}

} // namespace
} // namespace tamsu
