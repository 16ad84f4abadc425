#include "app/look/Theme.h"
#include "app/platform/Appearance.h"
#include "app/platform/Prefs.h"

#include <QApplication>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Each case starts without a stored theme or appearance and with a light system.
class ThemeTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }

    void TearDown() override { reset(); }

    static void reset()
    {
        Prefs::shared().remove("theme");
        Prefs::shared().remove("appearance");
        Appearance::setSystemDarkForTesting(false);
    }

    static void store(const char* theme, const char* appearance)
    {
        reset();
        if (theme) {
            Prefs::shared().set("theme", theme);
        }
        if (appearance) {
            Prefs::shared().set("appearance", appearance);
        }
    }
};

TEST_F(ThemeTest, TableHoldsFourteenPalettesInMenuOrder)
{
    const QStringList ids = {"qov",     "mono",     "catppuccin", "solarized", "classic",
                             "paper",   "graphite", "nord",       "dracula",   "tokyonight",
                             "gruvbox", "rosepine", "sunset",     "matcha"};
    ASSERT_EQ(Theme::palettes().size(), size_t(14));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(Theme::palettes()[size_t(i)].id, ids[i]);
        EXPECT_EQ(Theme::palettes()[size_t(i)].dark.has_value(), i >= 4);
    }
    EXPECT_EQ(Theme::palettes()[11].name, QString::fromUtf8("Rosé Pine"));
    const Palette& qov = Theme::palettes()[0];
    EXPECT_EQ(qov.accent.resolved(false), QColor(0x6B, 0x5B, 0xE0));
    EXPECT_EQ(qov.accent.resolved(true), QColor(0xB4, 0xA9, 0xFF));
    EXPECT_EQ(Theme::palettes()[7].background.resolved(false), QColor(0x2E, 0x34, 0x40));
}

TEST_F(ThemeTest, StoredValuesChooseThePaletteAndTheLook)
{
    struct Row {
        const char* theme;
        const char* appearance;
        bool systemDark;
        const char* palette;
        Theme::Appearance stored;
        std::optional<bool> look; // what apply() gives the application
        bool dark;                // what colours resolve against
    };

    const Row rows[] = {
        {nullptr,      nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"nope",       nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"Nord",       nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"nord",       "1",     false, "nord",       Theme::Appearance::light,  true,         true },
        {"paper",      "2",     true,  "paper",      Theme::Appearance::dark,   false,        false},
        {"qov",        "0",     true,  "qov",        Theme::Appearance::system, std::nullopt, true },
        {"qov",        "0",     false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"mono",       "7",     true,  "mono",       Theme::Appearance::system, std::nullopt, true },
        {"mono",       "abc",   true,  "mono",       Theme::Appearance::system, std::nullopt, true },
        {"catppuccin", "1",     true,  "catppuccin", Theme::Appearance::light,  false,        false},
        {"solarized",  "2",     false, "solarized",  Theme::Appearance::dark,   true,         true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.theme ? row.theme : "-") + " / " +
                     (row.appearance ? row.appearance : "-"));
        store(row.theme, row.appearance);
        Appearance::setSystemDarkForTesting(row.systemDark);
        EXPECT_EQ(Theme::current().id, QString::fromUtf8(row.palette));
        EXPECT_EQ(Theme::appearance(), row.stored);
        Theme::apply();
        EXPECT_EQ(Theme::appDarkOverride(), row.look);
        EXPECT_EQ(Theme::isDark(), row.dark);
        EXPECT_EQ(Theme::colors().background, Theme::current().background.resolved(row.dark));
        // Standard widgets get a matching light or dark palette.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, row.dark);
    }
}

TEST_F(ThemeTest, CycleStoresTheNextIdentifierAndWraps)
{
    struct Row {
        const char* from;
        const char* to;
    };

    const Row rows[] = {
        {"matcha", "qov"    },
        {"qov",    "mono"   },
        {"nord",   "dracula"},
        {"nope",   "mono"   }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        store(row.from, nullptr);
        QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
        Theme::cycle();
        EXPECT_EQ(Prefs::shared().text("theme"), std::optional<std::string>(row.to));
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(ThemeTest, EveryApplyAnnouncesOnceEvenWhenNothingChanged)
{
    store("nord", nullptr);
    QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
    Theme::apply();
    EXPECT_EQ(spy.count(), 1);
    Theme::apply();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ThemeTest, SystemChangeReachesAnAdaptivePaletteOnly)
{
    store("qov", "0");
    Theme::apply();
    QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
    Appearance::setSystemDarkForTesting(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(Theme::colors().text, QColor(0xE8, 0xE8, 0xEA));

    store("paper", nullptr);
    Theme::apply();
    spy.clear();
    Appearance::setSystemDarkForTesting(true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(Theme::isDark());
}

TEST(AppearanceScheme, PortalValues)
{
    EXPECT_FALSE(Appearance::isDarkScheme(0));
    EXPECT_TRUE(Appearance::isDarkScheme(1));
    EXPECT_FALSE(Appearance::isDarkScheme(2));
    EXPECT_FALSE(Appearance::isDarkScheme(7));
}

} // namespace
} // namespace tamsu::app
