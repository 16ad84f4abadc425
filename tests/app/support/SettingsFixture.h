// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A settings model over fake links that count what the model does, with a fresh settings
// store and the engine's number and finance settings put back after each test.
#include "app/platform/Prefs.h"
#include "app/settings/SettingsModel.h"
#include "engine/Finance.h"
#include "engine/Format.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tamsu::app::testing {

struct FakeWorld {
    QString themeID = QStringLiteral("qov");
    int applyTheme = 0;
    double fontSize = 15;
    std::map<int, double> transparency = {
        {1, 0.45},
        {2, 0.65},
        {3, 0.88}
    };
    int setTransparency = 0;
    bool loginEnabled = false;
    bool loginWorks = true;
    int loginCalls = 0;
    bool useICloud = false;
    bool cliInstalled = false;
    bool glass = false;
    std::function<void()> onApplyTheme; // what the theme notification does (a sync)

    SettingsLinks links()
    {
        SettingsLinks l;
        l.currentThemeID = [this] { return themeID; };
        l.applyTheme = [this] {
            ++applyTheme;
            if (onApplyTheme) {
                onApplyTheme();
            }
        };
        l.editorFontSize = [this] { return fontSize; };
        l.setEditorFontSize = [this](double v) { fontSize = v; };
        l.transparency = [this](int m) { return transparency.count(m) ? transparency[m] : 0.0; };
        l.setTransparency = [this](int m, double v) {
            ++setTransparency;
            transparency[m] = v;
        };
        l.launchAtLogin = [this] { return loginEnabled; };
        l.setLaunchAtLogin = [this](bool on) {
            ++loginCalls;
            if (loginWorks) {
                loginEnabled = on;
            }
            return loginWorks;
        };
        l.useICloud = [this] { return useICloud; };
        l.cliInstalled = [this] { return cliInstalled; };
        l.glassAvailable = [this] { return glass; };
        return l;
    }
};

// Counts of the model's hooks.
struct HookCounts {
    int refresh = 0;
    int fontChanged = 0;
    int onTopChanged = 0;
    int languageChanged = 0;
    int icloudChanged = 0;
    int installCLI = 0;
    int changed = 0;

    void attach(SettingsModel& m)
    {
        m.refresh = [this] { ++refresh; };
        m.fontChanged = [this] { ++fontChanged; };
        m.onTopChanged = [this](bool) { ++onTopChanged; };
        m.languageChanged = [this] { ++languageChanged; };
        m.icloudChanged = [this](bool) { ++icloudChanged; };
        m.installCLI = [this] { ++installCLI; };
        QObject::connect(&m, &SettingsModel::changed, [this] { ++changed; });
    }
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings store of these tests lives in a folder of their own, whatever the
        // environment of the test program holds, so no test ever touches a real one.
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        qputenv("TAMSU_TEST_ANIMATIONS", "off");
        clearStore();
    }

    void TearDown() override { clearStore(); }

    // Empties the test's settings store.
    static void clearStore()
    {
        Prefs::resetShared();
        QFile::remove(Prefs::storePath(QStringLiteral("Tamsu")));
    }

    static Prefs& prefs() { return Prefs::shared(); }

    std::unique_ptr<SettingsModel> makeModel()
    {
        auto m = std::make_unique<SettingsModel>(world.links());
        hooks.attach(*m);
        return m;
    }

    NumberStyleGuard numberGuard;
    FinanceGuard financeGuard;
    FakeWorld world;
    HookCounts hooks;
};

} // namespace tamsu::app::testing
