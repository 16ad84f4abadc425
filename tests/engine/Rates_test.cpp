// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "platform/Files.h"
#include "platform/Unicode.h"
#include "tests/engine/support/RatesFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tamsu {
namespace {

using test::LoopbackServer;
using test::manyCodes;
using test::RatesTest;
using test::scaleOf;
namespace fs = std::filesystem;

constexpr double referenceDate = 978307200; // 2001-01-01 in seconds since 1970

// A primary reply: every rate a string, and a few the registry must refuse.
const std::string goodPrimary =
    R"({"data":{"currency":"USD","rates":{"EUR":"0.92","GBP":"0.79","JPY":"150.5","USD":"2",)"
    R"("ZERO":"0","NEG":"-1.5","abc":"3","ABCDEF":"4"}}})";
const std::string goodFallback =
    R"({"result":"success","base_code":"USD","rates":{"USD":1,"EUR":0.95,"CHF":0.88,"X":"7"}})";

// Arrays nested n deep: "[[[...]]]".
std::string nested(size_t n)
{
    return std::string(n, '[') + std::string(n, ']');
}

std::string readText(const fs::path& file)
{
    return platform::readFile(file, 1 << 20).value_or("<unreadable>");
}

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A cache file as "rates.json" holds it, for a download at `when` (seconds since 1970).
std::string cacheText(double when, const std::string& rates)
{
    return R"({"date":)" + std::to_string(when - referenceDate) + R"(,"rates":)" + rates + "}";
}

TEST(ReplyReaders, PrimaryReadsEveryStringAsANumber)
{
    EXPECT_EQ(Rates::readPrimary(R"({"data":{"rates":{"EUR":"0.92","BTC":"0.0000150"}}})"),
              (RateTable{
                  {"EUR", 0.92    },
                  {"BTC", 0.000015}
    }));
    // A string that does not read as a number loses only its own code.
    EXPECT_EQ(
        Rates::readPrimary(R"({"data":{"rates":{"EUR":"0.92","BAD":"n/a","SP":" 1","DS":"+-1"}}})"),
        (RateTable{
            {"EUR", 0.92}
    }));
}

TEST(ReplyReaders, PrimaryRepliesWithoutATable)
{
    const std::string bodies[] = {
        R"({"data":{"rates":{"EUR":"0.92","GBP":0.79}}})", // one value not a string spoils all
        R"({"data":{"rates":{"EUR":"0.92","GBP":null}}})",
        R"({"data":{"rates":{"BAD":"n/a"}}})", // nothing left: no table
        R"({"data":{"rates":{}}})",
        R"({"rates":{"EUR":"0.92"}})",
        R"({"data":"USD"})",
        R"({"data":{"rates":["0.92"]}})",
        R"([{"data":{"rates":{"EUR":"0.92"}}}])",
        R"({"data":{"rates":{"EUR":"0.92"})", // truncated
        "",
        "<html>502 Bad Gateway</html>",
        "{\"data\":{\"rates\":{\"EUR\":\"0.92\",\"G\xff\":\"1\"}}}", // invalid UTF-8
        "{\"data\":{\"rates\":{\"EUR\":\"0.92\"}},\"x\":" + std::string(100000, '[') +
            std::string(100000, ']') + "}",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 80));
        EXPECT_EQ(Rates::readPrimary(body), std::nullopt);
    }
}

TEST(ReplyReaders, AReplyOfTooManyCodesIsNoTable)
{
    auto primary = [](int n) {
        return Rates::readPrimary(R"({"data":{"rates":)" + manyCodes(n, "\"2\"") + "}}");
    };
    auto fallback = [](int n) {
        return Rates::readFallback(R"({"rates":)" + manyCodes(n, "2") + "}");
    };
    EXPECT_EQ(primary(int(maxRateCodes))->size(), maxRateCodes);
    EXPECT_FALSE(primary(int(maxRateCodes) + 1));
    EXPECT_EQ(fallback(int(maxRateCodes))->size(), maxRateCodes);
    EXPECT_FALSE(fallback(int(maxRateCodes) + 1));
}

TEST(ReplyReaders, PrimaryKeepsInfiniteAndNotANumberForApplyToSkip)
{
    std::optional<RateTable> table =
        Rates::readPrimary(R"({"data":{"rates":{"A":"inf","B":"nan","C":"1e999","D":"-0"}}})");
    ASSERT_TRUE(table);
    EXPECT_TRUE(std::isinf(table->at("A")));
    EXPECT_TRUE(std::isnan(table->at("B")));
    EXPECT_TRUE(std::isinf(table->at("C")));
    EXPECT_EQ(table->at("D"), 0);
}

// A number beyond doubles (1e999) makes the reply unreadable JSON.
TEST(ReplyReaders, FallbackTakesNumbersAndDropsTheRest)
{
    const RateTable expected = {
        {"USD", 1   },
        {"EUR", 0.95}
    };
    EXPECT_EQ(Rates::readFallback(R"({"rates":{"USD":1,"EUR":0.95,"X":"7","Y":null,"Z":[1]}})"),
              expected);

    const char* bodies[] = {
        R"({"result":"error","rates":{"X":"7"}})",
        R"({"rates":{}})",
        R"({"rates":[1,2]})",
        R"({"conversion_rates":{"EUR":0.95}})",
        R"({"rates":{"EUR":1e999}})",
        "null",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Rates::readFallback(body), std::nullopt);
    }
}

TEST(CacheFormat, IsCompactWithTheTimeSince2001AndOnlyFiniteRates)
{
    RateTable table{
        {"EUR",  0.92    },
        {"ZERO", 0       },
        {"INF",  INFINITY},
        {"NAN",  NAN     },
        {"abc",  -2      }
    };
    EXPECT_EQ(Rates::encodeCache(referenceDate + 700000000.25, table),
              R"({"date":700000000.25,"rates":{"EUR":0.92,"ZERO":0.0,"abc":-2.0}})");
}

using AppSupport = RatesTest;

TEST_F(AppSupport, CreatesTheFolderUnderTheDataHome)
{
    fs::path folder = appSupportDirectory();
    EXPECT_EQ(folder, supportFolder());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(appSupportDirectory(), folder);
}

TEST_F(AppSupport, FallsBackToTheHomeFolderWithoutAnAbsoluteDataHome)
{
    for (std::optional<std::string> value : {std::optional<std::string>{}, {""}, {"relative"}}) {
        SCOPED_TRACE(value.value_or("(unset)"));
        test::EnvGuard guard("XDG_DATA_HOME", value);
        fs::path expected = folder.path / "home" / ".local" / "share" / "Tamsu";
        EXPECT_EQ(appSupportDirectory(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
    }
}

TEST_F(AppSupport, MovesTheFormerFolderOnceWithItsContents)
{
    fs::path legacy = folder.path / "data" / "Qov";
    writeText(legacy / "rates.json", "old");
    writeText(legacy / "Sheets" / "A.txt", "sheet");
    EXPECT_EQ(appSupportDirectory(), supportFolder());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(readText(supportFolder() / "rates.json"), "old");
    EXPECT_EQ(readText(supportFolder() / "Sheets" / "A.txt"), "sheet");
    // A new legacy folder appearing later is never moved over the existing one.
    writeText(legacy / "rates.json", "newer");
    appSupportDirectory();
    EXPECT_EQ(readText(legacy / "rates.json"), "newer");
    EXPECT_EQ(readText(supportFolder() / "rates.json"), "old");
}

TEST_F(AppSupport, APlainFileInTheWayIsNoFailure)
{
    writeText(supportFolder(), "not a folder");
    writeText(folder.path / "data" / "Qov" / "rates.json", "old");
    EXPECT_EQ(appSupportDirectory(), supportFolder());
    EXPECT_TRUE(fs::is_regular_file(supportFolder()));
    EXPECT_TRUE(fs::exists(folder.path / "data" / "Qov" / "rates.json"));
    // Loading and storing below it fail quietly.
    Rates::shared().loadCache();
    EXPECT_FALSE(Rates::shared().updated());
}

using RatesCache = RatesTest;

TEST_F(RatesCache, LoadsAnyAgeAndAppliesTheReciprocals)
{
    double written = start - 3 * 365 * 86400.0; // years ago: still used
    writeText(supportFolder() / "rates.json",
              cacheText(written, R"({"EUR":0.8,"GBP":0.5,"USD":4,"NEG":-2,"abc":2})"));
    Rates::shared().loadCache();
    ASSERT_TRUE(Rates::shared().updated());
    EXPECT_NEAR(*Rates::shared().updated(), written, 1e-3);
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1.25);
    EXPECT_DOUBLE_EQ(scaleOf(u"GBP"), 2);
    EXPECT_EQ(scaleOf(u"USD"), 1);
    EXPECT_FALSE(Units::shared().lookup(u"NEG"));
    EXPECT_FALSE(Units::shared().lookup(u"abc"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RatesCache, AFileNotInTheFormatChangesNothingAndAGoodOneRepairs)
{
    fs::path file = supportFolder() / "rates.json";
    const std::string good = cacheText(start - 60, R"({"EUR":0.8})");
    auto expectIgnored = [&] {
        EXPECT_FALSE(Rates::shared().loadCacheFile(file));
        Rates::shared().loadCache();
        EXPECT_FALSE(Rates::shared().updated());
        EXPECT_TRUE(std::isnan(scaleOf(u"EUR")));
    };
    const std::string truncated = good.substr(0, good.size() - 5);
    const std::string deep = R"({"date":795173400,"rates":{"EUR":0.8},"x":)" + nested(200000) + "}";

    struct Row {
        const char* name;
        std::string content;
    };

    const Row rows[] = {
        {"empty",                  ""                                                    },
        {"truncated",              truncated                                             },
        {"another program's JSON", R"({"version":3,"items":[1,2,3]})"                    },
        {"an array",               "[" + good + "]"                                      },
        {"date as text",           R"({"date":"2026-03-14","rates":{"EUR":0.8}})"        },
        {"no rates",               R"({"date":795173400})"                               },
        {"rates as a list",        R"({"date":795173400,"rates":[0.8]})"                 },
        {"a null rate",            R"({"date":795173400,"rates":{"EUR":0.8,"GBP":null}})"},
        {"a text rate",            R"({"date":795173400,"rates":{"EUR":"0.8"}})"         },
        {"a rate beyond doubles",  R"({"date":795173400,"rates":{"EUR":1e400}})"         },
        {"invalid UTF-8",          "{\"date\":795173400,\"rates\":{\"E\xc3R\":0.8}}"     },
        {"deep nesting",           deep                                                  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(file, row.content);
        expectIgnored();
    }
    {
        SCOPED_TRACE("missing");
        fs::remove(file);
        expectIgnored();
    }
    {
        SCOPED_TRACE("a folder");
        fs::create_directories(file / "inside");
        expectIgnored();
        fs::remove_all(file);
    }
    {
        SCOPED_TRACE("too large");
        writeText(file, good);
        fs::resize_file(file, 40u << 20);
        expectIgnored();
    }
    writeText(file, good);
    EXPECT_TRUE(Rates::shared().loadCacheFile(file));
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1.25);
}

TEST_F(RatesCache, TheDriverLoadsAnyFileOfTheFormat)
{
    fs::path file = folder.path / "fixture.json";
    // Member order is free and other members are ignored.
    writeText(file, R"({"source":"fixture","rates":{"CHF":0.9,"USD":1},"date":)" +
                        std::to_string(start - 7200 - referenceDate) + "}");
    EXPECT_TRUE(Rates::shared().loadCacheFile(file));
    EXPECT_DOUBLE_EQ(scaleOf(u"CHF"), 1 / 0.9);
    EXPECT_NEAR(*Rates::shared().updated(), start - 7200, 1e-3);
    EXPECT_FALSE(Rates::shared().loadCacheFile(folder.path / "absent.json"));
}

// Counts the calls of a refresh's `done` and checks where they ran.
struct Done {
    int calls = 0;
    bool stored = false;
    bool onMainThread = true;
};

class Refresh : public RatesTest {
protected:
    void refresh(double maxAge, Done& d)
    {
        Rates::shared().refresh(maxAge, [this, &d](bool stored) {
            ++d.calls;
            d.stored = stored;
            d.onMainThread = d.onMainThread && std::this_thread::get_id() == mainThread;
        });
    }

    // A refresh run to its end; one more drain would show a second call of `done`.
    Done refreshAndWait(double maxAge = 3600)
    {
        Done d;
        refresh(maxAge, d);
        waitFor([&] { return d.calls > 0; });
        platform::drainMainQueue();
        EXPECT_EQ(d.calls, 1);
        EXPECT_TRUE(d.onMainThread);
        return d;
    }

    void loadRatesOfAge(double age)
    {
        writeText(supportFolder() / "rates.json", cacheText(start - age, R"({"EUR":0.8})"));
        Rates::shared().loadCache();
        ASSERT_TRUE(Rates::shared().updated());
    }
};

TEST_F(Refresh, FetchesOnlyWhenTheRatesAreNotFresh)
{
    server.answer(primaryPath, goodPrimary);

    struct Row {
        std::optional<double> age; // seconds before now; none: no rates yet
        bool fetches;
    };

    const Row rows[] = {
        {600,          false},
        {3599.5,       false},
        {3600,         true },
        {86400,        true },
        {std::nullopt, true },
        {-60,          true }, // written "in the future": the clock was wrong, so it
  // proves nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.age ? std::to_string(*row.age) : "no rates");
        Rates::shared().forget();
        if (row.age)
            loadRatesOfAge(*row.age);
        int before = server.count(primaryPath);
        if (row.fetches) {
            EXPECT_TRUE(refreshAndWait().stored);
            EXPECT_EQ(server.count(primaryPath), before + 1);
            EXPECT_EQ(*Rates::shared().updated(), start);
        } else {
            Done d;
            refresh(3600, d);
            EXPECT_EQ(d.calls, 1) << "done with false at once";
            EXPECT_FALSE(d.stored);
            platform::drainMainQueue();
            EXPECT_EQ(d.calls, 1);
            EXPECT_EQ(server.count(primaryPath), before);
        }
    }
    EXPECT_EQ(server.count(fallbackPath), 0);
}

TEST_F(Refresh, APrimaryReplyIsAppliedCachedAndTheFallbackNotAsked)
{
    // A spoilt cache from an earlier run is simply replaced.
    writeText(supportFolder() / "rates.json", R"({"date":795173400.0,"rates":{"EUR":null})");
    Rates::shared().loadCache();
    // The HTTP status is not looked at: a body that reads is a reply.
    server.answer(primaryPath, goodPrimary, 503);
    Done d = refreshAndWait();
    EXPECT_TRUE(d.stored);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/v2/exchange-rates?currency=USD"});
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1 / 0.92);
    EXPECT_DOUBLE_EQ(scaleOf(u"JPY"), 1 / 150.5);
    EXPECT_EQ(scaleOf(u"USD"), 1); // whatever the reply says of the dollar
    for (const char16_t* refused : {u"ZERO", u"NEG", u"abc", u"ABCDEF"}) {
        SCOPED_TRACE(platform::toUtf8(refused));
        EXPECT_FALSE(Units::shared().lookup(refused));
    }
    // Neither codes the registry refuses nor rates no currency can have reach the file.
    EXPECT_EQ(readText(supportFolder() / "rates.json"),
              R"({"date":795173400.0,"rates":{"EUR":0.92,"GBP":0.79,"JPY":150.5,"USD":2.0}})");
    // The file reads back as the next start would read it.
    Rates::shared().forget();
    Rates::shared().loadCache();
    EXPECT_EQ(*Rates::shared().updated(), start);
}

TEST_F(Refresh, AnyPrimaryFailureAsksTheFallbackAfterwards)
{
    Rates::services().timeoutSeconds = 1; // the stalled and endless replies end sooner
    server.answer(fallbackPath, goodFallback);
    using Mode = LoopbackServer::Mode;

    struct Row {
        std::string name;
        LoopbackServer::Answer answer;
    };

    const Row rows[] = {
        {"a number among the strings", {Mode::reply, R"({"data":{"rates":{"EUR":"1","GBP":2}}})"}},
        {"no data",                    {Mode::reply, R"({"rates":{"EUR":"0.9"}})"}               },
        {"no string reads",            {Mode::reply, R"({"data":{"rates":{"EUR":"n/a"}}})"}      },
        {"not JSON",                   {Mode::reply, "Service Unavailable", 503}                 },
        {"invalid UTF-8",              {Mode::reply, "{\"data\":{\"rates\":{\"EUR\":\"\xff\"}}}"}},
        {"deep nesting",               {Mode::reply, nested(50000)}                              },
        {"nothing at that address",    {Mode::reply, "", 404}                                    },
        {"connection dropped",         {Mode::drop}                                              },
        {"body cut short",             {Mode::partial, goodPrimary}                              },
        {"reply never comes",          {Mode::stall}                                             },
        {"reply never ends",           {Mode::trickle, R"({"data":{"rates":{"EUR":"0.9"}})"}     },
        {"a gigabyte announced",       {Mode::huge, goodPrimary}                                 },
        {"a flood without length",     {Mode::flood, goodPrimary}                                },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rates::shared().forget();
        for (const auto& [code, atom] : Units::shared().currencies())
            atom->scale = code == u"USD" ? 1 : NAN;
        server.answer(primaryPath, row.answer);
        size_t before = server.requests().size();
        Done d = refreshAndWait();
        EXPECT_TRUE(d.stored);
        std::vector<std::string> asked = server.requests();
        ASSERT_EQ(asked.size(), before + 2);
        EXPECT_EQ(asked[before], "/v2/exchange-rates?currency=USD");
        EXPECT_EQ(asked[before + 1], "/v6/latest/USD");
        EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1 / 0.95);
        EXPECT_DOUBLE_EQ(scaleOf(u"CHF"), 1 / 0.88);
    }
}

TEST_F(Refresh, BothServicesFailingChangesNothing)
{
    loadRatesOfAge(7200);
    std::string before = readText(supportFolder() / "rates.json");
    server.answer(primaryPath, {LoopbackServer::Mode::drop});
    server.answer(fallbackPath, R"({"result":"error","error-type":"quota-reached"})");
    Done d = refreshAndWait();
    EXPECT_FALSE(d.stored);
    EXPECT_EQ(server.count(primaryPath), 1);
    EXPECT_EQ(server.count(fallbackPath), 1);
    EXPECT_EQ(*Rates::shared().updated(), start - 7200);
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1.25);
    EXPECT_EQ(readText(supportFolder() / "rates.json"), before);
}

TEST_F(Refresh, AddressesOtherThanHttpsOrLoopbackAreNeverFetched)
{
    loadRatesOfAge(7200);
    Rates::services().primary = "http://example.invalid";
    Rates::services().fallback = "ftp://127.0.0.1:1";
    Done d = refreshAndWait();
    EXPECT_FALSE(d.stored);
    EXPECT_EQ(*Rates::shared().updated(), start - 7200);
}

TEST_F(Refresh, NonFiniteRatesAreSkippedAndNeverReachTheFile)
{
    server.answer(primaryPath, R"({"data":{"rates":{"EUR":"inf","GBP":"0.5","JPY":"nan"}}})");
    EXPECT_TRUE(refreshAndWait().stored);
    EXPECT_TRUE(std::isnan(scaleOf(u"EUR")));
    EXPECT_TRUE(std::isnan(scaleOf(u"JPY")));
    EXPECT_DOUBLE_EQ(scaleOf(u"GBP"), 2);
    EXPECT_EQ(*Rates::shared().updated(), start);
    EXPECT_EQ(readText(supportFolder() / "rates.json"),
              R"({"date":795173400.0,"rates":{"GBP":0.5}})");
    Rates::shared().forget();
    Rates::shared().loadCache();
    EXPECT_EQ(*Rates::shared().updated(), start);
}

// Replies that are wrong about some codes (NaN, zero, negative, absurd values, a rate a thousand
// times off, codes left out): no such value reaches the registry or the cache, a code left out
// keeps its cached rate, and the next start without network has every good rate back.
TEST_F(Refresh, BadValuesNeverReachTheCacheOrTheEngine)
{
    std::optional<test::CurrencyScales> session(std::in_place); // the registry of this run
    server.answer(primaryPath, R"({"data":{"rates":{"EUR":"0.92","GBP":"0.79","CHF":"0.88",)"
                               R"("CAD":"1.37","AUD":"1.52","JPY":"150.5"}}})");
    ASSERT_TRUE(refreshAndWait().stored);

    struct Row {
        const char* name;
        std::string body;
        bool stored;
    };

    const Row rows[] = {
        {"NaN, inf and a good GBP",         R"({"data":{"rates":{"EUR":"nan","JPY":"inf","GBP":"0.8"}}})",
         true                                                                                                     },
        {"1e308 and zero",                  R"({"data":{"rates":{"JPY":"1e308","CHF":"0","CAD":"-1.37"}}})", false},
        {"out of the range",                R"({"data":{"rates":{"JPY":"1e10","CHF":"1e-10"}}})",            false},
        {"a thousand times off and beyond",
         R"({"data":{"rates":{"AUD":"1520.1","CAD":"0.001369"}}})",                                          false},
        {"without EUR",                     R"({"data":{"rates":{"GBP":"0.81","CHF":"0.89"}}})",             true },
    };
    double now = start;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        now += 7200;
        platform::pinNow(now);
        server.answer(primaryPath, row.body);
        // The fallback says nothing usable either, so a refused reply changes nothing.
        server.answer(fallbackPath, R"({"rates":{"EUR":0}})");
        EXPECT_EQ(refreshAndWait().stored, row.stored);
        EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1 / 0.92);
        EXPECT_DOUBLE_EQ(scaleOf(u"JPY"), 1 / 150.5);
        EXPECT_DOUBLE_EQ(scaleOf(u"CHF"),
                         1 / (row.stored && now == start + 5 * 7200 ? 0.89 : 0.88));
        EXPECT_DOUBLE_EQ(scaleOf(u"CAD"), 1 / 1.37);
        EXPECT_DOUBLE_EQ(scaleOf(u"AUD"), 1 / 1.52);
    }
    EXPECT_DOUBLE_EQ(scaleOf(u"GBP"), 1 / 0.81);
    const std::string cache = readText(supportFolder() / "rates.json");
    EXPECT_EQ(cache, R"({"date":)" + std::to_string(int(start + 5 * 7200 - referenceDate)) +
                         R"(.0,"rates":{"AUD":1.52,"CAD":1.37,"CHF":0.89,"EUR":0.92,"GBP":0.81,)"
                         R"("JPY":150.5}})");

    // A restart without network: the cache alone gives every rate back.
    session.reset();
    Rates::shared().forget();
    ASSERT_TRUE(std::isnan(scaleOf(u"EUR")));
    server.answer(primaryPath, "", 503);
    server.answer(fallbackPath, "", 503);
    Rates::shared().loadCache();
    EXPECT_EQ(*Rates::shared().updated(), start + 5 * 7200);
    for (const auto& [code, rate] : std::vector<std::pair<std::u16string, double>>{
             {u"EUR", 0.92 },
             {u"GBP", 0.81 },
             {u"CHF", 0.89 },
             {u"CAD", 1.37 },
             {u"AUD", 1.52 },
             {u"JPY", 150.5}
    }) {
        SCOPED_TRACE(platform::toUtf8(code));
        EXPECT_DOUBLE_EQ(scaleOf(code), 1 / rate);
    }
    Engine engine;
    const std::vector<LineOutput> out = engine.evaluate(u"150.5 JPY in USD\n100 EUR in USD");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].display, u"$1");
    EXPECT_EQ(out[1].display, u"$108.70");
}

TEST_F(Refresh, ACurrencyLeftOutOfANewerTableKeepsItsScale)
{
    server.answer(primaryPath, R"({"data":{"rates":{"EUR":"0.8","GBP":"0.5"}}})");
    EXPECT_TRUE(refreshAndWait().stored);
    platform::pinNow(start + 7200);
    server.answer(primaryPath, R"({"data":{"rates":{"EUR":"0.625"}}})");
    EXPECT_TRUE(refreshAndWait().stored);
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1.6);
    EXPECT_DOUBLE_EQ(scaleOf(u"GBP"), 2);
    EXPECT_EQ(*Rates::shared().updated(), start + 7200);
}

TEST_F(Refresh, ANewCodeOfCapitalsBecomesACurrency)
{
    server.answer(primaryPath, R"({"data":{"rates":{"USDT":"0.998","BTU":"5"}}})");
    EXPECT_TRUE(refreshAndWait().stored);
    ASSERT_TRUE(Units::shared().lookup(u"USDT"));
    EXPECT_DOUBLE_EQ(scaleOf(u"USDT"), 1 / 0.998);
    EXPECT_FALSE(Units::shared().currencies().count(u"BTU")); // a unit name stays a unit
}

TEST_F(Refresh, ACodeOfAReplyNeverTakesAWordOfTheCalculator)
{
    server.answer(primaryPath, R"({"data":{"rates":{"PER":"2","MOD":"4","PHI":"3","SUM":"5",
        "TODAY":"6","SQRT":"7","USDC":"0.5"}}})");
    Engine engine;
    EXPECT_TRUE(refreshAndWait().stored);
    for (std::u16string_view code : {u"PER", u"MOD", u"PHI", u"SUM", u"TODAY", u"SQRT"}) {
        SCOPED_TRACE(platform::toUtf8(code));
        EXPECT_FALSE(Units::shared().currencies().count(std::u16string(code)));
    }
    EXPECT_DOUBLE_EQ(scaleOf(u"USDC"), 2);
    const std::vector<LineOutput> out = engine.evaluate(u"10 PER 2\n7 MOD 3\n4 USDC in USD");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].display, u"5");
    EXPECT_EQ(out[1].display, u"1");
    EXPECT_EQ(out[2].display, u"$8");
}

// A reply, or a cache of an earlier build, that names things that are no currencies: only the
// currencies are kept, in memory and in "rates.json".
TEST_F(Refresh, OnlyCurrenciesReachTheCache)
{
    Engine engine; // its words ("SUM") are no currency codes
    writeText(supportFolder() / "rates.json",
              cacheText(start - 7200, R"({"EUR":0.8,"PI":3.0,"in":2.0,"SUM":5.0})"));
    Rates::shared().loadCache();
    server.answer(primaryPath, R"({"data":{"rates":{"":"1","<b>X</b>":"2","IN":"3","PI":"4",)"
                               R"("SUM":"5","BTU":"6","GBP":"0.79","USDT":"0.998"}}})");
    ASSERT_TRUE(refreshAndWait().stored);
    EXPECT_EQ(readText(supportFolder() / "rates.json"),
              R"({"date":795173400.0,"rates":{"EUR":0.8,"GBP":0.79,"USDT":0.998}})");
    // The fallback's reply is read by the same rule.
    platform::pinNow(start + 7200);
    server.answer(primaryPath, "", 503);
    server.answer(fallbackPath, R"({"rates":{"IN":1,"pi":2,"CHF":0.88}})");
    ASSERT_TRUE(refreshAndWait().stored);
    EXPECT_EQ(readText(supportFolder() / "rates.json"),
              R"({"date":795180600.0,"rates":{"CHF":0.88,"EUR":0.8,"GBP":0.79,"USDT":0.998}})");
    EXPECT_DOUBLE_EQ(scaleOf(u"CHF"), 1 / 0.88);
}

TEST_F(Refresh, AFailedCacheWriteKeepsTheNewRatesInMemory)
{
    fs::create_directories(supportFolder() / "rates.json" / "inside");
    server.answer(primaryPath, R"({"data":{"rates":{"EUR":"0.8"}}})");
    EXPECT_TRUE(refreshAndWait().stored);
    EXPECT_DOUBLE_EQ(scaleOf(u"EUR"), 1.25);
    EXPECT_EQ(*Rates::shared().updated(), start);
    EXPECT_TRUE(fs::is_directory(supportFolder() / "rates.json"));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(supportFolder()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

} // namespace
} // namespace tamsu
