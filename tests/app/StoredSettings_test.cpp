// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <variant>

namespace tamsu::app {
namespace {

using Read = std::variant<std::optional<QString>, std::optional<double>, std::optional<int>,
                          std::optional<bool>, QString, double, int, bool>;

// One read case: the text put under a key, the function that reads it back and the value that must
// come out. The text is stored as it stands, so a row can hold values that a writer would have
// corrected first.
struct Row {
    const char* key;
    std::optional<const char*> stored; // nothing: the key is absent
    std::function<Read(const Prefs&)> read;
    Read expected;
};

// Wraps a key object so that keys with different result types fit in one table. The lambda holds a
// reference to the key, not a copy, so the key must outlive the returned function. The
// namespace-level keys used here do; a temporary would bind as well and then dangle.
template <typename Key> std::function<Read(const Prefs&)> reader(const Key& key)
{
    // The result's own type picks the variant alternative: an int key gives the int alternative,
    // an optional one the matching optional.
    return [&key](const Prefs& p) { return Read(key(p)); };
}

// Goes through the transparency function rather than a key object, so that material numbers
// without a transparency of their own can be tried too. Materials 0 and 7 both read as 0.0, the
// latter even with 0.5 stored under transparency.7.
std::function<Read(const Prefs&)> transparencyOf(int material)
{
    return [material](const Prefs& p) { return Read(StoredSettings::transparency(material, p)); };
}

// Reads the material as it applies on a system with or without glass. Without glass, a stored 2 or
// 3 comes back as 1; with it, 3 stays 3. An unknown 9 is still 0 when glass is available.
std::function<Read(const Prefs&)> effective(bool glassAvailable)
{
    return [glassAvailable](const Prefs& p) {
        return Read(StoredSettings::effectiveMaterial(glassAvailable, p));
    };
}

// Turns a read value into text, which is what the tests compare and what a failure prints. The
// kind of value is partly lost: a plain 10 and an optional holding 10 both give 10, and true gives
// the same 1 as the integer. A test that must tell those apart cannot rely on this function.
std::string describe(const Read& r)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                // The quotes keep a stored text "none" distinct from the bare none of an empty
                // optional.
                return '"' + v.toStdString() + '"';
            } else if constexpr (std::is_arithmetic_v<T>) {
                // Covers bool as well, which prints as 0 or 1. Up to C++23 a double gets six
                // decimals, so 1.0 - 0.55 prints as 0.450000 and tiny rounding differences do not
                // fail a row.
                return std::to_string(v);
            } else {
                // Only the optional alternatives get here. The emptiness check has to come before
                // the value is dereferenced below.
                if (!v) {
                    return "none";
                }
                if constexpr (std::is_same_v<typename T::value_type, QString>) {
                    return '"' + v->toStdString() + '"';
                } else {
                    return std::to_string(*v);
                }
            }
        },
        r);
}

// Runs each row through a store of its own: write the raw text, sync, open the file again, read
// and compare. Nothing goes through a key's writer, so the readers alone must cope with malformed
// text.
TEST(StoredSettings, StoredValueToValueRead)
{
    using namespace StoredSettings;
    // Keys differ in how they treat bad input. The choices appearance and material fall back to 0
    // and are not clamped: 5 gives appearance 0, not 2. The font size is clamped to 10 to 40, but
    // zero, negative, infinite and unreadable values give the default 15. Decimals are cut to a
    // whole number and clamped to 0 to 10, so 3.9 gives 3 and 1e300 gives 10. For transparency.1
    // an absent key gives the default 0.45 while unreadable text gives 0.0. Switches accept true
    // in either case and 1; other texts read as false.
    const std::vector<Row> rows = {
        {"theme",               std::nullopt,    reader(theme),        std::optional<QString>()          },
        {"theme",               "nord",          reader(theme),        std::optional<QString>("nord")    },
        {"appearance",          std::nullopt,    reader(appearance),   0                                 },
        {"appearance",          "1",             reader(appearance),   1                                 },
        {"appearance",          "2",             reader(appearance),   2                                 },
        {"appearance",          "5",             reader(appearance),   0                                 },
        {"appearance",          "1.5",           reader(appearance),   0                                 },
        {"appearance",          "dark",          reader(appearance),   0                                 },
        {"material",            std::nullopt,    reader(material),     0                                 },
        {"material",            "1",             reader(material),     1                                 },
        {"material",            "3",             reader(material),     3                                 },
        {"material",            "9",             reader(material),     0                                 },
        {"material",            "-1",            reader(material),     0                                 },
        {"material",            "nan",           reader(material),     0                                 },
        {"material",            "2",             effective(false),     1                                 },
        {"material",            "3",             effective(false),     1                                 },
        {"material",            "3",             effective(true),      3                                 },
        {"material",            "9",             effective(true),      0                                 },
        {"transparency.1",      std::nullopt,    transparencyOf(1),    1.0 - 0.55                        },
        {"transparency.2",      std::nullopt,    transparencyOf(2),    1.0 - 0.35                        },
        {"transparency.3",      std::nullopt,    transparencyOf(3),    1.0 - 0.12                        },
        {"transparency.0",      std::nullopt,    transparencyOf(0),    0.0                               },
        {"transparency.1",      "0.3",           transparencyOf(1),    0.3                               },
        {"transparency.1",      "abc",           transparencyOf(1),    0.0                               },
        {"transparency.1",      "nan",           transparencyOf(1),    0.0                               },
        {"transparency.1",      "inf",           transparencyOf(1),    0.0                               },
        {"transparency.1",      "3",             transparencyOf(1),    1.0                               },
        {"transparency.1",      "-1",            transparencyOf(1),    0.0                               },
        {"transparency.7",      "0.5",           transparencyOf(7),    0.0                               },
        {"fontSize",            std::nullopt,    reader(fontSize),     15.0                              },
        {"fontSize",            "17.5",          reader(fontSize),     17.5                              },
        {"fontSize",            "0",             reader(fontSize),     15.0                              },
        {"fontSize",            "-3",            reader(fontSize),     15.0                              },
        {"fontSize",            "inf",           reader(fontSize),     15.0                              },
        {"fontSize",            "nan",           reader(fontSize),     15.0                              },
        {"fontSize",            "1e999",         reader(fontSize),     15.0                              },
        {"fontSize",            "1e9",           reader(fontSize),     40.0                              },
        {"fontSize",            "5",             reader(fontSize),     10.0                              },
        {"fontSize",            "big",           reader(fontSize),     15.0                              },
        {"decimals",            std::nullopt,    reader(decimals),     std::optional<int>()              },
        {"decimals",            "2",             reader(decimals),     std::optional<int>(2)             },
        {"decimals",            "0",             reader(decimals),     std::optional<int>(0)             },
        {"decimals",            "-5",            reader(decimals),     std::optional<int>(0)             },
        {"decimals",            "1e9",           reader(decimals),     std::optional<int>(10)            },
        {"decimals",            "1e300",         reader(decimals),     std::optional<int>(10)            },
        {"decimals",            "3.9",           reader(decimals),     std::optional<int>(3)             },
        {"decimals",            "nan",           reader(decimals),     std::optional<int>(0)             },
        {"onTop",               std::nullopt,    reader(onTop),        false                             },
        {"onTop",               "true",          reader(onTop),        true                              },
        {"onTop",               "1",             reader(onTop),        true                              },
        {"onTop",               "false",         reader(onTop),        false                             },
        {"onTop",               "0",             reader(onTop),        false                             },
        {"onTop",               "abc",           reader(onTop),        false                             },
        {"onTop",               "2",             reader(onTop),        false                             },
        {"icloud",              "TRUE",          reader(icloud),       true                              },
        {"icloud",              "yes",           reader(icloud),       false                             },
        {"language",            std::nullopt,    reader(language),     std::optional<QString>()          },
        {"language",            "de",            reader(language),     std::optional<QString>("de")      },
        {"region",              std::nullopt,    reader(region),       std::optional<QString>()          },
        {"region",              "",              reader(region),       std::optional<QString>()          },
        {"region",              "DE",            reader(region),       std::optional<QString>("DE")      },
        {"taxRate",             std::nullopt,    reader(taxRate),      std::optional<double>()           },
        {"taxRate",             "19",            reader(taxRate),      std::optional<double>(19)         },
        {"taxRate",             "7.7",           reader(taxRate),      std::optional<double>(7.7)        },
        {"taxRate",             "0",             reader(taxRate),      std::optional<double>(0)          },
        {"taxRate",             "abc",           reader(taxRate),      std::optional<double>(0)          },
        {"taxRate",             "nan",           reader(taxRate),      std::optional<double>(0)          },
        {"taxRate",             "inf",           reader(taxRate),      std::optional<double>(0)          },
        {"taxRate",             "1e999",         reader(taxRate),      std::optional<double>(0)          },
        {"taxRate",             "250",           reader(taxRate),      std::optional<double>(100)        },
        {"taxRate",             "-4",            reader(taxRate),      std::optional<double>(0)          },
        {"numberFormat",        std::nullopt,    reader(numberFormat), std::optional<QString>()          },
        {"numberFormat",        "1.234,56",      reader(numberFormat), std::optional<QString>("1.234,56")},
        {"numberFormat",        "1,234.56",      reader(numberFormat), std::optional<QString>("1,234.56")},
        {"NSWindow Frame Main", "10 20 560 420", reader(windowFrame),
         std::optional<QString>("10 20 560 420")                                                         },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = " + (row.stored ? *row.stored : "(absent)"));
        // A new folder for each row keeps values from leaking into the next one. It is declared
        // before the stores, so it is destroyed after them and its files are not removed while a
        // store still uses them.
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("Tamsu.conf")));
        // An absent key must stay absent and not become an empty text, because absent and
        // unreadable can differ: no taxRate reads as none, while abc reads as 0.
        if (row.stored) {
            prefs.set(row.key, QString::fromUtf8(*row.stored));
        }
        // The text has to be in the file before the second store opens the same path.
        prefs.sync();
        // Read from a fresh store, so the text goes through the file as a user would edit it.
        Prefs reopened(dir.filePath(QStringLiteral("Tamsu.conf")));
        const Read got = row.read(reopened);
        EXPECT_EQ(describe(got), describe(row.expected));
    }
}

// Each writer stores what its reader reads back: a value outside the key's range goes in as
// the reader would have taken it, so no road can leave a value that another road reads
// differently.
TEST(StoredSettings, WritersStoreWhatTheirReadersReadBack)
{
    using namespace StoredSettings;

    // One write case, checked at three points: what the writer answers, the exact text in the file
    // and what the reader makes of that text.
    struct WriteRow {
        const char* what;
        std::function<Read(Prefs&)> write; // returns what the writer says it stored
        const char* key;
        const char* storedText;
        std::function<Read(const Prefs&)> read;
        Read expected;
    };

    // Builds the write step for a numeric key. The key is held by reference and must outlive the
    // row, while the value is copied because the parameter is gone by the time the row runs. The
    // writer's answer is passed on so that it can be compared with a later read.
    auto writeNumber = [](const auto& key, auto value) {
        return [&key, value](Prefs& p) { return Read(key.write(value, p)); };
    };
    // The limits are the readers' own: font size 41 is stored as 40 and 9 as 10, while -3 and NAN
    // become the default 15 rather than the lower limit. Unknown choices such as appearance 7 are
    // stored as 0. Whole numbers are written without decimals, so 18.0 becomes the text 18.
    const std::vector<WriteRow> rows = {
        {"font size inside",    writeNumber(fontSize, 18.0),            "fontSize",                       "18",                                                                      reader(fontSize),18.0},
        {"font size above",                     writeNumber(fontSize,                         41.0), "fontSize",    "40",                                                                   reader(fontSize),40.0},
        {"font size below",                 writeNumber(fontSize,                                     9.0),                                     "fontSize",                                 "10",                                                                  reader(fontSize),10.0},
        {"font size none",     writeNumber(fontSize,                     -3.0),                                     "fontSize",                                                      "15",                                      reader(fontSize),15.0},
        {"font size nan",                 writeNumber(fontSize,                     NAN),                                 "fontSize",            "15",                                  reader(fontSize),15.0},
        {"decimals above",           writeNumber(decimals,                           12),"decimals",            "10",                                                    reader(decimals),
         std::optional<int>(10)},
        {"decimals below",                  writeNumber(decimals,  -1),                    "decimals",                         "0",                                                                                                                                                     reader(decimals),
         std::optional<int>(0)},
        {"tax rate above",writeNumber(taxRate,250.0),"taxRate","100",reader(taxRate),
         std::optional<double>(100)},
        {"appearance dark",      writeNumber(appearance,                        2),                                   "appearance",                                                                        "2",                                                                                                                                                     reader(appearance), 2},
        {"appearance unknown",                     writeNumber(appearance,                         7),              "appearance",                     "0",                                                reader(appearance),
         0},
        {"material unknown",                    writeNumber(material,                                        9),                                     "material",                           "0",                                                                          reader(material),0},
        {"material clear glass",   writeNumber(material,                                           3),                                                           "material",                                                                          "3",                                                                                                            reader(material),3},
        {"transparency above",                  writeNumber(transparencies[1],                      1.5),                                     "transparency.1",                                           "1",
         transparencyOf(1),1.0},
        {"on top",
         [](Prefs& p) {
             // This row supplies its own answer of true instead of using one from the writer,
             // which is why the last check below leaves bool answers out.
             onTop.write(true, p);
             return Read(true);
         },                            "onTop","true",reader(onTop),true},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath(QStringLiteral("Tamsu.conf")));
        const Read written = row.write(prefs);
        prefs.sync();
        Prefs reopened(dir.filePath(QStringLiteral("Tamsu.conf")));
        // Reading back alone would miss a writer that stores its input uncorrected: a raw 41 would
        // also read as 40. Comparing the text itself catches that.
        EXPECT_EQ(reopened.text(row.key), std::optional<std::string>(row.storedText));
        EXPECT_EQ(describe(row.read(reopened)), describe(row.expected));
        // For the switch row the answer is a constant from the table, so comparing it would prove
        // nothing about the writer. For the numbers, describe lets a plain answer match an
        // optional read that holds the same value.
        if (!std::holds_alternative<bool>(written)) {
            // The writer's answer is the value it stored (the one the page then shows).
            EXPECT_EQ(describe(written), describe(row.read(reopened)));
        }
    }
}

// One migration case. The flag at the end is the expected return value of the migration, not the
// stored marker: it is also true when the marker was already set and nothing was copied.
struct MigrationRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> current; // in the store before
    std::vector<std::pair<const char*, const char*>> legacy;  // in the former product's store
    // An entry without a value means the key must be absent afterwards. Keys not listed here are
    // not checked, so a row has to name whatever it wants to see left behind.
    std::vector<std::pair<const char*, std::optional<const char*>>> expected; // after
    bool flagged;
};

// Fills a former store and a current one, migrates, and compares the raw texts found in the
// reopened current store.
TEST(StoredSettings, MigrationOfTheFormerProductsSettings)
{
    // Copying is decided key by key, not for the store as a whole: with theme mono and fontSize 12
    // already set, the old theme and size are ignored but decimals 3 still comes over. The marker
    // migratedFromQov ends later copying only if it reads as true; abc is replaced by true after a
    // normal migration. Values are not corrected on the way: 1e9 arrives as 1e9, and it is the
    // font size reader that turns it into 40.
    const std::vector<MigrationRow> rows = {
        {"only legacy values are copied, look and window keys",
         {},
         {{"theme", "nord"},
          {"appearance", "2"},
          {"material", "1"},
          {"fontSize", "18"},
          {"decimals", "3"},
          {"onTop", "true"},
          {"language", "ro"},
          {"icloud", "false"},
          {"transparency.1", "0.4"},
          {"NSWindow Frame Main", "1 2 600 400"}},
         {{"theme", "nord"},
          {"appearance", "2"},
          {"material", "1"},
          {"fontSize", "18"},
          {"decimals", "3"},
          {"onTop", "true"},
          {"language", "ro"},
          {"icloud", "false"},
          {"transparency.1", "0.4"},
          {"NSWindow Frame Main", "1 2 600 400"},
          {"migratedFromQov", "true"}},
         true},
        {"current settings are never overwritten",
         {{"theme", "mono"}, {"fontSize", "12"}},
         {{"theme", "nord"}, {"fontSize", "18"}, {"decimals", "3"}},
         {{"theme", "mono"}, {"fontSize", "12"}, {"decimals", "3"}},
         true},
        {"finance and unknown keys stay behind",
         {},
         {{"region", "DE"}, {"taxRate", "19"}, {"numberFormat", "1.234,56"}, {"other", "x"}},
         {{"region", std::nullopt},
          {"taxRate", std::nullopt},
          {"numberFormat", std::nullopt},
          {"other", std::nullopt},
          {"migratedFromQov", "true"}},
         true},
        {"after the flag nothing is copied again",
         {{"migratedFromQov", "true"}},
         {{"theme", "nord"}},
         {{"theme", std::nullopt}},
         true},
        {"a flag that is no Boolean counts as unset",
         {{"migratedFromQov", "abc"}},
         {{"theme", "nord"}},
         {{"theme", "nord"}, {"migratedFromQov", "true"}},
         true},
        {"no legacy store: nothing copied, the flag is set",
         {},
         {},
         {{"theme", std::nullopt}, {"migratedFromQov", "true"}},
         true},
        {"values are copied unchanged, even out of range",
         {},
         {{"fontSize", "1e9"}, {"onTop", "abc"}},
         {{"fontSize", "1e9"}, {"onTop", "abc"}},
         true},
    };
    for (const MigrationRow& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString legacyPath = dir.filePath(QStringLiteral("Qov/Qov.conf"));
        // With no legacy values the store is not even created, so the path points at nothing. That
        // is the case of a user who never had the former product, and it must still count as a
        // completed migration.
        if (!row.legacy.empty()) {
            Prefs legacy(legacyPath);
            for (const auto& [k, v] : row.legacy) {
                legacy.set(k, QString::fromUtf8(v));
            }
            // Written out while the store is open; the store itself then goes out of scope, so the
            // migration is the only one using the file.
            legacy.sync();
        }
        Prefs store(dir.filePath(QStringLiteral("Tamsu/Tamsu.conf")));
        // These values are set on the same object that is handed to the migration and are not
        // synced first, so the migration has to see them through that object.
        for (const auto& [k, v] : row.current) {
            store.set(k, QString::fromUtf8(v));
        }
        // The test does not sync after this call. The reopened store below therefore depends on
        // the migrated values having reached the file without help from here.
        EXPECT_EQ(StoredSettings::migrateLegacyDefaults(store, legacyPath), row.flagged);
        Prefs reopened(dir.filePath(QStringLiteral("Tamsu/Tamsu.conf")));
        for (const auto& [k, v] : row.expected) {
            SCOPED_TRACE(k);
            // Takes the raw text rather than going through a key, because a reader would hide
            // whether a value was changed while copying: both 1e9 and 40 read as 40.
            const std::optional<std::string> got = reopened.text(k);
            EXPECT_EQ(got.has_value(), v.has_value());
            // The presence check above does not stop the test when it fails, so both sides must
            // hold a value before they are dereferenced.
            if (got && v) {
                EXPECT_EQ(*got, *v);
            }
        }
    }
}

// Three attempts share one current store: a folder in place of the file, a file without read
// permission, and the same file made readable. The first two must leave the marker unset, because
// a marker set too early would make the last attempt copy nothing and the old settings would be
// lost to the user.
TEST(StoredSettings, UnreadableLegacyStoreLeavesTheFlagUnset)
{
    QTemporaryDir dir;
    const QString legacyPath = dir.filePath(QStringLiteral("Qov.conf"));
    {
        // The inner scope closes this store before the permissions change and the migration opens
        // the file.
        Prefs legacy(legacyPath);
        legacy.set("theme", "nord");
        legacy.sync();
    }
    // A folder where the file should be, and then a file without read permission.
    const QString folderPath = dir.filePath(QStringLiteral("Folder.conf"));
    // Must succeed for the next check to mean anything: a missing path counts as no legacy store,
    // for which the migration returns true and sets the marker.
    ASSERT_TRUE(QDir().mkpath(folderPath));
    Prefs store(dir.filePath(QStringLiteral("Tamsu.conf")));
    EXPECT_FALSE(StoredSettings::migrateLegacyDefaults(store, folderPath));
    EXPECT_FALSE(store.has("migratedFromQov"));

    // Replaces the whole permission set, so the owner keeps write access but loses read access.
    // The file still exists, which is what separates this case from having no legacy store.
    ASSERT_TRUE(QFile::setPermissions(legacyPath, QFileDevice::WriteOwner));
    if (!QFileInfo(legacyPath).isReadable()) { // root reads everything
        EXPECT_FALSE(StoredSettings::migrateLegacyDefaults(store, legacyPath));
        EXPECT_FALSE(store.has("migratedFromQov"));
        // A failed attempt must not leave part of the old settings behind either.
        EXPECT_FALSE(store.has("theme"));
    }
    // Readable again: the next start migrates.
    ASSERT_TRUE(
        QFile::setPermissions(legacyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Uses the same store as the failed attempts, which shows that they left nothing in it that
    // blocks a retry.
    EXPECT_TRUE(StoredSettings::migrateLegacyDefaults(store, legacyPath));
    EXPECT_EQ(store.text("theme"), "nord");
    // Reads the marker through its key rather than as text, so it must be understood as true and
    // not merely be present; the table above shows that a marker of abc counts as unset.
    EXPECT_EQ(StoredSettings::migrated.stored(store), true);
}

} // namespace
} // namespace tamsu::app
