// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusConnection;
class QDBusVariant;

namespace tamsu::app {

// The desktop's light or dark preference, read from the desktop portal's settings
// ("org.freedesktop.appearance" "color-scheme": 1 prefers dark, 0 and 2 light) over the session
// bus, and followed through its SettingChanged signal. Without a bus or a portal it is light.
class Appearance : public QObject {
    Q_OBJECT

public:
    // The one instance, made on first use (after the QApplication exists).
    static Appearance& instance();

    // Whether the desktop prefers dark right now.
    static bool systemIsDark();

    // Replaces the desktop's answer until called with nothing; emits changed() when the
    // answer differs. Tests use it so that no real desktop setting leaks in.
    static void setSystemDarkForTesting(std::optional<bool> dark);

    // Reads the portal's preference on a bus and follows its changes there. The instance listens
    // to the session bus; tests give it a private bus with a portal of their own.
    void listenTo(QDBusConnection bus);

    // The portal's value of "color-scheme" as an answer: 1 is dark, anything else light.
    static bool isDarkScheme(unsigned value) { return value == 1; }

Q_SIGNALS:
    // The system's preference changed.
    void changed();

public Q_SLOTS:
    // The portal's SettingChanged signal.
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    Appearance();
    void setPortalDark(bool dark);

    bool current() const { return testOverride.value_or(portalDark); }

private:
    bool portalDark = false;
    std::optional<bool> testOverride;
};

} // namespace tamsu::app
