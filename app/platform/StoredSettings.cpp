// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/StoredSettings.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace tamsu::app::StoredSettings {

namespace {

// Keeps an absent key (none) apart from a key stored with empty text, a difference that Text and
// Flag both build on.
std::optional<QString> storedText(const Prefs& prefs, std::string_view key)
{
    const std::optional<std::string> raw = prefs.text(key);
    if (!raw) {
        return std::nullopt;
    }
    return QString::fromStdString(*raw);
}

// A stored number that is finite (Defaults::number already reads "nan", "inf" and overflowing
// text as 0); nothing when the key is absent.
std::optional<double> finiteNumber(const Prefs& prefs, std::string_view key)
{
    const std::optional<double> n = prefs.number(key);
    if (!n) {
        return std::nullopt;
    }
    // A number that is not finite turns into 0 rather than none, so the key counts as present and
    // its range then applies to the 0.
    return std::isfinite(*n) ? *n : 0.0;
}

// A finite number brought into low…high, truncated toward zero for an int. Clamped as a
// double first, so the conversion is always in range.
template <typename T> T bounded(double value, T low, T high)
{
    const double x = std::isfinite(value) ? value : 0.0;
    if constexpr (std::is_integral_v<T>) {
        // Truncation comes before the clamp and the cast last: for 0…10, 10.9 gives 10, -0.5 gives
        // 0 and 1e12 gives 10. Casting a double outside the range of int would be undefined
        // behaviour.
        return static_cast<T>(std::clamp(std::trunc(x), double(low), double(high)));
    } else {
        return std::clamp(x, low, high);
    }
}

template <typename T> void store(Prefs& prefs, std::string_view key, T value)
{
    if constexpr (std::is_integral_v<T>) {
        prefs.set(key, static_cast<long long>(value));
    } else {
        prefs.set(key, static_cast<double>(value));
    }
}

// The list of what the migration may copy, matched with letter case. Keys outside it, such as
// "taxRate", "region" and "syncFolder", stay behind. The two prefixes take in every transparency
// key and a window frame under any autosave name.
bool isMigratedKey(const QString& key)
{
    static constexpr std::array<std::string_view, 8> names = {
        theme.name,    appearance.name, material.name, fontSize.name,
        decimals.name, onTop.name,      language.name, icloud.name};
    const std::string k = key.toStdString();
    return std::find(names.begin(), names.end(), k) != names.end() ||
           key.startsWith(QStringLiteral("transparency.")) ||
           key.startsWith(QStringLiteral("NSWindow Frame"));
}

} // namespace

// ---- Text ----

std::optional<QString> Text::operator()(const Prefs& prefs) const
{
    std::optional<QString> text = storedText(prefs, name);
    // With the flag set, an empty "syncFolder" reads as none; without it, an empty "language"
    // comes back as empty text, which the caller has to handle.
    if (text && text->isEmpty() && emptyIsAbsent) {
        return std::nullopt;
    }
    return text;
}

void Text::write(const QString& value, Prefs& prefs) const
{
    prefs.set(name, value);
}

// ---- Choice ----

int Choice::normalise(std::optional<double> value) const
{
    // A bad value is replaced, not clamped: for "appearance" (0…2, fallback 0) a stored 3 or 1.5
    // reads as 0, not as the nearest choice. The range test also keeps the cast below within int.
    if (value && std::isfinite(*value) && *value >= low && *value <= high &&
        *value == std::trunc(*value)) {
        return static_cast<int>(*value);
    }
    return fallback;
}

int Choice::operator()(const Prefs& prefs) const
{
    return normalise(prefs.number(name));
}

int Choice::write(int value, Prefs& prefs) const
{
    // Uses the reader's own rule, so a caller should go on with the returned value: writing 7 to
    // "appearance" stores and returns 0.
    const int stored = normalise(value);
    prefs.set(name, stored);
    return stored;
}

// ---- Number ----

template <typename T> T Number<T>::normalise(std::optional<double> value) const
{
    if (!value) {
        return fallback;
    }
    const double x = std::isfinite(*value) ? *value : 0.0;
    // The order matters: a value that is not finite is 0 by now, so a `positive` key takes its
    // fallback while another key clamps the 0. For "fontSize" (10…40, fallback 15), -3 gives 15, 4
    // gives 10 and 72 gives 40.
    if (positive && !(x > 0)) {
        return fallback;
    }
    return bounded(x, low, high);
}

template <typename T> T Number<T>::operator()(const Prefs& prefs) const
{
    return normalise(finiteNumber(prefs, name));
}

template <typename T> T Number<T>::write(T value, Prefs& prefs) const
{
    const T stored = normalise(static_cast<double>(value));
    store(prefs, name, stored);
    return stored;
}

// The member templates are defined in this source file alone, so each type a key uses needs its
// instantiation here; without it, the key fails to link.
template struct Number<double>;

// ---- OptionalNumber ----

template <typename T> T OptionalNumber<T>::normalise(double value) const
{
    return bounded(value, low, high);
}

template <typename T> std::optional<T> OptionalNumber<T>::operator()(const Prefs& prefs) const
{
    const std::optional<double> n = finiteNumber(prefs, name);
    if (!n) {
        return std::nullopt;
    }
    return normalise(*n);
}

template <typename T> T OptionalNumber<T>::write(T value, Prefs& prefs) const
{
    const T stored = normalise(static_cast<double>(value));
    store(prefs, name, stored);
    return stored;
}

// The one way back to "none" through this key, since `write` always stores a number.
template <typename T> void OptionalNumber<T>::remove(Prefs& prefs) const
{
    prefs.remove(name);
}

template struct OptionalNumber<int>;
template struct OptionalNumber<double>;

// ---- Flag ----

std::optional<bool> Flag::stored(const Prefs& prefs) const
{
    const std::optional<QString> raw = storedText(prefs, name);
    if (!raw) {
        return std::nullopt;
    }
    const QString s = raw->trimmed().toLower();
    if (s == QLatin1String("true") || s == QLatin1String("1")) {
        return true;
    }
    if (s == QLatin1String("false") || s == QLatin1String("0")) {
        return false;
    }
    // Unrecognised text such as "yes" counts as no answer, which lets the call operator apply the
    // fallback; " TRUE " still reads as true.
    return std::nullopt;
}

bool Flag::operator()(const Prefs& prefs) const
{
    return stored(prefs).value_or(fallback);
}

void Flag::write(bool value, Prefs& prefs) const
{
    prefs.set(name, value);
}

// ---- Materials ----

int effectiveMaterial(bool glassAvailable, const Prefs& prefs)
{
    const int m = material(prefs);
    // Only the answer changes. The stored choice is left alone, so it takes effect again where
    // glass is available.
    if (!glassAvailable && (m == glass || m == clearGlass)) {
        return frosted;
    }
    return m;
}

const Number<double>* transparencyKey(int material)
{
    // Must come before the cast to size_t, which would turn -1 into a huge index. The pointer
    // returned refers to a constant with static storage, so callers never free it.
    if (material < solid || material > clearGlass) {
        return nullptr;
    }
    return &transparencies[static_cast<size_t>(material)];
}

double transparency(int material, const Prefs& prefs)
{
    const Number<double>* key = transparencyKey(material);
    return key ? (*key)(prefs) : 0.0;
}

bool migrateLegacyDefaults(Prefs& store, const QString& legacyPath)
{
    if (migrated(store)) {
        return true;
    }
    // QSettings "opens" any path; a file that is there but cannot be read or parsed counts as
    // a store that cannot be opened, and the next start tries again. A missing file is an
    // empty store: nothing to copy.
    const QFileInfo info(legacyPath);
    if (info.exists() && (!info.isFile() || !info.isReadable())) {
        return false;
    }
    const QSettings legacy(legacyPath, QSettings::IniFormat);
    if (legacy.status() != QSettings::NoError) {
        return false;
    }
    QSettings& target = store.settings();
    for (const QString& key : legacy.allKeys()) {
        // Values are copied as they are, without a range check; the readers bring them into range
        // later. A key already in the target wins over the legacy one.
        if (target.contains(key) || !isMigratedKey(key)) {
            continue;
        }
        target.setValue(key, legacy.value(key));
    }
    // Set only after the copying, and also when there was no legacy file: a legacy store that
    // turns up later is not copied.
    migrated.write(true, store);
    store.sync();
    return true;
}

} // namespace tamsu::app::StoredSettings
