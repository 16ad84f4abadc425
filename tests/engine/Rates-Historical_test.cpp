// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "platform/Files.h"
#include "platform/Unicode.h"
#include "tests/engine/support/RatesFixture.h"
#include "tests/engine/support/ZoneClock.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace tamsu {
namespace {

using test::LoopbackServer;
using test::manyCodes;
using test::RatesTest;
using test::ZoneGuard;
namespace fs = std::filesystem;

// Noon leaves twelve hours on either side of the instant, and adding n * 86400 gives noon UTC of a
// later day. jan5 + 86400 is thus 2024-01-06, a Saturday.
constexpr double jan5 = 1704456000; // 2024-01-05 12:00:00 UTC

// Arrays nested n deep: "[[[...]]]".
std::string nested(size_t n)
{
    // The brackets balance, so the text is valid JSON and depth alone can be the reason to refuse
    // it.
    return std::string(n, '[') + std::string(n, ']');
}

std::string readText(const fs::path& file)
{
    // A file that yields no text compares as "<unreadable>", which equals none of the expected
    // JSON texts, so the test fails with a clear message.
    return platform::readFile(file, 1 << 20).value_or("<unreadable>");
}

void writeText(const fs::path& file, const std::string& text)
{
    // An ofstream does not create missing folders, so without this the write would fail silently.
    fs::create_directories(file.parent_path());
    // The stream is a temporary: it is closed, and its text written out, at the end of this
    // statement, before a test goes on to look a day up. Opening it this way also empties an
    // existing file, and binary mode keeps line ends as given.
    std::ofstream(file, std::ios::binary) << text;
}

TEST(DayKey, IsTheCivilDateInTheCurrentZone)
{
    struct Row {
        double t;
        const char* zone;
        std::string expected;
    };

    // The rows pin the edges. One second before 1970 must round down to the day before, not
    // towards zero. Years are padded to four digits ("0001") but not cut to four ("10000").
    const Row rows[] = {
        {0,                "UTC",              "1970-01-01" },
        {-1,               "UTC",              "1969-12-31" },
        {951782400,        "UTC",              "2000-02-29" },
        {jan5 + 43199,     "UTC",              "2024-01-05" }, // 23:59:59
        {jan5 + 43200,     "UTC",              "2024-01-06" },
        {253402300799,     "UTC",              "9999-12-31" },
        {253402300800,     "UTC",              "10000-01-01"},
        {-62135596800,     "UTC",              "0001-01-01" },
 // Shortly before local midnight the local day counts, whatever the day in UTC.
        {jan5 + 15 * 3600, "America/New_York", "2024-01-05" }, // 03:00 UTC on the 6th
        {jan5,             "Pacific/Auckland", "2024-01-06" }, // 01:00 local
        {1711846800,       "Europe/Berlin",    "2024-03-31" }, // 03:00 CEST, just after the change
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.t));
        // key() takes no zone argument, so the zone has to be set before the call.
        ZoneGuard zone(row.zone);
        EXPECT_EQ(HistoricalRates::key(row.t), row.expected);
    }
}

TEST(DayKey, AgreesWithTheCalendarOnEveryDayFrom1900To2100)
{
    ZoneGuard zone("Asia/Kolkata"); // +05:30, so the local day differs from UTC's half the time
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes its zone when it is built, so the guard above must come first. It also
    // takes ownership of the zone object, which must not be deleted here.
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The bounds are the starts of 1900 and 2100 in UTC. Steps of 64800 seconds (18 hours) are
    // shorter than a day, so no day is skipped, and whole seconds of this size add up exactly in a
    // double. The range lies well after 1582, where GregorianCalendar switches from Julian dates
    // by default.
    for (double t = -2208988800; t < 4102444800; t += 86400 * 0.75) {
        // ICU counts in milliseconds, key() in seconds.
        calendar.setTime(t * 1000, status);
        auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
        // UCAL_MONTH starts at 0 for January, hence the + 1. The year needs no padding because the
        // range has four-digit years.
        std::string expected = std::to_string(calendar.get(UCAL_YEAR, status)) + "-" +
                               two(calendar.get(UCAL_MONTH, status) + 1) + "-" +
                               two(calendar.get(UCAL_DATE, status));
        // ASSERT stops at the first wrong day; about 97,000 instants are tried, and one mistake
        // could otherwise print a failure for a great many of them.
        ASSERT_EQ(HistoricalRates::key(t), expected) << t;
    }
}

TEST(DayReply, KeepsOnlyPositiveFiniteNumbersAndTheDollarAtOne)
{
    // Entries are judged one by one: zero, negative, text and null rates drop out while EUR and
    // JPY stay. The dollar is the base, so its 2 is overwritten with 1. The second argument is the
    // day asked for, which gives way to the date in the reply.
    HistoricalRates::Reply r = HistoricalRates::readReply(
        R"({"amount":1.0,"base":"USD","date":"2024-01-05","rates":{"EUR":0.9,"ZERO":0,)"
        R"("NEG":-1.2,"TXT":"1.5","NUL":null,"USD":2,"JPY":145}})",
        "2024-01-06");
    EXPECT_EQ(r.date, "2024-01-05");
    const RateTable expected = {
        {"EUR", 0.9},
        {"JPY", 145},
        {"USD", 1  }
    };
    EXPECT_EQ(r.rates, expected);

    const std::string longDate = R"({"date":")" + std::string(100, '9') + R"(","rates":{}})";
    // The deep part sits beside good rates, in a member that is not needed, and still the whole
    // body is refused.
    const std::string deep = R"({"rates":{"EUR":0.9},"x":)" + nested(1000) + "}";
    // One code above the limit refuses the whole table; it is not cut down to the first
    // maxRateCodes entries.
    const std::string crowded = R"({"rates":)" + manyCodes(int(maxRateCodes) + 1, "2") + "}";

    struct Row {
        std::optional<std::string> body;
        bool hasRates;
        std::string date;
    };

    // Date and rates are judged separately. An unfit date (missing, a number, 100 characters long,
    // or with a line break) falls back to the key and the rates survive; unfit rates leave a good
    // date in place. An empty rates object still counts as having rates here, though a day looked
    // up with such a reply fails.
    const Row rows[] = {
        {R"({"rates":{"EUR":0.9}})",                 true,  "2024-01-06"}, // no date: the key
        {R"({"date":20240105,"rates":{"EUR":0.9}})", true,  "2024-01-06"},
        {longDate,                                   true,  "2024-01-06"},
        {"{\"date\":\"2024\\n01\",\"rates\":{}}",    true,  "2024-01-06"},
        {R"({"date":"2024-01-05"})",                 false, "2024-01-05"},
        {R"({"date":"2024-01-05","rates":[0.9]})",   false, "2024-01-05"},
        {R"([{"rates":{"EUR":0.9}}])",               false, "2024-01-06"},
        {deep,                                       false, "2024-01-06"},
        {crowded,                                    false, "2024-01-06"},
        {std::nullopt,                               false, "2024-01-06"},
    };
    for (const Row& row : rows) {
        // Cutting the text to 80 characters keeps the nested and crowded bodies from flooding the
        // failure output.
        SCOPED_TRACE(row.body.value_or("(no body)").substr(0, 80));
        HistoricalRates::Reply reply = HistoricalRates::readReply(row.body, "2024-01-06");
        EXPECT_EQ(reply.rates.has_value(), row.hasRates);
        EXPECT_EQ(reply.date, row.date);
    }
}

// Fixture that counts the calls of the loaded callback, so a test can wait for a reply and also
// notice a second call for the same one.
class Historical : public RatesTest {
protected:
    Historical()
    {
        // The callback goes into the shared object but points to this fixture, so it is valid only
        // while the fixture lives.
        HistoricalRates::shared().loaded = [this] {
            ++loadedCalls;
            // Once false, the flag stays false: a single call on another thread is still visible
            // at the end of the test.
            loadedOnMainThread = loadedOnMainThread && std::this_thread::get_id() == mainThread;
        };
    }

    // Looks a day up and, when it starts a request, waits for its reply to be handled.
    const Rates::Historical* lookUpAndWait(double t)
    {
        // The count is taken before the lookup, so that a call made during the lookup is counted
        // too.
        int before = loadedCalls;
        if (const Rates::Historical* known = HistoricalRates::shared().rates(t))
            return known;
        // A lookup that leaves nothing pending has no reply to wait for; its call must then have
        // come already or come out of the drain below.
        if (HistoricalRates::shared().pending().count(HistoricalRates::key(t)))
            waitFor([&] { return loadedCalls > before; });
        // Draining after the wait gives a surplus call the chance to arrive, which the exact count
        // then reports.
        platform::drainMainQueue();
        EXPECT_EQ(loadedCalls, before + 1) << "one reply, one call";
        // The second lookup returns the day now stored, or null if it failed.
        return HistoricalRates::shared().rates(t);
    }

    fs::path cacheFile() const { return supportFolder() / "historical-rates.json"; }

    // Runs up over the whole test, so lookUpAndWait compares it with an earlier value instead of
    // zero.
    int loadedCalls = 0;
    bool loadedOnMainThread = true;
};

TEST_F(Historical, ADayIsFetchedOnceAndThenAnsweredFromMemory)
{
    server.answer(
        "/v1/2024-01-05",
        R"({"amount":1.0,"base":"USD","date":"2024-01-05","rates":{"EUR":0.9,"JPY":145.5}})");
    HistoricalRates& history = HistoricalRates::shared();
    // The first lookup does not block: it starts the request and returns null until the reply has
    // been handled.
    EXPECT_EQ(history.rates(jan5), nullptr);
    // Both instants give the key 2024-01-05, so the second joins the pending request, and the
    // server must see one request in the end.
    EXPECT_EQ(history.rates(jan5 + 3600), nullptr); // the same local day
    EXPECT_EQ(history.pending(), std::set<std::string>{"2024-01-05"});
    waitFor([&] { return loadedCalls == 1; });
    platform::drainMainQueue();
    EXPECT_EQ(loadedCalls, 1);
    EXPECT_TRUE(loadedOnMainThread);
    EXPECT_TRUE(history.pending().empty());
    const Rates::Historical* day = history.rates(jan5);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->date, "2024-01-05");
    EXPECT_EQ(day->rates, (RateTable{
                              {"EUR", 0.9  },
                              {"JPY", 145.5},
                              {"USD", 1    }
    }));
    // The query asks for dollar-based rates, which is what lets the dollar be entered as 1.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/v1/2024-01-05?base=USD"});
    // The exact text pins the file format: no spaces, codes in order, and the dollar added
    // although the reply left it out.
    EXPECT_EQ(readText(cacheFile()),
              R"({"2024-01-05":{"date":"2024-01-05","rates":{"EUR":0.9,"JPY":145.5,"USD":1.0}}})");
}

TEST_F(Historical, AnotherReportedDayIsKeptUnderTheDayAsked)
{
    // A Saturday: the service answers with Friday's rates.
    server.answer("/v1/2024-01-06", R"({"date":"2024-01-05","rates":{"EUR":0.91}})");
    // This reply has no date, so the day asked for becomes the reported date.
    server.answer("/v1/2024-01-07", R"({"rates":{"EUR":0.92}})");
    const Rates::Historical* saturday = lookUpAndWait(jan5 + 86400);
    ASSERT_NE(saturday, nullptr);
    EXPECT_EQ(saturday->date, "2024-01-05");
    const Rates::Historical* sunday = lookUpAndWait(jan5 + 2 * 86400);
    ASSERT_NE(sunday, nullptr);
    EXPECT_EQ(sunday->date, "2024-01-07");
    // The outer key is the day asked for, the inner date the day reported, so Saturday is found
    // again without a new request. Saving Sunday must keep Saturday in the file.
    EXPECT_EQ(readText(cacheFile()),
              R"({"2024-01-06":{"date":"2024-01-05","rates":{"EUR":0.91,"USD":1.0}},)"
              R"("2024-01-07":{"date":"2024-01-07","rates":{"EUR":0.92,"USD":1.0}}})");
}

TEST_F(Historical, AnUnusableReplyFailsTheDayUntilTheNextStart)
{
    // Keeps the row whose reply never comes from holding up the test for the normal timeout.
    Rates::services().timeoutSeconds = 1;
    using Mode = LoopbackServer::Mode;

    struct Row {
        std::string name;
        LoopbackServer::Answer answer;
    };

    // The rows cover replies that parse but hold no usable rate, replies that do not parse, and
    // transfers that break off or do not end properly. In several of them a good EUR rate is
    // present, and it must not be rescued from a bad reply.
    const Row rows[] = {
        {"empty rates",            {Mode::reply, R"({"date":"2024-01-05","rates":{}})"}        },
        {"no usable rate",         {Mode::reply, R"({"rates":{"EUR":0,"GBP":-1,"JPY":"145"}})"}},
        {"no rates",               {Mode::reply, R"({"message":"not found"})", 404}            },
        {"rates as a list",        {Mode::reply, R"({"rates":[0.9]})"}                         },
        {"not JSON",               {Mode::reply, "<html>Bad Gateway</html>", 502}              },
        {"a list",                 {Mode::reply, R"([{"rates":{"EUR":0.9}}])"}                 },
        {"invalid UTF-8",          {Mode::reply, "{\"rates\":{\"EUR\":0.9,\"\xc0\":1}}"}       },
        {"deep nesting",           {Mode::reply, std::string(70000, '{')}                      },
        {"connection dropped",     {Mode::drop}                                                },
        {"body cut short",         {Mode::partial, R"({"rates":{"EUR":0.9,"GBP":0.8}})"}       },
        {"reply never comes",      {Mode::stall}                                               },
        {"a gigabyte announced",   {Mode::huge, R"({"rates":{"EUR":0.9},"x":")"}               },
        {"a flood without length", {Mode::flood, R"({"rates":{"EUR":0.9},"x":")"}              },
    };
    double t = jan5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A failed day is remembered, so a row needs a day of its own to cause a request. The 13
        // rows use 2024-01-06 to 2024-01-18.
        t += 86400;
        std::string key = HistoricalRates::key(t);
        server.answer("/v1/" + key, row.answer);
        EXPECT_EQ(lookUpAndWait(t), nullptr);
        EXPECT_TRUE(HistoricalRates::shared().hasFailed(key));
        // This further lookup and the drain give a wrongly repeated request the chance to start
        // before the count is checked.
        EXPECT_EQ(HistoricalRates::shared().rates(t), nullptr);
        platform::drainMainQueue();
        EXPECT_EQ(server.count("/v1/" + key), 1) << "never asked again in this process";
    }
    EXPECT_TRUE(loadedOnMainThread);
    // A failure stays in memory and is not written out, which is why a later start can ask again.
    EXPECT_FALSE(fs::exists(cacheFile()));
    // The next start tries again.
    HistoricalRates::shared().forget();
    // t still holds the last row's day, 2024-01-18, so this checks that a day known to have failed
    // is asked for again after forget().
    server.answer("/v1/" + HistoricalRates::key(t), R"({"rates":{"EUR":0.9}})");
    EXPECT_NE(lookUpAndWait(t), nullptr);
}

TEST_F(Historical, WithoutAServiceAddressNothingIsFetched)
{
    Rates::services().historical = "";
    // lookUpAndWait also checks that loaded runs once, so this failure is announced in the same
    // way as one caused by a reply.
    EXPECT_EQ(lookUpAndWait(jan5), nullptr);
    EXPECT_TRUE(HistoricalRates::shared().hasFailed("2024-01-05"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Historical, TheCacheFileIsReadAtTheFirstLookup)
{
    // The file must be in place before the first lookup, which reads it. An unknown member is
    // ignored and a negative rate is dropped on its own, without giving up the rest of the file.
    writeText(cacheFile(), R"({"2024-01-05":{"rates":{"EUR":0.9,"NEG":-3,"USD":1},)"
                           R"("date":"2024-01-04","extra":true}})");
    const Rates::Historical* day = HistoricalRates::shared().rates(jan5);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->date, "2024-01-04");
    EXPECT_EQ(day->rates, (RateTable{
                              {"EUR", 0.9},
                              {"USD", 1  }
    }));
    // The day came from the file at once, with no request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Historical, AFileNotInTheFormatIsReplacedByTheNextGoodReply)
{
    const std::string good = R"({"2024-01-04":{"date":"2024-01-04","rates":{"EUR":0.8,"USD":1}}})";
    // The last three characters are the closing braces of the rates, the day and the file, so the
    // data is complete and only the structure is broken.
    const std::string truncated = good.substr(0, good.size() - 3);

    struct Row {
        const char* name;
        std::string content;
    };

    // The file is held to a stricter form than a reply: a text or null rate, which readReply
    // skips, makes the whole file unusable here. Days with such rates use 2024-01-04, so anything
    // taken over would show up beside 2024-01-05.
    const Row rows[] = {
        {"empty",                  ""                                                             },
        {"truncated",              truncated                                                      },
        {"another program's JSON", R"({"version":3,"items":[1,2,3]})"                             },
        {"a day without its date", R"({"2024-01-04":{"rates":{"EUR":0.8}}})"                      },
        {"a text rate",            R"({"2024-01-04":{"date":"2024-01-04","rates":{"EUR":"0.8"}}})"},
        {"a null rate",            R"({"2024-01-04":{"date":"2024-01-04","rates":{"EUR":null}}})" },
        {"invalid UTF-8",          "{\"2024-01-04\":{\"date\":\"\xff\",\"rates\":{\"EUR\":0.8}}}" },
        {"deep nesting",           nested(100000)                                                 },
    };
    server.answer("/v1/2024-01-05", R"({"date":"2024-01-05","rates":{"EUR":0.9}})");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the day would be answered from memory after the first row, and the new file
        // content would not be read.
        HistoricalRates::shared().forget();
        writeText(cacheFile(), row.content);
        ASSERT_NE(lookUpAndWait(jan5), nullptr);
        // Only the day now in memory: nothing of the old file was taken in.
        EXPECT_EQ(readText(cacheFile()),
                  R"({"2024-01-05":{"date":"2024-01-05","rates":{"EUR":0.9,"USD":1.0}}})");
    }
}

TEST_F(Historical, AFolderInPlaceOfTheFileLeavesTheDaysInMemory)
{
    // The inner folder makes the outer one non-empty, so a plain remove cannot clear it out of the
    // way either.
    fs::create_directories(cacheFile() / "inside");
    server.answer("/v1/2024-01-05", R"({"date":"2024-01-05","rates":{"EUR":0.9}})");
    ASSERT_NE(lookUpAndWait(jan5), nullptr);
    EXPECT_TRUE(fs::is_directory(cacheFile()));
    // Failing to save must not fail the day: it stays usable from memory.
    EXPECT_NE(HistoricalRates::shared().rates(jan5), nullptr);
}

// The conversion, with the day's rates known from the cache file.
class Conversion : public Historical {
protected:
    Conversion()
    {
        // Rates are units per dollar. The second day reports the date of the first, so that tests
        // can tell the day asked for from the day reported.
        writeText(cacheFile(),
                  R"({"2024-01-05":{"date":"2024-01-05",)"
                  R"("rates":{"EUR":0.9,"JPY":150,"GBP":0.8,"USD":1}},)"
                  R"("2024-01-06":{"date":"2024-01-05","rates":{"EUR":0.95,"USD":1}}})");
        // A conversion appends to the notes, so anything left in them would upset the exact
        // comparisons in the tests.
        notes.clear();
        usedHistorical = false;
    }

    ~Conversion() override
    {
        notes.clear();
        usedHistorical = false;
    }

    // The lookup result is used unchecked, so the code must already be known to Units; a test with
    // USDT has to register it first.
    static Value money(double v, const char16_t* code)
    {
        Value x{v};
        x.unit = *Units::shared().lookup(code);
        return x;
    }

    // The date flag makes this a day. The same seconds without it are a plain number, which the
    // conversion refuses.
    static Value dayOf(double t)
    {
        Value d{t};
        d.date = true;
        return d;
    }

    static Value plain(double v) { return Value{v}; }

    // Builds the expected text with the program's own formatter, so the tests check which rate is
    // shown and not how its digits are laid out. The last argument depends on the size of the
    // rate: true for 150, false for 0.8.
    static std::u16string rateText(double rate)
    {
        return formatNumber(rate, std::nullopt, false, NumberStyle::grouping(),
                            std::fabs(rate) >= 1);
    }
};

TEST_F(Conversion, UsesTheDaysRatesAndReplacesTheLatestRateNotes)
{
    // Two of these must go: the rate note that starts with the source code EUR, and the time note.
    // "1 EURO = 3" stays because EUR is only the start of a longer word there, and "1 USD = 0.92
    // EUR" because it starts from the other currency.
    notes = {u"before", u"1 EUR = 1.08 USD", u"⟳ 09:30", u"1 EURO = 3", u"1 USD = 0.92 EUR"};
    // The target supplies the unit and the decimals; its own amount of 108 plays no part in the
    // result.
    Value into = money(108, u"USD");
    into.decimals = 2;
    Value result = historicalConversion(money(100, u"EUR"), into, dayOf(jan5));
    // 100 EUR divided by 0.9 EUR per dollar is about 111.11 USD.
    EXPECT_DOUBLE_EQ(result.v, 100 / 0.9);
    EXPECT_EQ(result.unit.symbol(), u"USD");
    EXPECT_EQ(result.decimals, 2); // every other field comes from the converted value
    EXPECT_FALSE(result.list);
    EXPECT_TRUE(usedHistorical);
    EXPECT_EQ(notes, (std::vector<std::u16string>{u"before", u"1 EURO = 3", u"1 USD = 0.92 EUR",
                                                  u"1 EUR = " + rateText(1 / 0.9) + u" USD",
                                                  u"ECB reference rate · 2024-01-05"}));
}

TEST_F(Conversion, RatesAboveAndBelowOneAndListsElementByElement)
{
    struct Row {
        const char16_t* from;
        const char16_t* to;
        double expected; // 100 units converted
        double rate;
    };

    // Each conversion goes through the dollar: divide by the source rate, multiply by the target
    // rate. 100 JPY / 150 * 0.9 is 0.6 EUR, and 100 GBP / 0.8 * 150 is 18750 JPY.
    const Row rows[] = {
        {u"USD", u"GBP", 80,                0.8      },
        {u"JPY", u"EUR", 100 / 150.0 * 0.9, 0.9 / 150},
        {u"GBP", u"JPY", 100 / 0.8 * 150,   150 / 0.8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.from) + " to " + platform::toUtf8(row.to));
        notes.clear();
        Value amount = money(100, row.from);
        // The first element equals the plain amount and the second is 2.5 times as much, so both
        // can be checked from one expected number.
        amount.list = std::vector<double>{100, 250};
        Value result = historicalConversion(amount, money(1, row.to), dayOf(jan5));
        EXPECT_DOUBLE_EQ(result.v, row.expected);
        ASSERT_TRUE(result.list);
        ASSERT_EQ(result.list->size(), 2u);
        EXPECT_DOUBLE_EQ((*result.list)[0], row.expected);
        EXPECT_DOUBLE_EQ((*result.list)[1], row.expected * 2.5);
        // One rate note and one source note, however many elements the list has.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0],
                  u"1 " + std::u16string(row.from) + u" = " + rateText(row.rate) + u" " + row.to);
    }
}

TEST_F(Conversion, TheSourceNoteNamesTheDayTheServiceReported)
{
    // Asks for Saturday the 6th, whose cached entry reports Friday; the note must show the 5th,
    // the day the rates belong to.
    historicalConversion(money(10, u"EUR"), money(1, u"USD"), dayOf(jan5 + 86400));
    EXPECT_EQ(notes.back(), u"ECB reference rate · 2024-01-05");
}

TEST_F(Conversion, ACurrencyTheDayLacksIsNamedSourceFirst)
{
    Units::shared().setCurrency(u"USDT", 1);

    struct Row {
        const char16_t* from;
        const char16_t* to;
        std::u16string named;
    };

    // In the first row both codes are missing and the source is named. In the second the source is
    // known, so the target is.
    const Row rows[] = {
        {u"BTC", u"USDT", u"BTC" },
        {u"EUR", u"USDT", u"USDT"},
        {u"CHF", u"EUR",  u"CHF" }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.named));
        notes = {u"1 " + std::u16string(row.from) + u" = 2 X"};
        try {
            historicalConversion(money(1, row.from), money(1, row.to), dayOf(jan5));
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, EvalError::unknown);
        }
        // The check is on the last note, so the message must be added after whatever was there
        // before.
        EXPECT_EQ(notes.back(),
                  u"No reference rate for " + row.named + u" (ECB publishes about 30 currencies)");
        // The flag marks a conversion that succeeded, so a missing rate must leave it down.
        EXPECT_FALSE(usedHistorical);
    }
}

TEST_F(Conversion, ValuesOfTheWrongFormAreIncompatibleWithoutANote)
{
    Value length{5};
    length.unit = *Units::shared().lookup(u"km");
    Value squared = money(1, u"EUR");
    // Squared euros hold a currency but are not an amount of money, so finding a currency in the
    // unit is not enough.
    squared.unit = squared.unit.raised(2);
    Value perDollar{1};
    // The dollar with exponent -1, the counterpart on the target side.
    perDollar.unit = UnitExpr::none().combined(money(1, u"USD").unit, -1);

    struct Row {
        const char* name;
        Value amount, into, day;
    };

    // clang-format 14 crashes aligning this table.
    // clang-format off
    const Row rows[] = {
        {"a length", length, money(1, u"USD"), dayOf(jan5)},
        {"into a plain number", money(1, u"EUR"), plain(1), dayOf(jan5)},
        {"a squared currency", squared, money(1, u"USD"), dayOf(jan5)},
        {"per dollar", money(1, u"EUR"), perDollar, dayOf(jan5)},
        {"not a date", money(1, u"EUR"), money(1, u"USD"), plain(jan5)},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A note set beforehand shows both mistakes: one added and one removed.
        notes = {u"kept"};
        try {
            historicalConversion(row.amount, row.into, row.day);
            ADD_FAILURE() << "no error";
        } catch (EvalError e) {
            EXPECT_EQ(e, EvalError::incompatible);
        }
        EXPECT_EQ(notes, std::vector<std::u16string>{u"kept"});
        EXPECT_FALSE(usedHistorical);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Conversion, ADayNotYetKnownLoadsOnceThenConvertsOrFails)
{
    const double jan8 = jan5 + 3 * 86400, jan9 = jan5 + 4 * 86400;
    server.answer("/v1/2024-01-08", R"({"date":"2024-01-08","rates":{"EUR":0.5}})");
    server.answer("/v1/2024-01-09", R"({"date":"2024-01-09","rates":{}})");
    for (double t : {jan8, jan9}) {
        // The second round stands for the same expression being evaluated again while the request
        // is under way: same error and same note, but no further request.
        for (int evaluation = 0; evaluation < 2; ++evaluation) {
            notes.clear();
            EXPECT_THROW(historicalConversion(money(1, u"EUR"), money(1, u"USD"), dayOf(t)),
                         EvalError);
            // The note shows the day as formatDate writes it for the user, not as the key used in
            // the request.
            EXPECT_EQ(notes, std::vector<std::u16string>{u"Loading rates for " +
                                                         formatDate(dayOf(t)) + u"…"});
        }
    }
    // The loop does not drain the main queue, so the replies have not been handled yet and both
    // days are still pending.
    EXPECT_EQ(HistoricalRates::shared().pending().size(), 2u);
    waitFor([&] { return loadedCalls == 2; });
    EXPECT_EQ(server.requests().size(), 2u) << "one request per day";
    notes.clear();
    // 1 EUR / 0.5 EUR per dollar is 2 USD.
    EXPECT_DOUBLE_EQ(historicalConversion(money(1, u"EUR"), money(1, u"USD"), dayOf(jan8)).v, 2);
    notes.clear();
    // The conversion before this succeeded and raised the flag; it has to be down again for the
    // check after the failing one.
    usedHistorical = false;
    try {
        // The reply for this day had no rates, so the loading note gives way to a final one and
        // the error is unknown.
        historicalConversion(money(1, u"EUR"), money(1, u"USD"), dayOf(jan9));
        ADD_FAILURE() << "no error";
    } catch (EvalError e) {
        EXPECT_EQ(e, EvalError::unknown);
    }
    EXPECT_EQ(notes, std::vector<std::u16string>{u"No reference rates for that day"});
    EXPECT_FALSE(usedHistorical);
    // Neither the stored day nor the failed one was asked for again.
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace tamsu
