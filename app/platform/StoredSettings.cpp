#include "app/platform/StoredSettings.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>

namespace tamsu::app::StoredSettings {

namespace {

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
    return std::isfinite(*n) ? *n : 0.0;
}

bool isMigratedKey(const QString& key)
{
    static const std::array<QString, 8> names = {
        QStringLiteral("theme"),    QStringLiteral("appearance"), QStringLiteral("material"),
        QStringLiteral("fontSize"), QStringLiteral("decimals"),   QStringLiteral("onTop"),
        QStringLiteral("language"), QStringLiteral("icloud")};
    return std::find(names.begin(), names.end(), key) != names.end() ||
           key.startsWith(QStringLiteral("transparency.")) ||
           key.startsWith(QStringLiteral("NSWindow Frame"));
}

} // namespace

std::optional<QString> theme(const Prefs& prefs)
{
    return storedText(prefs, "theme");
}

int appearance(const Prefs& prefs)
{
    const std::optional<double> n = finiteNumber(prefs, "appearance");
    if (n && (*n == 1 || *n == 2)) {
        return static_cast<int>(*n);
    }
    return 0;
}

int material(const Prefs& prefs)
{
    const std::optional<double> n = finiteNumber(prefs, "material");
    if (n && (*n == solid || *n == frosted || *n == glass || *n == clearGlass)) {
        return static_cast<int>(*n);
    }
    return solid;
}

int effectiveMaterial(bool glassAvailable, const Prefs& prefs)
{
    const int m = material(prefs);
    if (!glassAvailable && (m == glass || m == clearGlass)) {
        return frosted;
    }
    return m;
}

QString transparencyKey(int material)
{
    return QStringLiteral("transparency.") + QString::number(material);
}

double transparency(int material, const Prefs& prefs)
{
    static constexpr std::array<double, 4> opacity = {1.0, 0.55, 0.35, 0.12};
    if (material < solid || material > clearGlass) {
        return 0;
    }
    const std::optional<double> n = finiteNumber(prefs, transparencyKey(material).toStdString());
    if (!n) {
        return 1.0 - opacity[static_cast<size_t>(material)];
    }
    return std::clamp(*n, 0.0, 1.0);
}

double fontSize(const Prefs& prefs)
{
    const std::optional<double> n = finiteNumber(prefs, "fontSize");
    if (!n || !(*n > 0)) {
        return defaultFontSize;
    }
    return std::clamp(*n, minFontSize, maxFontSize);
}

std::optional<int> decimals(const Prefs& prefs)
{
    const std::optional<double> n = finiteNumber(prefs, "decimals");
    if (!n) {
        return std::nullopt;
    }
    // Clamped as a double first, so the conversion to int is always in range.
    return static_cast<int>(std::clamp(std::trunc(*n), double(minDecimals), double(maxDecimals)));
}

std::optional<bool> flag(std::string_view key, const Prefs& prefs)
{
    const std::optional<QString> raw = storedText(prefs, key);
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
    return std::nullopt;
}

bool onTop(const Prefs& prefs)
{
    return flag("onTop", prefs).value_or(false);
}

bool icloud(const Prefs& prefs)
{
    return flag("icloud", prefs).value_or(false);
}

QString language(const Prefs& prefs)
{
    return storedText(prefs, "language").value_or(QString());
}

std::optional<QString> region(const Prefs& prefs)
{
    std::optional<QString> code = storedText(prefs, "region");
    if (code && code->isEmpty()) {
        return std::nullopt;
    }
    return code;
}

std::optional<double> taxRate(const Prefs& prefs)
{
    const std::optional<double> n = finiteNumber(prefs, "taxRate");
    if (!n) {
        return std::nullopt;
    }
    return std::clamp(*n, 0.0, maxTaxRate);
}

std::optional<QString> numberFormat(const Prefs& prefs)
{
    return storedText(prefs, "numberFormat");
}

std::optional<QString> windowFrame(const Prefs& prefs)
{
    return storedText(prefs, "NSWindow Frame Main");
}

bool migrateLegacyDefaults(Prefs& store, const QString& legacyPath)
{
    if (flag("migratedFromQov", store).value_or(false)) {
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
        if (target.contains(key) || !isMigratedKey(key)) {
            continue;
        }
        target.setValue(key, legacy.value(key));
    }
    store.set("migratedFromQov", true);
    store.sync();
    return true;
}

} // namespace tamsu::app::StoredSettings
