// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/platform/Prefs.h"
#include "app/platform/QtTranslations.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Each case gets its own settings store and a pinned preferred language of the system.
class L10nTest : public ::testing::Test {
protected:
    // The variable must point to the temporary folder before the shared store is reset, so that
    // the store used afterwards belongs to this test and not to the user.
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        Prefs::resetShared();
    }

    // Runs before the config member is destroyed, so the shared store is let go while its folder
    // still exists. Clearing the pinned language keeps it from leaking into later tests.
    void TearDown() override
    {
        Prefs::resetShared();
        qputenv("XDG_CONFIG_HOME", saved);
        L10n::setPreferredLanguageForTesting(std::nullopt);
    }

    // Sets both inputs of the language choice. A null stored removes the setting, while "" stores
    // an empty value; preferred must not be null, but may be empty.
    static void use(const char* stored, const char* preferred)
    {
        if (stored) {
            Prefs::shared().set("language", stored);
        } else {
            Prefs::shared().remove("language");
        }
        L10n::setPreferredLanguageForTesting(QString::fromUtf8(preferred));
    }

    QTemporaryDir config;
    // The value of XDG_CONFIG_HOME before the test, put back by TearDown.
    QByteArray saved;
};

TEST_F(L10nTest, EveryKeyHasSixTextsOnceEach)
{
    QSet<QString> keys;
    for (const L10n::Row& row : L10n::rows()) {
        SCOPED_TRACE(row.key);
        // Each key is looked up before it is inserted, so the second of two equal keys is the one
        // reported.
        EXPECT_FALSE(keys.contains(QString::fromUtf8(row.key))) << "duplicate key";
        keys.insert(QString::fromUtf8(row.key));
        for (const char* text : row.texts) {
            // Has to stop the test at a null text, before it is converted and trimmed below.
            ASSERT_NE(text, nullptr);
            EXPECT_FALSE(QString::fromUtf8(text).trimmed().isEmpty());
        }
    }
}

TEST_F(L10nTest, TextsKeepTheirPlaceholdersAndNameLinuxKeys)
{
    for (const L10n::Row& row : L10n::rows()) {
        // The English text comes first in each row and is the measure for the placeholders and the
        // ending of the others.
        const QString english = QString::fromUtf8(row.texts[0]);
        for (size_t i = 0; i < row.texts.size(); ++i) {
            const QString text = QString::fromUtf8(row.texts[i]);
            // The texts of a row stand in the order of languageList, so one index serves both.
            SCOPED_TRACE(std::string(row.key) + " " + L10n::languageList[i].code);
            // The Mac's key signs and names have no key of that name here.
            for (const char* mac : {"⌘", "⌥", "Cmd", "Command-", "Option", "Opt-"}) {
                EXPECT_FALSE(text.contains(QString::fromUtf8(mac))) << mac;
            }
            // Nor is the computer a Mac.
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\bMac\\b"))));
            // Menus and buttons would read "&" as the mark of a keyboard accelerator.
            EXPECT_FALSE(text.contains(u'&'));
            // A translation that lost its %@ would drop the title that fill puts there, and one
            // with an extra %@ would not match what the English text takes.
            EXPECT_EQ(text.count(QStringLiteral("%@")), english.count(QStringLiteral("%@")));
            EXPECT_EQ(text.endsWith(u'…'), english.endsWith(u'…'));
            // Romanian is written with the comma below, never the Turkish cedilla.
            EXPECT_FALSE(text.contains(QChar(0x015F)) || text.contains(QChar(0x0163)) ||
                         text.contains(QChar(0x015E)) || text.contains(QChar(0x0162)));
        }
    }
}

TEST_F(L10nTest, FixedTexts)
{
    struct Case {
        const char* key;
        const char* language;
        const char* text;
    };

    // These are the texts as stored, before key names are replaced: the German hoverInsert still
    // says "Ctrl" here and becomes "Strg" only through withKeyNames.
    const Case cases[] = {
        {"deleteConfirm",  "en", "Delete “%@”?"                                                   },
        {"deleteConfirm",  "de", "„%@“ löschen?"                                                 },
        {"deleteConfirm",  "fr", "Supprimer « %@ » ?"                                               },
        {"deleteConfirm",  "ro", "Ștergi „%@”?"                                                  },
        {"cliFailed",      "en", "Couldn’t install the tamsu command. You can run this in Terminal:"},
        {"cliFailed",      "fr", "Impossible d’installer tamsu. Lancez ceci dans le Terminal :"     },
        {"hoverInsert",    "en", "Ctrl-click to insert"                                               },
        {"hoverInsert",    "de", "Ctrl-Klick fügt ein"                                               },
        {"hoverCopy",      "es", "clic para copiar"                                                   },
        {"icloudSub",      "en", "Sheets in %@"                                                       },
        {"icloudSync",     "de", "Sync-Ordner"                                                        },
        {"changedOutside", "en", "Changed elsewhere: %@"                                              },
        {"total",          "de", "Summe"                                                              },
        {"glass",          "it", "Liquid Glass"                                                       },
        {"followSystem",   "fr", "Système"                                                           },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.language);
        // The language is passed in, so neither the stored setting nor the pinned system language
        // plays a part.
        EXPECT_EQ(L10n::t(QString::fromUtf8(c.key), QString::fromUtf8(c.language)),
                  QString::fromUtf8(c.text));
    }
}

// Texts and key combinations that name keys take Qt's names of the keys in the language of its
// translation in force, the names the menus show ("Strg" in German).
TEST_F(L10nTest, KeyNamesAreTheMenusInTheInterfaceLanguage)
{
    struct Row {
        const char* language;
        const char* digit;
        const char* insert;
        const char* combination;
    };

    const Row rows[] = {
        {"de", "Strg+1", "Strg-Klick fügt ein",    "Strg+Alt+Umschalt+T"},
        {"fr", "Ctrl+1", "Ctrl-clic pour insérer", "Ctrl+Alt+Maj+T"     },
        {"en", "Ctrl+1", "Ctrl-click to insert",    "Ctrl+Alt+Shift+T"   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        const QString language = QString::fromLatin1(row.language);
        // Must come before the lookups below: keys and withKeyNames take no language and follow
        // the Qt translation in force. With German, "Ctrl-Klick fügt ein" becomes "Strg-Klick fügt
        // ein".
        ASSERT_TRUE(QtTranslations::use(language));
        EXPECT_EQ(L10n::keys(QStringLiteral("Ctrl+1")), QString::fromUtf8(row.digit));
        EXPECT_EQ(L10n::keys(QStringLiteral("Ctrl+Alt+Shift+T")),
                  QString::fromUtf8(row.combination));
        EXPECT_EQ(L10n::withKeyNames(L10n::t(QStringLiteral("hoverInsert"), language)),
                  QString::fromUtf8(row.insert));
        // Only whole words are key names.
        EXPECT_EQ(L10n::withKeyNames(QStringLiteral("Ctrlx xCtrl")), QStringLiteral("Ctrlx xCtrl"));
    }
}

TEST_F(L10nTest, TitleGoesInAsItIs)
{
    // fill takes no language argument, so the stored setting decides, here German over an English
    // system.
    use("de", "en-US");
    EXPECT_EQ(L10n::fill(QStringLiteral("deleteConfirm"), QStringLiteral("Budget")),
              "„Budget“ löschen?");
    // The title holds placeholders of its own and must come out unchanged. Scanning the text again
    // after the title went in, or passing it through QString::arg, could alter it.
    EXPECT_EQ(L10n::fill(QStringLiteral("deleteConfirm"), QStringLiteral("50%@ %1 %s")),
              "„50%@ %1 %s“ löschen?");
    use("en", "en-US");
    // A null title counts as empty: the quotes stay with nothing between them.
    EXPECT_EQ(L10n::fill(QStringLiteral("deleteConfirm"), QString()), "Delete “”?");
}

TEST_F(L10nTest, LookupFallsBackToEnglishThenToTheKey)
{
    EXPECT_EQ(L10n::t(QStringLiteral("untitled"), QStringLiteral("it")), "Senza titolo");
    // A language outside the table reads English.
    EXPECT_EQ(L10n::t(QStringLiteral("untitled"), QStringLiteral("pt")), "Untitled");
    // An unknown key comes back as itself, whatever the language.
    EXPECT_EQ(L10n::t(QStringLiteral("noSuchKey"), QStringLiteral("de")), "noSuchKey");
    EXPECT_EQ(L10n::t(QString(), QStringLiteral("en")), "");
    use("de", "en-US");
    EXPECT_EQ(L10n::t(QStringLiteral("copied")), "Kopiert");
    // Keys are case-sensitive: "Copied" is not found, so it is returned as it is instead of as
    // "Kopiert".
    EXPECT_EQ(L10n::t(QStringLiteral("Copied")), "Copied");
}

TEST_F(L10nTest, LanguageFollowsTheSettingThenTheSystem)
{
    struct Case {
        const char* stored; // nullptr: no stored value
        const char* preferred;
        const char* lang;
    };

    // A stored value counts only if it is exactly one of the codes: "FR", "fr-FR" and "e" are
    // passed over, as is "pt". Then the system's language decides by its part before the region,
    // so "de-CH" gives "de". If that isn't offered either, as with "pt-BR", "C" or an empty value,
    // English is used.
    const Case cases[] = {
        {nullptr, "pt-BR", "en"},
        {"",      "pt-BR", "en"},
        {"",      "ro-RO", "ro"},
        {"",      "de-CH", "de"},
        {nullptr, "it",    "it"},
        {"",      "",      "en"},
        {"fr",    "de-CH", "fr"},
        {"es",    "",      "es"},
        {"pt",    "de-CH", "de"},
        {"pt",    "pt-BR", "en"},
        {"FR",    "it-IT", "it"},
        {"fr-FR", "ro",    "ro"},
        {"e",     "en-GB", "en"},
        {"",      "C",     "en"},
    };
    for (const Case& c : cases) {
        // A null stored can't go into a std::string, so it is shown as "(none)".
        SCOPED_TRACE(std::string(c.stored ? c.stored : "(none)") + " / " + c.preferred);
        use(c.stored, c.preferred);
        EXPECT_EQ(L10n::lang(), QString::fromUtf8(c.lang));
    }
}

TEST_F(L10nTest, LanguageChangeShowsAtTheNextLookup)
{
    use("ro", "en-US");
    EXPECT_EQ(L10n::t(QStringLiteral("settings")), "Setări");
    // Only the setting changes here, with no reset or notice to L10n, so a language remembered
    // from the lookup above would fail the next check.
    Prefs::shared().set("language", "es");
    EXPECT_EQ(L10n::t(QStringLiteral("settings")), "Ajustes");
    // An empty setting means following the system, which use() pinned to en-US.
    Prefs::shared().set("language", "");
    EXPECT_EQ(L10n::t(QStringLiteral("settings")), "Settings");
}

TEST_F(L10nTest, LanguagesInPickerOrder)
{
    // The order is part of the check, since QStringList compares element by element.
    EXPECT_EQ(L10n::languages(), (QStringList{"en", "ro", "de", "fr", "es", "it"}));
    EXPECT_EQ(L10n::languageName(QStringLiteral("ro")), "Română");
    EXPECT_EQ(L10n::languageName(QStringLiteral("fr")), "Français");
    // A code outside the list has no name and is returned unchanged.
    EXPECT_EQ(L10n::languageName(QStringLiteral("pt")), "pt");
}

} // namespace
} // namespace tamsu::app
