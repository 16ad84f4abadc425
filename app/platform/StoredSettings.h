#pragma once

#include "app/platform/Prefs.h"

#include <QString>

#include <optional>
#include <string_view>

// Typed readers for every key of the settings store, each with its default and its
// normalisation. The INI store holds text that a user may edit by hand (or that the migration
// copied from the former product unchanged), so every reader takes any text: a value that is
// not finite or lies outside the range the application itself writes is brought back into that
// range here, before it reaches a layout or an integer conversion.
namespace tamsu::app::StoredSettings {

// The ranges the application's own writers keep to.
inline constexpr double defaultFontSize = 15;
inline constexpr double minFontSize = 10; // points; the font-size commands clamp to 10…40
inline constexpr double maxFontSize = 40;
inline constexpr int minDecimals = 0; // the decimals stepper runs 0…10
inline constexpr int maxDecimals = 10;
inline constexpr double maxTaxRate = 100; // percent

// Raw values of the window materials, as stored under "material".
inline constexpr int solid = 0;
inline constexpr int frosted = 1;
inline constexpr int glass = 2;
inline constexpr int clearGlass = 3;

// "theme": the stored palette identifier as it is; the theme maps an unknown one to its first
// palette.
std::optional<QString> theme(const Prefs& prefs = Prefs::shared());

// "appearance": 1 light, 2 dark, 0 follow the system (also for any other value or none).
int appearance(const Prefs& prefs = Prefs::shared());

// "material": the stored raw value when it names a material (0…3), else solid.
int material(const Prefs& prefs = Prefs::shared());
// The material the window shows: the stored one, with the glass kinds as frosted where glass
// is not available (it never is on Linux).
int effectiveMaterial(bool glassAvailable = false, const Prefs& prefs = Prefs::shared());

// The key of a material's transparency: "transparency." and the raw value.
QString transparencyKey(int material);
// "transparency.N": the stored number within 0…1 (text that is no number reads 0); when the
// key is absent, 1 − the material's default opacity (1, 0.55, 0.35, 0.12). A raw value that
// names no material has no transparency (0).
double transparency(int material, const Prefs& prefs = Prefs::shared());

// "fontSize" in points: 15 when absent, not a number or not above 0; else within 10…40.
double fontSize(const Prefs& prefs = Prefs::shared());

// "decimals": the stored whole number within 0…10, nothing when the key is absent.
std::optional<int> decimals(const Prefs& prefs = Prefs::shared());

// A stored Boolean: "true"/"false" or "1"/"0" (letter case and surrounding blanks aside);
// any other text counts as absent.
std::optional<bool> flag(std::string_view key, const Prefs& prefs = Prefs::shared());
// "onTop": false when absent.
bool onTop(const Prefs& prefs = Prefs::shared());
// "icloud": the stored switch, false when absent (the sheet store also asks whether the cloud
// folder exists).
bool icloud(const Prefs& prefs = Prefs::shared());

// "language": the stored code or the empty text (follow the system).
QString language(const Prefs& prefs = Prefs::shared());

// "region": the stored code; nothing when absent or empty (the engine's region stays).
std::optional<QString> region(const Prefs& prefs = Prefs::shared());

// "taxRate": the override in percent when the key holds a value, within 0…100 (text that is no
// finite number reads 0, as the engine's own reader takes it).
std::optional<double> taxRate(const Prefs& prefs = Prefs::shared());

// "numberFormat": the stored preset text as it is; nothing when absent.
std::optional<QString> numberFormat(const Prefs& prefs = Prefs::shared());

// "NSWindow Frame Main": the window's remembered frame as stored.
std::optional<QString> windowFrame(const Prefs& prefs = Prefs::shared());

// Copies the settings of the former product (its store at `legacyPath`) into `store` once:
// only the window and look keys, never the finance ones, and never over a value the store
// already holds. The flag "migratedFromQov" makes later runs do nothing; an unreadable legacy
// store leaves it unset so that the next start tries again. Returns whether the flag was set.
bool migrateLegacyDefaults(Prefs& store = Prefs::shared(),
                           const QString& legacyPath = Prefs::storePath(QStringLiteral("Qov")));

} // namespace tamsu::app::StoredSettings
