// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/look/Material.h"
#include "app/platform/Prefs.h"
#include "app/platform/StoredSettings.h"
#include "app/shell/MainWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Puts a real window through what a user or a program start does to it, then checks its remembered
// frame, the places of its parts, and its settings, on-top, hidden and maximised states. Tests and
// window meet in Prefs: a test stores a frame as text, builds a window, calls restoreFrame and
// reads the geometry or the stored text back. The frame has to be stored before restoreFrame runs.
// The fixture resets the shared Prefs around each test and removes the store file beforehand, so
// that frames do not carry over.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Prefs::resetShared();
        QFile::remove(Prefs::storePath(QStringLiteral("Tamsu")));
    }

    void TearDown() override { Prefs::resetShared(); }
};

TEST_F(MainWindowTest, RememberedFrames)
{
    struct Row {
        const char* stored;
        std::optional<QRect> frame;
    };

    // The limits sit between neighbouring rows: 400 by 260 is accepted, while a width of 399 or a
    // height of 259 is refused. Four numbers are required, and the four extra ones in the second
    // row are ignored.
    const Row rows[] = {
        {"10 20 400 260",              QRect(10,                         20, 400, 260)},
        {"10 20 800 600 0 0 1280 800",                         QRect(10,                                                     20, 800, 600)},
        {"10 20 399 500", std::nullopt},
        {"10 20 500 259",                         std::nullopt                                                    },
        {"10 20 500",              std::nullopt                                 },
        {"a b c d",              std::nullopt         },
        {"",                  std::nullopt                        },
        {"10 20 1e9 600",                    std::nullopt                          },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        EXPECT_EQ(MainWindow::frameFromText(QString::fromUtf8(row.stored)), row.frame);
    }
    EXPECT_EQ(MainWindow::frameText(QRect(-5, 7, 640, 480)), "-5 7 640 480");
}

TEST_F(MainWindowTest, SmallOrMissingFrameGivesTheDefaultCentred)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* stored : {"", "30 40 399 500"}) {
        SCOPED_TRACE(stored);
        // The empty string stands for a start with nothing stored, so the key is left unset in
        // that round.
        if (*stored) {
            Prefs::shared().set("NSWindow Frame Main", stored);
        }
        MainWindow window;
        window.restoreFrame();
        EXPECT_EQ(window.geometry().size(), MainWindow::defaultFrameSize);
        // Integer halving can put each centre one pixel off in x and in y, which adds up to 2.
        EXPECT_LE((window.geometry().center() - screen.center()).manhattanLength(), 2);
    }
    Prefs::shared().set("NSWindow Frame Main", "30 40 420 300");
    MainWindow window;
    window.restoreFrame();
    EXPECT_EQ(window.geometry(), QRect(30, 40, 420, 300));
    // Moving and resizing is remembered.
    window.show();
    window.setGeometry(50, 60, 700, 500);
    // Move and resize events have to be delivered before the stored text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Prefs::shared().text("NSWindow Frame Main"), "50 60 700 500");
    EXPECT_EQ(window.minimumSize(), MainWindow::smallestSize);
}

TEST_F(MainWindowTest, TopRowFooterAndTitle)
{
    MainWindow window;
    window.resize(560, 420);
    auto* editor = new QTextEdit;
    window.setEditorView(editor);
    window.show();
    QCoreApplication::processEvents();
    const QWidget* root = window.root();
    const int w = root->width();
    // Buttons 22 wide, centred 16 below the top; the gear 14 from the right edge.
    EXPECT_EQ(window.gear()->geometry(), QRect(w - 14 - 22, 5, 22, 22));
    // QRect::right() is x + width - 1, so the 1 gives the true edge and the 6 is the gap between
    // buttons.
    EXPECT_EQ(window.plusButton()->geometry().right() + 1 + 6, window.gear()->x());
    EXPECT_EQ(window.shareButton()->geometry().right() + 1 + 6, window.plusButton()->x());
    EXPECT_EQ(window.sheetsButton()->x(), 14);
    EXPECT_EQ(editor->y(), 34);
    EXPECT_EQ(window.footer()->geometry(), QRect(20, root->height() - 10 - 16, w - 40, 16));
    EXPECT_EQ(editor->geometry().bottom() + 1, window.footer()->y() - 6);

    window.setTotal(QStringLiteral("$1,224"), QStringLiteral("Total"));
    EXPECT_EQ(window.footer()->text(), "Total $1,224");
    // Without a total the label must go too, although it is still passed in.
    window.setTotal(std::nullopt, QStringLiteral("Total"));
    EXPECT_EQ(window.footer()->text(), "");

    window.setTitle(QStringLiteral("Trip budget"));
    EXPECT_EQ(window.titleLabel()->text(), "Trip budget");
    EXPECT_LE(std::abs(window.titleLabel()->geometry().center().x() - w / 2), 1);
    // Three hundred letters cannot fit, so the title must be cut with an ellipsis and stay between
    // the sheets and share buttons.
    window.setTitle(QString(300, u'x'));
    EXPECT_TRUE(window.titleLabel()->text().endsWith(u'…'));
    EXPECT_LT(window.titleLabel()->geometry().right(), window.shareButton()->x());
    EXPECT_GT(window.titleLabel()->x(), window.sheetsButton()->geometry().right());
}

TEST_F(MainWindowTest, SettingsPageAndFloatingAndClosing)
{
    MainWindow window;
    auto* editor = new QTextEdit;
    auto* settings = new QWidget;
    window.setEditorView(editor);
    window.setSettingsHost(settings);
    window.show();
    EXPECT_FALSE(settings->isVisible());
    window.showSettingsPage(true, true);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(settings->geometry().top(), 34);
    window.showSettingsPage(false, true);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(editor->isVisible());

    window.setOnTop(true);
    EXPECT_TRUE(window.isOnTop());
    // Qt hides a visible widget when its window flags are changed, so it must have been shown
    // again by the time setOnTop returns.
    EXPECT_TRUE(window.isVisible()) << "changing the flag shows the window again";
    window.setOnTop(false);
    EXPECT_FALSE(window.isOnTop());

    bool hidden = false;
    window.onHidden = [&] { hidden = true; };
    window.close();
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(window.isVisible());
}

// A window maximised when it was last shown opens maximised at the next start, over the frame it
// had before; one the user made normal again opens normal.
TEST_F(MainWindowTest, MaximisedStateIsRestoredAtTheNextStart)
{
    Prefs::shared().set("NSWindow Frame Main", "30 40 640 480");
    // What a start does with the window: the stored frame, then shown.
    auto start = [](MainWindow& window, bool maximised) {
        window.restoreFrame();
        window.show();
        // A failed ASSERT leaves just this lambda, which is why the first two callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.isMaximized(), maximised);
    };
    {
        MainWindow window;
        ASSERT_NO_FATAL_FAILURE(start(window, false));
        window.showMaximized();
        // The window system may maximise some time after the request, so the test waits for the
        // state before it looks at the stored flag.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
        EXPECT_TRUE(StoredSettings::windowMaximized());
        window.close();
    }
    {
        MainWindow window;
        ASSERT_NO_FATAL_FAILURE(start(window, true));
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isMaximized(); }));
        EXPECT_FALSE(StoredSettings::windowMaximized());
    }
    MainWindow window;
    start(window, false);
}

} // namespace
} // namespace tamsu::app
