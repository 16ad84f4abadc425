// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/editor/SheetLayout.h"
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Prefs.h"
#include "app/platform/StoredSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/sheets/SheetCommands.h"
#include "app/sheets/SheetStore.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainWindow.h"
#include "platform/Clock.h"
#include "support/SheetFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <gmock/gmock.h>
#include <memory>
#include <unistd.h>

// The whole application over sheet files that are unusual or cannot be written: what the user
// sees, and what is on disk afterwards.
namespace tamsu::app::testing {
namespace {

mode_t modeOf(const fs::path& path)
{
    struct stat info {};

    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class SavingTest : public SheetFolders {
public:
    std::unique_ptr<AppDelegate> delegate;

    void TearDown() override
    {
        delegate.reset();
        SheetFolders::TearDown();
    }

    AppDelegate& launch()
    {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{false, false});
        delegate->applicationDidFinishLaunching();
        delegate->editor()->setFocus();
        return *delegate;
    }

    void typeAtEnd(const QString& keys)
    {
        Editor* editor = delegate->editor();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, keys);
    }

    fs::path fileOf(const QString& id) const { return local / (str(id) + ".txt"); }

    // The question at quit, once it is up.
    QMessageBox* question() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        }
        for (QMessageBox* box : delegate->window()->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
};

TEST_F(SavingTest, ALineAfterAByteOrderMarkShowsItsResultAndCountsInTheTotal)
{
    putSheets(local,
              {
                  {idA, "\xEF\xBB\xBF"
                        "4\n3"}
    },
              idA);
    launch();
    EXPECT_EQ(delegate->editor()->text(), u"4\n3");
    EXPECT_EQ(delegate->window()->footer()->text(), L10n::t(u"total"_qs) + u" 7"_qs);
    delegate->applicationWillTerminate();
    EXPECT_EQ(fileBytes(fileOf(idA)), "\xEF\xBB\xBF"
                                      "4\n3"); // untouched
    typeAtEnd(u"0"_qs);
    delegate->applicationWillTerminate();
    EXPECT_EQ(fileBytes(fileOf(idA)), "4\n30"); // no mark written
}

TEST_F(SavingTest, ASheetThatIsNotUtf8IsShownAndLeftAsItIsUntilEdited)
{
    putSheets(local,
              {
                  {idA, "a"                         },
                  {idB, "Fee: 4 \xFF"
                        "EUR"}
    },
              idA);
    launch();
    ASSERT_EQ(delegate->sheets().sheets().size(), 2u);
    delegate->showSheet(idB);
    EXPECT_EQ(delegate->editor()->text(), u"Fee: 4 \uFFFDEUR");
    delegate->showSheet(idA);
    delegate->applicationWillTerminate();
    EXPECT_EQ(fileBytes(fileOf(idB)), "Fee: 4 \xFF"
                                      "EUR");
}

TEST_F(SavingTest, QuittingWithoutTypingRewritesNoSheet)
{
    for (const char* bytes : {"a\r\nb\r\n", "a\rb",
                              "\xEF\xBB\xBF"
                              "a\r\nb",
                              "a\nb"}) {
        SCOPED_TRACE(bytes);
        fs::remove_all(local);
        putSheets(local,
                  {
                      {idA, bytes}
        },
                  idA);
        launch();
        EXPECT_EQ(delegate->editor()->text().count(u'\r'), 0);
        delegate->applicationWillTerminate();
        EXPECT_EQ(fileBytes(fileOf(idA)), bytes);
        EXPECT_EQ(modifiedOf(fileOf(idA)), longAgo);
        delegate.reset();
    }
}

TEST_F(SavingTest, TypingKeepsTheSheetsModeAndNewSheetsAreTheUsersAlone)
{
    const mode_t before = ::umask(022);
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    ::chmod(fileOf(idA).c_str(), 0600);
    launch();
    typeAtEnd(u"1"_qs);
    delegate->applicationWillTerminate();
    EXPECT_EQ(fileBytes(fileOf(idA)), "a1");
    EXPECT_EQ(modeOf(fileOf(idA)), 0600u);

    delegate->newSheet();
    typeAtEnd(u"2"_qs);
    delegate->applicationWillTerminate();
    const fs::path added = fileOf(delegate->sheets().currentID());
    EXPECT_EQ(fileBytes(added), "2");
    EXPECT_EQ(modeOf(added), 0600u);
    EXPECT_EQ(modeOf(local / "index.json"), 0644u); // as it was
    ::umask(before);
}

// A long sheet goes into the editor in pieces after it shows; a save meanwhile (a keystroke's,
// or the flush before another sheet shows) writes the whole sheet, not the part in the editor.
TEST_F(SavingTest, ASaveWhileALongSheetLoadsKeepsAllOfIt)
{
    std::string text;
    for (int i = 1; i <= 300; ++i)
        text += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    for (const bool typing : {false, true}) {
        SCOPED_TRACE(typing);
        fs::remove_all(local);
        putSheets(local,
                  {
                      {idA, "a" },
                      {idB, text}
        },
                  idA);
        launch();
        Editor* editor = delegate->editor();
        editor->loadPieceLines = 40;
        delegate->showSheet(idB);
        ASSERT_TRUE(editor->loadingPieces());
        if (typing)
            QTest::keyClick(editor, Qt::Key_X);
        delegate->showSheet(idA);
        const std::string expected = (typing ? "x" : "") + text;
        const std::string saved = fileBytes(fileOf(idB)).value_or("");
        EXPECT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected);
        delegate->showSheet(idB);
        for (int i = 0; i < 2000 && editor->loadingPieces(); ++i)
            QTest::qWait(1);
        EXPECT_TRUE(editor->text().toStdString() == expected);
        delegate.reset();
    }
}

// A line of millions of characters (more than the editor lays out, more than the engine reads)
// shows its start; it keeps every byte through a start and a quit, and through an edit in it.
TEST_F(SavingTest, ALineOfMillionsOfCharactersKeepsItsBytes)
{
    std::string line = "1";
    for (int i = 0; i < 1'500'000; ++i)
        line += "+1";
    const std::string text = "x = 2\n" + line + "\nx * 3";
    putSheets(local,
              {
                  {idA, text}
    },
              idA);
    launch();
    Editor* editor = delegate->editor();
    EXPECT_TRUE(editor->text().toStdString() == text);
    EXPECT_TRUE(editor->document()->toPlainText().toStdString() == text);
    const QTextBlock block = editor->document()->findBlockByNumber(1);
    ASSERT_TRUE(SheetLayout::isLong(block));
    EXPECT_FALSE(editor->outputs()[1].display) << "a line too long to read shows no result";
    ASSERT_TRUE(editor->outputs()[2].display);
    EXPECT_EQ(*editor->outputs()[2].display, u"6");
    delegate->applicationWillTerminate();
    EXPECT_TRUE(fileBytes(fileOf(idA)) == text);
    EXPECT_EQ(modifiedOf(fileOf(idA)), longAgo);
    delegate.reset();

    // A digit typed at its start, and one at the end of the sheet.
    launch();
    editor = delegate->editor();
    QTextCursor cursor(editor->document()->findBlockByNumber(1));
    editor->setTextCursor(cursor);
    QTest::keyClick(editor, Qt::Key_9);
    typeAtEnd(u"0"_qs);
    const std::string edited = "x = 2\n9" + line + "\nx * 30";
    EXPECT_TRUE(editor->text().toStdString() == edited);
    delegate->applicationWillTerminate();
    const std::string saved = fileBytes(fileOf(idA)).value_or("");
    EXPECT_EQ(saved.size(), edited.size());
    EXPECT_TRUE(saved == edited);
}

TEST_F(SavingTest, AFirstStartMakesItsFoldersForTheUserAlone)
{
    const mode_t before = ::umask(022);
    launch();
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(local), 0700u);
    EXPECT_EQ(modeOf(fileOf(delegate->sheets().currentID())), 0600u);
    ::umask(before);
}

TEST_F(SavingTest, AFailureThatLastsShowsAQuietMarkInTheFooter)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    launch();
    QLabel* mark = delegate->window()->unsavedMark();
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isVisible());
    delegate->sheetCommands().unsavedTimer().setInterval(50);
    fs::rename(local, support / "moved");
    putFile(local, "in the way");
    typeAtEnd(u"1"_qs);
    delegate->sheetCommands().saveTimer().start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mark->isVisibleTo(delegate->window()); }, 3000));
    EXPECT_EQ(mark->text(), L10n::t(u"notSaved"_qs));
    EXPECT_EQ(mark->toolTip(), L10n::t(u"notSavedTip"_qs));
    EXPECT_EQ(mark->textFormat(), Qt::PlainText);
    // To be looked at: the mark at the end of the footer row, beside the total.
    delegate->window()->resize(560, 420);
    EXPECT_TRUE(delegate->window()->grab().save(
        QStringLiteral(TAMSU_BINARY_DIR "/unsaved-mark.png"), "PNG"));
    delegate->settings().setLanguage(u"fr"_qs);
    EXPECT_EQ(mark->text(), u"Non enregistré");
    delegate->settings().setLanguage(u"en"_qs);

    fs::remove(local);
    fs::rename(support / "moved", local);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mark->isVisibleTo(delegate->window()); }, 3000));
    EXPECT_EQ(fileBytes(fileOf(idA)), "a1");
}

TEST_F(SavingTest, AnotherProgramsTextOfASheetBeingEditedIsKeptAndTheFooterSaysSo)
{
    putSheets(local,
              {
                  {idA, "Rent: 1200"}
    },
              idA);
    launch();
    typeAtEnd(u" + 50"_qs);
    putFile(fileOf(idA), "Rent: 1300");
    setModified(fileOf(idA), longAgo + 30);
    QLabel* footer = delegate->window()->footer();
    delegate->sheetCommands().saveTimer().start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->text() == L10n::t(u"keptBoth"_qs); }, 3000));
    EXPECT_EQ(fileBytes(fileOf(idA)), "Rent: 1200 + 50");
    const auto& sheets = delegate->sheets().sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[1].text, u"# Changed elsewhere: Rent: 1300\nRent: 1300");
    EXPECT_EQ(fileBytes(fileOf(sheets[1].id)), str(sheets[1].text));
    EXPECT_EQ(delegate->editor()->text(), u"Rent: 1200 + 50");
    // The note is passing: the total comes back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return footer->text() != L10n::t(u"keptBoth"_qs); }, 3000));
}

TEST_F(SavingTest, CtrlQWithEditsThatCouldNotBeSavedAsksOnTheWindow)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    launch();
    delegate->window()->show();
    delegate->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate->window()));
    delegate->editor()->setFocus();
    fs::rename(local, support / "moved");
    putFile(local, "in the way");
    typeAtEnd(u" typed"_qs);
    QTest::keyClick(delegate->editor(), Qt::Key_Q, Qt::ControlModifier);
    QMessageBox* box = question();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), delegate->window());
    EXPECT_EQ(box->text(), L10n::t(u"unsavedTitle"_qs));
    EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(local.string())));
    EXPECT_TRUE(delegate->window()->unsavedMark()->isVisibleTo(delegate->window()));
    box->escapeButton()->click();
    EXPECT_EQ(question(), nullptr);
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_EQ(delegate->sheets().current().text, u"a typed");
    // Cancel gives the keys back to the sheet: the next Ctrl+Q asks again, without a click.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == delegate->editor(); }, 3000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
    box = question();
    ASSERT_NE(box, nullptr);
    box->escapeButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::focusWidget() == delegate->editor(); }, 3000));
    QTest::keyClicks(QApplication::focusWidget(), u" more"_qs);
    EXPECT_EQ(delegate->editor()->text(), u"a typed more");

    // Quit from the menu with the window closed: it comes back to ask.
    delegate->window()->close();
    ASSERT_FALSE(delegate->window()->isVisible());
    delegate->run(Command::quit, 0);
    EXPECT_TRUE(delegate->window()->isVisible());
    box = question();
    ASSERT_NE(box, nullptr);
    box->escapeButton()->click();
}

// The question as the user sees it, light and dark, in English and French: saved as PNG
// files in the build folder to be looked at.
TEST_F(SavingTest, TheQuestionInLightAndDark)
{
    MainWindow window;
    window.resize(560, 420);
    for (const char* language : {"en", "fr"}) {
        for (const int appearance : {1, 2}) {
            Prefs::shared().set("language", language);
            Prefs::shared().set("appearance", appearance);
            Theme::apply();
            QMessageBox* box = SheetCommands::unsavedAlert(
                &window, u"/home/ana/.local/share/Tamsu/Sheets"_qs, false);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            const QPixmap shot = box->grab();
            EXPECT_GT(shot.width(), 200);
            const QString name =
                QStringLiteral(TAMSU_BINARY_DIR "/unsaved-question-%1-%2.png")
                    .arg(QString::fromLatin1(language), appearance == 2 ? u"dark"_qs : u"light"_qs);
            EXPECT_TRUE(shot.save(name, "PNG"));
            box->close();
        }
    }
    Prefs::shared().set("appearance", 0);
    Theme::apply();
}

// The processes below end the way a user's session does; each test starts this program again
// in one role, named by TAMSU_SAVING_CHILD.
TEST(SavingChild, Runs)
{
    const QString role = qEnvironmentVariable("TAMSU_SAVING_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "runs only as the child process";
    AppDelegate delegate(AppDelegate::Options{false, false});
    delegate.watchTermination();
    delegate.applicationDidFinishLaunching();
    Editor* editor = delegate.editor();
    delegate.window()->show();
    delegate.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(delegate.window()));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" typed just now"));
    if (role == u"quit") {
        // Ctrl+Q, then "Quit Anyway" in the question.
        QTimer::singleShot(0, editor,
                           [editor] { QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(100, &delegate, [&delegate] {
            for (QMessageBox* box : delegate.window()->findChildren<QMessageBox*>()) {
                for (QAbstractButton* button : box->buttons()) {
                    if (box->buttonRole(button) == QMessageBox::DestructiveRole)
                        button->click();
                }
            }
        });
    }
    std::printf("typed\n");
    std::fflush(stdout);
    QTimer::singleShot(30000, [] { std::_Exit(3); });
    QCoreApplication::exec();
    std::printf("lost=%d\n", delegate.endedWithLostEdits() ? 1 : 0);
    std::fflush(stdout);
}

class SavingProcessTest : public SheetFolders {
public:
    QProcess child;
    QByteArray out;

    // `as`: a program the child runs under with its arguments (setpriv dropping to a user).
    void start(const char* role, const QProcessEnvironment& extra = {}, QStringList as = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAMSU_SAVING_CHILD"), QString::fromLatin1(role));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        child.setProcessEnvironment(env);
        as << QCoreApplication::applicationFilePath()
           << QStringLiteral("--gtest_filter=SavingChild.*");
        child.start(as.takeFirst(), as);
        ASSERT_TRUE(child.waitForStarted(10000));
        while (!out.contains("typed\n")) {
            ASSERT_TRUE(child.waitForReadyRead(30000)) << out.toStdString();
            out += child.readAllStandardOutput();
        }
    }

    void finish()
    {
        ASSERT_TRUE(child.waitForFinished(30000));
        out += child.readAllStandardOutput();
    }
};

TEST_F(SavingProcessTest, QuitAnywayEndsWithTheEditsReportedLost)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    fs::rename(local, support / "moved");
    putFile(local, "in the way");
    ASSERT_NO_FATAL_FAILURE(start("quit"));
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(out.contains("lost=1")) << out.toStdString();
    EXPECT_EQ(fileBytes(local), "in the way");
}

// A logout or a shutdown (SIGTERM, SIGHUP) while the sheet folder cannot be written: no one can
// be asked, so the unsaved sheet goes to a rescue folder that can be written, the log names it,
// and the next start says where it is. As root the permissions would not stop a write: there
// the folder is replaced by a file, and the child also runs as an ordinary user (through
// setpriv) over a folder it may only read.
TEST_F(SavingProcessTest, ASignalWhileTheFolderCannotBeWrittenRescuesTheSheets)
{
    struct Row {
        const char* name;
        int signal;
        bool stateFolder;  // $XDG_STATE_HOME can be used, else the home folder takes the sheets
        bool ordinaryUser; // the child runs as user 65534, the folder read-only to it
        bool nowhere;      // the home folder's rescue folder is a link: nothing takes them
    };

    const Row rows[] = {
        {"SIGTERM into the state folder",          SIGTERM, true,  false, false},
        {"SIGHUP into the home folder",            SIGHUP,  false, false, false},
        {"SIGTERM as an ordinary user, read-only", SIGTERM, true,  true,  false},
        {"SIGTERM with no folder to take them",    SIGTERM, false, false, true },
    };
    const bool root = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    const fs::path base = fs::path(temp.path().toStdString());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList as;
        if (row.ordinaryUser && root) {
            if (setpriv.isEmpty())
                continue; // no way to drop to a user here
            as = {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups")};
        }
        fs::remove_all(support);
        fs::remove_all(home);
        fs::remove_all(base / "state");
        fs::remove_all(base / "config");
        fs::create_directories(home);
        putSheets(local,
                  {
                      {idA, "a"}
        },
                  idA);
        if (row.ordinaryUser) {
            fs::create_directories(base / "config");
            fs::create_directories(base / "run");
            if (root) {
                for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base))
                    ::lchown(entry.path().c_str(), 65534, 65534);
                ::chown(base.c_str(), 65534, 65534);
            }
            fs::permissions(local, fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            fs::rename(local, support / "moved");
            putFile(local, "in the way");
        }
        QProcessEnvironment env;
        const fs::path state = base / "state";
        if (row.stateFolder) {
            env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state.string()));
        } else {
            // A state folder that cannot be made: a file stands where it would go.
            putFile(state, "in the way");
            env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(state.string()));
        }
        fs::create_directories(base / "run");
        fs::permissions(base / "run", fs::perms::owner_all);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                   QString::fromStdString((base / "run").string()));
        const fs::path rescued =
            row.stateFolder ? state / "Tamsu" / "Rescued Sheets" : home / "Tamsu Rescued Sheets";
        if (row.nowhere) {
            fs::create_directories(base / "elsewhere");
            fs::create_symlink(base / "elsewhere", rescued);
        }
        out.clear();
        ASSERT_NO_FATAL_FAILURE(start("wait", env, as));
        ::kill(static_cast<pid_t>(child.processId()), row.signal);
        ASSERT_NO_FATAL_FAILURE(finish());
        const QByteArray log = child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
        if (row.nowhere) {
            // Nothing was written anywhere: the log says so, and the settings keep it for the
            // next start.
            EXPECT_TRUE(out.contains("lost=1")) << out.toStdString();
            EXPECT_TRUE(log.contains("nor any rescue folder")) << log.toStdString();
            std::error_code error;
            EXPECT_TRUE(fs::is_empty(base / "elsewhere", error));
            EXPECT_EQ(fileBytes(local), "in the way");
            fs::remove(local);
            fs::rename(support / "moved", local);
            fs::remove(rescued);
            Prefs::resetShared();
            EXPECT_FALSE(StoredSettings::rescuedSheets());
            ASSERT_TRUE(StoredSettings::editsLost());
            {
                AppDelegate delegate(AppDelegate::Options{false, false});
                delegate.applicationDidFinishLaunching();
                auto* box = delegate.window()->findChild<QMessageBox*>(QStringLiteral("rescued"));
                ASSERT_NE(box, nullptr);
                EXPECT_TRUE(box->isVisible());
                EXPECT_EQ(box->text(), L10n::t(u"lostTitle"_qs));
                EXPECT_EQ(box->informativeText(), L10n::t(u"lostInfo"_qs));
                EXPECT_EQ(box->findChild<QPushButton*>(QStringLiteral("openRescued")), nullptr);
                EXPECT_FALSE(StoredSettings::editsLost());
                box->close();
            }
            Prefs::resetShared();
            EXPECT_FALSE(StoredSettings::editsLost());
            continue;
        }
        EXPECT_TRUE(out.contains("lost=0")) << out.toStdString();
        EXPECT_TRUE(log.contains(QByteArray::fromStdString(rescued.string()))) << log.toStdString();
        EXPECT_FALSE(log.contains("nor any rescue folder")) << log.toStdString();
        // One file, named by the sheet's title: the sheet "a" where the folder could be read,
        // else the first start's sheet.
        std::vector<fs::path> files;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(rescued, error))
            files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        const QString text = QString::fromStdString(fileBytes(files[0]).value_or(""));
        EXPECT_TRUE(text.endsWith(u" typed just now")) << str(text);
        if (row.ordinaryUser) {
            EXPECT_EQ(text, u"a typed just now");
        }
        EXPECT_EQ(files[0].filename().string(), str(SheetStore::title(text)) + ".txt");
        EXPECT_EQ(modeOf(files[0]), 0600u);
        if (row.ordinaryUser) {
            EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "a"); // the folder was never written
            fs::permissions(local, fs::perms::owner_all);
        } else {
            EXPECT_EQ(fileBytes(local), "in the way");
            fs::remove(local);
            fs::rename(support / "moved", local);
        }

        // The next start tells where the sheet is, once.
        Prefs::resetShared();
        ASSERT_EQ(StoredSettings::rescuedSheets(), QString::fromStdString(rescued.string()));
        {
            AppDelegate delegate(AppDelegate::Options{false, false});
            delegate.applicationDidFinishLaunching();
            auto* box = delegate.window()->findChild<QMessageBox*>(QStringLiteral("rescued"));
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            EXPECT_EQ(box->windowModality(), Qt::WindowModal);
            EXPECT_EQ(box->text(), L10n::t(u"rescuedTitle"_qs));
            EXPECT_TRUE(box->informativeText().contains(QString::fromStdString(rescued.string())));
            EXPECT_FALSE(StoredSettings::rescuedSheets());
            // It offers to open the rescued sheet as a sheet of its own.
            auto* open = box->findChild<QPushButton*>(QStringLiteral("openRescued"));
            ASSERT_NE(open, nullptr);
            EXPECT_EQ(open->text(), L10n::t(u"rescuedOpen"_qs));
            const size_t before = delegate.sheets().sheets().size();
            open->click();
            ASSERT_EQ(delegate.sheets().sheets().size(), before + 1);
            EXPECT_EQ(delegate.sheets().current().text, text);
            EXPECT_EQ(delegate.editor()->text(), text);
        }
        Prefs::resetShared();
        EXPECT_FALSE(StoredSettings::rescuedSheets());
    }
}

// A logout without a session manager: the X server goes away, and Qt ends the process through
// exit(). What was typed in the last moments is saved all the same.
TEST_F(SavingProcessTest, TypingIsSavedWhenTheDisplayGoesAway)
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("800x600x24")});
    if (!xvfb.waitForStarted(5000))
        GTEST_SKIP() << "no Xvfb";
    QByteArray number;
    while (!number.contains('\n') && xvfb.waitForReadyRead(10000))
        number += xvfb.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty());
    // Two sheets, so that the window shows the title that the typing changed: the save within
    // exit() must leave it alone, as every other widget, since no display is left to draw on.
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    ASSERT_NO_FATAL_FAILURE(start("display", env));
    xvfb.kill();
    xvfb.waitForFinished(5000);
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1)
        << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "a typed just now");
    EXPECT_EQ(fileBytes(local / (str(idB) + ".txt")), "b");
}

} // namespace
} // namespace tamsu::app::testing
