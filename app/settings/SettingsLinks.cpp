/*
 * Builds the set of callbacks through which SettingsModel reaches the theme, the editor, the
 * preferences, the login item, the sheet store and the command-line tool. The lambdas capture
 * nothing and ask their source anew on each call, so the returned struct can be copied or moved
 * freely.
 */
#include "app/editor/Editor.h"
#include "app/look/Theme.h"
#include "app/platform/LoginItem.h"
#include "app/platform/Prefs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/StoredSettings.h"
#include "app/sheets/SheetStore.h"
#include "app/shell/CLI.h"

namespace tamsu::app {

SettingsLinks SettingsLinks::standard()
{
    SettingsLinks l;
    l.currentThemeID = [] { return Theme::current().id; };
    l.applyTheme = [] { Theme::apply(); };
    l.editorFontSize = [] { return Editor::fontSize(); };
    l.setEditorFontSize = [](double size) { Editor::setFontSize(size); };
    // The window material's transparency, one key per material; the window reads the same keys
    // when it applies its material.
    l.transparency = [](int material) { return StoredSettings::transparency(material); };
    // The value is stored as given, with no clamping here; SettingsModel calls this only for an
    // effective material other than solid.
    l.setTransparency = [](int material, double value) {
        Prefs::shared().set(StoredSettings::transparencyKey(material).toStdString(), value);
    };
    l.launchAtLogin = [] { return LoginItem::isEnabled(); };
    l.setLaunchAtLogin = [](bool on) {
        return on ? LoginItem::registerItem() : LoginItem::unregisterItem();
    };
    l.useICloud = [] { return SheetStore::useICloud(); };
    l.cliInstalled = [] { return CLI::isInstalled(); };
    l.glassAvailable = [] { return false; };
    return l;
}

} // namespace tamsu::app
