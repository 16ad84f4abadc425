// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/sheets/SheetStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// The typing process: a first burst, a pause longer than the save delay, then a second burst
// during which the parent kills it. It reports each point on its standard output.
TEST(KillChild, Types)
{
    if (qEnvironmentVariableIsEmpty("TAMSU_KILL_CHILD")) {
        GTEST_SKIP() << "runs only as the typing process";
    }
    AppDelegate delegate(AppDelegate::Options{false, false});
    delegate.applicationDidFinishLaunching();
    Editor* editor = delegate.editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("first burst 12 * 3"));
    // Well past the 0.4 s after the last keystroke: the text must be on disk now.
    QTest::qWait(1200);
    std::printf("settled\n");
    std::fflush(stdout);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("second burst"));
    std::printf("typed\n");
    std::fflush(stdout);
    QTest::qWait(60000);
}

// The same typing, ended by SIGTERM before the save delay has passed.
TEST(TermChild, Types)
{
    if (qEnvironmentVariableIsEmpty("TAMSU_TERM_CHILD")) {
        GTEST_SKIP() << "runs only as the typing process";
    }
    AppDelegate delegate(AppDelegate::Options{false, false});
    delegate.watchTermination();
    delegate.applicationDidFinishLaunching();
    Editor* editor = delegate.editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("typed just now"));
    std::printf("typed\n");
    std::fflush(stdout);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// Starts this program again with one child case; returns once it printed "typed".
void startTyping(QProcess& child, const char* variable, const char* filter)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromUtf8(variable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromUtf8(filter)});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("typed\n")) {
        ASSERT_TRUE(child.waitForReadyRead(120000)) << out.toStdString();
        out += child.readAllStandardOutput();
    }
}

TEST(Kill, KillNineLosesAtMostTheLastMoments)
{
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startTyping(child, "TAMSU_KILL_CHILD", "KillChild.*"));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The same folders as the child's: the environment it inherited.
    SheetStore store;
    const QString saved = store.current().text;
    const QString settled = QStringLiteral("first burst 12 * 3");
    const QString whole = settled + QStringLiteral("\nsecond burst");
    EXPECT_TRUE(saved.startsWith(settled)) << saved.toStdString();
    EXPECT_TRUE(whole.startsWith(saved)) << saved.toStdString();
}

TEST(Kill, TermSavesEverythingTyped)
{
    QProcess child;
    ASSERT_NO_FATAL_FAILURE(startTyping(child, "TAMSU_TERM_CHILD", "TermChild.*"));
    ::kill(static_cast<pid_t>(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    SheetStore store;
    EXPECT_EQ(store.current().text, "typed just now");
}

} // namespace
} // namespace tamsu::app
