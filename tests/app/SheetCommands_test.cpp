// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/platform/Dialogs.h"
#include "app/sheets/SheetCommands.h"
#include "app/support/SheetFixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTextEdit>

#include <gmock/gmock.h>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct OutsideCase;

// The commands over a plain QTextEdit whose every change counts as an edit, as the editor's
// edit hook does.
class SheetCommandsTest : public SheetFolders {
public:
    std::shared_ptr<RecordingFiles> files = std::make_shared<RecordingFiles>();
    std::unique_ptr<SheetStore> store;
    QTextEdit edit;
    int evaluations = 0;
    TextEditSheetEditor port{&edit, [this] { ++evaluations; }};
    std::unique_ptr<SheetCommands> commands;
    QString label, windowTitle;
    int beeps = 0;
    bool settingsShown = false;
    std::vector<std::pair<QString, std::function<void(bool)>>> asked;

    void start(const fs::path& folder, const std::vector<std::pair<QString, std::string>>& sheets,
               const QString& current)
    {
        putSheets(folder, sheets, current);
        store = std::make_unique<SheetStore>(files);
        commands = std::make_unique<SheetCommands>(*store, port);
        commands->titleChanged = [this](const QString& l, const QString& w) {
            label = l;
            windowTitle = w;
        };
        commands->beep = [this] { ++beeps; };
        commands->showingSettings = [this] { return settingsShown; };
        commands->closeSettings = [this] { settingsShown = false; };
        commands->confirmDelete = [this](const QString& title, std::function<void(bool)> done) {
            asked.emplace_back(title, std::move(done));
        };
        QObject::connect(&edit, &QTextEdit::textChanged, commands.get(),
                         &SheetCommands::scheduleSave);
        commands->loadCurrentSheet();
        files->log.clear();
    }

    void type(const QString& keys)
    {
        edit.moveCursor(QTextCursor::End);
        QTest::keyClicks(&edit, keys);
    }

    // Lets the pending save run now instead of 0.4 s later.
    void runPendingSave()
    {
        QTimer& timer = commands->saveTimer();
        ASSERT_TRUE(timer.isActive());
        timer.start(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timer.isActive(); }, 1000));
    }

    // The look at the folder that sees what another program wrote, and the settle timer after
    // it, without the pull it asks for: the next pull takes in what stood still.
    void letItStandStill()
    {
        store->syncFromDisk(false);
        store->takeOutsideChanges();
        const QSignalBlocker quiet(store.get());
        store->lookAgain();
    }

    std::string fileOf(const QString& id) const
    {
        return fileBytes(store->dir() / (str(id) + ".txt")).value_or("(none)");
    }

    void forEachOutsideCase(const std::vector<std::pair<QString, std::string>>& sheets,
                            const QString& current,
                            const std::function<void(const OutsideCase&, const fs::path&)>& body);
};

TEST_F(SheetCommandsTest, ABurstOfEditsIsSavedOnceAfterTheLast)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    EXPECT_FALSE(commands->saveTimer().isActive()); // loading is no edit
    platform::pinNow(longAgo);
    type(u"bcd"_qs);
    EXPECT_EQ(commands->lastEdit(), longAgo);
    EXPECT_TRUE(commands->saveTimer().isActive());
    EXPECT_TRUE(commands->saveTimer().isSingleShot());
    EXPECT_EQ(commands->saveTimer().interval(), 400);
    EXPECT_THAT(files->log, IsEmpty());
    EXPECT_EQ(windowTitle, u"a"); // the title follows at the save, not before
    runPendingSave();
    EXPECT_THAT(files->named(), ElementsAre("write A"));
    EXPECT_EQ(fileOf(idA), "abcd");
    EXPECT_EQ(windowTitle, u"abcd");
    EXPECT_EQ(label, QString()); // one sheet: no label
}

// Typing that never pauses for 0.4 s is still saved: the file read while the burst goes on holds
// what was typed before. The pause never comes here (its timer is an hour), and the bound's timer
// is made immediate so that nothing waits for 2 s.
TEST_F(SheetCommandsTest, ContinuousTypingIsSavedWhileItGoesOn)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    QTimer& pause = commands->saveTimer();
    QTimer& bound = commands->typingSaveTimer();
    EXPECT_TRUE(bound.isSingleShot());
    EXPECT_EQ(bound.interval(), 2000);
    EXPECT_FALSE(bound.isActive()); // loading is no edit
    pause.setInterval(3'600'000);
    bound.setInterval(0);
    for (const QString& keys : {u"bc"_qs, u"de"_qs, u"f"_qs}) {
        SCOPED_TRACE(str(keys));
        const std::string before = fileOf(idA);
        type(keys);
        EXPECT_EQ(fileOf(idA), before); // the keys themselves write nothing
        EXPECT_TRUE(bound.isActive());
        const std::string typed = str(port.text());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fileOf(idA) == typed; }, 5000)) << fileOf(idA);
        EXPECT_TRUE(pause.isActive()); // the burst has not paused
        EXPECT_FALSE(bound.isActive());
        EXPECT_EQ(windowTitle, port.text());
    }
    // The save after the pause stays, and finds nothing new to write.
    files->log.clear();
    runPendingSave();
    EXPECT_THAT(files->log, IsEmpty());
    type(u"g"_qs);
    runPendingSave();
    EXPECT_EQ(fileOf(idA), "abcdefg");
    EXPECT_FALSE(bound.isActive()); // any save covers what the bound waited for
}

TEST_F(SheetCommandsTest, LoadingASheetIsNoEdit)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    commands->loadCurrentSheet();
    EXPECT_FALSE(commands->saveTimer().isActive());
    EXPECT_LT(commands->lastEdit(), 0);
    EXPECT_EQ(port.text(), u"a");
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    EXPECT_EQ(edit.textCursor().position(), 1);
    EXPECT_GT(evaluations, 0);
    EXPECT_THAT(files->log, IsEmpty());
}

TEST_F(SheetCommandsTest, SwitchingSavesAPendingEditAtOnce)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"},
              {idC, "c"}
    },
          idA);
    type(u"1"_qs);
    commands->showSheet(idB);
    EXPECT_FALSE(commands->saveTimer().isActive()); // cancelled, not lost
    EXPECT_EQ(fileOf(idA), "a1");
    EXPECT_EQ(port.text(), u"b");
    EXPECT_FALSE(edit.document()->isUndoAvailable()); // undo never crosses sheets
    EXPECT_EQ(label, u"b");
    EXPECT_EQ(windowTitle, u"b");
    EXPECT_THAT(files->named(), ElementsAre("write A", "write index.json"));
}

TEST_F(SheetCommandsTest, ShowingTheCurrentSheetDoesNothing)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    type(u"x"_qs);
    settingsShown = true;
    commands->showSheet(idA);
    commands->showSheet(idD); // not a sheet
    EXPECT_TRUE(settingsShown);
    EXPECT_TRUE(commands->saveTimer().isActive());
    EXPECT_TRUE(edit.document()->isUndoAvailable());
    EXPECT_THAT(files->log, IsEmpty());
    commands->showSheet(idB);
    EXPECT_FALSE(settingsShown); // a real switch closes the settings
}

TEST_F(SheetCommandsTest, NextAndPreviousWrapAround)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"},
              {idC, "c"}
    },
          idA);

    struct Row {
        int step;
        QString current;
    };

    for (const Row& row : {
             Row{-1, idC},
             Row{1,  idA},
             Row{1,  idB},
             Row{1,  idC},
             Row{1,  idA},
             Row{-1, idC},
             Row{-1, idB}
    }) {
        commands->switchSheet(row.step);
        EXPECT_EQ(store->currentID(), row.current);
        EXPECT_EQ(port.text(), store->current().text);
    }
    commands->nextSheet();
    EXPECT_EQ(store->currentID(), idC);
    commands->previousSheet();
    EXPECT_EQ(store->currentID(), idB);
}

TEST_F(SheetCommandsTest, WithOneSheetNextAndPreviousDoNothing)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    commands->nextSheet();
    commands->previousSheet();
    EXPECT_EQ(store->currentID(), idA);
    EXPECT_THAT(files->log, IsEmpty());
}

TEST_F(SheetCommandsTest, SwitchingAwayFromABlankSheetDropsIt)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Space);
    commands->nextSheet();
    EXPECT_EQ(store->sheets().size(), 1u);
    EXPECT_EQ(label, QString());
    EXPECT_EQ(windowTitle, u"b");
    EXPECT_EQ(fileOf(idA), "(none)");
}

TEST_F(SheetCommandsTest, NewSheetFollowsTheCurrentOneAndShowsItsTitle)
{
    Prefs::shared().set("language", "fr");
    start(local,
          {
              {idA, "Budget\n1"}
    },
          idA);
    int closed = 0;
    commands->closePanel = [&] { ++closed; };
    settingsShown = true;
    type(u"2"_qs);
    commands->newSheet();
    EXPECT_EQ(fileOf(idA), "Budget\n12");
    ASSERT_EQ(store->sheets().size(), 2u);
    EXPECT_EQ(store->currentIndex(), 1);
    EXPECT_EQ(port.text(), QString());
    EXPECT_EQ(label, L10n::t(u"untitled"_qs, u"fr"_qs));
    EXPECT_EQ(windowTitle, label);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(settingsShown);
    // A new sheet while the current one is blank takes its place.
    commands->newSheet();
    EXPECT_EQ(store->sheets().size(), 2u);
}

TEST_F(SheetCommandsTest, DeletingAsksFirstAndKeepsWhatItShould)
{
    start(local,
          {
              {idA, "Alpha"},
              {idB, "Beta" },
              {idC, "Gamma"}
    },
          idB);
    type(u" typed"_qs);
    const int caret = port.caret();

    // Not the current sheet: the editor keeps its text, caret and undo history.
    commands->deleteSheet(idA);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, u"Alpha");
    EXPECT_TRUE(commands->saveTimer().isActive()); // nothing happens before the answer
    asked[0].second(true);
    EXPECT_EQ(textsOf(*store), (std::vector<std::string>{"Beta typed", "Gamma"}));
    EXPECT_EQ(port.text(), u"Beta typed");
    EXPECT_EQ(port.caret(), caret);
    EXPECT_TRUE(edit.document()->isUndoAvailable());
    EXPECT_FALSE(commands->saveTimer().isActive()); // flushed

    // Cancelled: nothing changes, not even the pending save.
    type(u"!"_qs);
    commands->deleteCurrentSheet();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, u"Beta typed"); // the stored text names the sheet
    files->log.clear();
    asked[1].second(false);
    EXPECT_THAT(files->log, IsEmpty());
    EXPECT_TRUE(commands->saveTimer().isActive());

    // The current sheet: the store's next one is loaded, with an empty undo history.
    commands->deleteCurrentSheet();
    asked[2].second(true);
    EXPECT_THAT(textsOf(*store), ElementsAre("Gamma"));
    EXPECT_EQ(port.text(), u"Gamma");
    EXPECT_FALSE(edit.document()->isUndoAvailable());
    EXPECT_EQ(label, QString());

    // The last sheet cannot go, nor can a sheet that is not there.
    commands->deleteCurrentSheet();
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    commands->deleteSheet(idD);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(SheetCommandsTest, AConfirmationThatComesTooLateDeletesNothing)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    commands->deleteSheet(idB);
    store->remove(idB); // gone meanwhile (a merge, say)
    files->log.clear();
    asked[0].second(true);
    EXPECT_EQ(store->sheets().size(), 1u);
    EXPECT_THAT(files->log, IsEmpty());
}

TEST_F(SheetCommandsTest, TheDeleteAlertNamesTheSheetAndItsButtons)
{
    Prefs::shared().set("language", "de");
    start(local,
          {
              {idA, "# Plan %1 %@:"},
              {idB, "b"            }
    },
          idB);
    EXPECT_EQ(SheetCommands::deleteMessage(u"x %@ %1"_qs), u"\u201Ex %@ %1\u201C l\u00F6schen?");
    QWidget window;
    commands->window = &window;
    commands->confirmDelete = nullptr;
    commands->deleteSheet(idA);
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), SheetCommands::deleteMessage(u"Plan %1 %@"_qs));
    EXPECT_EQ(box->informativeText(), L10n::t(u"deleteInfo"_qs));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    QPushButton* destroy = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == L10n::t(u"deleteSheet"_qs))
            destroy = qobject_cast<QPushButton*>(button);
    }
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(box->buttonRole(destroy), QMessageBox::DestructiveRole);
    destroy->click();
    EXPECT_THAT(textsOf(*store), ElementsAre("b"));
}

TEST_F(SheetCommandsTest, TheDeleteAlertShowsTheTitleAsWritten)
{
    const char* const titles[] = {"<b>Bold</b>", "<img src=\"/dev/zero\">",
                                  "<a href=\"file:///etc/passwd\">x</a>"};
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        start(local,
              {
                  {idA, title},
                  {idB, "b"  }
        },
              idB);
        QWidget window;
        commands->window = &window;
        commands->confirmDelete = nullptr;
        commands->deleteSheet(idA);
        auto* box = window.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), SheetCommands::deleteMessage(QString::fromUtf8(title)));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            SCOPED_TRACE(str(label->text()));
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
        }
        box->reject();
        EXPECT_EQ(store->sheets().size(), 2u);
    }
}

TEST_F(SheetCommandsTest, TerminationSavesWithoutWaiting)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    files->failWrites = true;
    type(u"1"_qs);
    runPendingSave();
    type(u"2"_qs);
    files->failWrites = false;
    commands->terminate();
    EXPECT_EQ(fileOf(idA), "a12");
    EXPECT_FALSE(store->hasUnsaved());
}

// Saving fails ---------------------------------------------------------------------------------

// Dialogs answered by the test: the path or folder it was told to give.
class AnsweringDialogs : public Dialogs {
public:
    std::optional<QString> path, folder;
    int saves = 0, folders = 0;

    std::optional<QString> savePath(QWidget*, FileKind, const QString& suggested) override
    {
        ++saves;
        suggestedName = suggested;
        return path;
    }

    QStringList openPaths(QWidget*) override { return {}; }

    std::optional<QString> folderPath(QWidget*) override
    {
        ++folders;
        return folder;
    }

    bool print(QWidget*, QPrinter&) override { return false; }

    void alert(QWidget*, const QString&, const QString&) override {}

    QString suggestedName;
};

class UnsavedTest : public SheetCommandsTest {
public:
    AnsweringDialogs dialogs;
    std::vector<bool> marks;
    std::vector<bool> questions; // failedElsewhere of each question asked
    std::function<void(UnsavedChoice)> answer;
    int quits = 0;

    void SetUp() override
    {
        SheetCommandsTest::SetUp();
        Dialogs::setShared(&dialogs);
    }

    void TearDown() override
    {
        Dialogs::setShared(nullptr);
        SheetCommandsTest::TearDown();
    }

    void watch()
    {
        commands->unsavedMark = [this](bool shown) { marks.push_back(shown); };
        commands->askUnsaved = [this](bool failedElsewhere, std::function<void(UnsavedChoice)> d) {
            questions.push_back(failedElsewhere);
            answer = std::move(d);
        };
        commands->unsavedTimer().setInterval(20);
    }

    void quit()
    {
        commands->requestQuit([this] { ++quits; });
    }

    // One sheet "a" in a folder whose every write fails from now on.
    void startFailing()
    {
        start(local,
              {
                  {idA, "a"}
        },
              idA);
        watch();
        files->failWrites = true;
    }

    // Waits for the retry after a failure to have run once more.
    void waitForRetry(size_t marksBefore)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks.size() > marksBefore; }, 2000));
    }
};

TEST_F(UnsavedTest, APassingFailureShowsNothing)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    EXPECT_EQ(commands->unsavedTimer().interval(), 30000);
    watch();
    commands->unsavedTimer().setInterval(300);
    files->failWrites = true;
    type(u"1"_qs);
    runPendingSave();
    EXPECT_TRUE(commands->unsavedTimer().isActive());
    files->failWrites = false;
    type(u"2"_qs);
    runPendingSave();
    EXPECT_FALSE(commands->unsavedTimer().isActive());
    QTest::qWait(400);
    EXPECT_THAT(marks, IsEmpty());
    quit();
    EXPECT_THAT(questions, IsEmpty());
    EXPECT_EQ(quits, 1);
}

TEST_F(UnsavedTest, AFailureThatLastsShowsTheMarkUntilTheFolderTakesWritesAgain)
{
    startFailing();
    type(u"1"_qs);
    runPendingSave();
    waitForRetry(0);
    EXPECT_THAT(marks, ElementsAre(true));
    EXPECT_TRUE(commands->unsavedMarkShown());
    // Nothing typed since: the retries alone find the room again.
    files->failWrites = false;
    waitForRetry(1);
    EXPECT_THAT(marks, ElementsAre(true, false));
    EXPECT_EQ(fileOf(idA), "a1");
    EXPECT_FALSE(commands->unsavedTimer().isActive());
}

TEST_F(UnsavedTest, QuittingWithUnsavedEditsAsksFirst)
{
    struct Row {
        const char* name;
        UnsavedChoice choice;
        int quits;
    };

    for (const Row& row : {
             Row{"quit anyway", UnsavedChoice::quitAnyway, 1},
             Row{"cancel",      UnsavedChoice::cancel,     0},
    }) {
        SCOPED_TRACE(row.name);
        fs::remove_all(local);
        start(local,
              {
                  {idA, "a"}
        },
              idA);
        watch();
        marks.clear();
        questions.clear();
        quits = 0;
        files->failWrites = true;
        type(u" typed"_qs);
        quit(); // before the 0.4 s save: the quit saves, and that fails
        EXPECT_FALSE(commands->saveTimer().isActive());
        ASSERT_THAT(questions, ElementsAre(false));
        EXPECT_TRUE(commands->askingToQuit());
        EXPECT_THAT(marks, ElementsAre(true)); // known now: no need to wait for it
        EXPECT_EQ(quits, 0);
        quit(); // a second Ctrl+Q while the question is open asks nothing more
        EXPECT_EQ(questions.size(), 1u);
        answer(row.choice);
        EXPECT_EQ(quits, row.quits);
        EXPECT_FALSE(commands->askingToQuit());
        EXPECT_EQ(store->current().text, u"a typed"); // still in memory
        EXPECT_EQ(fileOf(idA), "a");
    }
}

TEST_F(UnsavedTest, SaveElsewhereWritesTheSheetsThatCouldNotBeSaved)
{
    start(local,
          {
              {idA, "# Rent\n1200"},
              {idB, "b"           },
              {idC, "c"           }
    },
          idA);
    watch();
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);
    files->failWrites = true;
    type(u" more"_qs);

    // One sheet: a save panel with its title, and its text in the file chosen.
    dialogs.path = QString::fromStdString((elsewhere / "mine.txt").string());
    quit();
    answer(UnsavedChoice::saveElsewhere);
    EXPECT_EQ(dialogs.suggestedName, u"Rent.txt");
    EXPECT_EQ(fileBytes(elsewhere / "mine.txt"), "# Rent\n1200 more");
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(commands->editsLost()); // saved, if not in the sheet folder

    // Several: a folder, one file per sheet named by its title, next to what is there.
    store->select(idB);
    commands->loadCurrentSheet();
    type(u"2"_qs);
    commands->flush();
    EXPECT_TRUE(commands->editsLost());
    store->select(idC);
    commands->loadCurrentSheet();
    type(u"2"_qs);
    putFile(elsewhere / "c2.txt", "was here");
    dialogs.folder = QString::fromStdString(elsewhere.string());
    quit();
    answer(UnsavedChoice::saveElsewhere);
    EXPECT_EQ(dialogs.folders, 1);
    EXPECT_EQ(fileBytes(elsewhere / "Rent.txt"), "# Rent\n1200 more");
    EXPECT_EQ(fileBytes(elsewhere / "b2.txt"), "b2");
    EXPECT_EQ(fileBytes(elsewhere / "c2 2.txt"), "c2");
    EXPECT_EQ(fileBytes(elsewhere / "c2.txt"), "was here");
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(commands->editsLost());
    type(u"3"_qs);
    commands->flush();
    EXPECT_TRUE(commands->editsLost()); // typed after it was saved elsewhere
}

TEST_F(UnsavedTest, ASaveElsewhereThatFailsOrIsCancelledAsksAgain)
{
    startFailing();
    type(u"1"_qs);
    quit();
    dialogs.path.reset(); // the save panel cancelled
    answer(UnsavedChoice::saveElsewhere);
    EXPECT_THAT(questions, ElementsAre(false, true));
    dialogs.path = QString::fromStdString((home / "no folder" / "a.txt").string());
    answer(UnsavedChoice::saveElsewhere);
    EXPECT_THAT(questions, ElementsAre(false, true, true));
    EXPECT_EQ(quits, 0);
    // Meanwhile the disk has room again: nothing needs to go elsewhere.
    files->failWrites = false;
    answer(UnsavedChoice::saveElsewhere);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(dialogs.saves, 2);
    EXPECT_EQ(fileOf(idA), "a1");
}

// The sheet folder cannot be written at all, on a real file system.
TEST_F(UnsavedTest, AFolderThatCannotBeWrittenAsksAtQuit)
{
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder)> breakIt;
        bool needsUser; // root writes into a read-only folder all the same
    };

    const std::vector<Row> rows = {
        {"a file in place of the folder",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             putFile(folder, "in the way");
         }, false},
        {"a read-only folder",
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsUser && ::geteuid() == 0)
            continue;
        fs::remove_all(support);
        files = std::make_shared<RecordingFiles>();
        start(local,
              {
                  {idA, "a"}
        },
              idA);
        watch();
        questions.clear();
        quits = 0;
        row.breakIt(local);
        type(u" typed"_qs);
        quit();
        EXPECT_THAT(questions, ElementsAre(false));
        answer(UnsavedChoice::quitAnyway);
        EXPECT_EQ(quits, 1);
        fs::permissions(local, fs::perms::owner_all);
    }
}

TEST_F(UnsavedTest, TheQuestionOffersThreeWaysWithTheFolderAsPlainText)
{
    Prefs::shared().set("language", "en");
    std::unique_ptr<QMessageBox> box(
        SheetCommands::unsavedAlert(nullptr, u"/home/<b>x</b>/Sheets"_qs, false));
    EXPECT_EQ(box->text(), L10n::t(u"unsavedTitle"_qs));
    EXPECT_TRUE(box->informativeText().contains(u"/home/<b>x</b>/Sheets"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    for (QLabel* label : box->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << str(label->text());
    std::vector<std::pair<std::string, QMessageBox::ButtonRole>> buttons;
    for (QAbstractButton* button : box->buttons())
        buttons.emplace_back(str(button->text()), box->buttonRole(button));
    EXPECT_THAT(buttons, ::testing::UnorderedElementsAre(
                             std::pair{std::string("Save Elsewhere…"), QMessageBox::AcceptRole},
                             std::pair{std::string("Quit Anyway"), QMessageBox::DestructiveRole},
                             std::pair{std::string("Cancel"), QMessageBox::RejectRole}));
    EXPECT_EQ(box->defaultButton()->text(), u"Save Elsewhere…");
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), u"Cancel");
    std::unique_ptr<QMessageBox> again(SheetCommands::unsavedAlert(nullptr, u"/x"_qs, true));
    EXPECT_EQ(again->text(), L10n::t(u"exportFailed"_qs));
}

TEST_F(SheetCommandsTest, SwitchingTheStoragePlaceSavesFirstAndShowsTheSheetAgain)
{
    fs::create_directories(cloudRoot);
    start(local,
          {
              {idA, "a"}
    },
          idA);
    type(u"1"_qs);
    commands->setICloud(true);
    EXPECT_FALSE(commands->saveTimer().isActive());
    EXPECT_EQ(fileBytes(cloud / (str(idA) + ".txt")), "a1");
    EXPECT_EQ(port.text(), u"a1");
    EXPECT_FALSE(edit.document()->isUndoAvailable());
}

TEST_F(SheetCommandsTest, ChoosingASyncFolderSavesFirstAndMovesTheSheetsThere)
{
    start(local,
          {
              {idA, "a"},
              {idB, "b"}
    },
          idA);
    type(u"1"_qs);
    const fs::path synced = home / "Dropbox";
    fs::create_directories(synced);
    commands->setSyncFolder(QString::fromStdString(synced.string()));
    EXPECT_FALSE(commands->saveTimer().isActive());
    EXPECT_EQ(store->dir(), synced / "Tamsu" / "Sheets");
    EXPECT_EQ(fileBytes(synced / "Tamsu" / "Sheets" / (str(idA) + ".txt")), "a1");
    EXPECT_EQ(fileBytes(synced / "Tamsu" / "Sheets" / (str(idB) + ".txt")), "b");
    EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "a1"); // saved where it was, first
    EXPECT_EQ(port.text(), u"a1");
    EXPECT_FALSE(edit.document()->isUndoAvailable());
}

// Another program rewriting sheet files while the window runs ------------------------------

// How the other program writes: in place from a process of its own (the file keeps its inode
// and gets the time of now), or by the test itself with a time before that of the sheets.
void writeOutside(const fs::path& file, const std::string& text, bool otherProcess)
{
    if (otherProcess) {
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$2\""),
                               QStringLiteral("sh"), QString::fromStdString(text),
                               QString::fromStdString(file.string())}),
            0);
        return;
    }
    putFile(file, text);
    setModified(file, longAgo - 60);
}

struct OutsideCase {
    const char* name;
    bool cloudFolder;
    bool otherProcess;
};

const OutsideCase outsideCases[] = {
    {"local folder, another process",              false, true },
    {"local folder, written with an earlier time", false, false},
    {"cloud folder, another process",              true,  true },
    {"cloud folder, written with an earlier time", true,  false},
};

// Runs `body` once for each case, over `sheets` started afresh in the case's folder (which it
// gets), and stops at the first case that fails an ASSERT.
void SheetCommandsTest::forEachOutsideCase(
    const std::vector<std::pair<QString, std::string>>& sheets, const QString& current,
    const std::function<void(const OutsideCase&, const fs::path&)>& body)
{
    for (const OutsideCase& c : outsideCases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = freshFolder(c.cloudFolder);
        start(folder, sheets, current);
        body(c, folder);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(SheetCommandsTest, AnOutsideChangeWhileTheEditorHoldsAnEditKeepsBoth)
{
    forEachOutsideCase(
        {
            {idA, "Rent: 1200"},
            {idB, "b"         }
    },
        idA, [&](const OutsideCase& c, const fs::path& folder) {
            std::vector<QString> kept;
            QObject::connect(store.get(), &SheetStore::outsideKept,
                             [&](const QString& id) { kept.push_back(id); });
            type(u" + 50"_qs);
            writeOutside(folder / (str(idA) + ".txt"), "Rent: 1300\nfrom elsewhere",
                         c.otherProcess);
            runPendingSave();
            store->lookAgain(); // the save waited for the file to stand still

            // Ours stays in the sheet and its file; theirs is the sheet right after it, saying why.
            ASSERT_EQ(store->sheets().size(), 3u);
            ASSERT_EQ(kept.size(), 1u);
            const SheetStore::Sheet& copy = store->sheets()[1];
            EXPECT_EQ(copy.id, kept.front());
            EXPECT_EQ(textsOf(*store)[0], "Rent: 1200 + 50");
            EXPECT_EQ(copy.text, u"# Changed elsewhere: Rent: 1300\nRent: 1300\nfrom elsewhere");
            EXPECT_EQ(SheetStore::title(copy.text), u"Changed elsewhere: Rent: 1300");
            EXPECT_EQ(textsOf(*store)[2], "b");
            EXPECT_EQ(store->currentID(), idA);
            EXPECT_EQ(port.text(), u"Rent: 1200 + 50");
            EXPECT_EQ(fileOf(idA), "Rent: 1200 + 50");
            EXPECT_EQ(fileOf(copy.id), str(copy.text));
            EXPECT_EQ(fileBytes(folder / "index.json"), indexJson({idA, copy.id, idB}, idA));
            EXPECT_EQ(label, u"Rent: 1200 + 50"); // three sheets now: the label shows

            // Neither is lost again by the next save or merge.
            type(u"0"_qs);
            runPendingSave();
            platform::pinNow(platform::now() + 10);
            commands->pullSheets();
            platform::pinNow(std::nullopt);
            EXPECT_EQ(store->sheets().size(), 3u);
            EXPECT_EQ(kept.size(), 1u);
            EXPECT_EQ(fileOf(idA), "Rent: 1200 + 500");
            EXPECT_EQ(fileOf(copy.id), str(copy.text));
        });
}

TEST_F(SheetCommandsTest, AnOutsideChangeWithNoEditHereComesIntoTheEditor)
{
    forEachOutsideCase(
        {
            {idA, "a"},
            {idB, "b"}
    },
        idA, [&](const OutsideCase& c, const fs::path& folder) {
            writeOutside(folder / (str(idA) + ".txt"), "a from elsewhere", c.otherProcess);
            // The folder is watched: no timer needs to run.
            ASSERT_TRUE(QTest::qWaitFor([&] { return port.text() == u"a from elsewhere"; }, 5000));
            EXPECT_THAT(textsOf(*store), ElementsAre("a from elsewhere", "b"));
            EXPECT_FALSE(commands->saveTimer().isActive()); // taking it in is no edit
            type(u"!"_qs);
            runPendingSave();
            EXPECT_EQ(fileOf(idA), "a from elsewhere!");
            EXPECT_EQ(store->sheets().size(), 2u);
        });
}

TEST_F(SheetCommandsTest, ASheetNotOpenRewrittenOutsideIsTheOneShownAndTypedInto)
{
    forEachOutsideCase(
        {
            {idA, "a"},
            {idB, "b"}
    },
        idA, [&](const OutsideCase& c, const fs::path& folder) {
            // No pull comes between: the switch itself looks.
            commands->pullTimer().stop();
            QObject::disconnect(store.get(), nullptr, commands.get(), nullptr);
            writeOutside(folder / (str(idB) + ".txt"), "b from elsewhere", c.otherProcess);
            // The first look: it may be half written yet.
            commands->showSheet(idB);
            EXPECT_EQ(port.text(), u"b");
            commands->showSheet(idA);
            store->lookAgain();
            commands->showSheet(idB);
            EXPECT_EQ(port.text(), u"b from elsewhere");
            type(u"!"_qs);
            runPendingSave();
            EXPECT_EQ(fileOf(idB), "b from elsewhere!");
            EXPECT_THAT(textsOf(*store), ElementsAre("a", "b from elsewhere!"));
        });
}

// Pulling changes made on another machine.
TEST_F(SheetCommandsTest, ThePullWaitsForAPauseInTypingAndKeepsTheUndoHistory)
{
    turnCloudOn();
    start(cloud,
          {
              {idA, "first line\nsecond line"},
              {idB, "b"                      }
    },
          idA);
    platform::pinNow(longAgo + 100);
    type(u"!"_qs);
    runPendingSave();
    const double written = store->current().modified;
    putFile(cloud / (str(idA) + ".txt"), "short");
    setModified(cloud / (str(idA) + ".txt"), written + 1);

    platform::pinNow(longAgo + 102); // 2.0 s after the edit: still typing
    commands->pullSheets();
    EXPECT_EQ(port.text(), u"first line\nsecond line!");

    platform::pinNow(longAgo + 102.01);
    letItStandStill();
    const int evaluated = evaluations;
    commands->pullSheets();
    EXPECT_EQ(port.text(), u"short");
    EXPECT_EQ(port.caret(), 5); // the old caret was past the new end
    EXPECT_GT(evaluations, evaluated);
    EXPECT_FALSE(commands->saveTimer().isActive()); // replacing is no edit
    EXPECT_EQ(commands->lastEdit(), longAgo + 100);
    EXPECT_EQ(windowTitle, u"short");
    ASSERT_TRUE(edit.document()->isUndoAvailable());
    edit.undo();
    EXPECT_EQ(port.text(), u"first line\nsecond line!");
}

TEST_F(SheetCommandsTest, ThePullKeepsTheCaretWhereTheNewTextAllows)
{
    turnCloudOn();
    start(cloud,
          {
              {idA, "0123456789"},
              {idB, "b"         }
    },
          idA);
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(3);
    edit.setTextCursor(cursor);
    putFile(cloud / (str(idA) + ".txt"), "abcdefghijkl");
    setModified(cloud / (str(idA) + ".txt"), store->current().modified + 1);
    letItStandStill();
    commands->pullSheets();
    EXPECT_EQ(port.text(), u"abcdefghijkl");
    EXPECT_EQ(port.caret(), 3);
}

TEST_F(SheetCommandsTest, ThePullLeavesTheEditorAloneWhenTheCurrentSheetDidNotChange)
{
    for (bool cloudOn : {true, false}) {
        SCOPED_TRACE(cloudOn);
        const fs::path folder = freshFolder(cloudOn);
        start(folder,
              {
                  {idA, "a"},
                  {idB, "b"}
        },
              idA);
        type(u"x"_qs);
        runPendingSave();
        edit.undo(); // the editor differs from the store: a pull must not overwrite it blindly
        putFile(folder / (str(idB) + ".txt"), "b elsewhere");
        setModified(folder / (str(idB) + ".txt"), longAgo + 9);
        platform::pinNow(platform::now() + 10);
        letItStandStill();
        commands->pullSheets();
        EXPECT_EQ(port.text(), u"a");
        // Another sheet rewritten on disk comes in, in either folder.
        EXPECT_EQ(store->sheets()[1].text, u"b elsewhere");
        platform::pinNow(std::nullopt);
    }
}

TEST_F(SheetCommandsTest, ThePullRunsEveryFourSeconds)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    commands->startPulling();
    EXPECT_TRUE(commands->pullTimer().isActive());
    EXPECT_FALSE(commands->pullTimer().isSingleShot());
    EXPECT_EQ(commands->pullTimer().interval(), 4000);
}

// Another wake-up (the live results' tick) takes a pull due within a second along, and moves the
// timer past the tick after the next four; a pull further off waits for its own time.
TEST_F(SheetCommandsTest, APullDueSoonRunsWithAnotherWakeUp)
{
    start(local,
          {
              {idA, "a"}
    },
          idA);
    commands->startPulling();
    putFile(local / (str(idA) + ".txt"), "from elsewhere");
    setModified(local / (str(idA) + ".txt"), store->current().modified + 1);

    commands->pullAlongWithWake(); // four seconds off
    EXPECT_EQ(port.text(), u"a");
    EXPECT_EQ(commands->pullTimer().interval(), 4000);

    letItStandStill();
    commands->pullTimer().start(300);
    commands->pullAlongWithWake();
    EXPECT_EQ(port.text(), u"from elsewhere");
    EXPECT_TRUE(commands->pullTimer().isActive());
    EXPECT_FALSE(commands->pullTimer().isSingleShot());
    EXPECT_EQ(commands->pullTimer().interval(), 4500);
    // Its own time, without ticks, goes back to the whole interval.
    commands->pullTimer().start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands->pullTimer().interval() == 4000; }));
}

} // namespace
} // namespace tamsu::app::testing

#include "app/editor/Editor.h"

namespace tamsu::app::testing {
namespace {

// The same commands over the application's editor, which keeps an undo history of its own.
class SheetCommandsEditorTest : public SheetFolders {};

TEST_F(SheetCommandsEditorTest, TheCommandsDriveTheApplicationsEditor)
{
    turnCloudOn();
    putSheets(cloud,
              {
                  {idA, "1 + 2"},
                  {idB, "b"    }
    },
              idA);
    SheetStore store;
    Editor editor;
    TextEditSheetEditor port(
        &editor, [&] { editor.recompute(); }, [&](const QString& text) { editor.setText(text); });
    SheetCommands commands(store, port);
    int edits = 0;
    editor.onEdit = [&] {
        ++edits;
        commands.scheduleSave();
    };
    commands.loadCurrentSheet();
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(commands.saveTimer().isActive());
    ASSERT_EQ(editor.outputs().size(), 1u);
    EXPECT_TRUE(editor.outputs()[0].display);

    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, u"0"_qs);
    EXPECT_EQ(edits, 1);
    commands.flush();
    putFile(cloud / (str(idA) + ".txt"), "7 * 6");
    setModified(cloud / (str(idA) + ".txt"), store.current().modified + 1);
    platform::pinNow(platform::now() + 10);
    commands.pullSheets(); // the first look; it may be half written yet
    EXPECT_EQ(editor.text(), u"1 + 20");
    store.lookAgain();
    EXPECT_EQ(editor.text(), u"7 * 6");
    EXPECT_FALSE(commands.saveTimer().isActive());
    editor.undo();
    EXPECT_EQ(editor.text(), u"1 + 20");
}

} // namespace
} // namespace tamsu::app::testing
