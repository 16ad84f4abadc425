// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Prefs.h"

#include "platform/Number.h"

#include <QDir>

#include <cstdlib>

namespace tamsu::app {

namespace {

// Keeps settings as text in an INI file through QSettings, for a given path or for one shared
// store. The set overloads turn their value into a string before storing it, and stored hands text
// back, so interpreting it is up to the caller. The shared store is opened on first use and can be
// dropped, after which the next use opens it again.
QString keyOf(std::string_view key)
{
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::unique_ptr<Prefs>& sharedSlot()
{
    static std::unique_ptr<Prefs> slot;
    return slot;
}

} // namespace

Prefs::Prefs(const QString& file)
    : store(std::make_unique<QSettings>(file, QSettings::IniFormat))
{}

Prefs& Prefs::shared()
{
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<Prefs>(storePath(QStringLiteral("Tamsu")));
    }
    return *slot;
}

// References taken from shared() are dangling after this. The next call works out the path anew,
// so a changed XDG_CONFIG_HOME takes effect.
void Prefs::resetShared()
{
    auto& slot = sharedSlot();
    if (slot) {
        slot->sync();
    }
    slot.reset();
}

QString Prefs::storePath(const QString& product)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    // With base /x and product Tamsu this is /x/Tamsu/Tamsu.conf.
    return base + u'/' + product + u'/' + product + QStringLiteral(".conf");
}

std::optional<std::string> Prefs::stored(std::string_view key) const
{
    const QVariant value = store->value(keyOf(key));
    // Only a missing key gives nullopt; a stored empty text comes back as an empty string.
    if (!value.isValid()) {
        return std::nullopt;
    }
    // An unquoted value with commas reads back as a list: its text is the items joined again.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(u',').toStdString();
    }
    return value.toString().toStdString();
}

QStringList Prefs::keys() const
{
    return store->allKeys();
}

void Prefs::set(std::string_view key, const QString& text)
{
    store->setValue(keyOf(key), text);
}

void Prefs::set(std::string_view key, double number)
{
    store->setValue(keyOf(key), QString::fromStdString(platform::shortest(number)));
}

void Prefs::set(std::string_view key, long long number)
{
    store->setValue(keyOf(key), QString::number(number));
}

void Prefs::set(std::string_view key, bool flag)
{
    store->setValue(keyOf(key), flag ? QStringLiteral("true") : QStringLiteral("false"));
}

void Prefs::remove(std::string_view key)
{
    // QSettings also removes the keys below this one, such as a/b when given a.
    store->remove(keyOf(key));
}

void Prefs::sync()
{
    store->sync();
}

} // namespace tamsu::app
