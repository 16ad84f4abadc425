// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

class QMenuBar;
class QAction;

namespace tamsu::app {

// Every command of the main menu. The menu, the key hints elsewhere in the interface and the
// README take their keys from the one table in Menu.cpp.
enum class Command {
    about,
    settings,
    installCLI,
    checkUpdates,
    hide,
    quit,
    newSheet,
    togglePanel,
    nextSheet,
    previousSheet,
    importDocument,
    exportDocument,
    printDocument,
    deleteSheet,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    copyResult,
    copyAll,
    copyTotal,
    wrapInParentheses,
    clearAll,
    find,
    bigger,
    smaller,
    actualSize,
    chooseTheme,
    nextTheme,
    chooseMaterial,
    chooseAppearance,
    toggleOnTop,
    minimize,
    close,
    contactSupport,
    openWebsite,
};

namespace Menu {

// One row of the menu table: a command, its title (a localisation key, or a fixed text), its
// keys and where it sits. Separators and submenus are rows too; a themeCommand row closes the
// Theme submenu, after a separator.
struct Item {
    enum Kind {
        command,
        separator,
        themes,
        themeCommand,
        materials,
        appearances
    };

    int menu; // 0 application, 1 File, 2 Edit, 3 View, 4 Window, 5 Help
    Kind kind;
    Command cmd;           // for Kind::command
    const char* key;       // localisation key; for a submenu, its title key
    bool ellipsis;         // "…" follows the title
    bool fixed;            // the title is `key` itself, not looked up
    const char* shortcut;  // portable key text ("Ctrl+Shift+T"); "" for none
    const char* alternate; // a second key for the same command; "" for none
};

// The whole table, in menu order.
std::span<const Item> items();

// The title keys of the six top-level menus ("" for the application menu, titled "Tamsu").
std::span<const char* const> menuKeys();

// The keys of a command (first the one the menu shows); empty when it has none.
QList<QKeySequence> shortcuts(Command cmd);

// The keys of a command as the interface shows them ("Ctrl+L"); "" when it has none.
QString shortcutText(Command cmd, QKeySequence::SequenceFormat format = QKeySequence::NativeText);

// The check mark and enabled state of an item, from the settings in force.
struct State {
    int storedAppearance = 0;        // "appearance" as stored
    std::optional<bool> paletteDark; // the current palette's fixed look; none follows appearance
    int storedMaterial = 0;          // "material" as stored (any integer)
    bool glassSupported = false;     // no glass material on Linux
    int currentTheme = 0;            // index of the current palette
    bool onTop = false;              // the window floats
    bool canUndo = true;             // the focused text has something to undo
    bool canRedo = true;             // and to redo
};

struct Validation {
    bool enabled = true;
    std::optional<bool> checked; // none: the item has no check mark
};

Validation validate(Command cmd, int tag, const State& state);

// The material the window shows for a stored value: solid for anything that is no material,
// frosted for the glass kinds where there is no glass.
int effectiveMaterial(int stored, bool glassSupported);

// Builds a complete menu bar in the interface language. `run` receives the command and the
// item's tag (palette index, material or appearance value; 0 otherwise). `state` is read each
// time a menu opens and when `revalidate` is called.
struct Hooks {
    std::function<void(Command, int tag)> run;
    std::function<State()> state;
    QStringList paletteNames;         // the Theme submenu, in palette order
    std::function<QIcon(int)> swatch; // the Theme items' images; may be empty
};

QMenuBar* build(const Hooks& hooks);

// Applies validate() to every action of a bar that build() made.
void revalidate(QMenuBar* bar, const State& state);

// Finds an action of a bar built by build(): the command with that tag.
QAction* find(QMenuBar* bar, Command cmd, int tag = 0);

} // namespace Menu
} // namespace tamsu::app
