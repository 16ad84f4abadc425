// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

// Widget tests need one QApplication for the whole program, on the offscreen platform, with a
// fixed zone and locale and HOME and XDG folders of their own, so that no test reads or writes
// the user's files. A test program started by another one (a second process of a hand-over
// test) keeps the folders it inherits.
int main(int argc, char** argv)
{
    std::unique_ptr<QTemporaryDir> home;
    if (qEnvironmentVariableIsEmpty("TAMSU_TEST_HOME")) {
        home = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/tamsu-test-XXXXXX"));
        if (!home->isValid()) {
            return 2;
        }
        const QByteArray base = QFile::encodeName(home->path());
        qputenv("TAMSU_TEST_HOME", base);
        qputenv("HOME", base);
        qputenv("XDG_DATA_HOME", base + "/data");
        qputenv("XDG_CONFIG_HOME", base + "/config");
        qputenv("XDG_CACHE_HOME", base + "/cache");
        qputenv("XDG_RUNTIME_DIR", base + "/run");
        qputenv("TZ", "UTC");
        qputenv("LC_ALL", "en_US");
        qputenv("LANG", "en_US");
        qputenv("TAMSU_TEST_ANIMATIONS", "off");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        QDir().mkpath(qEnvironmentVariable(name));
    }
    QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QApplication app(argc, argv);
    // No caret blinks in tests: a test that reads pixels sees the caret whenever its view has
    // focus, whatever the time between its steps.
    QApplication::setCursorFlashTime(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
