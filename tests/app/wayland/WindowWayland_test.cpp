// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a Wayland client of a weston of its own (weston-run.sh starts it, nested in a
// private Xvfb): hidden, it is unmapped rather than minimised, and a later launch maps it again
// with its launcher's token. The settings and sheet folders are fresh (the test main makes them).
#include "app/editor/Editor.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/AppDelegate.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <memory>

namespace tamsu::app {
namespace {

class WindowWaylandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("wayland")) {
            GTEST_SKIP() << "Qt's Wayland platform is not installed";
        }
    }

    std::unique_ptr<AppDelegate> delegate;
};

// Whether the compositor shows the window: mapped, with a surface it has configured.
bool mapped(QWidget* window)
{
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

// Shown and given the keyboard, as the compositor does with a window that is mapped.
bool inFront(QWidget* window)
{
    return mapped(window) && QGuiApplication::focusWindow() == window->windowHandle();
}

TEST_F(WindowWaylandTest, HideUnmapsAndALaterLaunchMapsTheWindowAgain)
{
    SingleInstance instance;
    ASSERT_EQ(instance.listen(), SingleInstance::Outcome::listening);
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{false, false});
    QObject::connect(&instance, &SingleInstance::activationRequested, delegate.get(),
                     &AppDelegate::activate);
    delegate->applicationDidFinishLaunching();
    QWidget* window = delegate->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inFront(window); }, 10000));

    // Ctrl+H, typed in the sheet.
    Editor* editor = delegate->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mapped(window); }, 5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isMinimized()) << "a minimised window could not come back";

    // A second start of the real program, as a panel starts it with its token.
    const QString program = QStringLiteral(TAMSU_BINARY_DIR "/bin/tamsu-app");
    ASSERT_TRUE(QFile::exists(program));
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"),
                       QStringLiteral("token-of-the-panel"));
    second.setProcessEnvironment(environment);
    second.start(program, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inFront(window); }, 10000));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        << "a used token would pass on to the programs started from here";

    // And once more: hidden again, a "tamsu:" address brings it back.
    QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mapped(window); }, 5000));
    second.start(program, {QStringLiteral("tamsu://open")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inFront(window); }, 10000));
}

} // namespace
} // namespace tamsu::app
