// SPDX-License-Identifier: GPL-3.0-or-later
// Sheet files that other programs write: sync clients writing in place, renaming over, leaving
// conflict copies; another account replacing a file. The settle timer never runs by itself here:
// each test takes the second look itself (lookAgain).
#include "app/l10n/L10n.h"
#include "app/sheets/SheetCommands.h"
#include "app/support/SheetFixture.h"

#include <QSet>
#include <QTest>
#include <QTextEdit>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// Reads as an account that is not the file's owner would: a file whose mode lets its owner alone
// read it, or no one, cannot be read. (Tests run as root too, which reads any file whatever its
// mode; this is what a user's process meets.)
class FilesOfAnotherAccount : public RecordingFiles {
public:
    std::optional<std::string> read(const fs::path& file) override
    {
        struct stat info {};

        if (::lstat(file.c_str(), &info) == 0 && (info.st_mode & S_IROTH) == 0 &&
            (info.st_mode & S_IRUSR) == 0)
            return std::nullopt;
        return RecordingFiles::read(file);
    }
};

class SheetOutsideTest : public SheetFolders {
public:
    std::shared_ptr<FilesOfAnotherAccount> files = std::make_shared<FilesOfAnotherAccount>();
    std::unique_ptr<SheetStore> store;
    std::vector<QString> kept; // outsideKept

    void open(const fs::path& folder, const std::vector<std::pair<QString, std::string>>& sheets,
              const QString& current)
    {
        putSheets(folder, sheets, current);
        openStore();
    }

    void openStore()
    {
        kept.clear();
        store = std::make_unique<SheetStore>(files);
        store->settleTimer().setInterval(24 * 3600 * 1000);
        QObject::connect(store.get(), &SheetStore::outsideKept,
                         [this](const QString& id) { kept.push_back(id); });
    }

    fs::path fileIn(const fs::path& folder, const QString& id) const
    {
        return folder / (str(id) + ".txt");
    }

    // What the pull does, once before and once after the settle timer.
    bool pullTwice()
    {
        bool replaced = pull();
        store->lookAgain();
        replaced = pull() || replaced;
        return replaced;
    }

    bool pull()
    {
        bool replaced = SheetStore::useICloud() && store->syncFromDisk(false);
        return store->takeOutsideChanges() || replaced;
    }

    std::string onDisk(const QString& id) const
    {
        return fileBytes(store->dir() / (str(id) + ".txt")).value_or("(none)");
    }
};

// A file truncated (or written blank) from outside, while the sheet has no edit here: the sheet
// keeps its text, is not dropped on leaving it, and gets its text back in the file at the end
// when the file is empty still. A blank sheet whose blank text came from another program stays.
TEST_F(SheetOutsideTest, AnEmptiedFileNeverEmptiesOrDeletesASheet)
{
    struct Case {
        const char* name;
        bool cloudFolder;
        std::string blank;
    };

    for (const Case& c : {
             Case{"local folder, truncated", false, ""      },
             Case{"local folder, blank",     false, " \n\n" },
             Case{"cloud folder, truncated", true,  ""      },
             Case{"cloud folder, blank",     true,  "\n \t "},
    }) {
        SCOPED_TRACE(c.name);
        const fs::path folder = freshFolder(c.cloudFolder);
        open(folder,
             {
                 {idA, "a text"},
                 {idB, "b text"},
                 {idC, "c text"}
        },
             idA);
        for (const QString& id : {idA, idB})
            putFile(fileIn(folder, id), c.blank);
        EXPECT_FALSE(pullTwice());
        EXPECT_FALSE(pullTwice());
        EXPECT_THAT(textsOf(*store), ElementsAre("a text", "b text", "c text"));
        store->select(idB);
        store->select(idC);
        store->select(idA);
        EXPECT_THAT(textsOf(*store), ElementsAre("a text", "b text", "c text"));
        EXPECT_EQ(onDisk(idA), c.blank);
        EXPECT_EQ(onDisk(idB), c.blank);
        EXPECT_EQ(fileBytes(folder / "index.json"), indexJson({idA, idB, idC}, idA));
        // Ours is at risk until it is back on disk: the end writes it there.
        EXPECT_EQ(store->atRisk().size(), 2u);
        EXPECT_TRUE(store->saveNow());
        EXPECT_EQ(onDisk(idA), "a text");
        EXPECT_EQ(onDisk(idB), "b text");
        EXPECT_THAT(store->atRisk(), IsEmpty());
    }

    // A new blank sheet of another machine, and one of ours that another program wrote blank
    // again, stay when left.
    const fs::path folder = freshFolder(true);
    open(folder,
         {
             {idA, "a"},
             {idB, "" }
    },
         idA);
    putFile(fileIn(folder, idB), "\n");
    putFile(fileIn(folder, idD), "");
    pullTwice();
    EXPECT_THAT(idsOf(*store), ElementsAre(str(idA), str(idB), str(idD)));
    store->select(idD);
    store->select(idB);
    store->select(idA);
    EXPECT_THAT(idsOf(*store), ElementsAre(str(idA), str(idB), str(idD)));
    EXPECT_TRUE(fs::exists(fileIn(folder, idB)));
    EXPECT_TRUE(fs::exists(fileIn(folder, idD)));

    // A blank sheet made here still goes when left.
    store->add(QString());
    store->select(idA);
    EXPECT_EQ(store->sheets().size(), 3u);
}

// A file being written is taken in only once it stands still: the same time, size and content
// at a look and at one after the settle timer ran. Until then the sheet keeps its text.
TEST_F(SheetOutsideTest, AFileIsTakenInOnlyOnceItStoodStill)
{
    for (bool cloudFolder : {false, true}) {
        SCOPED_TRACE(cloudFolder);
        const fs::path folder = freshFolder(cloudFolder);
        open(folder,
             {
                 {idA, "line 1\nline 2"},
                 {idB, "b"             }
        },
             idA);
        const fs::path file = fileIn(folder, idA);
        const std::vector<std::string> steps = {"", "line 1\nli", "line 1\nline 2\nline 3"};
        for (const std::string& step : steps) {
            putFile(file, step);
            EXPECT_FALSE(pull());
            EXPECT_EQ(store->current().text, u"line 1\nline 2");
            EXPECT_TRUE(store->settleTimer().isActive());
            store->settleTimer().stop();
        }
        // A look before the timer ran again sees nothing new either.
        EXPECT_FALSE(pull());
        store->lookAgain();
        EXPECT_TRUE(pull());
        EXPECT_EQ(store->current().text, u"line 1\nline 2\nline 3");
        EXPECT_FALSE(pull());

        // Switching to a sheet looks, and shows it once it stood still.
        putFile(fileIn(folder, idB), "b elsewhere");
        store->select(idB);
        EXPECT_EQ(store->current().text, u"b");
        store->lookAgain();
        EXPECT_TRUE(pull());
        EXPECT_EQ(store->current().text, u"b elsewhere");
    }
}

// A save while the file is being written waits for it to stand still, then keeps its whole text
// beside ours.
TEST_F(SheetOutsideTest, ASaveWaitsForAFileBeingWrittenThenKeepsBoth)
{
    open(local,
         {
             {idA, "a"}
    },
         idA);
    const fs::path file = fileIn(local, idA);
    putFile(file, "");
    store->updateCurrent(u"a ours"_qs);
    EXPECT_EQ(onDisk(idA), "");
    EXPECT_EQ(store->atRisk().size(), 1u);
    putFile(file, "a theirs, half");
    store->lookAgain(); // changed again: still waiting
    EXPECT_EQ(onDisk(idA), "a theirs, half");
    putFile(file, "a theirs, half and the rest");
    store->updateCurrent(u"a ours!"_qs);
    EXPECT_EQ(onDisk(idA), "a theirs, half and the rest");
    store->lookAgain();
    EXPECT_EQ(onDisk(idA), "a ours!");
    ASSERT_EQ(store->sheets().size(), 2u);
    EXPECT_EQ(store->sheets()[1].text,
              u"# Changed elsewhere: a theirs, half and the rest\na theirs, half and the rest");
    EXPECT_THAT(kept, ElementsAre(store->sheets()[1].id));
    EXPECT_THAT(store->atRisk(), IsEmpty());

    // At the end nothing waits: whatever is there is kept, and ours written.
    putFile(file, "a theirs again");
    store->updateCurrent(u"a ours!!"_qs);
    EXPECT_EQ(onDisk(idA), "a theirs again");
    EXPECT_TRUE(store->saveNow());
    EXPECT_EQ(onDisk(idA), "a ours!!");
    EXPECT_EQ(str(store->sheets()[1].text),
              "# Changed elsewhere: a theirs again\na theirs, half and the rest\na theirs again");
}

// Another program rewriting the sheet over and over while it is edited here: one copy, which
// takes each later text and keeps the lines of earlier ones that neither holds; once the user
// edits that copy, the next conflict gets a copy of its own.
TEST_F(SheetOutsideTest, ConflictsWhileACopyIsOpenGoIntoThatCopy)
{
    open(local,
         {
             {idA, "shared"},
             {idB, "b"     }
    },
         idA);
    const fs::path file = fileIn(local, idA);
    QString ours = u"shared"_qs;
    std::string theirs = "shared";
    for (int i = 1; i <= 15; ++i) {
        // Theirs took ours in before writing again, as a client that saw our last save does.
        theirs = (i % 2 ? onDisk(idA) : theirs) + "\ntheirs " + std::to_string(i);
        putFile(file, theirs);
        ours += u"\nours "_qs + QString::number(i);
        store->updateCurrent(ours);
        store->lookAgain();
    }
    ASSERT_EQ(store->sheets().size(), 3u);
    EXPECT_EQ(store->sheets()[0].text, ours);
    EXPECT_EQ(onDisk(idA), str(ours));
    const SheetStore::Sheet copy = store->sheets()[1];
    EXPECT_TRUE(copy.text.startsWith(u"# Changed elsewhere: shared\n"));
    for (int i = 1; i <= 15; ++i)
        EXPECT_TRUE(copy.text.contains(u"\ntheirs "_qs + QString::number(i) + u'\n') ||
                    copy.text.endsWith(u"\ntheirs "_qs + QString::number(i)))
            << i;
    EXPECT_EQ(onDisk(copy.id), str(copy.text));
    EXPECT_EQ(kept.size(), 15u); // the footer says so each time
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, copy.id, idB}, idA));

    store->select(copy.id);
    store->updateCurrent(copy.text + u"\nmine now"_qs);
    store->select(idA);
    putFile(file, "theirs 16");
    store->updateCurrent(ours + u"\nours 16"_qs);
    store->lookAgain();
    ASSERT_EQ(store->sheets().size(), 4u);
    EXPECT_EQ(store->sheets()[1].text, u"# Changed elsewhere: theirs 16\ntheirs 16");
    EXPECT_EQ(store->sheets()[2].text, copy.text + u"\nmine now"_qs);
}

// A sync client's conflict copies, and any other ".txt" beside the sheets, become sheets the
// way another program's text of an edited sheet does, and the file goes once that sheet is
// written.
TEST_F(SheetOutsideTest, ConflictCopiesOfASyncClientBecomeSheets)
{
    turnCloudOn();
    open(cloud,
         {
             {idA, "a"},
             {idB, "b"},
             {idC, "c"}
    },
         idA);
    const std::string dropbox = str(idB) + " (conflicted copy 2026-03-14).txt";
    const std::string syncthing = str(idA) + ".sync-conflict-20260314-093000-ABCDEF.txt";
    const std::string other = "Sheet (conflicted copy).txt";
    putFile(cloud / dropbox, "b from the laptop");
    putFile(cloud / syncthing, "Rent: 1300\na elsewhere");
    putFile(cloud / other, "loose notes");
    putFile(cloud / ("{" + str(idD) + "}.txt"), "loose notes"); // the same text: one sheet
    putFile(cloud / "notes.txt", "loose notes");
    putFile(cloud / (str(idC) + " (conflicted copy).txt"), "c"); // what the sheet holds
    putFile(cloud / ".hidden.txt", "work in progress");
    putFile(cloud / "blank (conflicted copy).txt", " \n");
    putFile(cloud / (str(idD) + ".TXT"), "not ours");

    EXPECT_FALSE(store->syncFromDisk(false));
    EXPECT_EQ(store->sheets().size(), 3u); // nothing before the files stood still
    store->lookAgain();
    EXPECT_FALSE(store->syncFromDisk(false));
    EXPECT_THAT(textsOf(*store),
                ElementsAre("a", "# Changed elsewhere: Rent: 1300\nRent: 1300\na elsewhere", "b",
                            "# Changed elsewhere: b from the laptop\nb from the laptop", "c",
                            "# Changed elsewhere: loose notes\nloose notes"));
    EXPECT_EQ(store->currentID(), idA);
    EXPECT_EQ(kept.size(), 3u);
    std::vector<QString> order;
    for (const SheetStore::Sheet& sheet : store->sheets()) {
        order.push_back(sheet.id);
        EXPECT_EQ(onDisk(sheet.id), str(sheet.text));
    }
    EXPECT_EQ(fileBytes(cloud / "index.json"), indexJson(order, idA));
    for (const std::string& gone : {dropbox, syncthing, other, str(idC) + " (conflicted copy).txt",
                                    std::string("notes.txt"), "{" + str(idD) + "}.txt"})
        EXPECT_FALSE(fs::exists(cloud / gone)) << gone;
    for (const std::string& left : {std::string(".hidden.txt"),
                                    std::string("blank (conflicted copy).txt"), str(idD) + ".TXT"})
        EXPECT_TRUE(fs::exists(cloud / left)) << left;

    // A copy that cannot be written keeps its file for the next merge.
    putFile(cloud / other, "more notes");
    store->syncFromDisk(false);
    store->lookAgain();
    files->failWrites = true;
    store->syncFromDisk(false);
    EXPECT_TRUE(fs::exists(cloud / other));
    files->failWrites = false;
}

// A sheet file replaced by one this program cannot read (another account's, mode 0600 or none):
// the save leaves it as it is and keeps ours as a new sheet, which goes on as the current one.
TEST_F(SheetOutsideTest, AFileOfAnotherAccountIsLeftAloneAndOursKeptApart)
{
    for (bool cloudFolder : {false, true}) {
        SCOPED_TRACE(cloudFolder);
        const fs::path folder = freshFolder(cloudFolder);
        open(folder,
             {
                 {idA, "a"},
                 {idB, "b"}
        },
             idA);
        const fs::path file = fileIn(folder, idA);
        fs::remove(file);
        putFile(file, "another account's");
        ::chmod(file.c_str(), 0);
        pullTwice();
        EXPECT_THAT(textsOf(*store), ElementsAre("a", "b"));

        store->updateCurrent(u"a ours"_qs);
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(fileBytes(file), "another account's");
        ASSERT_EQ(store->sheets().size(), 3u);
        const SheetStore::Sheet ours = store->sheets()[1];
        EXPECT_EQ(ours.text, u"a ours");
        EXPECT_EQ(store->currentID(), ours.id);
        EXPECT_EQ(store->sheets()[0].text, u"a"); // as it was before the edit
        EXPECT_EQ(onDisk(ours.id), "a ours");
        EXPECT_THAT(kept, ElementsAre(ours.id));
        EXPECT_EQ(fileBytes(folder / "index.json"), indexJson({idA, ours.id, idB}, ours.id));
        store->updateCurrent(u"a ours!"_qs);
        EXPECT_EQ(onDisk(ours.id), "a ours!");
        EXPECT_EQ(store->sheets().size(), 3u);
    }
}

// Two sides typing into one sheet through a sync client. Ours types into the editor; the other
// side takes in what is on disk, adds a line of its own and writes through the client while we
// type: in place (truncate, half, a pause in which we save and type on, the rest), renaming a
// temporary file over the sheet before our save, or leaving a conflict copy beside it. No line of
// either side is lost: each is in a sheet, in memory and on disk.
class TwoSidesTest : public SheetOutsideTest {
public:
    QTextEdit edit;
    TextEditSheetEditor port{&edit, [] {}};
    std::unique_ptr<SheetCommands> commands;

    void start()
    {
        turnCloudOn();
        open(cloud,
             {
                 {idA, "# shared"},
                 {idB, "b"       }
        },
             idA);
        commands = std::make_unique<SheetCommands>(*store, port);
        QObject::connect(&edit, &QTextEdit::textChanged, commands.get(),
                         &SheetCommands::scheduleSave);
        commands->loadCurrentSheet();
    }

    void typeLine(const QString& line)
    {
        edit.moveCursor(QTextCursor::End);
        QTest::keyClick(&edit, Qt::Key_Return);
        QTest::keyClicks(&edit, line);
    }

    void save() { commands->flush(); }

    // The pull of the commands, after a pause in typing.
    void pullAfterAPause()
    {
        platform::pinNow(platform::now() + 10);
        commands->pullSheets();
        platform::pinNow(std::nullopt);
    }
};

TEST_F(TwoSidesTest, NoLineOfEitherSideIsLost)
{
    enum class Client {
        inPlace,
        renameOver,
        conflictCopy
    };
    for (const Client client : {Client::inPlace, Client::renameOver, Client::conflictCopy}) {
        SCOPED_TRACE(static_cast<int>(client));
        fs::remove_all(cloudRoot);
        start();
        const fs::path file = fileIn(cloud, idA);
        std::vector<std::string> lines;
        for (int round = 1; round <= 12; ++round) {
            const std::string ourLine = "ours " + std::to_string(round);
            const std::string theirLine = "theirs " + std::to_string(round);
            lines.push_back(ourLine);
            lines.push_back(theirLine);
            const std::string theirs = fileBytes(file).value_or("") + "\n" + theirLine;
            typeLine(QString::fromStdString(ourLine));
            switch (client) {
            case Client::inPlace: {
                const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
                ASSERT_GE(fd, 0);
                save();
                const size_t half = theirs.size() / 2;
                ASSERT_EQ(::write(fd, theirs.data(), half), static_cast<ssize_t>(half));
                typeLine(u"."_qs);
                save();
                ASSERT_EQ(::write(fd, theirs.data() + half, theirs.size() - half),
                          static_cast<ssize_t>(theirs.size() - half));
                ::close(fd);
                break;
            }
            case Client::renameOver:
                putFile(cloud / ".client.tmp", theirs);
                fs::rename(cloud / ".client.tmp", file);
                save();
                break;
            case Client::conflictCopy:
                save();
                putFile(cloud / (str(idA) + " (conflicted copy " + std::to_string(round) + ").txt"),
                        theirs);
                break;
            }
            if (round % 3 == 0)
                pullAfterAPause();
            store->lookAgain();
            store->lookAgain();
            if (round % 4 == 0)
                pullAfterAPause();
        }
        save();
        pullAfterAPause();
        store->lookAgain();
        pullAfterAPause();
        ASSERT_TRUE(store->saveNow());

        std::set<std::string> inSheets, onDisk;
        for (const SheetStore::Sheet& sheet : store->sheets()) {
            for (const QString& line : sheet.text.split(u'\n'))
                inSheets.insert(str(line));
            for (const QString& line : QString::fromStdString(this->onDisk(sheet.id)).split(u'\n'))
                onDisk.insert(str(line));
        }
        int lost = 0;
        for (const std::string& line : lines) {
            if (!inSheets.contains(line) || !onDisk.contains(line)) {
                ++lost;
                ADD_FAILURE() << "lost: " << line;
            }
        }
        EXPECT_EQ(lost, 0);

        if (client != Client::conflictCopy) { // one copy, folded
            EXPECT_LE(store->sheets().size(), 3u);
        }
        commands.reset();
        store.reset();
    }
}

} // namespace
} // namespace tamsu::app::testing
