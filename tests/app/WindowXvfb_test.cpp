// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/platform/HotKey.h"
#include "app/settings/SettingsModel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace tamsu::app {
namespace {

const char* const sample = "# Trip budget\n"
                           "Rent: 1200\n"
                           "Food: 45 * 7\n"
                           "sum\n"
                           "5 km in miles\n"
                           "255 in hex";

// The cases that run in a process of their own on the X server (the test programs' own platform
// is offscreen), started by the Window tests below.
class WindowChild : public ::testing::Test {
protected:
    std::unique_ptr<AppDelegate> delegate;
    MainWindow* window = nullptr;

    // The application launched as at a start, its window shown.
    void launch()
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{false, false});
        delegate->applicationDidFinishLaunching();
        window = delegate->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
};

// The application's window, typed into key by key, then what the screen shows of it.
TEST_F(WindowChild, TypesASheetAndSavesTheWindow)
{
    const QString shot = qEnvironmentVariable("TAMSU_WINDOW_CHILD");
    if (shot.isEmpty()) {
        GTEST_SKIP() << "runs only as the window process";
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    Editor* editor = delegate->editor();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    for (const QString& line : QString::fromUtf8(sample).split(u'\n')) {
        QTest::keyClicks(editor, line);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_EQ(editor->text(), QString::fromUtf8(sample) + u'\n');
    EXPECT_EQ(delegate->window()->footer()->text().isEmpty(), false);
    QTest::qWait(300);
    const QPixmap pixmap = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(pixmap.isNull());
    ASSERT_TRUE(pixmap.save(shot, "PNG"));
}

// The pointer, moved by the X server itself, over results, on an X server of this case alone.
// Keep on Top changes the native window's state; its results still show their bubbles after
// that. A window that stops being active drops the bubble it showed.
TEST_F(WindowChild, HoverBubblesAfterKeepOnTop)
{
    if (qEnvironmentVariableIsEmpty("TAMSU_HOVER_CHILD")) {
        GTEST_SKIP() << "runs only as the hover process";
    }
    ASSERT_NO_FATAL_FAILURE(launch());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 60000));
    Editor* editor = delegate->editor();
    editor->setText(QStringLiteral("1200 + 34\n5 * 7\n"));
    editor->verticalScrollBar()->setValue(0);
    editor->delays.bubble = 1;
    editor->delays.bubbleSwitch = 1;
    QApplication::processEvents();
    auto resultAt = [&](int line) {
        editor->updateHits();
        for (const Editor::Hit& hit : editor->hits()) {
            if (hit.line == line) {
                const QPointF centre =
                    hit.rect.translated(0, -editor->verticalScrollBar()->value()).center();
                return editor->viewport()->mapToGlobal(centre.toPoint());
            }
        }
        ADD_FAILURE() << "no result on line " << line;
        return QPoint();
    };
    // The pointer leaves and comes back until the bubble shows, each time to where the window
    // is now: on a busy machine the window manager's last move, or the first layout, can reach
    // Qt after a position was taken. A window whose results show no bubble fails every time.
    auto bubbleOn = [&](int line) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            QCursor::setPos(editor->viewport()->mapToGlobal(QPoint(30, 100)));
            if (!QTest::qWaitFor([&] { return !editor->bubbleLine(); }, 10000)) {
                continue;
            }
            QCursor::setPos(resultAt(line));
            if (QTest::qWaitFor([&] { return editor->bubbleLine() == line; }, 5000)) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(bubbleOn(0));
    for (bool onTop : {true, false}) {
        SCOPED_TRACE(onTop);
        delegate->settings().setOnTop(onTop);
        ASSERT_EQ(window->isOnTop(), onTop);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 30000));
        EXPECT_TRUE(bubbleOn(1)) << "no bubble after Keep on Top changed; the window is "
                                 << (window->isActiveWindow() ? "active" : "not active");
        EXPECT_TRUE(bubbleOn(0));
    }
    // Another window takes the keys while the pointer rests on a result: the bubble goes.
    QWidget other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->bubbleLine(); }, 30000));
}

// Delivers a key press to the application's native event filters, as the X connection would.
bool pressKey(xcb_keycode_t code, uint16_t state)
{
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = code;
    event.state = state;
    qintptr result = 0;
    return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event,
                                                                   &result);
}

// The grab of Alt+Space, then the filter's test of key and modifiers; with the key already taken
// by another client the grab fails without a word.
TEST_F(WindowChild, HotKey)
{
    const QString mode = qEnvironmentVariable("TAMSU_HOTKEY_CHILD");
    if (mode.isEmpty()) {
        GTEST_SKIP() << "runs only as the hot-key process";
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    xcb_connection_t* other = nullptr;
    xcb_keycode_t space = 0;
    {
        other = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(other), 0);
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20);
        ASSERT_NE(codes, nullptr);
        space = codes[0];
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    if (mode == QLatin1String("taken")) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, space, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
        ASSERT_EQ(error, nullptr);
    }
    int presses = 0;
    HotKey::registerHotKey([&] { ++presses; });
    EXPECT_EQ(HotKey::isGrabbed(), mode != QLatin1String("taken"));

    struct Row {
        xcb_keycode_t code;
        uint16_t state;
        bool ours;
    };

    const uint16_t alt = XCB_MOD_MASK_1, lock = XCB_MOD_MASK_LOCK, num = XCB_MOD_MASK_2;
    const Row rows[] = {
        {space,                                 alt,                                               true },
        {space,                                 static_cast<uint16_t>(alt | lock),                 true },
        {space,                                 static_cast<uint16_t>(alt | num | lock),           true },
        {space,                                 static_cast<uint16_t>(alt | XCB_MOD_MASK_CONTROL), false},
        {space,                                 static_cast<uint16_t>(alt | XCB_MOD_MASK_SHIFT),   false},
        {space,                                 0,                                                 false},
        {static_cast<xcb_keycode_t>(space + 1), alt,                                               false},
    };
    int expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        EXPECT_EQ(pressKey(row.code, row.state), row.ours);
        expected += row.ours ? 1 : 0;
        EXPECT_EQ(presses, expected);
    }
    xcb_disconnect(other);
}

// An X server for one test alone. The suite runs its programs side by side, several of them
// with windows on the one display CI starts; with no window manager there, each window another
// program maps takes the keyboard focus from ours and lies over it (every window opens centred),
// and each of them may move the one pointer. A window that lost the focus follows the pointer no
// more, as it should, and one under another gets no pointer at all. The server is kept as it is
// between the children that one test runs on it, rather than reset each time its last client
// leaves.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x800x24")});
        if (!server.waitForStarted(5000)) {
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000)) {
            number += server.readAllStandardOutput();
        }
        if (!number.trimmed().isEmpty()) {
            name_ = u':' + QString::fromLatin1(number.trimmed());
        }
    }

    ~PrivateDisplay()
    {
        // Asked to end, the server removes its lock file and socket.
        server.terminate();
        if (!server.waitForFinished(5000)) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Empty when no server started.
    const QString& name() const { return name_; }

private:
    QProcess server;
    QString name_;
};

// Runs one child case of this program on the X server `display`; its output when it succeeded,
// nothing when the display does not answer.
std::optional<QByteArray> runOnDisplay(const char* filter, const QString& variable,
                                       const QString& value, const QString& display)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(variable, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + QString::fromUtf8(filter)});
    EXPECT_TRUE(child.waitForFinished(60000));
    const QByteArray log = child.readAll();
    if (log.contains("could not connect to display")) {
        return std::nullopt;
    }
    EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("[  PASSED  ] 1 test.")) << log.toStdString();
    return log;
}

TEST(Window, HotKeyUnderXvfb)
{
    PrivateDisplay display;
    if (display.name().isEmpty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    for (const char* mode : {"free", "taken"}) {
        SCOPED_TRACE(mode);
        if (!runOnDisplay("WindowChild.HotKey", QStringLiteral("TAMSU_HOTKEY_CHILD"),
                          QString::fromUtf8(mode), display.name())) {
            GTEST_SKIP() << "the display does not answer";
        }
    }
}

TEST(Window, HoverUnderXvfb)
{
    PrivateDisplay display;
    if (display.name().isEmpty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    if (!runOnDisplay("WindowChild.HoverBubblesAfterKeepOnTop", QStringLiteral("TAMSU_HOVER_CHILD"),
                      QStringLiteral("1"), display.name())) {
        GTEST_SKIP() << "the display does not answer";
    }
}

TEST(Window, RealWindowUnderXvfb)
{
    PrivateDisplay display;
    if (display.name().isEmpty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    const QString shot = QStringLiteral(TAMSU_BINARY_DIR "/tamsu-window-test.png");
    QFile::remove(shot);
    if (!runOnDisplay("WindowChild.TypesASheetAndSavesTheWindow",
                      QStringLiteral("TAMSU_WINDOW_CHILD"), shot, display.name())) {
        GTEST_SKIP() << "the display does not answer";
    }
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
