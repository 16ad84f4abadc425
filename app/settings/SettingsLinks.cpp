#include "app/look/Theme.h"
#include "app/platform/Prefs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/StoredSettings.h"

#include <QDir>
#include <QFileInfo>

namespace tamsu::app {

namespace {

// The editor's font size until the editor holds it: read once from the store, then kept.
double& fontSizeSlot()
{
    static double size = StoredSettings::fontSize();
    return size;
}

} // namespace

SettingsLinks SettingsLinks::standard()
{
    SettingsLinks l;
    l.currentThemeID = [] { return Theme::current().id; };
    l.applyTheme = [] { Theme::apply(); };
    l.editorFontSize = [] { return fontSizeSlot(); };
    l.setEditorFontSize = [](double size) { fontSizeSlot() = size; };
    l.transparency = [](int material) { return StoredSettings::transparency(material); };
    l.setTransparency = [](int material, double value) {
        Prefs::shared().set(StoredSettings::transparencyKey(material).toStdString(), value);
    };
    l.launchAtLogin = [] { return false; };
    l.setLaunchAtLogin = [](bool) { return false; };
    l.useICloud = [] {
        return StoredSettings::icloud() &&
               QFileInfo::exists(QDir::homePath() +
                                 QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs"));
    };
    l.cliInstalled = [] { return false; };
    l.glassAvailable = [] { return false; };
    return l;
}

} // namespace tamsu::app
