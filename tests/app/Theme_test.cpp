// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/look/Theme.h"
#include "app/platform/Appearance.h"
#include "app/platform/Prefs.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Each case starts without a stored theme or appearance and with a light system.
class ThemeTest : public ::testing::Test {
protected:
    // Clears before the case as well as after it, so values left in the shared store by an earlier
    // program or an aborted run cannot decide the outcome.
    void SetUp() override { reset(); }

    void TearDown() override { reset(); }

    // Removes both keys rather than storing defaults, so that the fallback for an absent value is
    // what the cases see.
    static void reset()
    {
        Prefs::shared().remove("theme");
        Prefs::shared().remove("appearance");
        Appearance::setSystemDarkForTesting(false);
    }

    // A null argument leaves that key absent, which is different from storing an empty text.
    static void store(const char* theme, const char* appearance)
    {
        // This also puts the system back to light, so a case that wants a dark system has to set
        // it after calling store().
        reset();
        if (theme) {
            Prefs::shared().set("theme", theme);
        }
        if (appearance) {
            Prefs::shared().set("appearance", appearance);
        }
    }
};

TEST_F(ThemeTest, TableHoldsFourteenPalettesInMenuOrder)
{
    const QStringList ids = {"qov",     "mono",     "catppuccin", "solarized", "classic",
                             "paper",   "graphite", "nord",       "dracula",   "tokyonight",
                             "gruvbox", "rosepine", "sunset",     "matcha"};
    // Stops the case here on a wrong size, because the loop and the fixed indexes below would
    // otherwise read past the end.
    ASSERT_EQ(Theme::palettes().size(), size_t(14));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(Theme::palettes()[size_t(i)].id, ids[i]);
        // The first four palettes, qov to solarized, have no look of their own and follow the
        // appearance; from classic at index 4 on, each has a fixed one.
        EXPECT_EQ(Theme::palettes()[size_t(i)].dark.has_value(), i >= 4);
    }
    EXPECT_EQ(Theme::palettes()[11].name, QString::fromUtf8("Rosé Pine"));
    const Palette& qov = Theme::palettes()[0];
    EXPECT_EQ(qov.accent.resolved(false), QColor(0x6B, 0x5B, 0xE0));
    EXPECT_EQ(qov.accent.resolved(true), QColor(0xB4, 0xA9, 0xFF));
    // Index 7 is nord, whose look is fixed: even when resolved for light it gives its dark
    // background.
    EXPECT_EQ(Theme::palettes()[7].background.resolved(false), QColor(0x2E, 0x34, 0x40));
}

TEST_F(ThemeTest, StoredValuesChooseThePaletteAndTheLook)
{
    struct Row {
        const char* theme;
        const char* appearance;
        bool systemDark;
        const char* palette;
        Theme::Appearance stored;
        // No value means that the application is left to follow the system; true forces dark and
        // false forces light.
        std::optional<bool> look; // what apply() gives the application
        bool dark;                // what colours resolve against
    };

    // Unknown identifiers, including "Nord" with its capital, fall back to qov, and the
    // appearances "7" and "abc" fall back to system. A fixed palette beats the stored appearance:
    // nord with "1" (light) is still dark, and paper with "2" (dark) on a dark system is still
    // light. An adaptive one obeys it: catppuccin with "1" on a dark system gives light.
    const Row rows[] = {
        {nullptr,      nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"nope",       nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"Nord",       nullptr, false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"nord",       "1",     false, "nord",       Theme::Appearance::light,  true,         true },
        {"paper",      "2",     true,  "paper",      Theme::Appearance::dark,   false,        false},
        {"qov",        "0",     true,  "qov",        Theme::Appearance::system, std::nullopt, true },
        {"qov",        "0",     false, "qov",        Theme::Appearance::system, std::nullopt, false},
        {"mono",       "7",     true,  "mono",       Theme::Appearance::system, std::nullopt, true },
        {"mono",       "abc",   true,  "mono",       Theme::Appearance::system, std::nullopt, true },
        {"catppuccin", "1",     true,  "catppuccin", Theme::Appearance::light,  false,        false},
        {"solarized",  "2",     false, "solarized",  Theme::Appearance::dark,   true,         true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.theme ? row.theme : "-") + " / " +
                     (row.appearance ? row.appearance : "-"));
        store(row.theme, row.appearance);
        // Has to follow store(), whose reset would turn a dark system light again.
        Appearance::setSystemDarkForTesting(row.systemDark);
        // The palette and the stored appearance are checked before apply(), so they have to come
        // from the stored values without it.
        EXPECT_EQ(Theme::current().id, QString::fromUtf8(row.palette));
        EXPECT_EQ(Theme::appearance(), row.stored);
        Theme::apply();
        EXPECT_EQ(Theme::appDarkOverride(), row.look);
        EXPECT_EQ(Theme::isDark(), row.dark);
        EXPECT_EQ(Theme::colors().background, Theme::current().background.resolved(row.dark));
        // Standard widgets get a matching light or dark palette.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 128, row.dark);
    }
}

TEST_F(ThemeTest, CycleStoresTheNextIdentifierAndWraps)
{
    struct Row {
        const char* from;
        const char* to;
    };

    // matcha is last in the table and wraps to qov. The unknown "nope" counts as qov, the first
    // entry, so its successor is mono.
    const Row rows[] = {
        {"matcha", "qov"    },
        {"qov",    "mono"   },
        {"nord",   "dracula"},
        {"nope",   "mono"   }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from);
        store(row.from, nullptr);
        // Made anew for each row and after store(), so the count below covers this one cycle() and
        // not a running total.
        QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
        Theme::cycle();
        EXPECT_EQ(Prefs::shared().text("theme"), std::optional<std::string>(row.to));
        EXPECT_EQ(spy.count(), 1);
    }
}

TEST_F(ThemeTest, EveryApplyAnnouncesOnceEvenWhenNothingChanged)
{
    store("nord", nullptr);
    QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
    Theme::apply();
    EXPECT_EQ(spy.count(), 1);
    Theme::apply();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ThemeTest, SystemChangeReachesAnAdaptivePaletteOnly)
{
    store("qov", "0");
    Theme::apply();
    // Created after apply(), which announces too; the one signal counted below therefore comes
    // from the system change alone.
    QSignalSpy spy(&Theme::notifier(), &Theme::Notifier::didChange);
    Appearance::setSystemDarkForTesting(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(Theme::colors().text, QColor(0xE8, 0xE8, 0xEA));

    store("paper", nullptr);
    Theme::apply();
    // Both store(), which turns the system from dark back to light, and apply() can announce, so
    // the count starts again from zero here.
    spy.clear();
    // A real change, since store() left the system light; the fixed look of paper keeps it from
    // being announced.
    Appearance::setSystemDarkForTesting(true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(Theme::isDark());
}

// A desktop portal of our own on a private bus: answers Read with a variant inside a variant,
// as the portal does. It runs in a thread of its own, so that a blocking call from the main
// thread gets its answer.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Atomic because Read loads it in the portal's thread while the object is created in the main
    // one. The initial 1 makes the first answer dark.
    std::atomic<unsigned> scheme{1};

public Q_SLOTS:

    // Exported as a D-Bus method under the interface named above, so its name and argument types
    // are part of the protocol. Any other setting is answered with 0.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        const bool known = nameSpace == QStringLiteral("org.freedesktop.appearance") &&
                           key == QStringLiteral("color-scheme");
        // Both branches are unsigned, so the value travels as the D-Bus type for unsigned numbers;
        // this is the inner of the two variants.
        const QVariant inner = QVariant::fromValue(QDBusVariant(known ? scheme.load() : 0u));
        return QDBusVariant(inner);
    }
};

// Counts the marker signals that arrive on a connection: signals on one connection arrive in
// the order they were sent, so once a marker is in, everything before it is too.
class MarkerProbe : public QObject {
    Q_OBJECT

public:
    int markers = 0;

public Q_SLOTS:

    // The parameter types have to match the SLOT text in the connect call below, which is resolved
    // at run time.
    void seen(const QString& nameSpace, const QString&, const QDBusVariant&)
    {
        // Adds 1 for a marker and 0 for a real setting change, which arrives through the same
        // signal.
        markers += nameSpace == QStringLiteral("marker");
    }
};

TEST(AppearancePortal, ReadsAndFollowsThePortalOnItsBus)
{
    QProcess daemon;
    // Without forking, the daemon stays the process that QProcess holds and can end; its address
    // goes to standard output, where it is read below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    // The names "portal" and "app" make two separate connections to the one bus, so messages
    // between them really pass through the daemon.
    QDBusConnection portalBus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
    ASSERT_TRUE(portalBus.isConnected());
    QThread thread;
    auto* portal = new FakePortal;
    // Done before the object is registered, so that calls run in the other thread's event loop. An
    // object with a parent could not be moved.
    portal->moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                         QDBusConnection::ExportAllSlots));

    // Drops the forced look set by other cases, so that the portal's answer counts; done before
    // the spy exists, so it adds nothing to the count.
    Appearance::setSystemDarkForTesting(std::nullopt);
    QSignalSpy spy(&Appearance::instance(), &Appearance::changed);
    QDBusConnection appBus = QDBusConnection::connectToBus(address, QStringLiteral("app"));
    Appearance::instance().listenTo(appBus);
    MarkerProbe probe;
    // clang-format off
    ASSERT_TRUE(appBus.connect(QString(), QStringLiteral("/org/freedesktop/portal/desktop"),
                               QStringLiteral("org.freedesktop.portal.Settings"),
                               QStringLiteral("SettingChanged"), &probe,
                               SLOT(seen(QString,QString,QDBusVariant))));
    // clang-format on
    EXPECT_TRUE(Appearance::systemIsDark());
    EXPECT_EQ(spy.count(), 1);

    struct Row {
        const char* nameSpace;
        const char* key;
        unsigned value;
        bool dark;
    };

    // The state carries over from row to row. The two foreign settings hold values that would flip
    // it if they were taken: accent-color 1 would turn light into dark, and the other namespace's
    // 0 would turn dark into light.
    const Row rows[] = {
        {"org.freedesktop.appearance",  "color-scheme", 2, false},
        {"org.freedesktop.appearance",  "accent-color", 1, false}, // another setting
        {"org.freedesktop.appearance",  "color-scheme", 1, true },
        {"org.gnome.desktop.interface", "color-scheme", 0, true }, // another namespace
        {"org.freedesktop.appearance",  "color-scheme", 0, false}, // no preference
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << QString::fromUtf8(row.nameSpace) << QString::fromUtf8(row.key)
               << QVariant::fromValue(QDBusVariant(row.value));
        ASSERT_TRUE(portalBus.send(signal));
        // A marker after it: once the marker is back, the change has been delivered too.
        QDBusMessage marker = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // Sent with the same path, interface and signal name as the change, so it takes the same
        // route, but its namespace is not one that changes the look.
        marker << QStringLiteral("marker") << QStringLiteral("marker")
               << QVariant::fromValue(QDBusVariant(0u));
        // Taken before sending, so that the wait below ends on this row's marker and not on an
        // earlier one.
        const int markers = probe.markers;
        portalBus.send(marker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return probe.markers > markers; }, 5000));
        EXPECT_EQ(Appearance::systemIsDark(), row.dark);
    }

    // No connection was opened under this name, so Appearance is handed an unconnected one before
    // the "app" bus closes.
    Appearance::instance().listenTo(QDBusConnection(QStringLiteral("none")));
    Appearance::setSystemDarkForTesting(false);
    // Unregistered first, so that no further call is directed at the object; it is deleted only
    // once its thread has finished, since until then that thread may be using it.
    portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    thread.quit();
    thread.wait();
    delete portal;
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    daemon.kill();
    daemon.waitForFinished(5000);
}

TEST(AppearanceScheme, PortalValues)
{
    // Of these values only 1 means dark; no preference (0), light (2) and an unknown number (7)
    // all count as not dark.
    EXPECT_FALSE(Appearance::isDarkScheme(0));
    EXPECT_TRUE(Appearance::isDarkScheme(1));
    EXPECT_FALSE(Appearance::isDarkScheme(2));
    EXPECT_FALSE(Appearance::isDarkScheme(7));
}

} // namespace
} // namespace tamsu::app

#include "Theme_test.moc"
