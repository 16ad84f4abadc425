// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace tamsu::app {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A start-up read must never hold the window back for long.
constexpr int readTimeoutMs = 250;

// The portal's Read wraps the value in one variant more than ReadOne does; peel them all.
std::optional<unsigned> schemeValue(QVariant value)
{
    for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>(); ++depth) {
        const QVariant inner = qvariant_cast<QDBusVariant>(value).variant();
        if (!inner.isValid()) {
            break;
        }
        value = inner;
    }
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariant inner;
        qvariant_cast<QDBusArgument>(value) >> inner;
        value = inner;
    }
    bool ok = false;
    const unsigned number = value.toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

} // namespace

Appearance& Appearance::instance()
{
    // Kept for the life of the process: the bus connection must not be torn down after Qt.
    static Appearance* one = new Appearance;
    return *one;
}

Appearance::Appearance()
{
    listenTo(QDBusConnection::sessionBus());
}

bool Appearance::systemIsDark()
{
    return instance().current();
}

void Appearance::setSystemDarkForTesting(std::optional<bool> dark)
{
    Appearance& one = instance();
    const bool before = one.current();
    one.testOverride = dark;
    if (one.current() != before) {
        Q_EMIT one.changed();
    }
}

void Appearance::listenTo(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        return;
    }
    // QtDBus matches the slot by its exact, unspaced signature, and only once the variant type
    // is known to the meta-type system.
    qRegisterMetaType<QDBusVariant>();
    // clang-format off
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(settingChanged(QString,QString,QDBusVariant)));
    // clang-format on

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    // A portal that is not running is not started for this: the answer is then light.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, readTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return;
    }
    if (const auto value = schemeValue(reply.arguments().constFirst())) {
        setPortalDark(isDarkScheme(*value));
    }
}

void Appearance::setPortalDark(bool dark)
{
    const bool before = current();
    portalDark = dark;
    if (current() != before) {
        Q_EMIT changed();
    }
}

void Appearance::settingChanged(const QString& nameSpace, const QString& key,
                                const QDBusVariant& value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey) {
        return;
    }
    const auto scheme = schemeValue(value.variant());
    setPortalDark(scheme && isDarkScheme(*scheme));
}

} // namespace tamsu::app
