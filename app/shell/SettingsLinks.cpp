// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/look/Material.h"
#include "app/look/Theme.h"
#include "app/platform/LoginItem.h"
#include "app/settings/SettingsModel.h"
#include "app/sheets/SheetStore.h"
#include "app/shell/CLI.h"

namespace tamsu::app {

// Fills a struct of callbacks through which settings code can read and change the application
// without calling the theme, editor, material, login item, sheet store or CLI classes itself. Each
// lambda captures nothing and asks its class anew at every call.
SettingsLinks SettingsLinks::standard()
{
    SettingsLinks l;
    l.currentThemeID = [] { return Theme::current().id; };
    l.applyTheme = [] { Theme::apply(); };
    l.editorFontSize = [] { return Editor::fontSize(); };
    l.setEditorFontSize = [](double size) { Editor::setFontSize(size); };
    // A raw number that names no material reads as 0.0, and the setter below ignores such a
    // number, so neither passes an unknown material on.
    l.transparency = [](int raw) {
        const std::optional<Material> m = Materials::fromRaw(raw);
        return m ? Materials::transparency(*m) : 0.0;
    };
    l.setTransparency = [](int raw, double value) {
        if (const std::optional<Material> m = Materials::fromRaw(raw)) {
            Materials::setTransparency(*m, value);
        }
    };
    l.launchAtLogin = [] { return LoginItem::isEnabled(); };
    l.setLaunchAtLogin = [](bool on) {
        return on ? LoginItem::registerItem() : LoginItem::unregisterItem();
    };
    l.useICloud = [] { return SheetStore::useICloud(); };
    l.cliInstalled = [] { return CLI::isInstalled(); };
    l.glassAvailable = [] { return Materials::glassAvailable(); };
    return l;
}

} // namespace tamsu::app
