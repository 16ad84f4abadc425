// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/editor/FindBar.h"
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Prefs.h"
#include "app/platform/QtDispatch.h"
#include "app/platform/StoredSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/sheets/SheetCommands.h"
#include "app/sheets/SheetStore.h"
#include "app/sheets/SheetsPanel.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Updater.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "platform/Clock.h"
#include "support/SheetFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>
#include <memory>

namespace tamsu::app {
namespace {

// Each case starts from an empty settings store and an empty sheet folder.
class AppDelegateTest : public ::testing::Test {
protected:
    // The shared settings object goes before its file is removed, so the next use reads an empty
    // store instead of values held in memory. The sheet folder is deleted whole, so XDG_DATA_HOME
    // has to name a directory kept for tests. The pinned clock makes the timer intervals below
    // exact.
    void SetUp() override
    {
        Prefs::resetShared();
        QFile::remove(Prefs::storePath(QStringLiteral("Tamsu")));
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tamsu")).removeRecursively();
        platform::pinNow(1'750'000'000);
    }

    // The delegate goes first, while the clock is still pinned and the settings object it used
    // still exists. The probe is static and outlasts a case, so it is emptied here: one left
    // behind would refer to the list of a finished test.
    void TearDown() override
    {
        delegate.reset();
        AppDelegate::setProbe({});
        platform::pinNow(std::nullopt);
        Prefs::resetShared();
    }

    // What a case wants the launch to find, such as stored settings, sheets or a probe, has to be
    // in place before this call. The new delegate is built before the assignment destroys an old
    // one, so a case that launches repeatedly resets the pointer itself first.
    AppDelegate& launch()
    {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{false, false});
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    // Replaces the sheet's text as the user would: select all, type.
    void type(const QString& text)
    {
        Editor* editor = delegate->editor();
        editor->setFocus();
        // The selection made here is replaced by the first key that follows. Line breaks are sent
        // as Return, so "2\n3" is typed as 2, Return, 3.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        const QStringList lines = text.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(editor, Qt::Key_Return);
            }
            QTest::keyClicks(editor, lines[i]);
        }
        // With no text no key has been typed and the old text is still selected, so Delete removes
        // it.
        if (text.isEmpty()) {
            QTest::keyClick(editor, Qt::Key_Delete);
        }
    }

    std::unique_ptr<AppDelegate> delegate;
};

// Answers every request on a loopback port with `body` as JSON; the request lines go into
// `requests` when given.
void serveJson(QTcpServer& server, const QByteArray& body, QStringList* requests = nullptr)
{
    // The system chooses the port, so callers read serverPort after this call. A failed ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server is the context object, so the connection ends with it. The body is copied into
    // both lambdas, but the request list is held by pointer and has to live as long as requests
    // can arrive.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, body, requests] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body, requests] {
            const QByteArray head = socket->readAll();
            // Keeps the text before the first line break, which in HTTP is the method, the path
            // and the protocol, as in "GET /feed.json HTTP/1.1".
            if (requests) {
                *requests << QString::fromUtf8(head.left(head.indexOf("\r\n")));
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // Qt sends what is still waiting to be written before it closes the socket, so the
            // reply is not cut off.
            socket->disconnectFromHost();
        });
    });
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder)
{
    QStringList steps;
    // Set before the launch, since the steps are reported while it runs.
    AppDelegate::setProbe([&](const QString& step) { steps << step; });
    launch();
    // Lists are compared element by element, so a step that is added, dropped or moved fails here.
    // The order matters to a user too: the stored decimals, theme and rates come before "load",
    // and the sheet is loaded before the window is shown.
    const QStringList expected = {
        "settings",  "updater",       "sheets",    "panel",        "decimals",
        "theme",     "rates",         "finance",   "historical",   "menu",
        "window",    "load",          "show",      "observeTheme", "rateUpdates",
        "pullTimer", "observeActive", "liveTimer", "hotKey",       "keyMonitor",
    };
    EXPECT_EQ(steps, expected);
    // The window exists with its menu and shows the current sheet.
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_TRUE(delegate->window()->isVisible());
    // Later cases reach menus by position, such as 1 for File, 2 for the one with Undo and 5 for
    // the one with the website, so a new menu shifts those numbers as well.
    EXPECT_EQ(delegate->menuBar()->actions().size(), 6);
    EXPECT_EQ(delegate->editor()->text(), delegate->sheets().current().text);
    EXPECT_FALSE(delegate->editor()->text().isEmpty()) << "a new user sees the sample sheet";
    // The timer runs exactly while the sheet shows a result that follows the clock.
    EXPECT_EQ(delegate->liveTimer().isActive(), delegate->editor()->engine().isLive);
}

TEST_F(AppDelegateTest, StoredServiceAddressesServeTheFirstEvaluation)
{
    // A loopback reference-rate service that records every request from launch on.
    QTcpServer server;
    QStringList requests;
    serveJson(server, R"({"date": "2021-02-03", "rates": {"EUR": 0.8}})", &requests);
    // Written once the server listens, because the port is part of the address, and before the
    // launch, whose first evaluation has to use it.
    Prefs::shared().set("ratesHistoricalURL",
                        QStringLiteral("http://127.0.0.1:%1/reference/").arg(server.serverPort()));
    // The sheet open at launch already asks for a past day.
    SheetStore().updateCurrent(QStringLiteral("10 EUR in USD on 2021-02-03"));
    // Rates kept from an earlier case would answer without a request, and the wait below would
    // then run out.
    HistoricalRates::shared().forget();
    QtDispatch dispatch;

    launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 10000));
    // The day is appended to the stored address, whose path ends in a slash.
    EXPECT_TRUE(requests[0].startsWith(QStringLiteral("GET /reference/2021-02-03")))
        << requests[0].toStdString();
    // The day's reply came from the stored service, so the line shows its result.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !delegate->editor()->outputs().empty() &&
                   delegate->editor()->outputs()[0].display.has_value();
        },
        10000));
    // The reply says that one dollar is 0.8 euros, so 10 EUR are 10 / 0.8 = 12.5 dollars.
    EXPECT_EQ(*delegate->editor()->outputs()[0].display, u"$12.50");
    // The made-up rate must not be left to a later case that asks for the same day.
    HistoricalRates::shared().forget();
}

TEST_F(AppDelegateTest, StoredDecimalsReachTheEngineClamped)
{
    // The number style is static and outlives the delegate, so the ten decimals set by this launch
    // have to be undone for the cases that follow.
    NumberStyleGuard restore;
    // Stored as text in exponent form: it has to be read as a number first, one billion, and then
    // held to the upper limit of 10.
    Prefs::shared().set("decimals", "1e9");
    launch();
    EXPECT_EQ(NumberStyle::maxDecimals(), 10);
}

TEST_F(AppDelegateTest, StoredTaxRateReachesTheEngineAsTheSettingsReadIt)
{
    struct Row {
        const char* stored; // nullptr: no key
        std::optional<double> override;
    };

    // Rates are held between 0 and 100, so 150 becomes 100 and -5 becomes 0. Text that reads as a
    // number but is not finite gives 0. A missing key is a different case from 0: it leaves no
    // override at all.
    const Row rows[] = {
        {"19",    19.0        },
        {"150",   100.0       },
        {"-5",    0.0         },
        {"nan",   0.0         },
        {"inf",   0.0         },
        {nullptr, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored ? row.stored : "absent");
        FinanceGuard restore;
        // A value that no row expects. A launch that failed to pass the rate on would leave 42
        // behind, and the row without a key shows that the old override is taken away and not just
        // left alone.
        Finance::setTaxOverride(42.0);
        // The delegate of the previous row and the settings held in memory go before the file
        // does, so nothing of that row is left for the next launch to read.
        delegate.reset();
        Prefs::resetShared();
        QFile::remove(Prefs::storePath(QStringLiteral("Tamsu")));
        if (row.stored) {
            Prefs::shared().set("taxRate", row.stored);
        }
        launch();
        EXPECT_EQ(Finance::taxOverride(), row.override);
        // Ties the engine's value to what the settings code reads from the same key, so the two
        // cannot drift apart while the table still passes.
        EXPECT_EQ(Finance::taxOverride(), StoredSettings::taxRate());
    }
}

TEST_F(AppDelegateTest, FooterShowsTheTotalOrNothing)
{
    launch();
    QLabel* footer = delegate->window()->footer();
    // Looked up and not written out, so the case does not depend on the language the test run
    // uses.
    const QString word = L10n::t(QStringLiteral("total"));

    struct Row {
        const char* text;
        const char* footer; // after the word and a blank; nullptr for an empty footer
    };

    // A "sum" line is not counted again: 2 + 3 gives 5, where adding the line itself would give
    // 10. Without such a line the results are added up, 10 + 20 = 30. A sheet without a number has
    // no total.
    const Row rows[] = {
        {"2\n3\nsum", "5"    },
        {"hello",     nullptr},
        {"10\n20",    "30"   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        type(QString::fromUtf8(row.text));
        if (row.footer) {
            EXPECT_EQ(footer->text(), word + u' ' + QString::fromUtf8(row.footer));
            ASSERT_TRUE(delegate->window()->total());
        } else {
            // Without a total the word goes too; it does not stand alone or beside a zero.
            EXPECT_EQ(footer->text(), QString());
            EXPECT_FALSE(delegate->window()->total());
        }
    }
}

TEST_F(AppDelegateTest, EscapeClosesThePanelThenTheSettings)
{
    launch();
    // Both are opened, so each Escape below has a choice to make and the order becomes visible.
    delegate->toggleSettings();
    delegate->openPanel();
    ASSERT_TRUE(delegate->panel().open());
    ASSERT_TRUE(delegate->showingSettings());
    Editor* editor = delegate->editor();
    const QString before = editor->text();
    // Sent with Shift to show that the modifier does not keep Escape from closing the panel. The
    // settings behind it stay for the next press.
    QTest::keyClick(editor, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(delegate->panel().open());
    EXPECT_TRUE(delegate->showingSettings());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(delegate->showingSettings());
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(editor->text(), before) << "a third Escape reaches the editor and changes nothing";
}

// The open panel has the keyboard: a digit and Return sent to the focus widget change no sheet
// (the editor hidden behind it used to take them), Up and Down move between rows and Return
// opens the one reached.
TEST_F(AppDelegateTest, KeysWhileThePanelIsOpenAreThePanels)
{
    launch();
    SheetStore& store = delegate->sheets();
    type(QStringLiteral("0.1 + 0.2"));
    // Writes the typed text to the store at once. The additions below change the current sheet,
    // and the text must belong to the first one by then.
    delegate->sheetCommands().flush();
    store.add(QStringLiteral("second"));
    store.add(QStringLiteral("third"));
    // Adding to the store does not touch the editor, so the delegate is told to load what is now
    // current before the first sheet is chosen again.
    delegate->loadCurrentSheet();
    delegate->showSheet(store.sheets()[0].id);
    MainWindow* window = delegate->window();
    window->show();
    window->activateWindow();
    // Qt reports a focus widget only for the active window, and the checks below send their keys
    // to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    delegate->editor()->setFocus();
    delegate->openPanel();
    auto* panel = qobject_cast<SheetsPanel*>(window->panelHost());
    ASSERT_NE(panel, nullptr);
    // The keyboard starts on the row of the sheet that is open and not simply on the top row. Here
    // both are row 0.
    EXPECT_EQ(panel->keyedSheet(), store.sheets()[0].id);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, delegate->editor());
    // A digit, a blank and a deletion: each would change the text in its own way if it reached the
    // sheet behind the panel.
    for (const Qt::Key key : {Qt::Key_3, Qt::Key_Space, Qt::Key_Backspace}) {
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // Also a key that reaches the editor itself, as one sent before the focus moved would.
    QTest::keyClick(delegate->editor(), Qt::Key_4);
    EXPECT_EQ(delegate->editor()->text(), u"0.1 + 0.2");
    EXPECT_TRUE(delegate->panel().open());

    // From row 0 the three presses lead to 1, 2 and again 2, so the movement does not wrap around
    // to the top.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // stays on the last row
    EXPECT_EQ(panel->keyedSheet(), store.sheets()[2].id);
    EXPECT_TRUE(panel->row(2)->isKeyed());
    EXPECT_FALSE(panel->row(0)->isKeyed());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(panel->keyedSheet(), store.sheets()[1].id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(delegate->panel().open());
    // Return opens the row reached, closes the panel and hands the focus back. The first sheet is
    // checked as well, to show that none of the keys above was saved into it.
    EXPECT_EQ(store.currentID(), store.sheets()[1].id);
    EXPECT_EQ(delegate->editor()->text(), u"second");
    EXPECT_EQ(store.sheets()[0].text, u"0.1 + 0.2");
    EXPECT_EQ(QApplication::focusWidget(), delegate->editor());

    // Escape closes as before, and the keys are the editor's again.
    delegate->openPanel();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(delegate->panel().open());
    // Typed through the focus widget and not sent to the editor directly, so this also proves
    // where the focus went.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
    EXPECT_EQ(delegate->editor()->text(), u"second5");
}

TEST_F(AppDelegateTest, FindOpensTheEditorsBarWhoseEscapeComesBeforeThePanels)
{
    launch();
    Editor* editor = delegate->editor();
    FindBar* bar = editor->findBar();
    delegate->openPanel();
    ASSERT_TRUE(delegate->panel().open());
    // Opened while the panel is still open, so that both could claim the Escape that follows.
    delegate->run(Command::find, 0);
    ASSERT_TRUE(bar->isVisible());
    // Sent to the bar's own text field, where the keyboard is while searching.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(delegate->panel().open()) << "the find bar's Escape closes only the bar";
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(delegate->panel().open());

    // Ctrl with a digit typed in the field still opens a sheet.
    delegate->sheets().add(QStringLiteral("second"));
    const QString first = delegate->sheets().sheets()[0].id;
    delegate->showSheet(delegate->sheets().sheets()[1].id);
    // Without this the last check could pass with the shortcut doing nothing, because the first
    // sheet might have been the current one all along.
    ASSERT_NE(delegate->sheets().currentID(), first);
    delegate->run(Command::find, 0);
    QTest::keyClick(bar->field(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(delegate->sheets().currentID(), first);
}

TEST_F(AppDelegateTest, CtrlDigitOpensTheSheetAtThatPosition)
{
    launch();
    SheetStore& store = delegate->sheets();
    store.add(QStringLiteral("second"));
    store.add(QStringLiteral("third"));
    delegate->loadCurrentSheet();
    // The sample sheet of a new user and the two added here. The digits below depend on this
    // count.
    ASSERT_EQ(store.sheets().size(), 3u);
    Editor* editor = delegate->editor();
    QTest::keyClick(editor, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(store.currentID(), store.sheets()[1].id);
    EXPECT_EQ(editor->text(), store.sheets()[1].text);
    // Ctrl+5 with three sheets reaches the editor (which types nothing for it).
    QTest::keyClick(editor, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(store.currentID(), store.sheets()[1].id);
    // Ctrl+Shift+1 is not the shortcut.
    QTest::keyClick(editor, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store.currentID(), store.sheets()[1].id);
    // Ctrl with a keypad digit (NumLock on) neither switches nor types the digit.
    editor->moveCursor(QTextCursor::End);
    // The second sheet is current, so a switch to the first or the third would be seen.
    QTest::keyClick(editor, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(editor, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(store.currentID(), store.sheets()[1].id);
    EXPECT_EQ(editor->text(), store.sheets()[1].text);
    // The keypad digit alone still types.
    QTest::keyClick(editor, Qt::Key_7, Qt::KeypadModifier);
    // The store still holds the text from before the key, because typing is saved after a delay.
    // The expected text is therefore the stored one with the 7 added.
    EXPECT_EQ(editor->text(), store.sheets()[1].text + u'7');
    // The title row names the sheet once there are several.
    EXPECT_EQ(delegate->window()->titleLabel()->text(), "second");
}

// One shot, at the clock's next change of a shown result: its delay comes from the clock seam,
// never below 50 ms, and every evaluation arms it again or stops it.
TEST_F(AppDelegateTest, LiveTimerFiresOnceAtTheNextChange)
{
    launch();
    QTimer& timer = delegate->liveTimer();
    type(QStringLiteral("now"));
    // The intervals below mean something only if "now" really makes the sheet follow the clock.
    ASSERT_TRUE(delegate->editor()->engine().isLive);
    EXPECT_TRUE(timer.isSingleShot());
    EXPECT_TRUE(timer.isActive());
    // The clock is pinned 20 s before a whole minute, and "now" shows the time to the minute.
    EXPECT_EQ(timer.interval(), 20'000) << "at the next minute";

    struct Row {
        double offset; // past the pinned second
        int interval;
    };

    // The delay is what is left of the 20 s, in milliseconds: at 0.25 s past the pinned second
    // 19.75 s remain, at 0.999 s it is 19.001 s. The 0.5 row is last on purpose to the checks
    // after the loop, which expect its 19500 again.
    for (const Row& row : {
             Row{0.25,  19'750},
             Row{0.999, 19'001},
             Row{0.5,   19'500},
    }) {
        platform::pinNow(1'750'000'000 + row.offset);
        // A tick that is allowed evaluates the sheet and arms the timer from the clock as it is
        // pinned now.
        EXPECT_TRUE(delegate->liveTick());
        EXPECT_TRUE(timer.isActive()) << row.offset;
        EXPECT_EQ(timer.interval(), row.interval) << row.offset;
    }
    // A tick that may not evaluate (window hidden) still waits for the next change.
    delegate->window()->hide();
    // Stopped first, so an active timer afterwards can have been started by the timeout handler
    // alone.
    timer.stop();
    // The signal is raised by name to run the handler without waiting 19 s. The window is hidden,
    // so the handler is refused its evaluation and still has to arm the timer.
    ASSERT_TRUE(QMetaObject::invokeMethod(&timer, "timeout"));
    EXPECT_TRUE(timer.isActive()) << "re-armed after a refused tick";
    EXPECT_EQ(timer.interval(), 19'500);
    // Shows the window again, so that the hidden state does not affect the evaluations that
    // follow.
    delegate->activate();
    // Without a live line nothing runs.
    type(QStringLiteral("now\n1 + 1"));
    EXPECT_TRUE(timer.isActive()) << "the first line is still live";
    type(QStringLiteral("2 + 2"));
    EXPECT_FALSE(delegate->editor()->engine().isLive);
    EXPECT_FALSE(timer.isActive());
}

// Off Wayland (here offscreen, as on X11) Hide minimises the window and a later launch restores
// it; a launcher's token is for Wayland alone and stays out of the environment.
TEST_F(AppDelegateTest, HideMinimisesAndALaterLaunchRestores)
{
    launch();
    QWidget* window = delegate->window();
    // Waits for the window to become active, so the key below finds it in its ordinary state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000));
    QTest::keyClick(delegate->editor(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(window->isMinimized());
    // Qt counts a minimised window as visible, which tells this state from a window that was
    // really hidden.
    EXPECT_TRUE(window->isVisible());
    // Called with a token and a startup id, as a second launch of the program would hand them
    // over.
    delegate->activate("token-of-the-launch", "launcher_TIME1");
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
}

TEST_F(AppDelegateTest, LiveTimerRunsOnlyUnderItsConditions)
{
    launch();
    type(QStringLiteral("now"));
    ASSERT_TRUE(delegate->editor()->engine().isLive);
    // The starting point: with a live line in a visible window a tick is allowed. Each condition
    // below is then broken alone and put right again, so a refusal has a single cause.
    EXPECT_TRUE(delegate->liveTick());
    delegate->toggleSettings();
    EXPECT_FALSE(delegate->liveTick()) << "settings shown";
    delegate->toggleSettings();
    delegate->window()->showMinimized();
    EXPECT_FALSE(delegate->liveTick()) << "minimised";
    // Restored before it is hidden, so the next refusal comes from hiding and not from the
    // minimised state.
    delegate->window()->showNormal();
    delegate->window()->hide();
    EXPECT_FALSE(delegate->liveTick()) << "hidden";
    delegate->activate();
    EXPECT_TRUE(delegate->liveTick());
    // Composition under way.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(delegate->editor(), &composing);
    EXPECT_FALSE(delegate->liveTick()) << "composing";
    QInputMethodEvent commit;
    // An empty commit ends the composition without adding a character, so the sheet still reads
    // "now" and the next tick is allowed.
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(delegate->editor(), &commit);
    EXPECT_TRUE(delegate->liveTick());
    EXPECT_TRUE(delegate->liveTimer().isActive());
    type(QStringLiteral("1 + 1"));
    // Here the window is in order and the sheet is what refuses: a constant result gives a tick
    // nothing to renew.
    EXPECT_FALSE(delegate->liveTick()) << "nothing live";
    EXPECT_FALSE(delegate->liveTimer().isActive()) << "no wake-ups without a live line";
}

TEST_F(AppDelegateTest, TerminationSavesTheTextBeforeTheDebouncedSave)
{
    launch();
    type(QStringLiteral("rent 1200\nfood 300"));
    // Proves that the save is still pending. Had it already run, the case would pass without the
    // termination saving a thing.
    ASSERT_TRUE(delegate->saveTimer().isActive());
    delegate->applicationWillTerminate();
    const QString id = delegate->sheets().currentID();
    // The id is taken first, since it comes from the delegate's own store. A fresh store then
    // reads the folder, so what it finds was really written out.
    delegate.reset();
    SheetStore reread;
    ASSERT_FALSE(reread.sheets().empty());
    EXPECT_EQ(reread.current().id, id);
    EXPECT_EQ(reread.current().text, "rent 1200\nfood 300");
}

TEST_F(AppDelegateTest, LanguageChangeRenewsTheMenuAndTheGearOnly)
{
    launch();
    MainWindow* window = delegate->window();
    // Kept from before the change, to compare with later: this tooltip is expected to stay in the
    // old language while the gear's follows the new one.
    const QString sheetsTip = window->sheetsButton()->toolTip();
    delegate->settings().setLanguage(QStringLiteral("de"));
    QMenuBar* bar = delegate->menuBar();
    ASSERT_EQ(bar->actions().size(), 6);
    // Menu titles mark their access key with an ampersand, which the translated word does not
    // have, so it is taken out first.
    EXPECT_EQ(bar->actions()[1]->text().remove(u'&'), L10n::t("file", "de"));
    EXPECT_EQ(bar->actions()[4]->menu()->actions()[0]->text(), L10n::t("minimize", "de"));
    EXPECT_EQ(bar->actions()[5]->menu()->actions()[1]->text(), L10n::t("website", "de"));
    EXPECT_EQ(window->gear()->toolTip(), L10n::t("settings", "de"));
    EXPECT_EQ(window->sheetsButton()->toolTip(), sheetsTip);
    type(QStringLiteral("1\n2"));
    // The footer takes up the new language with the next evaluation, which typing brings about: 1
    // + 2 = 3 under the German word.
    EXPECT_EQ(window->footer()->text(), L10n::t("total", "de") + QStringLiteral(" 3"));
}

// The keys of the menu are written as the interface language writes them, where the system has
// Qt's words for that language (Romanian it has not), else as "Ctrl".
TEST_F(AppDelegateTest, MenuKeyNamesFollowTheInterfaceLanguage)
{
    launch();

    struct Row {
        const char* language;
        const char* newSheet;
        const char* nextTheme;
    };

    // French translates Shift but keeps "Ctrl". Romanian comes right after German, so its row also
    // shows that the German key names are dropped again when there are no words to replace them.
    const Row rows[] = {
        {"de", "Strg+N", "Strg+Alt+Umschalt+T"},
        {"ro", "Ctrl+N", "Ctrl+Alt+Shift+T"   },
        {"fr", "Ctrl+N", "Ctrl+Alt+Maj+T"     },
        {"en", "Ctrl+N", "Ctrl+Alt+Shift+T"   },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        delegate->settings().setLanguage(QString::fromLatin1(row.language));
        QMenuBar* bar = delegate->menuBar();
        // NativeText writes the key names through Qt's translations. The portable form would read
        // "Ctrl+N" in every language and prove nothing.
        EXPECT_EQ(Menu::find(bar, Command::newSheet)->shortcut().toString(QKeySequence::NativeText),
                  row.newSheet);
        EXPECT_EQ(
            Menu::find(bar, Command::nextTheme)->shortcut().toString(QKeySequence::NativeText),
            row.nextTheme);
    }
}

// Edit › Undo and Redo are enabled exactly while there is something to undo or redo, as the
// editor's own context menu shows them.
TEST_F(AppDelegateTest, UndoAndRedoAreEnabledOnlyWithAStepToTake)
{
    launch();
    QMenuBar* bar = delegate->menuBar();
    QAction* undo = Menu::find(bar, Command::undo);
    QAction* redo = Menu::find(bar, Command::redo);
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    Editor* editor = delegate->editor();
    editor->setFocus();
    // Loading a sheet must not count as an edit: an Undo here would take the user back to an
    // editor without the sheet's text.
    EXPECT_FALSE(undo->isEnabled()) << "a loaded sheet has no history";
    EXPECT_FALSE(redo->isEnabled());
    // The two digits typed in a row form one undo step, so the single Ctrl+Z below uses up the
    // history and moves it to Redo.
    QTest::keyClicks(editor, QStringLiteral("12"));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    // The menu opening reads them again too.
    Q_EMIT bar->actions()[2]->menu()->aboutToShow();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
}

// The panel's key hints and its add button name the keys as the menus do, in the interface
// language, also after the language changed once the panel was built.
TEST_F(AppDelegateTest, PanelKeyHintsFollowALanguageChange)
{
    launch();
    delegate->run(Command::togglePanel, 0);
    auto* panel = qobject_cast<SheetsPanel*>(delegate->window()->panelHost());
    ASSERT_NE(panel, nullptr);
    ASSERT_GT(panel->rowCount(), 0);
    // Shows the hint in its first language, so the German text below is a change and not the state
    // the panel was built in.
    EXPECT_EQ(panel->row(0)->hintText(), QStringLiteral("Ctrl+1"));
    delegate->settings().setLanguage(QStringLiteral("de"));
    // Read from the row while the panel stays open, so the hints have to be renewed in place.
    EXPECT_EQ(panel->row(0)->hintText(), QStringLiteral("Strg+1"));
    // The first call closes the panel and the second opens it again, to see that opening does not
    // bring back the old names.
    delegate->run(Command::togglePanel, 0);
    delegate->run(Command::togglePanel, 0);
    EXPECT_EQ(panel->row(0)->hintText(), QStringLiteral("Strg+1"));
    // The tooltip ends with two blanks and the key, after a text that this check leaves open.
    EXPECT_TRUE(panel->addButton()->toolTip().endsWith(QStringLiteral("  Strg+N")))
        << panel->addButton()->toolTip().toStdString();
    // Puts English back, so that cases which run later do not begin with German key names.
    delegate->settings().setLanguage(QStringLiteral("en"));
}

TEST_F(AppDelegateTest, ViewCommands)
{
    launch();
    MainWindow* window = delegate->window();
    // Starts from the normal size of 15, so three steps of one point give 18.
    delegate->run(Command::actualSize, 0);
    for (int i = 0; i < 3; ++i) {
        delegate->run(Command::bigger, 0);
    }
    EXPECT_EQ(Editor::fontSize(), 18);
    EXPECT_EQ(Prefs::shared().number("fontSize"), 18);
    // Forty steps down from 18 would pass zero, but the size stops at 10 and stays there.
    for (int i = 0; i < 40; ++i) {
        delegate->run(Command::smaller, 0);
    }
    EXPECT_EQ(Editor::fontSize(), 10);
    delegate->run(Command::actualSize, 0);
    EXPECT_EQ(Editor::fontSize(), 15);

    // The number is the position in the list of palettes, so the next theme after 2 is 3. The menu
    // entry with the same number has to carry the check mark.
    delegate->run(Command::chooseTheme, 2);
    EXPECT_EQ(Theme::current().id, Theme::palettes()[2].id);
    EXPECT_TRUE(Menu::find(delegate->menuBar(), Command::chooseTheme, 2)->isChecked());
    delegate->run(Command::nextTheme, 0);
    EXPECT_EQ(Theme::current().id, Theme::palettes()[3].id);

    // A number outside the known choices is stored as 0 and not as given. The valid 2 is stored
    // unchanged, which shows that 0 is not simply what everything becomes.
    delegate->run(Command::chooseAppearance, 7);
    EXPECT_EQ(Prefs::shared().integer("appearance"), 0);
    delegate->run(Command::chooseAppearance, 2);
    EXPECT_EQ(Prefs::shared().integer("appearance"), 2);
    delegate->run(Command::chooseMaterial, 9);
    EXPECT_EQ(Prefs::shared().integer("material"), 0);

    ASSERT_FALSE(window->isOnTop());
    delegate->run(Command::toggleOnTop, 0);
    EXPECT_TRUE(window->isOnTop());
    // In Qt a change of window flags hides the window, so staying on top must not leave it hidden.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Prefs::shared().flag("onTop"), true);
    delegate->run(Command::toggleOnTop, 0);
    EXPECT_FALSE(window->isOnTop());
    EXPECT_EQ(Prefs::shared().flag("onTop"), false);
}

TEST_F(AppDelegateTest, DeletingFromThePanelLeavesItInPlace)
{
    launch();
    SheetStore& store = delegate->sheets();
    store.add(QStringLiteral("second"));
    store.add(QStringLiteral("third"));
    delegate->loadCurrentSheet();
    // Stands in for the confirmation box and agrees at once, so no dialog has to be answered and
    // the deletion happens within the click.
    delegate->sheetCommands().confirmDelete = [](const QString&, std::function<void(bool)> done) {
        done(true);
    };
    MainWindow* window = delegate->window();
    window->resize(700, 500);
    delegate->openPanel();
    auto* panel = qobject_cast<SheetsPanel*>(window->panelHost());
    ASSERT_NE(panel, nullptr);
    QWidget* root = panel->parentWidget();
    // The panel opens below the window's top row and stays there.
    const QRect placed(0, 30, root->width(), root->height() - 30);
    EXPECT_EQ(panel->geometry(), placed);
    // The position of the inner panel in window coordinates. It would reveal a shift inside the
    // host that the host's own geometry does not show.
    const QPoint body = panel->panel()->mapTo(window, QPoint(0, 0));
    // Three sheets are there at first. Deleting row 0 leaves "second" and "third", and deleting
    // row 1 then takes "third", so both the top row and the last row are tried.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        SheetRow* row = panel->row(i);
        // The pointer does not really move here, so the row is told by hand that the mouse has
        // entered it before its button is clicked.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
        QTest::mouseClick(row->trashButton(), Qt::LeftButton);
        // Rebuilding the rows may leave layout work in the event queue. The geometry is compared
        // after that has run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(delegate->panel().open());
        EXPECT_EQ(panel->geometry(), placed);
        EXPECT_EQ(panel->panel()->mapTo(window, QPoint(0, 0)), body);
    }
    EXPECT_EQ(store.sheets().size(), 1u);
}

TEST_F(AppDelegateTest, SheetTitlesAreShownAsWritten)
{
    launch();
    SheetStore& store = delegate->sheets();
    // The first two would turn into bold text and an image if the label read them as rich text.
    // "[*]" is Qt's mark for a modified document and disappears from a window title unless it is
    // escaped, so the third title tests the frame as well as the label.
    const QString titles[] = {QStringLiteral("<b>Bold</b>"),
                              QStringLiteral("<img src=\"/dev/zero\">"),
                              QStringLiteral("[*] <a href=\"file:///etc/passwd\">x</a>")};
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        // The title is taken from the first line; the second makes the sheet an ordinary one with
        // a result.
        store.add(title + QStringLiteral("\n1 + 2"));
        delegate->loadCurrentSheet();
        QLabel* label = delegate->window()->titleLabel();
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text().toStdString(), title.toStdString());
        ASSERT_NE(delegate->window()->windowHandle(), nullptr);
        // Read from the native window and not from the widget, because Qt deals with "[*]" on the
        // way between the two.
        EXPECT_EQ(delegate->window()->windowHandle()->title().toStdString(), title.toStdString())
            << "as the window's frame shows it";
    }
}

// Escape closes a menu and gives the keys back to the sheet: the next letters are typed there,
// not taken by the menu bar as its own.
TEST_F(AppDelegateTest, EscapeFromAMenuReturnsTheKeysToTheSheet)
{
    launch();
    MainWindow* window = delegate->window();
    Editor* editor = delegate->editor();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    const QString before = editor->text();
    QMenuBar* bar = delegate->menuBar();
    // Two different menus one after the other, so the second round starts from the state the first
    // Escape left behind.
    for (int menu : {1, 3}) {
        SCOPED_TRACE(menu);
        // Making the title active opens its menu, as a click or the access key would.
        bar->setActiveAction(bar->actions()[menu]);
        QMenu* open = bar->actions()[menu]->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
        QTest::keyClick(open, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_FALSE(open->isVisible());
        // The keys come back once the menu has gone, from the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }));
        // Letters that a menu bar still holding the keyboard could take for access keys. They go
        // to the focus widget, so two rounds add "fefe" to the sheet.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("fe"));
    }
    EXPECT_EQ(editor->text(), before + QStringLiteral("fefe"));
    EXPECT_FALSE(bar->activeAction()) << "no title stays highlighted";
}

// The font size has one road: the menu's keys, the page's slider and the launch all go through
// the one stored key and its 10 to 40 points, and the page shows what the menu chose.
TEST_F(AppDelegateTest, MenuFontKeysShowOnTheSettingsPage)
{
    launch();
    Editor* editor = delegate->editor();
    MainWindow* window = delegate->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->setFocus();
    delegate->run(Command::bigger, 0);
    // Ctrl+0 takes back the step just made, which shows that the key and the command work on the
    // same size.
    QTest::keyClick(editor, Qt::Key_0, Qt::ControlModifier);
    ASSERT_EQ(Editor::fontSize(), 15);
    // Thirty steps up from 15 would give 45, so the last ones meet the limit of 40.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(editor, Qt::Key_Equal, Qt::ControlModifier);
    }
    ASSERT_EQ(Editor::fontSize(), 40) << "Ctrl+= enlarges, up to the key's top";

    delegate->toggleSettings();
    // Found by object name, since the page offers no accessor for them here.
    auto* slider = window->findChild<QSlider*>(QStringLiteral("fontSlider"));
    auto* badge = window->findChild<QLabel*>(QStringLiteral("fontBadge"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(badge, nullptr);
    // The model and the badge tell the real 40 even though the slider cannot reach it. If moving
    // the slider to its end were taken for a user's move, the stored size would shrink just by
    // opening the page.
    EXPECT_EQ(delegate->settings().fontSize(), 40);
    EXPECT_EQ(badge->text(), "40");
    EXPECT_EQ(slider->value(), slider->maximum()) << "beyond its range the slider rests at the end";
    EXPECT_EQ(Prefs::shared().number("fontSize"), 40) << "showing it stores nothing";
    EXPECT_EQ(Editor::fontSize(), 40);

    // The next move starts from the end it rests at, not from an old value.
    slider->setFocus();
    // One step left from the end. Starting from the real 40 would give 39, which is more than the
    // slider can show.
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(Editor::fontSize(), slider->maximum() - 1);
    EXPECT_EQ(Prefs::shared().number("fontSize"), slider->maximum() - 1);

    // Keys pressed while the page is shown show on it at once.
    delegate->run(Command::actualSize, 0);
    EXPECT_EQ(badge->text(), "15");
    EXPECT_EQ(slider->value(), 15);
    delegate->run(Command::smaller, 0);
    EXPECT_EQ(badge->text(), "14");
    // Closed before the next steps, so the page has to read the size again when it reopens. From
    // 14 ten steps would lead to 4, and the limit holds it at 10.
    delegate->toggleSettings();
    for (int i = 0; i < 10; ++i) {
        delegate->run(Command::smaller, 0);
    }
    delegate->toggleSettings();
    EXPECT_EQ(badge->text(), "10");
    EXPECT_EQ(slider->value(), slider->minimum());
    EXPECT_EQ(Prefs::shared().number("fontSize"), 10);
}

// Every setting the page shows is read back when it opens, also those a road other than the
// page changed.
TEST_F(AppDelegateTest, OpeningTheSettingsReadsEverySettingBack)
{
    NumberStyleGuard numbers;
    FinanceGuard finance;
    launch();
    SettingsModel& model = delegate->settings();
    // Written through the stored settings and past the model, which therefore still holds its old
    // values until the page opens. Each value is chosen to be told apart from the others.
    StoredSettings::decimals.write(7);
    StoredSettings::onTop.write(true);
    StoredSettings::language.write(QStringLiteral("fr"));
    StoredSettings::region.write(QStringLiteral("DE"));
    StoredSettings::taxRate.write(7.5);
    StoredSettings::numberFormat.write(QStringLiteral("1.234,56"));
    StoredSettings::appearance.write(2);
    delegate->toggleSettings();
    EXPECT_EQ(model.decimals(), 7);
    EXPECT_TRUE(model.onTop());
    EXPECT_EQ(model.language(), "fr");
    EXPECT_EQ(model.region(), "DE");
    EXPECT_EQ(model.taxRate(), "7.5");
    EXPECT_EQ(model.numberFormat(), "1.234,56");
    EXPECT_EQ(model.appearance(), 2);
    // Reading back stores nothing and leaves a typed rate as it was typed.
    model.setTaxRate(QStringLiteral("7,5 %"));
    delegate->toggleSettings();
    EXPECT_EQ(model.taxRate(), "7,5 %");
    EXPECT_EQ(Prefs::shared().text("taxRate"), "7.5");
}

class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Kept in order of arrival, so a case can tell which command opened which address.
    QList<QUrl> urls;

public Q_SLOTS:

    void open(const QUrl& url) { urls << url; }
};

TEST_F(AppDelegateTest, HelpOpensTheMailAndWebAddresses)
{
    launch();
    UrlCatcher catcher;
    // Qt hands addresses of these schemes to the catcher's slot, called by its name, and starts
    // neither a mail program nor a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Prefs::shared().set("supportMail", "help@example.org");
    Prefs::shared().set("websiteURL", "https://example.org/tamsu");
    delegate->run(Command::contactSupport, 0);
    delegate->run(Command::openWebsite, 0);
    // The catcher lives on the stack, so the handlers are taken away before it goes. This comes
    // before the first ASSERT, which could leave the test early.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0].scheme(), "mailto");
    EXPECT_EQ(catcher.urls[0].path(), "help@example.org");
    // Decoded fully, because the blank between the name and the version travels as "%20" in the
    // address.
    EXPECT_EQ(catcher.urls[0].query(QUrl::FullyDecoded),
              QStringLiteral("subject=Tamsu " TAMSU_VERSION));
    EXPECT_EQ(catcher.urls[1], QUrl("https://example.org/tamsu"));
}

TEST_F(AppDelegateTest, HelpOpensOnlyAMailAddressAndASecureWebAddress)
{
    struct Row {
        const char* key;
        const char* stored;
        const char* opened; // scheme and path (mail) or the whole address (web)
    };

    // The third column is what has to be opened. A stored value that does not qualify is replaced
    // by the built-in address and not repaired. For the web that means https with a host; the
    // scheme in capitals passes because QUrl writes it in lower case. For mail it means one plain
    // address: a query could add an attachment, a comma a second recipient and a line break
    // another header.
    const Row rows[] = {
        {"websiteURL",  "https://example.org/a?b=1",           "https://example.org/a?b=1"    },
        {"websiteURL",  "HTTPS://example.org",                 "https://example.org"          },
        {"websiteURL",  "file:///etc/passwd",                  "https://tamsu.app"            },
        {"websiteURL",  "javascript:alert(1)",                 "https://tamsu.app"            },
        {"websiteURL",  "http://example.org",                  "https://tamsu.app"            },
        {"websiteURL",  "https://",                            "https://tamsu.app"            },
        {"websiteURL",  "/usr/bin/xterm",                      "https://tamsu.app"            },
        {"supportMail", "help+tamsu@example.org",              "mailto:help+tamsu@example.org"},
        {"supportMail", "file:///etc/passwd",                  "mailto:support@tamsu.app"     },
        {"supportMail", "https://example.org",                 "mailto:support@tamsu.app"     },
        {"supportMail", "help@example.org?attach=/etc/passwd", "mailto:support@tamsu.app"     },
        {"supportMail", "a@example.org,b@example.org",         "mailto:support@tamsu.app"     },
        {"supportMail", "help@example.org\nBcc: x@y.org",      "mailto:support@tamsu.app"     },
        {"supportMail", "example.org",                         "mailto:support@tamsu.app"     },
    };
    launch();
    UrlCatcher catcher;
    // The schemes that must not be opened are caught too. If one slipped through it would land in
    // the list and fail the row, and the desktop would not start a program for it.
    const QStringList schemes = {"mailto", "https", "http", "file", "javascript"};
    for (const QString& scheme : schemes) {
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.stored);
        Prefs::shared().set(row.key, row.stored);
        catcher.urls.clear();
        const bool mail = std::string_view(row.key) == "supportMail";
        delegate->run(mail ? Command::contactSupport : Command::openWebsite, 0);
        // Exactly one address per command: a refused value still opens the built-in one, and it
        // does not open both.
        ASSERT_EQ(catcher.urls.size(), 1);
        const QUrl& url = catcher.urls[0];
        // For mail the scheme and the path are compared, which leaves out the subject with its
        // version. A web address is compared whole.
        EXPECT_EQ(mail ? url.scheme() + u':' + url.path() : url.toString(), row.opened);
        // Removed again so that the next row, which may use the other key, starts without a stored
        // address.
        Prefs::shared().remove(row.key);
    }
    for (const QString& scheme : schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

TEST_F(AppDelegateTest, ClearAndWrapAreOneUndoEach)
{
    launch();
    type(QStringLiteral("2 + 3\n4"));
    Editor* editor = delegate->editor();
    QTextCursor cursor = editor->textCursor();
    // Inside the first line and without a selection, so the command has to find the line by
    // itself. The 4 below it stays unwrapped.
    cursor.setPosition(2);
    editor->setTextCursor(cursor);
    delegate->run(Command::wrapInParentheses, 0);
    EXPECT_EQ(editor->text(), "(2 + 3)\n4");
    delegate->run(Command::clearAll, 0);
    EXPECT_EQ(editor->text(), "");
    // The first undo brings back the whole sheet with its brackets, the second takes the brackets
    // away. Had either command been made of several steps, a half-changed text would show here.
    delegate->run(Command::undo, 0);
    EXPECT_EQ(editor->text(), "(2 + 3)\n4");
    delegate->run(Command::undo, 0);
    EXPECT_EQ(editor->text(), "2 + 3\n4");
}

TEST_F(AppDelegateTest, ShareButtonOpensTheShareMenuOverTheSheet)
{
    launch();
    type(QStringLiteral("2 + 3\nhello\n4"));
    QToolButton* share = delegate->window()->shareButton();
    share->click();
    // The menu is looked up as a child of the button, after the click that opens it.
    QMenu* menu = share->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // Three groups need two separators, so eight commands make ten actions. The separators count
    // when an action is picked by position.
    ASSERT_EQ(items.size(), 10); // eight commands in three groups
    EXPECT_EQ(items[1]->text(), L10n::t(QStringLiteral("copyResults")));
    items[1]->trigger();
    // The line "hello" has no result and is left out without an empty line in its place: 2 + 3
    // gives 5, then comes the 4.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "5\n4");
    menu->close();
}

// A sheet changed on another machine, pulled into the window's editor.
class AppDelegatePullTest : public testing::SheetFolders {
protected:
    // The delegate goes before the base class clears up, so it cannot still be using the folders
    // at that time.
    void TearDown() override
    {
        delegate.reset();
        SheetFolders::TearDown();
    }

    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegatePullTest, ThePulledTextIsOneUndoAndNoEdit)
{
    turnCloudOn();
    // The sheet is placed before the launch, so the editor starts with a text that came from the
    // shared folder and has no history.
    putSheets(cloud,
              {
                  {testing::idA, "1 + 1\n2"}
    },
              testing::idA);
    platform::pinNow(testing::longAgo + 100);
    delegate = std::make_unique<AppDelegate>(AppDelegate::Options{false, false});
    delegate->applicationDidFinishLaunching();
    Editor* editor = delegate->editor();
    ASSERT_EQ(editor->text(), "1 + 1\n2");
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor, "3");
    // The pending save is stopped and done at once. The timer is then known to be idle, and if it
    // runs after the pull, the pull has started it.
    delegate->saveTimer().stop();
    delegate->sheetCommands().flush();
    // Taken after the save, as the time that the file from the other machine has to be newer than.
    const double written = delegate->sheets().current().modified;

    // One character more than here, right after what was typed.
    const std::filesystem::path file = cloud / (testing::str(testing::idA) + ".txt");
    testing::putFile(file, "1 + 1\n234");
    // One second newer than the local version, which is what makes the changed file count as the
    // later one.
    testing::setModified(file, written + 1);
    // The clock moves on by ten seconds, so an edit recorded by the pull would carry 110 and not
    // the 100 of the real typing.
    platform::pinNow(testing::longAgo + 110);
    delegate->sheetCommands().pullSheets(); // the first look: it may be half written yet
    EXPECT_EQ(editor->text(), "1 + 1\n23");
    delegate->sheets().lookAgain(); // it stood still: the pull that follows takes it in
    EXPECT_EQ(editor->text(), "1 + 1\n234");
    EXPECT_FALSE(delegate->saveTimer().isActive()) << "a pulled text is no edit";
    EXPECT_EQ(delegate->sheetCommands().lastEdit(), testing::longAgo + 100);
    // 1 + 1 gives 2 and the second line is now 234, so the total of 236 shows that the pulled text
    // was also evaluated.
    EXPECT_EQ(delegate->window()->total(), std::optional<QString>(QStringLiteral("236")));
    // Three texts lie behind one another: "2" as loaded, "23" as typed and "234" as pulled. Each
    // undo goes back by one of them.
    delegate->run(Command::undo, 0);
    EXPECT_EQ(editor->text(), "1 + 1\n23") << "undo takes back the pull alone, not the typing";
    delegate->run(Command::undo, 0);
    EXPECT_EQ(editor->text(), "1 + 1\n2");
}

TEST(Updater, FeedRules)
{
    struct Row {
        const char* body;
        std::optional<const char*> version;
    };

    // The raw strings use j as a delimiter, because one address contains a bracket followed by a
    // quote, which would end a plain raw string too early. The rows refuse a version given as a
    // number, digits of another script, empty groups and an overlong run of digits.
    const Row rows[] = {
        {R"j({"version": "1.2.0", "url": "https://tamsu.app/download"})j",                              "1.2.0"     },
        {R"j({"version": "2", "url": "https://tamsu.app/d"})j",                                         "2"         },
 // Only an https page is ever offered, also when the feed itself is on loopback.
        {R"j({"version": "2", "url": "http://127.0.0.1:8080/d"})j",                                     std::nullopt},
 // The version is shown to the user: digits in dot-separated groups and nothing else.
        {R"j({"version": "1.2.0<a href='file:///etc/passwd'>get</a>", "url": "https://tamsu.app/d"})j",
         std::nullopt                                                                                               },
        {R"j({"version": "9<img src='/dev/zero'>", "url": "https://tamsu.app/d"})j",                    std::nullopt},
        {R"j({"version": "1.2.0 beta", "url": "https://tamsu.app/d"})j",                                std::nullopt},
        {R"j({"version": "1..2", "url": "https://tamsu.app/d"})j",                                      std::nullopt},
        {R"j({"version": ".1", "url": "https://tamsu.app/d"})j",                                        std::nullopt},
        {R"j({"version": "1.", "url": "https://tamsu.app/d"})j",                                        std::nullopt},
        {R"j({"version": "١.٢", "url": "https://tamsu.app/d"})j",                                     std::nullopt},
        {R"j({"version": 2, "url": "https://tamsu.app/d"})j",                                           std::nullopt},
        {R"j({"version": "111111111111111111111111111111111", "url": "https://tamsu.app/d"})j",
         std::nullopt                                                                                               },
        {R"j({"version": "1.2.0", "url": "http://tamsu.app/download"})j",                               std::nullopt},
        {R"j({"version": "1.2.0", "url": "file:///tmp/x"})j",                                           std::nullopt},
        {R"j({"version": "1.2.0", "url": "javascript:alert(1)"})j",                                     std::nullopt},
        {R"j({"version": "", "url": "https://tamsu.app/download"})j",                                   std::nullopt},
        {R"j({"url": "https://tamsu.app/download"})j",                                                  std::nullopt},
        {R"j([1, 2])j",                                                                                 std::nullopt},
        {"not json",                                                                                    std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const auto release = Updater::parse(QByteArray(row.body));
        // An ASSERT, since the comparison below reads the expected version whenever a release was
        // returned and both have to be there.
        ASSERT_EQ(release.has_value(), row.version.has_value());
        if (release) {
            EXPECT_EQ(release->version, QString::fromUtf8(*row.version));
        }
    }
    // The groups are compared as numbers: 10 is more than 9, though as text "0.10.0" would sort
    // before "0.9.9". Equal versions are not newer.
    EXPECT_TRUE(Updater::isNewer("0.10.0", "0.9.9"));
    EXPECT_TRUE(Updater::isNewer("1.0", "0.1.0"));
    EXPECT_FALSE(Updater::isNewer("0.1.0", "0.1.0"));
    // The lengths differ, and the second group decides, 0 against 1. The 9 after it no longer
    // counts.
    EXPECT_FALSE(Updater::isNewer("0.0.9", "0.1"));
}

// Points the update feed setting at a loopback server that answers with `body`.
void serveFeed(QTcpServer& server, const QByteArray& body)
{
    // Comes first because the address written below contains the port that listening provides.
    serveJson(server, body);
    Prefs::shared().set("updateFeedURL",
                        QStringLiteral("http://127.0.0.1:%1/feed.json").arg(server.serverPort()));
}

// The About box and the update check speak the interface language; About names the version
// and what the program is, under a title it has room for.
TEST_F(AppDelegateTest, AboutAndUpdateBoxesSpeakTheInterfaceLanguage)
{
    launch();
    MainWindow* window = delegate->window();
    // Returns the one message box that is visible in the window and hands its ownership to the
    // caller; none or several give null. The box is still a child of the window, but deleting a
    // QObject takes it off its parent, so it is not deleted twice. The events are processed first
    // to let a box that was just opened appear.
    auto takeBox = [window]() -> std::unique_ptr<QMessageBox> {
        QApplication::processEvents();
        QList<QMessageBox*> boxes;
        for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                boxes << box;
            }
        }
        return boxes.size() == 1 ? std::unique_ptr<QMessageBox>(boxes.front()) : nullptr;
    };
    for (const char* language : {"de", "it"}) {
        SCOPED_TRACE(language);
        const QString lang = QString::fromLatin1(language);
        delegate->settings().setLanguage(lang);

        delegate->run(Command::about, 0);
        std::unique_ptr<QMessageBox> about = takeBox();
        ASSERT_TRUE(about);
        EXPECT_EQ(about->windowTitle(), L10n::t("about", lang));
        EXPECT_TRUE(about->text().contains(QStringLiteral("Tamsu")));
        EXPECT_TRUE(about->informativeText().contains(QStringLiteral(TAMSU_VERSION)));
        EXPECT_TRUE(about->informativeText().contains(L10n::t("aboutLine", lang)));
        // A missing translation could fall back to the English text on both sides and the check
        // above would still pass. This one shows that the language has a line of its own.
        EXPECT_NE(L10n::t("aboutLine", lang), L10n::t("aboutLine", "en"));
        // The title bar needs room for its buttons beside the text, which is what the extra 100
        // pixels allow for.
        EXPECT_GT(about->sizeHint().width(),
                  about->fontMetrics().horizontalAdvance(about->windowTitle()) + 100);
        EXPECT_FALSE(about->iconPixmap().isNull());
        // Gone before the next command, as takeBox gives nothing while two boxes are visible.
        about.reset();

        // A feed address that is refused: the check fails at once, and says so.
        Prefs::shared().set("updateFeedURL", "ftp://tamsu.app/feed.json");
        delegate->run(Command::checkUpdates, 0);
        std::unique_ptr<QMessageBox> failed = takeBox();
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->text(), L10n::t("updateFailed", lang));
        EXPECT_NE(failed->text(), L10n::t("updateFailed", "en"));
        EXPECT_EQ(failed->windowTitle(), L10n::t("updateTitle", lang));
    }
    // The language chosen in the loop is taken back with an empty string, so Italian does not stay
    // selected.
    delegate->settings().setLanguage(QString());
}

TEST_F(AppDelegateTest, UpdateCheckReadsTheFeedFromItsSetting)
{
    QTcpServer server;
    serveFeed(server, R"({"version": "99.0", "url": "https://tamsu.app/get"})");
    Updater updater;
    // Two layers, because two things are asked: the outer one says that the callback has run, the
    // inner one whether it brought a release. A check that failed would still fill the outer one
    // and end the wait.
    std::optional<std::optional<Updater::Release>> result;
    updater.check(nullptr, [&](std::optional<Updater::Release> release) { result = release; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version, "99.0");
    EXPECT_EQ((*result)->page, QUrl("https://tamsu.app/get"));
}

TEST_F(AppDelegateTest, UpdateBoxIsPlainTextAndOpensThePageOnlyOnClick)
{
    QTcpServer server;
    serveFeed(server, R"({"version": "99.0", "url": "https://tamsu.app/get"})");
    QWidget window;
    window.show();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    Updater updater;
    // Called without a callback, so the outcome is shown in a box that belongs to the given
    // window.
    updater.check(&window);
    QMessageBox* box = nullptr;
    // The predicate stores what it finds, so box is set once the wait succeeds. The reply comes
    // over the network and the box is not there at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window.findChild<QMessageBox*>()) != nullptr; },
                                10000));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box->text().contains(QStringLiteral("99.0")));
    // Gives an address opened too early the time to arrive. Without the pause the empty list would
    // prove little.
    QTest::qWait(50);
    EXPECT_TRUE(catcher.urls.isEmpty()) << "nothing opens before the user asks";
    QAbstractButton* download = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        // Found by its role and not by its label, so the case works in whatever language the box
        // uses.
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            download = button;
        }
    }
    ASSERT_NE(download, nullptr);
    download->click();
    // The handler is removed before the final check, while the catcher it points to still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("https://tamsu.app/get")});
}

} // namespace
} // namespace tamsu::app

#include "AppDelegate_test.moc"
