#include "app/editor/Editor.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

const char* const sample = "# Trip budget\n"
                           "Rent: 1200\n"
                           "Food: 45 * 7\n"
                           "sum\n"
                           "5 km in miles\n"
                           "255 in hex";

// Runs in a process of its own on the X server (the test programs' own platform is offscreen):
// the application's window, typed into key by key, then what the screen shows of it.
TEST(WindowChild, TypesASheetAndSavesTheWindow)
{
    const QString shot = qEnvironmentVariable("TAMSU_WINDOW_CHILD");
    if (shot.isEmpty()) {
        GTEST_SKIP() << "runs only as the window process";
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    AppDelegate delegate(AppDelegate::Options{false, false});
    delegate.applicationDidFinishLaunching();
    MainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Editor* editor = delegate.editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    for (const QString& line : QString::fromUtf8(sample).split(u'\n')) {
        QTest::keyClicks(editor, line);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_EQ(editor->text(), QString::fromUtf8(sample) + u'\n');
    EXPECT_EQ(delegate.window()->footer()->text().isEmpty(), false);
    QTest::qWait(300);
    const QPixmap pixmap = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(pixmap.isNull());
    ASSERT_TRUE(pixmap.save(shot, "PNG"));
}

TEST(Window, RealWindowUnderXvfb)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no X display (CI starts Xvfb)";
    }
    const QString shot = QStringLiteral(TAMSU_BINARY_DIR "/tamsu-window-test.png");
    QFile::remove(shot);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TAMSU_WINDOW_CHILD"), shot);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray log = child.readAll();
    if (log.contains("could not connect to display")) {
        GTEST_SKIP() << "the display does not answer";
    }
    ASSERT_EQ(child.exitCode(), 0) << log.toStdString();
    QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 320);
    EXPECT_GE(image.height(), 180);
    // Text and results were drawn: many colours, not one empty fill.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 20);
}

} // namespace
} // namespace tamsu::app
