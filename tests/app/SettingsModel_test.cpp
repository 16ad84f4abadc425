// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/StoredSettings.h"
#include "app/settings/SettingsModel.h"
#include "support/SettingsFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <clocale>
#include <cmath>
#include <limits>

namespace tamsu::app {
namespace {

using testing::SettingsTest;

// Exercises the settings model against the fixture's preference store, its hook counters and its
// record of the world outside the model. Values travel three ways: construction reads and corrects
// what is stored without notifying, setters write to the store, the number and finance engine or
// the editor and fire hooks, and a sync pulls outside changes back in. NumberStyle and Finance are
// static state shared by all models, and the store and counters outlive a single model, so table
// tests clear them between rows where a row depends on it. Field text, store and counters are
// checked separately because they may differ on purpose.
QString u16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// One start-up case: what the store holds, which property to read, and that property as text, so
// that numbers, flags and strings fit one table.
struct StartRow {
    std::vector<std::pair<const char*, const char*>> stored;
    const char* field;
    QString expected;
};

// Maps a field name to the property's text. The names are those of the model's properties and not
// always the store's keys: the theme is read here as "themeID" but stored under "theme".
QString fieldOf(const SettingsModel& m, const char* field)
{
    const std::string f = field;
    if (f == "decimals")
        return QString::number(m.decimals());
    if (f == "region")
        return m.region();
    if (f == "taxRate")
        return m.taxRate();
    if (f == "material")
        return QString::number(m.material());
    if (f == "transparency")
        return QString::number(m.transparency());
    if (f == "appearance")
        return QString::number(m.appearance());
    if (f == "onTop")
        return m.onTop() ? "true" : "false";
    if (f == "language")
        return m.language();
    if (f == "numberFormat")
        return m.numberFormat();
    if (f == "fontSize")
        return QString::number(m.fontSize());
    if (f == "themeID")
        return m.themeID();
    // No row expects this text, so a mistyped field name fails its row.
    return QStringLiteral("?");
}

// Builds a new model for each row, because the stored values under test are read when the model
// starts.
TEST_F(SettingsTest, StartsFromTheStoredSettings)
{
    // These are the fallbacks: with nothing stored, decimals start at 4 and the region at FR. An
    // empty stored region counts as nothing stored.
    NumberStyle::setMaxDecimals(4);
    Finance::setRegion(u"FR");
    // Two kinds of correction appear. Amounts move to the nearest end, so decimals -5 becomes 0
    // and 1e9 becomes 10, and a tax rate of 1e19 becomes 100. Choices outside their list fall back
    // to 0, as material 9 and appearance 5 do. Material 2 is a known choice that starts as 1, with
    // the transparency of 1.
    const std::vector<StartRow> rows = {
        {{{"decimals", "2"}},            "decimals",     "2"       },
        {{},                             "decimals",     "4"       },
        {{{"decimals", "-5"}},           "decimals",     "0"       },
        {{{"decimals", "1e9"}},          "decimals",     "10"      },
        {{{"region", "DE"}},             "region",       "DE"      },
        {{{"region", ""}},               "region",       "FR"      },
        {{},                             "region",       "FR"      },
        {{{"taxRate", "20"}},            "taxRate",      "20"      },
        {{{"taxRate", "7.7"}},           "taxRate",      "7.7"     },
        {{{"taxRate", "nan"}},           "taxRate",      "0"       },
        {{{"taxRate", "1e19"}},          "taxRate",      "100"     },
        {{},                             "taxRate",      ""        },
        {{{"material", "2"}},            "material",     "1"       },
        {{{"material", "2"}},            "transparency", "0.45"    },
        {{{"material", "9"}},            "material",     "0"       },
        {{{"appearance", "5"}},          "appearance",   "0"       },
        {{{"appearance", "2"}},          "appearance",   "2"       },
        {{{"onTop", "abc"}},             "onTop",        "false"   },
        {{{"onTop", "1"}},               "onTop",        "true"    },
        {{{"language", "de"}},           "language",     "de"      },
        {{},                             "language",     ""        },
        {{{"numberFormat", "1.234,56"}}, "numberFormat", "1.234,56"},
        {{},                             "numberFormat", ""        },
        {{},                             "themeID",      "qov"     },
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " with " +
                     (row.stored.empty() ? "nothing" : row.stored[0].second) + " stored");
        // Rows with nothing stored rely on this; otherwise they would read the previous row's
        // value.
        clearStore();
        for (const auto& [k, v] : row.stored) {
            prefs().set(k, QString::fromUtf8(v));
        }
        auto m = makeModel();
        EXPECT_EQ(fieldOf(*m, row.field), row.expected);
    }
    EXPECT_EQ(hooks.refresh + hooks.changed + world.applyTheme, 0); // no observer at start
}

// The parser takes a comma as decimal separator, never as grouping, drops blanks around the text
// and a percent sign at its end, and accepts 0 to 100 inclusive. What falls outside is refused and
// not clamped, unlike a stored rate at start.
TEST_F(SettingsTest, TaxFieldParse)
{
    struct Row {
        const char* text;
        // Empty means refused, which must stay distinct from a valid rate of 0.
        std::optional<double> rate;
    };

    // Exponent and hexadecimal forms count as numbers: "0x1p3" is 1 times 2 to the third, so 8.
    // No-break and thin spaces are trimmed but a newline is not, and digits outside ASCII are
    // refused. "1e999" overflows to infinity and is refused like "inf".
    const std::vector<Row> rows = {
        {"7,5 %",          7.5  },
        {" 19% ",          19   },
        {"1,234",          1.234},
        {"19",             19   },
        {"0",              0    },
        {"100",            100  },
        {"+5",             5    },
        {"1e1",            10   },
        {"0x1p3",          8    },
        {"\t12.5\t",       12.5 },
        {"\u00a019\u2009", 19   },
        {"abc",            {}   },
        {"",               {}   },
        {"%",              {}   },
        {" ",              {}   },
        {"nan",            {}   },
        {"NaN",            {}   },
        {"inf",            {}   },
        {"-Infinity",      {}   },
        {"1e999",          {}   },
        {"-5",             {}   },
        {"100.5",          {}   },
        {"--5",            {}   },
        {"+-5",            {}   },
        {"19\n",           {}   },
        {"19 20",          {}   },
        {"1.2.3",          {}   },
        {"0x",             {}   },
        {"5e",             {}   },
        {"١٩",           {}   },
    };
    // A lambda, so the same rows can run again under another locale. A failing ASSERT returns from
    // the lambda only, which lets the test go on to restore the locale.
    auto check = [&rows] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            const std::optional<double> got = parseTaxRate(QString::fromUtf8(row.text));
            ASSERT_EQ(got.has_value(), row.rate.has_value());
            if (got) {
                EXPECT_DOUBLE_EQ(*got, *row.rate);
            }
        }
    };
    check();

    // Once more under a locale whose decimal separator is a comma: the parse must not follow
    // the process locale (the application's QCoreApplication sets it to the user's).
    QTemporaryDir dir;
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    // The first pass has already run by now, so skipping gives up only the comma-locale pass.
    if (localedef.isEmpty()) {
        GTEST_SKIP() << "no localedef to build a comma-decimal locale";
    }
    QProcess build;
    // Compiles the locale into the temporary directory, so the machine needs no German locale
    // installed and its own set is left alone.
    build.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                            QStringLiteral("UTF-8"), dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!build.waitForFinished(60000) || build.exitCode() != 0) {
        GTEST_SKIP() << "localedef could not build de_DE";
    }
    const QByteArray oldPath = qgetenv("LOCPATH");
    // glibc searches LOCPATH for compiled locales, so it has to point at the new directory before
    // setlocale asks for the name.
    qputenv("LOCPATH", dir.path().toLocal8Bit());
    // With a null name setlocale only queries. The result is copied into a string because the next
    // setlocale call may overwrite the buffer it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (set) {
        // Under a decimal comma strtod stops at the point, so "1.5" reads as 1. Without this proof
        // the second pass could run under the old locale and show nothing.
        EXPECT_EQ(std::strtod("1.5", nullptr), 1.0); // the locale is really in force
        check();
    }
    // Locale and path are process-wide, so both are put back before the skip below, which returns
    // from the test.
    std::setlocale(LC_NUMERIC, previous.c_str());
    qputenv("LOCPATH", oldPath);
    if (!set) {
        GTEST_SKIP() << "the de_DE locale could not be selected";
    }
}

TEST_F(SettingsTest, FormatRate)
{
    struct Row {
        double v;
        const char* text;
    };

    // Whole values print without a decimal point and minus zero loses its sign.
    // 9223372036854775808 is 2 to the 63rd, one more than a signed 64-bit integer holds, and still
    // prints in full, while 1e19 changes to exponent form.
    const std::vector<Row> rows = {
        {19,                                       "19"                 },
        {-5,                                       "-5"                 },
        {0,                                        "0"                  },
        {-0.0,                                     "0"                  },
        {7.7,                                      "7.7"                },
        {2.5,                                      "2.5"                },
        {1e15,                                     "1000000000000000"   },
        {std::numeric_limits<double>::quiet_NaN(), "nan"                },
        {1e19,                                     "1e+19"              },
        {-1e19,                                    "-1e+19"             },
        {9223372036854775808.0,                    "9223372036854775808"},
        {std::numeric_limits<double>::infinity(),  "inf"                },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatRate(row.v).toStdString(), row.text);
    }
}

// One model goes through all rows, so their order matters: "abc" follows a stored 7.5 and has to
// remove it, while the field goes on showing what was typed.
TEST_F(SettingsTest, TaxFieldStoresOrRemovesAndKeepsTheText)
{
    auto m = makeModel();

    struct Row {
        const char* text;
        std::optional<double> stored;
    };

    const std::vector<Row> rows = {
        {"7,5 %", 7.5},
        {"abc",   {} },
        {" 19% ", 19 },
        {"",      {} },
        {"nan",   {} },
        {"1e999", {} },
        {"0",     0  },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const int refreshes = hooks.refresh;
        m->setTaxRate(QString::fromUtf8(row.text));
        EXPECT_EQ(m->taxRate(), QString::fromUtf8(row.text));
        EXPECT_EQ(Finance::taxOverride(), row.stored);
        // Compares optionals, so a refused text needs the key gone, while "0" needs a stored zero.
        EXPECT_EQ(prefs().number("taxRate"), row.stored);
        // Exactly one refresh for each assignment, refused texts included, since losing the rate
        // changes results too.
        EXPECT_EQ(hooks.refresh, refreshes + 1);
    }
}

// Each row assigns one property twice with the same value: observers run on both assignments
// (except where the model tests for a difference).
TEST_F(SettingsTest, ObserversRunOnEqualAssignments)
{
    struct Row {
        const char* name;
        std::function<void(SettingsModel&)> assign;
        const char* key;
        const char* stored; // nullptr: nothing stored
        // Totals after both assignments, so 2 means once per assignment.
        int refresh, fontChanged, languageChanged, onTopChanged, applyTheme;
    };

    // Material refreshes twice per assignment, hence 2 + 2. Appearance 7 is stored as 0 and still
    // applied both times. For onTop the hook runs but the model writes no key. Assigning the
    // current theme neither stores nor applies anything, though changed is still expected to fire.
    const std::vector<Row> rows = {
        {"material",                         [](SettingsModel& m) { m.setMaterial(1); },              "material",     "1",     2 + 2, 0, 0, 0,
         0                                                                                                                                      },
        {"appearance",                       [](SettingsModel& m) { m.setAppearance(2); },            "appearance",   "2",     0,     0, 0, 0,
         2                                                                                                                                      },
        {"appearance out of range",          [](SettingsModel& m) { m.setAppearance(7); },            "appearance",   "0",
         0,                                                                                                                           0, 0, 0, 2},
        {"decimals",                         [](SettingsModel& m) { m.setDecimals(2); },              "decimals",     "2",     2,     0, 0, 0, 0},
        {"region",                           [](SettingsModel& m) { m.setRegion("DE"); },             "region",       "DE",    2,     0, 0, 0, 0},
        {"numberFormat",                     [](SettingsModel& m) { m.setNumberFormat("1.234,56"); }, "numberFormat",
         "1.234,56",                                                                                                           2,     0, 0, 0, 0},
        {"fontSize",                         [](SettingsModel& m) { m.setFontSize(18); },             "fontSize",     "18",    0,     2, 0, 0, 0},
        {"language",                         [](SettingsModel& m) { m.setLanguage("fr"); },           "language",     "fr",    0,     0, 2, 0,
         0                                                                                                                                      },
        {"onTop",                            [](SettingsModel& m) { m.setOnTop(true); },              "onTop",        nullptr, 0,     0, 0, 2, 0},
        {"themeID equal to the current one", [](SettingsModel& m) { m.setThemeID("qov"); },           "theme",
         nullptr,                                                                                                              0,     0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearStore();
        // Counters and world start fresh for each row, before the model is built, so the exact
        // totals below belong to this row alone.
        hooks = {};
        world = {};
        auto m = makeModel();
        row.assign(*m);
        row.assign(*m);
        // A lower bound, because one assignment may announce more than one change.
        EXPECT_GE(hooks.changed, 2);
        if (row.stored) {
            EXPECT_EQ(prefs().text(row.key), row.stored);
        } else {
            EXPECT_FALSE(prefs().has(row.key));
        }
        EXPECT_EQ(hooks.refresh, row.refresh);
        EXPECT_EQ(hooks.fontChanged, row.fontChanged);
        EXPECT_EQ(hooks.languageChanged, row.languageChanged);
        EXPECT_EQ(hooks.onTopChanged, row.onTopChanged);
        EXPECT_EQ(world.applyTheme, row.applyTheme);
    }
}

// Each value is read back at its destination right after the setter, with no sync or event loop
// turn in between.
TEST_F(SettingsTest, ObserversPushIntoTheEngineAndTheEditor)
{
    auto m = makeModel();
    m->setDecimals(2);
    EXPECT_EQ(NumberStyle::maxDecimals(), 2);
    m->setRegion("DE");
    EXPECT_EQ(u16(Finance::region()), "DE");
    m->setNumberFormat("1.234,56");
    // The format is given as a sample number: in "1.234,56" the comma is the decimal separator and
    // the point the grouping.
    EXPECT_EQ(u16(NumberStyle::decimal()), ",");
    EXPECT_EQ(u16(NumberStyle::grouping()), ".");
    m->setFontSize(21);
    EXPECT_EQ(world.fontSize, 21);
    m->setThemeID("nord");
    // "nord" differs from the starting "qov", so this theme is stored and applied once, unlike an
    // assignment of the current one.
    EXPECT_EQ(prefs().text("theme"), "nord");
    EXPECT_EQ(world.applyTheme, 1);
}

// Follows one model through solid (0), frosted (1) and glass (2). The order of the steps matters,
// because the 0.3 set under frosted is what glass must show later.
TEST_F(SettingsTest, MaterialAndTransparency)
{
    auto m = makeModel();
    EXPECT_EQ(m->material(), 0);
    // Solid stored: the slider changes nothing.
    m->setTransparency(0.3);
    EXPECT_EQ(world.setTransparency, 0);
    EXPECT_EQ(hooks.refresh, 0);
    // Transparency is kept per material, with the material's number at the end of the key.
    EXPECT_FALSE(prefs().has("transparency.0"));

    // Frosted: the stored frosted transparency comes back, then the slider sets it.
    m->setMaterial(1);
    // Nothing in this test has set a frosted value yet, and the 0.3 tried under solid must not
    // turn up here.
    EXPECT_DOUBLE_EQ(m->transparency(), 0.45);
    m->setTransparency(0.3);
    EXPECT_DOUBLE_EQ(world.transparency[1], 0.3);

    // Glass is not available: stored as chosen, applied as frosted.
    m->setMaterial(2);
    EXPECT_EQ(prefs().text("material"), "2");
    // Glass uses frosted's transparency, so the 0.3 set above is still there.
    EXPECT_DOUBLE_EQ(m->transparency(), 0.3);
    m->setMaterial(9);
    // An unknown material is corrected before it is written, so the store gets 0 and not 9.
    EXPECT_EQ(prefs().text("material"), "0");
}

// The material in effect and the stored choice differ here, 1 against 2. A sync must not take that
// for a change and write 1 over the user's choice.
TEST_F(SettingsTest, GlassStoredStartsFrostedAndSyncKeepsIt)
{
    prefs().set("material", 2);
    auto m = makeModel();
    EXPECT_EQ(m->material(), 1);
    m->sync();
    EXPECT_EQ(prefs().text("material"), "2");
    EXPECT_EQ(hooks.refresh, 0);
    // The tick counts syncs, including one that finds nothing new.
    EXPECT_EQ(m->tick(), 1);
}

TEST_F(SettingsTest, SyncPullsChangesAndNestedSyncEnds)
{
    auto m = makeModel();
    // The theme notification answers with a sync, inside the outer one.
    world.onApplyTheme = [&m] { m->sync(); };
    // With nothing changed outside, this sync must not notify, so the nested callback stays unused
    // and the tick is 1.
    m->sync();
    EXPECT_EQ(m->tick(), 1);
    EXPECT_EQ(world.applyTheme, 0);

    world.themeID = "nord"; // chosen from the menu
    prefs().set("material", 1);
    m->sync();
    EXPECT_EQ(m->themeID(), "nord");
    EXPECT_EQ(prefs().text("theme"), "nord");
    EXPECT_EQ(m->material(), 1);
    // One notification only: the inner sync has to find the new theme already taken over, or it
    // would notify again and nest without end.
    EXPECT_EQ(world.applyTheme, 1);
    EXPECT_EQ(m->tick(), 1 + 1 + 1); // the outer sync and the one inside the theme's answer
}

// What other roads changed (the menu, the window, the sheet store, the login item) comes back
// into every property at a sync, without a store write, a hook or a refresh.
TEST_F(SettingsTest, SyncReadsEverySettingBack)
{
    // The model is built before anything changes, so the new values can reach it only through the
    // sync. Font size, login item and iCloud come from the world, the others from the store.
    auto m = makeModel();
    world.fontSize = 33;
    world.loginEnabled = true;
    world.useICloud = true;
    prefs().set("appearance", 2);
    prefs().set("decimals", 6);
    prefs().set("onTop", true);
    prefs().set("language", "it");
    prefs().set("region", "FR");
    prefs().set("taxRate", 5.5);
    prefs().set("numberFormat", "1 234,56");
    prefs().sync();
    // Taken after the test's own writes, so a key that the sync adds or removes shows up as a
    // difference.
    const QStringList keysBefore = prefs().keys();
    m->sync();
    EXPECT_EQ(m->fontSize(), 33);
    EXPECT_TRUE(m->launchAtLogin());
    EXPECT_TRUE(m->icloud());
    EXPECT_EQ(m->appearance(), 2);
    EXPECT_EQ(m->decimals(), 6);
    EXPECT_TRUE(m->onTop());
    EXPECT_EQ(m->language(), "it");
    EXPECT_EQ(m->region(), "FR");
    // The store holds the number 5.5, while the property is the text of the field.
    EXPECT_EQ(m->taxRate(), "5.5");
    EXPECT_EQ(m->numberFormat(), "1 234,56");
    EXPECT_EQ(prefs().keys(), keysBefore);
    // The same properties fire hooks when set, so this shows that the sync does not go through
    // that path. One sum is enough, as counts cannot cancel out.
    EXPECT_EQ(hooks.refresh + hooks.fontChanged + hooks.onTopChanged + hooks.languageChanged +
                  hooks.icloudChanged + world.applyTheme + world.loginCalls,
              0);
}

// The font size has one writer, whoever calls it: the slider and the menu's keys both end
// inside the setting's 10 to 40 points.
TEST_F(SettingsTest, FontSizeKeepsItsRangeOnEveryRoad)
{
    auto m = makeModel();
    // Pairs of the size asked for and the size kept: one above the range, one below it and one
    // inside it.
    const std::pair<double, double> rows[] = {
        {41, 40},
        {9,  10},
        {18, 18},
    };
    for (const auto& [asked, kept] : rows) {
        SCOPED_TRACE(asked);
        m->setFontSize(asked);
        // Property, editor and store must agree, so the size has to be limited before it is handed
        // on to any of them.
        EXPECT_EQ(m->fontSize(), kept);
        EXPECT_EQ(world.fontSize, kept);
        EXPECT_EQ(prefs().number("fontSize"), kept);
    }
}

// iCloud starts off, so assigning false is no change and stays silent, unlike the settings whose
// observers also run on equal assignments.
TEST_F(SettingsTest, ICloudHookOnlyWhenTheValueDiffers)
{
    auto m = makeModel();
    m->setIcloud(false);
    EXPECT_EQ(hooks.icloudChanged, 0);
    m->setIcloud(true);
    EXPECT_EQ(hooks.icloudChanged, 1);
    EXPECT_TRUE(m->icloud());
}

TEST_F(SettingsTest, LaunchAtLogin)
{
    auto m = makeModel();
    m->setLaunchAtLogin(false); // already so: nothing asked
    EXPECT_EQ(world.loginCalls, 0);
    m->setLaunchAtLogin(true);
    EXPECT_EQ(world.loginCalls, 1);
    EXPECT_TRUE(world.loginEnabled);

    // A refused registration puts the switch back on the next turn of the event loop.
    world.loginWorks = false;
    m->setLaunchAtLogin(false);
    // Right after the refusal the property still shows the requested value; the correction waits
    // for the event loop.
    EXPECT_FALSE(m->launchAtLogin());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m->launchAtLogin());
    // Still two calls: putting the switch back must not count as a new request to the login item.
    EXPECT_EQ(world.loginCalls, 2);
}

} // namespace
} // namespace tamsu::app
