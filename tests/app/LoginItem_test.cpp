// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

TEST(LoginItem, ExecQuoting)
{
    struct Row {
        const char* argument;
        const char* quoted;
    };

    const Row rows[] = {
        {"/usr/bin/tamsu-app", "\"/usr/bin/tamsu-app\""  },
        {"/opt/my apps/tamsu", "\"/opt/my apps/tamsu\""  },
        {"/a\"b`c$d\\e",       "\"/a\\\"b\\`c\\$d\\\\e\""},
        {"/100%/x",            "\"/100%%/x\""            },
        {"/it's",              "\"/it's\""               },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(LoginItem::execQuoted(QString::fromUtf8(row.argument)),
                  QString::fromUtf8(row.quoted));
    }
    // In the file the quoting's backslashes are doubled once more (string-value escapes).
    EXPECT_TRUE(LoginItem::desktopEntry(QStringLiteral("/a$b\\c"))
                    .contains("\nExec=\"/a\\\\$b\\\\\\\\c\"\n"));
}

// An application installed in libexec/tamsu/ is started at login through the launcher in bin/
// beside it, as from the menu; any other program as it is.
TEST(LoginItem, StartsTheLauncherOfAnInstalledApplication)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString app = root.filePath(QStringLiteral("libexec/tamsu/tamsu-app"));
    const QString launcher = root.filePath(QStringLiteral("bin/tamsu-app"));
    auto make = [](const QString& path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    make(app);
    EXPECT_EQ(LoginItem::startedProgram(app), app) << "no launcher beside it";
    make(launcher);
    EXPECT_EQ(LoginItem::startedProgram(app), QFileInfo(launcher).absoluteFilePath());
    const QString elsewhere = root.filePath(QStringLiteral("opt/tamsu-app"));
    make(elsewhere);
    EXPECT_EQ(LoginItem::startedProgram(elsewhere), elsewhere);

    // By name when the path finds that same launcher, as for a package; not when it finds
    // another program of that name first.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("bin"))) + ":/usr/bin:/bin");
    EXPECT_EQ(LoginItem::startedProgram(app), QStringLiteral("tamsu-app"));
    EXPECT_TRUE(
        LoginItem::desktopEntry(LoginItem::startedProgram(app)).contains("\nExec=\"tamsu-app\"\n"));
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("opt"))) + ':' +
                        QFile::encodeName(root.filePath(QStringLiteral("bin"))));
    EXPECT_EQ(LoginItem::startedProgram(app), QFileInfo(launcher).absoluteFilePath());
    EXPECT_EQ(LoginItem::startedProgram(elsewhere), QStringLiteral("tamsu-app"));
    qputenv("PATH", savedPath);
}

TEST(LoginItem, RegisterStatusUnregister)
{
    // A configuration folder of this test's own, whatever the environment gave it.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString path = LoginItem::filePath();
    EXPECT_EQ(path,
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/tamsu.desktop"));
    QFile::remove(path);
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_TRUE(LoginItem::unregisterItem()); // nothing to remove

    ASSERT_TRUE(LoginItem::registerItem(QStringLiteral("/opt/Tam su/tamsu-app")));
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray entry = file.readAll();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\n"));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/Tam su/tamsu-app\"\n"));
    file.close();

    // Switched off by the desktop's own settings.
    for (const char* line : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(entry).replace("X-GNOME-Autostart-enabled=true\n", line));
        file.close();
        EXPECT_FALSE(LoginItem::isEnabled());
    }

    ASSERT_TRUE(LoginItem::registerItem()); // the running program by default
    EXPECT_TRUE(LoginItem::isEnabled());
    EXPECT_TRUE(LoginItem::unregisterItem());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(LoginItem::isEnabled());
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
} // namespace tamsu::app
