// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/Prefs.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

// Every key of the settings store, declared once with its type, its value when absent and the
// range it is kept in. Each key is its own reader (call it) and writer (`write`); the settings
// page, the menu commands and the launch all go through them, so a rule of a key lives here
// and nowhere else.
//
// The INI store holds text that a user may edit by hand (or that the migration copied from the
// former product unchanged), so every reader takes any text: a value that is not finite or lies
// outside the key's range is brought back into that range before it reaches a layout or an
// integer conversion. A writer stores what its reader would read back.
namespace tamsu::app::StoredSettings {

// A text key. `emptyIsAbsent`: a stored empty text reads as none.
struct Text {
    std::string_view name;
    bool emptyIsAbsent = false;

    std::optional<QString> operator()(const Prefs& prefs = Prefs::shared()) const;
    void write(const QString& value, Prefs& prefs = Prefs::shared()) const;
};

// A whole number among low…high; any other stored value, and none, reads as `fallback`.
struct Choice {
    std::string_view name;
    int fallback;
    int low;
    int high;

    int normalise(std::optional<double> value) const;
    int operator()(const Prefs& prefs = Prefs::shared()) const;
    // Stores the value, or `fallback` when it lies outside low…high; returns what it stored.
    int write(int value, Prefs& prefs = Prefs::shared()) const;
};

// A number kept within low…high (truncated toward zero for an int); `fallback` when absent.
// `positive`: a value not above 0 counts as absent (a font of 0 points is no size).
template <typename T> struct Number {
    std::string_view name;
    T fallback;
    T low;
    T high;
    bool positive = false;

    T normalise(std::optional<double> value) const;
    T operator()(const Prefs& prefs = Prefs::shared()) const;
    T write(T value, Prefs& prefs = Prefs::shared()) const;
};

// A number kept within low…high whose absence is an answer of its own (the engine's default
// stays): reads none while the key is absent. Stored text that is no finite number reads as
// 0 before the range applies, as the engine's own reader takes it.
template <typename T> struct OptionalNumber {
    std::string_view name;
    T low;
    T high;

    T normalise(double value) const;
    std::optional<T> operator()(const Prefs& prefs = Prefs::shared()) const;
    T write(T value, Prefs& prefs = Prefs::shared()) const;
    void remove(Prefs& prefs = Prefs::shared()) const;
};

// A Boolean: "true"/"false" or "1"/"0" (letter case and surrounding blanks aside); any other
// text, and none, reads as `fallback`.
struct Flag {
    std::string_view name;
    bool fallback = false;

    std::optional<bool> stored(const Prefs& prefs = Prefs::shared()) const;
    bool operator()(const Prefs& prefs = Prefs::shared()) const;
    void write(bool value, Prefs& prefs = Prefs::shared()) const;
};

// Raw values of the window materials, as stored under "material".
inline constexpr int solid = 0;
inline constexpr int frosted = 1;
inline constexpr int glass = 2;
inline constexpr int clearGlass = 3;

// The palette identifier as stored; the theme maps an unknown one to its first palette.
inline constexpr Text theme{"theme"};
// 0 follow the system, 1 light, 2 dark.
inline constexpr Choice appearance{"appearance", 0, 0, 2};
// The raw value of the window material.
inline constexpr Choice material{"material", solid, solid, clearGlass};
// "transparency." and a material's raw value: a fraction; when absent, 1 − the material's
// default opacity (1, 0.55, 0.35, 0.12).
inline constexpr std::array<Number<double>, 4> transparencies{
    {
     {"transparency.0", 1.0 - 1.0, 0, 1},
     {"transparency.1", 1.0 - 0.55, 0, 1},
     {"transparency.2", 1.0 - 0.35, 0, 1},
     {"transparency.3", 1.0 - 0.12, 0, 1},
     }
};
// The editor's font size in points: every road (the page, the menu, the launch) keeps it in
// 10…40.
inline constexpr Number<double> fontSize{"fontSize", 15, 10, 40, true};
// The most decimals results show; the decimals stepper runs the same range.
inline constexpr OptionalNumber<int> decimals{"decimals", 0, 10};
// The window floats above the others.
inline constexpr Flag onTop{"onTop"};
// The sheets live in the cloud folder (the sheet store also asks whether it exists).
inline constexpr Flag icloud{"icloud"};
// The cloud folder the user chose (a folder a sync client keeps in step); absent or empty, the
// iCloud Drive folder of the home folder.
inline constexpr Text syncFolder{"syncFolder", true};
// An interface language code; absent or empty follows the system.
inline constexpr Text language{"language"};
// The region of the tax rate, weekend and holidays; an empty one leaves the engine's.
inline constexpr Text region{"region", true};
// The tax-rate override in percent.
inline constexpr OptionalNumber<double> taxRate{"taxRate", 0, 100};
// The number-format preset as stored.
inline constexpr Text numberFormat{"numberFormat"};
// The folder the file panels (export, import, save elsewhere) chose last; they open there.
inline constexpr Text dialogFolder{"dialogFolder", true};
// Where a termination that could not write the sheet folder wrote the unsaved sheets; the next
// start says so once and clears it.
inline constexpr Text rescuedSheets{"rescuedSheets", true};
// The files that termination wrote, one path a line: the next start offers to open them as
// sheets, once, and clears it.
inline constexpr Text rescuedFiles{"rescuedFiles", true};
// A termination could write some unsaved edits nowhere (neither the sheet folder nor a rescue
// folder): the next start says so once and clears it.
inline constexpr Flag editsLost{"editsLost"};
// The window's remembered frame, under the autosave name "Main".
inline constexpr Text windowFrame{"NSWindow Frame Main"};
// The window was maximised when it was last shown (the frame above is its unmaximised one).
inline constexpr Flag windowMaximized{"windowMaximized"};
// The legacy migration has run.
inline constexpr Flag migrated{"migratedFromQov"};

// The material the window shows: the stored one, with the glass kinds as frosted where glass
// is not available (it never is on Linux).
int effectiveMaterial(bool glassAvailable = false, const Prefs& prefs = Prefs::shared());

// The transparency key of a material's raw value; none for a value that names no material.
const Number<double>* transparencyKey(int material);
// A material's stored transparency; a raw value that names no material has none (0).
double transparency(int material, const Prefs& prefs = Prefs::shared());

// Copies the settings of the former product (its store at `legacyPath`) into `store` once:
// only the window and look keys, never the finance ones, and never over a value the store
// already holds. The flag "migratedFromQov" makes later runs do nothing; an unreadable legacy
// store leaves it unset so that the next start tries again. Returns whether the flag was set.
bool migrateLegacyDefaults(Prefs& store = Prefs::shared(),
                           const QString& legacyPath = Prefs::storePath(QStringLiteral("Qov")));

} // namespace tamsu::app::StoredSettings
