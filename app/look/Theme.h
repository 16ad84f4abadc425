// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace tamsu::app {

// A colour with a light and a dark value, resolved when it is drawn. A fixed colour holds the
// same value twice.
struct DynamicColor {
    QRgb light;
    QRgb dark;
    QColor resolved(bool darkAppearance) const;
};

struct Palette {
    QString id;               // the value stored under "theme"
    QString name;             // shown in the theme menu and the settings grid
    std::optional<bool> dark; // true: always dark, false: always light, none: follows appearance
    DynamicColor background;  // window, hover bubble fill
    DynamicColor text;        // plain text, numbers, functions, headers
    DynamicColor dim;         // operators, units, chrome, plot axes
    DynamicColor faint;       // comments
    DynamicColor label;       // labels
    DynamicColor accent;      // keywords, variables, caret, selection, copied flash
    DynamicColor result;      // results and plot curves
};

namespace Theme {

// The values of "appearance".
enum class Appearance {
    system = 0,
    light = 1,
    dark = 2,
};

// The built-in palettes, in menu order.
const std::vector<Palette>& palettes();

// The palette named by "theme" (exact match), else the first one. Read anew on every call.
const Palette& current();

// "appearance" 1 or 2; anything else (absent, 0, 7, text) follows the system.
Appearance appearance();

// Gives the application the look of the current palette: a fixed palette its own look, an
// adaptive one the stored appearance (or the system's). Standard widgets get a matching light or
// dark palette in the Fusion style. Then didChange is emitted, once per call.
void apply();

// Stores the palette after the current one (wrapping) under "theme" and applies it.
void cycle();

// The application's look as apply() last chose it: nothing while it follows the system.
std::optional<bool> appDarkOverride();

// The appearance colours resolve against right now.
bool isDark();

struct Colors {
    QColor background, text, dim, faint, label, accent, result;
};

// The current palette resolved against isDark().
Colors colors();

class Notifier : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // The theme or the appearance changed (or apply() ran): redraw and restyle.
    void didChange();
};

// Emits "QovThemeDidChange" as didChange(), synchronously.
Notifier& notifier();

} // namespace Theme
} // namespace tamsu::app
