// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dev.h"
#include "engine/Engine.h"
#include "engine/Format.h"
#include "engine/Lexer.h"
#include "engine/Parser.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace tamsu {
namespace {

using platform::fromUtf8;
using platform::toUtf8;

// Tests conversions to developer targets at three levels: direct calls to Parser::devConvert and
// Parser::downtime, expressions read by the parser alone, and single lines run through a fresh
// Engine. A conversion returns a Value whose flags steer how format shows it, and may append
// explanations to the shared notes list. The number style, the pinned clock and that list outlive
// a single call, so the fixture sets them before each test, and helpers or loops that compare
// notes empty the list first.
constexpr double pinnedNow = 1773480600.25; // 2026-03-14T09:30:00.25Z

class DevConvertTest : public ::testing::Test {
protected:
    // Expected texts depend on this setup: the style fixes the separators, and the pinned clock
    // makes lines with "now" repeatable.
    void SetUp() override
    {
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
        platform::pinNow(pinnedNow);
        notes.clear();
    }

    // Undoes the clock pin and empties the notes, so neither reaches a later test. The number
    // style is not touched here.
    void TearDown() override
    {
        platform::pinNow(std::nullopt);
        notes.clear();
    }

    // devConvert with the parser standing before `rest`; `consumed` receives how far it read.
    Value convert(const Value& value, DevTarget target, std::u16string_view rest = u"",
                  size_t* consumed = nullptr)
    {
        // The parser holds only the tokens after the target word, so parser.p starts at the front
        // of rest and counts tokens, not characters: reading "milliseconds" moves it by 1.
        Parser parser(lex(rest, 0), engine);
        Value r = parser.devConvert(value, target);
        // Reached only when devConvert returns. If it throws, consumed keeps the caller's value.
        if (consumed)
            *consumed = parser.p;
        return r;
    }

    // Turns a thrown EvalError into a return value so that tables can compare it. When nothing is
    // thrown, the recorded failure fails the test even if the caller happened to expect
    // EvalError::syntax.
    EvalError convertError(const Value& value, DevTarget target)
    {
        try {
            convert(value, target);
        } catch (EvalError e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EvalError::syntax;
    }

    // The display and explanation of one line of a fresh sheet.
    std::pair<std::string, std::string> line(const char* text)
    {
        // A new engine for each call keeps one line's state from affecting the next. The text must
        // yield at least one output, because front() is taken without a check.
        Engine fresh;
        LineOutput out = fresh.evaluate(fromUtf8(text)).front();
        return {out.display ? toUtf8(*out.display) : "(none)",
                out.explain ? toUtf8(*out.explain) : "(none)"};
    }

    // The display text and notes of an expression read by the parser alone.
    std::pair<std::string, std::string> parsed(const char* text)
    {
        // Notes pile up across parses, so without this the joined text would include those of
        // earlier rows.
        notes.clear();
        Parser parser(lex(fromUtf8(text), 0), engine);
        std::optional<std::u16string> shown;
        try {
            shown = format(parser.line(), u",");
        } catch (EvalError) {
            // An error gives "(none)" for both parts. A successful parse without notes gives an
            // empty second string instead, unlike line(), which reports a missing explanation as
            // "(none)".
            return {"(none)", "(none)"};
        }
        std::string joined;
        // The separator is added only once there is text before it, so two notes give "a\nb" with
        // no leading or trailing break.
        for (const auto& n : notes)
            joined += (joined.empty() ? "" : "\n") + toUtf8(n);
        return {shown ? toUtf8(*shown) : "(none)", joined};
    }

    // Copies the notes in the order they were added and leaves the list as it is, so a loop must
    // still clear it between rows.
    std::vector<std::string> noteTexts() const
    {
        std::vector<std::string> out;
        for (const auto& n : notes)
            out.push_back(toUtf8(n));
        return out;
    }

    // Members are constructed before SetUp and destroyed after TearDown, so this object spans
    // every style change a test makes.
    NumberStyleGuard guard;
    Engine engine;
};

// Builds a date from seconds since the Unix epoch. The flag alone sets it apart from a plain
// number, which devConvert treats differently.
Value date(double seconds)
{
    Value x{seconds};
    x.date = true;
    return x;
}

// The unit must be one the shared table knows, since the lookup result is dereferenced without a
// check.
Value quantity(double v, const char16_t* unit)
{
    Value x{v};
    x.unit = *Units::shared().lookup(unit);
    return x;
}

TEST_F(DevConvertTest, UnixTimeIsWholeSecondsOrMilliseconds)
{
    struct Row {
        DevTarget target;
        const char16_t* rest;
        double expected;
        size_t consumed;
    };

    // The pinned time ends in .25, which a double holds exactly, so seconds are floored to
    // 1773480600 while milliseconds come to exactly 1773480600250. After unix, a millisecond word
    // in either case is consumed and switches the scale; "s" and "+ 1" stay for the caller. unixMs
    // is already in milliseconds and leaves a following "ms" unread.
    const Row rows[] = {
        {DevTarget::unix,   u"",             1773480600,    0},
        {DevTarget::unix,   u"ms",           1773480600250, 1},
        {DevTarget::unix,   u"MS",           1773480600250, 1},
        {DevTarget::unix,   u"millis",       1773480600250, 1},
        {DevTarget::unix,   u"milliseconds", 1773480600250, 1},
        {DevTarget::unix,   u"s",            1773480600,    0},
        {DevTarget::unix,   u"+ 1",          1773480600,    0},
        {DevTarget::unixMs, u"ms",           1773480600250, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toUtf8(row.rest));
        // No row expects 99, so a count that was never written shows up as a failure.
        size_t consumed = 99;
        Value r = convert(date(pinnedNow), row.target, row.rest, &consumed);
        EXPECT_EQ(r.v, row.expected);
        EXPECT_TRUE(r.plain);
        EXPECT_FALSE(r.date);
        EXPECT_TRUE(r.unit.empty());
        EXPECT_EQ(consumed, row.consumed);
    }
    EXPECT_EQ(convert(date(-1.5), DevTarget::unix).v, -2); // floor, not toward zero
    // Both Unix targets take dates only; a bare number is refused rather than passed through.
    EXPECT_EQ(convertError(Value{5}, DevTarget::unix), EvalError::incompatible);
    EXPECT_EQ(convertError(Value{5}, DevTarget::unixMs), EvalError::incompatible);
}

TEST_F(DevConvertTest, NumbersBecomeDatesWithNotes)
{
    struct Row {
        double v;
        double seconds;
        std::vector<std::string> notes;
    };

    // The switch to milliseconds depends on magnitude, whatever the sign: 99999999999 is still
    // seconds, but 100000000000 is divided by 1000 to give 100000000. The note cuts the fraction
    // toward zero, so -1.9 is described as -1 while the value itself keeps -1.9.
    const Row rows[] = {
        {1700000000,    1700000000,  {"Unix time 1700000000"}                        },
        {1700000000000, 1700000000,  {"read as milliseconds", "Unix time 1700000000"}},
        {99999999999,   99999999999, {"Unix time 99999999999"}                       },
        {100000000000,  100000000,   {"read as milliseconds", "Unix time 100000000"} },
        {-100000000000, -100000000,  {"read as milliseconds", "Unix time -100000000"}},
        {1.9,           1.9,         {"Unix time 1"}                                 },
        {-1,            -1,          {"Unix time -1"}                                },
        {-1.9,          -1.9,        {"Unix time -1"}                                },
    };
    // Both targets must give the same seconds and notes; only the iso flag tells them apart.
    for (DevTarget target : {DevTarget::date, DevTarget::iso}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.v);
            // Each conversion appends to the list, and this row's notes are compared as a whole.
            notes.clear();
            Value r = convert(Value{row.v}, target);
            EXPECT_TRUE(r.date);
            EXPECT_EQ(r.iso, target == DevTarget::iso);
            EXPECT_EQ(r.v, row.seconds);
            EXPECT_EQ(noteTexts(), row.notes);
        }
    }
    notes.clear();
    // A time quantity is first brought to seconds, 1 day becoming 86400, and loses its unit on
    // becoming a date.
    Value day = convert(quantity(1, u"day"), DevTarget::date);
    EXPECT_EQ(day.v, 86400);
    EXPECT_TRUE(day.date);
    EXPECT_TRUE(day.unit.empty());
    EXPECT_EQ(noteTexts(), std::vector<std::string>{"Unix time 86400"});
}

// Converting something that is already a date switches the iso flag on or off and leaves the
// seconds, their fraction and the time zone alone. Nothing was interpreted, so no note is added.
TEST_F(DevConvertTest, DatesOnlyChangeTheirIsoForm)
{
    Value zoned = date(1700000000.5);
    zoned.tz = u"Asia/Tokyo";
    Value iso = convert(zoned, DevTarget::iso);
    EXPECT_TRUE(iso.iso);
    EXPECT_EQ(iso.v, 1700000000.5);
    EXPECT_EQ(iso.tz, zoned.tz);
    EXPECT_FALSE(convert(iso, DevTarget::date).iso);
    EXPECT_TRUE(notes.empty());
}

TEST_F(DevConvertTest, RefusedConversions)
{
    Value percent{5};
    percent.percent = true;
    Value list = Value::makeList({Value{1}, Value{2}});
    Value hexadecimal{65};
    hexadecimal.radix = 16;

    struct Row {
        const char* name;
        Value value;
        DevTarget target;
        EvalError expected;
    };

    // Two kinds of refusal are kept apart: incompatible for a value of the wrong kind, domain for
    // a plain number that is too large or not finite. For human, 5400 without a unit is refused,
    // although 5400 s is accepted.
    const Row rows[] = {
        {"5 kg in date",           quantity(5,       u"kg"),      DevTarget::date,                            EvalError::incompatible},
        {"5% in date",                        percent,                             DevTarget::date,          EvalError::incompatible        },
        {"list in iso",                        list,                            DevTarget::iso,            EvalError::incompatible    },
        {"1e30 in date",                        Value{1e30},                           DevTarget::date,    EvalError::domain},
        {"inf in date",                        Value{INFINITY},                            DevTarget::date, EvalError::domain},
        {"nan in iso",                        Value{NAN},                             DevTarget::iso,       EvalError::domain      },
        {"5400 in human",                        Value{5400},                          DevTarget::human,   EvalError::incompatible},
        {"5 kg in human",                        quantity(5,                          u"kg"),    DevTarget::human,                  EvalError::incompatible},
        {"today in human", date(0),                 DevTarget::human,             EvalError::incompatible                              },
        {"5 kg in char", quantity(5,                 u"kg"),   DevTarget::char_,     EvalError::incompatible},
        {"today in char",        date(0), DevTarget::char_,          EvalError::incompatible                                 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(convertError(row.value, row.target), row.expected);
    }
}

TEST_F(DevConvertTest, DurationsAndCharactersAreDisplayFlags)
{
    // The conversion sets a flag and keeps v at 5400; splitting it into 1 × 3600 + 30 × 60 seconds
    // happens in format.
    Value human = convert(quantity(5400, u"s"), DevTarget::human);
    EXPECT_TRUE(human.human);
    EXPECT_EQ(human.v, 5400);
    EXPECT_EQ(toUtf8(*format(human, u",")), "1 h 30 min");
    EXPECT_EQ(toUtf8(*format(convert(quantity(1.5, u"day"), DevTarget::human), u",")),
              "1 day 12 h");

    Value hexadecimal{65};
    hexadecimal.radix = 16;
    Value c = convert(hexadecimal, DevTarget::char_);
    EXPECT_TRUE(c.char_);
    // The radix must be dropped, or the value would carry two competing display forms. 65 is 0x41,
    // hence U+0041, and the copied text is the character without its code.
    EXPECT_FALSE(c.radix);
    EXPECT_EQ(toUtf8(*format(c, u",")), "A  U+0041");
    EXPECT_EQ(toUtf8(*copyText(c)), "A");
}

TEST_F(DevConvertTest, Downtime)
{
    struct Row {
        const char* line;
        const char* display;
        const char* explain;
    };

    // Downtime is the missing share of the period: 0.1% of 86400 s is 86.4 s, shown as 1 min 26 s,
    // and 0.05% of 604800 s is 302.4 s. With no period a month is assumed, longer than 30 days,
    // since 30 days would give 43 min 12 s. Once a period word such as "per" is present, a time
    // unit must follow it.
    const Row rows[] = {
        {"99.9% uptime per day",          "1 min 26 s",  "down 0.1% of 1 day"  },
        {"99.9% UPTIME / day",            "1 min 26 s",  "down 0.1% of 1 day"  },
        {"99.9% uptime a day",            "1 min 26 s",  "down 0.1% of 1 day"  },
        {"99.95% sla every week",         "5 min 2 s",   "down 0.05% of 1 week"},
        {"99.99% availability each hour", "360 ms",      "down 0.01% of 1 h"   },
        {"100% sla",                      "0 s",         "down 0% of 1 month"  },
        {"0% availability per week",      "7 days",      "down 100% of 1 week" },
        {"99.9% uptime",                  "43 min 50 s", "down 0.1% of 1 month"},
        {"90% uptime per 2 days",         "(none)",      "(none)"              }, // a number is no unit
        {"101% uptime",                   "(none)",      "(none)"              },
        {"99% uptime per kg",             "(none)",      "(none)"              },
        {"99% uptime per",                "(none)",      "(none)"              },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto [display, explain] = parsed(row.line);
        EXPECT_EQ(display, row.display);
        EXPECT_EQ(explain, row.explain);
    }
}

TEST_F(DevConvertTest, DowntimeIsADurationInSeconds)
{
    Value uptime{99.9};
    uptime.percent = true;
    // Parsing starts just after the uptime word, the position from which downtime looks for a
    // period.
    Parser parser(lex(u"per day + 1", 0), engine);
    Value r = parser.downtime(uptime);
    // 99.9 has no exact binary form, so 100 - 99.9 carries a tiny error and the result is compared
    // with a tolerance.
    EXPECT_NEAR(r.v, 86.4, 1e-9);
    EXPECT_TRUE(r.human);
    EXPECT_FALSE(r.percent);
    EXPECT_EQ(toUtf8(r.unit.symbol()), "s");
    EXPECT_EQ(parser.p, 2u); // the period phrase only
}

TEST_F(DevConvertTest, SheetLines)
{
    struct Row {
        const char* line;
        const char* display;
        const char* explain;
    };

    // These go through the whole engine, so they show that both parsed conversions and whole-line
    // forms such as chmod or ratio reach the output. Two notes appear as one explanation with a
    // line break between them.
    const Row rows[] = {
        {"now in unix",          "1773480600",           "(none)"                                      },
        {"now in unix ms",       "1773480600250",        "(none)"                                      },
        {"now in millis",        "1773480600250",        "(none)"                                      },
        {"1700000000 in iso",    "2023-11-14T22:13:20Z", "Unix time 1700000000"                        },
        {"1700000000000 in iso", "2023-11-14T22:13:20Z",
         "read as milliseconds\nUnix time 1700000000"                                                  },
        {"5400 s in human",      "1 h 30 min",           "(none)"                                      },
        {"5400 s to hms",        "1 h 30 min",           "(none)"                                      },
        {"65 in char",           "A  U+0041",            "(none)"                                      },
        {"0x41 in unicode",      "A  U+0041",            "(none)"                                      },
        {"99.9% uptime per day", "1 min 26 s",           "down 0.1% of 1 day"                          },
        {"chmod 755",            "rwxr-xr-x",            "owner rwx \u00B7 group r-x \u00B7 others r-x"},
        {"Colour: #ff8800",      "rgb(255, 136, 0)",     "(none)"                                      },
        {"1920x1080 ratio",      "16:9",                 "1.78 : 1"                                    },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto [display, explain] = line(row.line);
        EXPECT_EQ(display, row.display);
        EXPECT_EQ(explain, row.explain);
    }
}

TEST_F(DevConvertTest, DeveloperWordsAreKeywords)
{
    struct Row {
        const char* line;
        Range word;
    };

    // A range is a start offset and a length: in "5400 s in hms" ten characters precede "hms",
    // giving {10, 3}.
    const Row rows[] = {
        {"5400 s in hms",   {10, 3}},
        {"65 in Unicode",   {6, 7} },
        {"99% SLA",         {4, 3} },
        {"300 in u8",       {7, 2} },
        {"chmod 755",       {0, 5} },
        {"1920x1080 ratio", {10, 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        Engine fresh;
        LineOutput out = fresh.evaluate(fromUtf8(row.line)).front();
        // The style check runs only for a matching range, so without this flag a word with no
        // highlight at all would pass.
        bool found = false;
        for (const Highlight& h : out.highlights)
            if (h.range == row.word) {
                found = true;
                EXPECT_EQ(h.style, Style::keyword);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(DevConvertTest, FailedDeveloperFormsShowNothing)
{
    // The words are known, so the unknown-word retry does not drop them and leave a bare number.
    for (const char* text : {"5400 in human", "101% uptime", "99% uptime per kg", "5 kg in char",
                             "today in char", "5 in unix", "5 kg in date", "chmod 999", "chmod 75",
                             "rgb(1, 2)", "5 timestamp", "3 hsl", "300 u8"}) {
        SCOPED_TRACE(text);
        // Only the display is compared; an explanation would not fail the row.
        EXPECT_EQ(line(text).first, "(none)");
    }
}

} // namespace
} // namespace tamsu
