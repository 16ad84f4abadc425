// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/SettingsModel.h"

#include "app/platform/StoredSettings.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "platform/Number.h"

#include <QMetaObject>

#include <charconv>
#include <cmath>
#include <utility>

namespace tamsu::app {

namespace {

std::u16string toU16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

QString fromU16(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The whole text as one floating-point number: an optional sign, then a decimal number with an
// optional fraction and exponent, or a hexadecimal one after "0x". Read with from_chars, which
// never looks at the process locale.
std::optional<double> fullNumber(const std::string& s)
{
    const char* p = s.data();
    const char* end = p + s.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p == '+' || *p == '-') {
        return std::nullopt;
    }
    std::chars_format format = std::chars_format::general;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        format = std::chars_format::hex;
        if (*p == '+' || *p == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    const auto [stop, ec] = std::from_chars(p, end, value, format);
    if (ec != std::errc() || stop != end) {
        return std::nullopt; // also an overflowing "1e999"
    }
    return negative ? -value : value;
}

} // namespace

std::optional<double> parseTaxRate(const QString& text)
{
    QString s = text;
    s.replace(u',', u'.');
    s.remove(u'%');
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && isBlank(s[first])) {
        ++first;
    }
    while (last > first && isBlank(s[last - 1])) {
        --last;
    }
    const std::optional<double> n = fullNumber(s.mid(first, last - first).toStdString());
    // nan, infinities and rates beyond 100 % would show in every tax result and survive a
    // restart; they count as no number.
    if (!n || !std::isfinite(*n) || *n < 0 || *n > StoredSettings::taxRate.high) {
        return std::nullopt;
    }
    return n;
}

QString formatRate(double v)
{
    // 2^63: the first double outside the 64-bit range; the cast below stays inside it.
    if (std::isfinite(v) && std::fabs(v) < 9223372036854775808.0 && v == std::round(v)) {
        return QString::number(static_cast<long long>(v));
    }
    return QString::fromStdString(platform::shortest(v));
}

SettingsModel::SettingsModel(SettingsLinks links, QObject* parent)
    : QObject(parent)
    , links(std::move(links))
{
    // The initial values are the stored settings, read as the launch reads them; no observer
    // runs here.
    themeID_ = this->links.currentThemeID();
    material_ = StoredSettings::effectiveMaterial(this->links.glassAvailable());
    cliInstalled_ = this->links.cliInstalled();
    readBack();
}

void SettingsModel::readBack()
{
    appearance_ = StoredSettings::appearance();
    transparency_ = links.transparency(material_);
    fontSize_ = links.editorFontSize();
    decimals_ = StoredSettings::decimals().value_or(NumberStyle::maxDecimals());
    onTop_ = StoredSettings::onTop();
    launchAtLogin_ = links.launchAtLogin();
    icloud_ = links.useICloud();
    syncFolder_ = StoredSettings::syncFolder().value_or(QString());
    language_ = StoredSettings::language().value_or(QString());
    region_ = StoredSettings::region().value_or(fromU16(Finance::region()));
    // The field keeps the text as typed ("7,5 %") while it still means the stored rate.
    const std::optional<double> rate = StoredSettings::taxRate();
    if (rate != parseTaxRate(taxRate_)) {
        taxRate_ = rate ? formatRate(*rate) : QString();
    }
    numberFormat_ = StoredSettings::numberFormat().value_or(QString());
}

void SettingsModel::setThemeID(const QString& id)
{
    const bool differs = id != themeID_;
    themeID_ = id;
    if (differs) {
        StoredSettings::theme.write(id);
        links.applyTheme();
    }
    Q_EMIT changed();
}

void SettingsModel::setAppearance(int value)
{
    appearance_ = value;
    StoredSettings::appearance.write(value);
    links.applyTheme();
    Q_EMIT changed();
}

void SettingsModel::setMaterial(int value)
{
    material_ = value;
    StoredSettings::material.write(value);
    const int effective = StoredSettings::effectiveMaterial(links.glassAvailable());
    setTransparency(links.transparency(effective));
    refresh();
    Q_EMIT changed();
}

void SettingsModel::setTransparency(double value)
{
    transparency_ = value;
    // The stored material decides, not the property: before the user picks a material the
    // property may show a fallback of the stored one.
    const int effective = StoredSettings::effectiveMaterial(links.glassAvailable());
    if (effective != StoredSettings::solid) {
        links.setTransparency(effective, value);
        refresh();
    }
    Q_EMIT changed();
}

void SettingsModel::setFontSize(double value)
{
    // The one writer keeps the size in its range, whichever road it came by (the slider, the
    // menu's bigger and smaller).
    fontSize_ = StoredSettings::fontSize.write(value);
    links.setEditorFontSize(fontSize_);
    fontChanged();
    Q_EMIT changed();
}

void SettingsModel::setDecimals(int value)
{
    decimals_ = StoredSettings::decimals.write(value);
    NumberStyle::setMaxDecimals(decimals_);
    refresh();
    Q_EMIT changed();
}

void SettingsModel::setOnTop(bool value)
{
    onTop_ = value;
    onTopChanged(value);
    Q_EMIT changed();
}

void SettingsModel::setLaunchAtLogin(bool value)
{
    launchAtLogin_ = value;
    if (value != links.launchAtLogin() && !links.setLaunchAtLogin(value)) {
        // Not reported: the switch goes back to the item's real state a moment later.
        QMetaObject::invokeMethod(
            this, [this] { setLaunchAtLogin(links.launchAtLogin()); }, Qt::QueuedConnection);
    }
    Q_EMIT changed();
}

void SettingsModel::setIcloud(bool value)
{
    icloud_ = value;
    if (value != links.useICloud()) {
        icloudChanged(value);
    }
    Q_EMIT changed();
}

void SettingsModel::setSyncFolder(const QString& folder)
{
    syncFolder_ = folder;
    icloud_ = true;
    syncFolderChanged(folder);
    Q_EMIT changed();
}

void SettingsModel::setCliInstalled(bool value)
{
    cliInstalled_ = value;
    Q_EMIT changed();
}

void SettingsModel::setLanguage(const QString& code)
{
    language_ = code;
    StoredSettings::language.write(code);
    languageChanged();
    Q_EMIT changed();
}

void SettingsModel::setRegion(const QString& code)
{
    region_ = code;
    Finance::setRegion(toU16(code));
    StoredSettings::region.write(code);
    refresh();
    Q_EMIT changed();
}

void SettingsModel::setTaxRate(const QString& text)
{
    taxRate_ = text;
    if (const std::optional<double> rate = parseTaxRate(text)) {
        Finance::setTaxOverride(*rate);
        StoredSettings::taxRate.write(*rate);
    } else {
        Finance::setTaxOverride(std::nullopt);
        StoredSettings::taxRate.remove();
    }
    refresh();
    Q_EMIT changed();
}

void SettingsModel::setNumberFormat(const QString& preset)
{
    numberFormat_ = preset;
    NumberStyle::use(toU16(preset));
    StoredSettings::numberFormat.write(preset);
    refresh();
    Q_EMIT changed();
}

void SettingsModel::setTick(int64_t value)
{
    tick_ = value;
    Q_EMIT changed();
}

void SettingsModel::sync()
{
    // The theme notification answers with a sync, so one sync may run inside another; the inner
    // one finds both values equal and only counts, which ends the chain.
    if (const QString current = links.currentThemeID(); current != themeID_) {
        setThemeID(current);
    }
    if (const int effective = StoredSettings::effectiveMaterial(links.glassAvailable());
        effective != material_) {
        setMaterial(effective);
    }
    // Every other setting may have changed elsewhere too (the menu, another road): the page
    // shows the stored values, without storing or applying anything again.
    readBack();
    setTick(tick_ + 1);
}

} // namespace tamsu::app
