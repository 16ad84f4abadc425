// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Defaults.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu::app {

// The application's settings store: one flat key per setting in an INI file. An INI file keeps
// no types, so every value is written as text and read back through the typed, normalising
// readers of platform::Defaults (and the stricter ones of StoredSettings).
class Prefs : public platform::Defaults {
public:
    explicit Prefs(const QString& file);

    // The user's store, $XDG_CONFIG_HOME/Tamsu/Tamsu.conf, opened on first use.
    static Prefs& shared();
    // Forgets the shared store so that the next shared() opens it anew (tests change
    // XDG_CONFIG_HOME between cases).
    static void resetShared();
    // $XDG_CONFIG_HOME/<product>/<product>.conf ($HOME/.config when XDG_CONFIG_HOME is unset).
    static QString storePath(const QString& product);

    std::optional<std::string> stored(std::string_view key) const override;
    QStringList keys() const;

    void set(std::string_view key, const QString& text);

    void set(std::string_view key, const char* text) { set(key, QString::fromUtf8(text)); }

    void set(std::string_view key, double number);

    void set(std::string_view key, int number) { set(key, static_cast<long long>(number)); }

    void set(std::string_view key, long long number);
    void set(std::string_view key, bool flag);
    void remove(std::string_view key);
    // Writes pending changes to the file.
    void sync();

    QSettings& settings() { return *store; }

private:
    std::unique_ptr<QSettings> store;
};

} // namespace tamsu::app
