// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/look/Theme.h"

#include "app/platform/Appearance.h"
#include "app/platform/Prefs.h"
#include "app/platform/StoredSettings.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace tamsu::app {

QColor DynamicColor::resolved(bool darkAppearance) const
{
    // fromRgb() ignores the alpha byte and gives an opaque colour, so the table can write its
    // colours as plain 0xRRGGBB.
    return QColor::fromRgb(darkAppearance ? dark : light);
}

namespace Theme {

namespace {

// One colour of an adaptive theme in its two looks. The light one comes first, and makePalettes()
// relies on that order.
struct Pair {
    QRgb light, dark;
};

// Builds a theme that has both looks. Its `dark` is left empty, which makes apply() take the look
// from the appearance setting or the system.
Palette adaptive(const char* id, const char* name, Pair background, Pair text, Pair dim, Pair faint,
                 Pair label, Pair accent, Pair result)
{
    auto color = [](Pair p) { return DynamicColor{p.light, p.dark}; };
    return {QString::fromUtf8(id), QString::fromUtf8(name),
            std::nullopt,          color(background),
            color(text),           color(dim),
            color(faint),          color(label),
            color(accent),         color(result)};
}

// Builds a theme with a single look. Each colour is stored as both the light and the dark one, so
// resolved() gives the same answer either way, and the `dark` flag makes apply() force the
// matching look on the standard widgets.
Palette fixed(const char* id, const char* name, bool dark, QRgb background, QRgb text, QRgb dim,
              QRgb faint, QRgb label, QRgb accent, QRgb result)
{
    auto color = [](QRgb c) { return DynamicColor{c, c}; };
    return {QString::fromUtf8(id),
            QString::fromUtf8(name),
            dark,
            color(background),
            color(text),
            color(dim),
            color(faint),
            color(label),
            color(accent),
            color(result)};
}

// The order carries meaning: the first entry is the fallback of current(), and cycle() steps
// through the entries in turn. The ids are what the settings store, so renaming one sends those
// who chose it back to the first theme.
std::vector<Palette> makePalettes()
{
    // clang-format off
    return {
        adaptive("qov", "Tamsu",
                 {0xFBFBFA, 0x1B1B1D}, {0x1D1D1F, 0xE8E8EA}, {0x9C9CA2, 0x76767C},
                 {0xC6C6CB, 0x4B4B50}, {0x86868C, 0x9A9AA0}, {0x6B5BE0, 0xB4A9FF},
                 {0x14935A, 0x7DDBA3}),
        adaptive("mono", "Mono",
                 {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}, {0xA0A0A0, 0x707070},
                 {0xD0D0D0, 0x3A3A3A}, {0x707070, 0xA0A0A0}, {0x000000, 0xFFFFFF},
                 {0x000000, 0xFFFFFF}),
        adaptive("catppuccin", "Catppuccin",
                 {0xEFF1F5, 0x1E1E2E}, {0x4C4F69, 0xCDD6F4}, {0x9CA0B0, 0x7F849C},
                 {0xCCD0DA, 0x45475A}, {0x7C7F93, 0xB4BEFE}, {0x8839EF, 0xCBA6F7},
                 {0x40A02B, 0xA6E3A1}),
        adaptive("solarized", "Solarized",
                 {0xFDF6E3, 0x002B36}, {0x586E75, 0x93A1A1}, {0x93A1A1, 0x586E75},
                 {0xDDD6C1, 0x0F3E4A}, {0x657B83, 0x839496}, {0x268BD2, 0x268BD2},
                 {0x859900, 0x859900}),
        fixed("classic", "Classic", true,
              0x232428, 0xE6E6E6, 0x8A8A8F, 0x4A4B50, 0xF2C46D, 0x6FB3E0, 0xA6D16B),
        fixed("paper", "Paper", false,
              0xF6F1E7, 0x3B3630, 0xA39A8C, 0xD8CFBF, 0x8A8174, 0xB35C2E, 0x2F7D5B),
        fixed("graphite", "Graphite", true,
              0x0E0E0F, 0xD8D8DA, 0x66666C, 0x343438, 0x8E8E94, 0x9DB4FF, 0xFAFAFA),
        fixed("nord", "Nord", true,
              0x2E3440, 0xECEFF4, 0x7B88A1, 0x4C566A, 0x81A1C1, 0x88C0D0, 0xA3BE8C),
        fixed("dracula", "Dracula", true,
              0x282A36, 0xF8F8F2, 0x6272A4, 0x44475A, 0xBD93F9, 0xFF79C6, 0x50FA7B),
        fixed("tokyonight", "Tokyo Night", true,
              0x1A1B26, 0xC0CAF5, 0x565F89, 0x3B4261, 0x7AA2F7, 0xBB9AF7, 0x9ECE6A),
        fixed("gruvbox", "Gruvbox", true,
              0x282828, 0xEBDBB2, 0x928374, 0x504945, 0xD5C4A1, 0x83A598, 0xB8BB26),
        fixed("rosepine", "Rosé Pine", true,
              0x191724, 0xE0DEF4, 0x6E6A86, 0x403D52, 0xC4A7E7, 0xEBBCBA, 0x9CCFD8),
        fixed("sunset", "Sunset", true,
              0x1F1A24, 0xF4E9E1, 0x8C7B85, 0x4A3F4D, 0xFFB38A, 0xFF7A90, 0xFFD27A),
        fixed("matcha", "Matcha", false,
              0xF3F5EC, 0x2E3A2C, 0x98A38F, 0xD3DAC6, 0x6E7D69, 0x5B8C3A, 0x2F6B3F),
    };
    // clang-format on
}

// The look apply() chose; nothing while the application follows the system.
std::optional<bool> darkOverride;
// Set by apply(), true when neither the theme nor the appearance setting fixes a look. The handler
// in followSystemChanges() reads it at each change of the system.
bool followingSystem = false;

// The constructor derives a full palette from one button colour, and the lines below replace the
// roles that need exact values.
QPalette lightPalette()
{
    QPalette p(QColor(QRgb(0xEFEFEF)));
    p.setColor(QPalette::Window, QColor(QRgb(0xEFEFEF)));
    p.setColor(QPalette::WindowText, QColor(QRgb(0x1D1D1F)));
    p.setColor(QPalette::Base, QColor(QRgb(0xFFFFFF)));
    p.setColor(QPalette::AlternateBase, QColor(QRgb(0xF5F5F5)));
    p.setColor(QPalette::Text, QColor(QRgb(0x1D1D1F)));
    p.setColor(QPalette::Button, QColor(QRgb(0xEFEFEF)));
    p.setColor(QPalette::ButtonText, QColor(QRgb(0x1D1D1F)));
    p.setColor(QPalette::ToolTipBase, QColor(QRgb(0xFFFFF0)));
    p.setColor(QPalette::ToolTipText, QColor(QRgb(0x1D1D1F)));
    p.setColor(QPalette::PlaceholderText, QColor(QRgb(0x8A8A8F)));
    // setColor() without a group sets the role for all groups, the disabled one included, so these
    // three must come after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QRgb(0xA0A0A0)));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(QRgb(0xA0A0A0)));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QRgb(0xA0A0A0)));
    return p;
}

// Built like lightPalette(), with the disabled colours last for the same reason. It also spells
// out the bevel shades from Light to Shadow, where the light palette keeps the derived ones.
QPalette darkPalette()
{
    QPalette p(QColor(QRgb(0x2D2D30)));
    p.setColor(QPalette::Window, QColor(QRgb(0x2D2D30)));
    p.setColor(QPalette::WindowText, QColor(QRgb(0xE8E8EA)));
    p.setColor(QPalette::Base, QColor(QRgb(0x1E1E20)));
    p.setColor(QPalette::AlternateBase, QColor(QRgb(0x262628)));
    p.setColor(QPalette::Text, QColor(QRgb(0xE8E8EA)));
    p.setColor(QPalette::Button, QColor(QRgb(0x3A3A3D)));
    p.setColor(QPalette::ButtonText, QColor(QRgb(0xE8E8EA)));
    p.setColor(QPalette::BrightText, QColor(QRgb(0xFFFFFF)));
    p.setColor(QPalette::Light, QColor(QRgb(0x4A4A4E)));
    p.setColor(QPalette::Midlight, QColor(QRgb(0x404044)));
    p.setColor(QPalette::Mid, QColor(QRgb(0x2A2A2D)));
    p.setColor(QPalette::Dark, QColor(QRgb(0x1A1A1C)));
    p.setColor(QPalette::Shadow, QColor(QRgb(0x000000)));
    p.setColor(QPalette::ToolTipBase, QColor(QRgb(0x3A3A3D)));
    p.setColor(QPalette::ToolTipText, QColor(QRgb(0xE8E8EA)));
    p.setColor(QPalette::PlaceholderText, QColor(QRgb(0x8A8A8F)));
    p.setColor(QPalette::Link, QColor(QRgb(0x9DB4FF)));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(QRgb(0x76767C)));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(QRgb(0x76767C)));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(QRgb(0x76767C)));
    return p;
}

// Standard widgets (menus, dialogs, scroll bars, the settings controls) follow the look.
void setWidgetPalette(bool dark, const QColor& accent)
{
    // Only a QApplication has widgets to style; with no application, or one without widgets, the
    // function does nothing.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    // Setting a style makes Qt polish the widgets anew, so it is done only when another style is
    // in force and not at each change of theme.
    if (QApplication::style()->name() != QStringLiteral("fusion")) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    QPalette p = dark ? darkPalette() : lightPalette();
    p.setColor(QPalette::Highlight, accent);
    // Picks the text colour that reads on the accent. Lightness runs from 0 to 255 as the mean of
    // the largest and smallest channel: 0x9DB4FF has (255 + 157) / 2 = 206 and gets black text,
    // 0xB35C2E has (179 + 46) / 2 = 112 and gets white.
    p.setColor(QPalette::HighlightedText, accent.lightness() > 150 ? Qt::black : Qt::white);
    QApplication::setPalette(p);
}

// While the application follows the system, a change of the system's look is a change of the
// theme's look: everything that baked colours in restyles through didChange.
void followSystemChanges()
{
    // apply() comes through here each time. Without the flag every call would add a connection,
    // and one change of the system would then restyle the application many times over.
    static bool connected = false;
    if (connected) {
        return;
    }
    connected = true;
    // The connection stays for good, and the flag is tested when the signal arrives, so switching
    // between fixed and adaptive themes needs no disconnecting. The app:: prefix is needed because
    // Appearance alone names the enum in Theme.
    QObject::connect(&app::Appearance::instance(), &app::Appearance::changed, &notifier(), [] {
        if (followingSystem) {
            apply();
        }
    });
}

} // namespace

const std::vector<Palette>& palettes()
{
    // Built once and not changed afterwards, so the references that current() returns stay valid.
    static const std::vector<Palette> table = makePalettes();
    return table;
}

const Palette& current()
{
    const auto& table = palettes();
    // The setting is read at every call. An absent id, or one that no palette has, ends at the
    // first palette.
    if (const auto id = StoredSettings::theme()) {
        for (const Palette& palette : table) {
            if (palette.id == *id) {
                return palette;
            }
        }
    }
    return table.front();
}

Appearance appearance()
{
    // Any number but 1 and 2 follows the system, so an odd stored value does no harm.
    switch (StoredSettings::appearance()) {
    case 1: return Appearance::light;
    case 2: return Appearance::dark;
    default: return Appearance::system;
    }
}

// Puts the stored theme and appearance in force, and must be called after either is changed. The
// order matters: the override is settled first because isDark() reads it, then the widgets get
// their palette, and the signal goes out last so that listeners asking for colors() get the new
// look.
void apply()
{
    const Palette& palette = current();
    // This tests whether the theme fixes a look at all, not whether it is dark: a fixed light
    // theme such as "paper" holds false and still enters here, overruling the appearance setting.
    if (palette.dark) {
        darkOverride = *palette.dark;
    } else {
        switch (appearance()) {
        case Appearance::light: darkOverride = false; break;
        case Appearance::dark: darkOverride = true; break;
        case Appearance::system: darkOverride = std::nullopt; break;
        }
    }
    // Must be up to date before the system's next change, or the handler would ignore it or
    // restyle for nothing.
    followingSystem = !darkOverride.has_value();
    followSystemChanges();
    const bool dark = isDark();
    setWidgetPalette(dark, palette.accent.resolved(dark));
    Q_EMIT notifier().didChange();
}

void cycle()
{
    const auto& table = palettes();
    const Palette& now = current();
    // Finds the position of the current theme by its id. current() returns an entry of this same
    // table, so the search succeeds.
    size_t index = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == now.id) {
            index = i;
            break;
        }
    }
    // Written before apply(), which reads the theme back from the settings. The remainder wraps
    // around: with 14 palettes, index 13 leads to 14 % 14 = 0, the first.
    StoredSettings::theme.write(table[(index + 1) % table.size()].id);
    apply();
}

// Empty while the application follows the system, and also before the first apply().
std::optional<bool> appDarkOverride()
{
    return darkOverride;
}

bool isDark()
{
    // Before the first apply() there is no override, so the system's look is the answer even if
    // the stored theme fixes one.
    return darkOverride ? *darkOverride : app::Appearance::systemIsDark();
}

Colors colors()
{
    // The palette is read from the settings now, but the look dates from the last apply() unless
    // the system is followed. The results are plain colours, so whoever keeps them must ask again
    // after didChange.
    const Palette& p = current();
    const bool dark = isDark();
    return {p.background.resolved(dark), p.text.resolved(dark),  p.dim.resolved(dark),
            p.faint.resolved(dark),      p.label.resolved(dark), p.accent.resolved(dark),
            p.result.resolved(dark)};
}

Notifier& notifier()
{
    // Allocated once and deliberately not deleted, so it can still be used while other static
    // objects are destroyed at exit.
    static Notifier* one = new Notifier;
    return *one;
}

} // namespace Theme
} // namespace tamsu::app
