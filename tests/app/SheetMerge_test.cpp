// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/StoredSettings.h"
#include "app/support/SheetFixture.h"

#include <functional>
#include <gmock/gmock.h>
#include <string_view>
#include <unistd.h>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// The store under test plays this machine, while the tests change its folders directly to play
// another machine or a sync client.
class SheetMergeTest : public SheetFolders {
public:
    fs::path fileIn(const fs::path& folder, const QString& id) const
    {
        // A sheet's file is named after its id, in the local folder as in the synced one, so the
        // same sheet can be compared in both.
        return folder / (str(id) + ".txt");
    }

    // The merge that takes in what stood still: a first look, the settle timer, the merge.
    static bool merge(SheetStore& store)
    {
        // This first result is dropped: a file that has just changed is only noted here and taken
        // in by the second call.
        store.syncFromDisk(false);
        // Called directly in place of the timer, so the tests need not wait for it.
        store.lookAgain();
        return store.syncFromDisk(false);
    }

    // What another machine does: a new text for a sheet file, dated `longAgo + later`.
    void edit(const QString& id, const std::string& text, double later)
    {
        putFile(fileIn(cloud, id), text);
        // The date is set after the text, since writing the file dates it now. A negative `later`
        // makes the file older than the sheets put there at the start.
        setModified(fileIn(cloud, id), longAgo + later);
    }
};

// Each row changes the folder behind an open store with the sheets a, b and c, where b is current,
// then merges and compares the result, the texts in order and the writes.
TEST_F(SheetMergeTest, MergeTakesInWhatChangedInTheFolder)
{
    // `result` is what the merge returns, true in the rows where the current sheet's text changed.
    // A change to another sheet gives false even though `texts` shows it taken in. `fileLog` holds
    // what the merge itself did to the files.
    struct Row {
        const char* name;
        std::function<void(SheetMergeTest&)> change;
        bool result;
        Strings texts;
        Strings fileLog;
    };

    // 0xC3 announces a two-byte character, but 0x28 is a plain "(" and cannot be its second byte.
    // The text read is therefore U+FFFD followed by "(".
    const std::string bad = "\xC3\x28";
    // The first rows fix the margin: a file has to be more than half a second newer than the
    // sheet, so 0.6 is taken and 0.5 is not. Of the deleted sheets, another one disappears from
    // the list, while the current one stays and its file is written again.
    const std::vector<Row> rows = {
        {"nothing",                                 [](SheetMergeTest&) {},         false, {"a", "b", "c"},            {}},
        {"current edited 0.6 s later",
         [](SheetMergeTest& t) { t.edit(idB, "b2", 0.6); },
         true,                                                                             {"a", "b2", "c"},
         {}                                                                                                              },
        {"current edited 0.5 s later",
         [](SheetMergeTest& t) { t.edit(idB, "b2", 0.5); },
         false,                                                                            {"a", "b", "c"},
         {}                                                                                                              },
        {"current edited 0.4 s later",
         [](SheetMergeTest& t) { t.edit(idB, "b2", 0.4); },
         false,                                                                            {"a", "b", "c"},
         {}                                                                                                              },
        {"current edited earlier",
         [](SheetMergeTest& t) { t.edit(idB, "b2", -10); },
         false,                                                                            {"a", "b", "c"},
         {}                                                                                                              },
        {"other edited 0.6 s later",
         [](SheetMergeTest& t) { t.edit(idA, "a2", 0.6); },
         false,                                                                            {"a2", "b", "c"},
         {}                                                                                                              },
        {"current touched, text unchanged",
         [](SheetMergeTest& t) { t.edit(idB, "b", 3); },
         false,                                                                            {"a", "b", "c"},
         {}                                                                                                              },
        {"new sheet",
         [](SheetMergeTest& t) { putFile(t.fileIn(t.cloud, idD), "d"); },
         false,                                                                            {"a", "b", "c", "d"},
         {}                                                                                                              },
        {"new sheet placed by the index",
         [](SheetMergeTest& t) {
             putFile(t.fileIn(t.cloud, idD), "d");
             // The index on disk leaves out b, which is known here, so b keeps its place in the
             // list behind those named. It also names a as current, which the merge does not
             // follow.
             putFile(t.cloud / "index.json", indexJson({idD, idC, idA}, idA));
         },                                                                         false,
         {"d", "c", "a", "b"},
         {}                                                                                                              },
        {"new sheet with a damaged index",
         [](SheetMergeTest& t) {
             putFile(t.fileIn(t.cloud, idD), "d");
             // The JSON breaks off. The known sheets then keep their order, and the new one goes
             // to the end.
             putFile(t.cloud / "index.json", "{\"order\":[");
         },                                                                         false,
         {"a", "b", "c", "d"},
         {}                                                                                                              },
        {"index lists one twice",
         [](SheetMergeTest& t) {
             // The second mention of c is skipped, so c keeps the place of its first one and no
             // sheet shows twice.
             putFile(t.cloud / "index.json", indexJson({idC, idA, idC, idB}, idA));
         },                                                                         false,
         {"c", "a", "b"},
         {}                                                                                                              },
        {"other deleted",
         [](SheetMergeTest& t) { fs::remove(t.fileIn(t.cloud, idA)); },
         false,                                                                            {"b", "c"},
         {}                                                                                                              },
        {"current deleted",
         [](SheetMergeTest& t) { fs::remove(t.fileIn(t.cloud, idB)); },
         false,                                                                            {"a", "b", "c"},
         {"write B"}                                                                                                     },
        {"other still a placeholder",
         [](SheetMergeTest& t) {
             fs::remove(t.fileIn(t.cloud, idA));
             // A hidden ".name.icloud" file is what iCloud Drive leaves in place of a file not
             // downloaded. While only that is there, a sheet that is not current drops out of the
             // list.
             putFile(t.cloud / ("." + str(idA) + ".txt.icloud"), "");
         },                                                                         false,
         {"b", "c"},
         {}                                                                                                              },
        {"names that are no sheet",
         [](SheetMergeTest& t) {
             // The ending must be exactly ".txt": other capitals or anything after it rule a file
             // out, and so does a name that is not an id.
             putFile(t.cloud / (str(idD) + ".TXT"), "D");
             putFile(t.cloud / (str(idD) + ".Txt"), "D");
             putFile(t.cloud / (str(idD) + ".txt.bak"), "D");
             putFile(t.cloud / "index.txt.tmp", "D");
         },                                                                         false,
         {"a", "b", "c"},
         {}                                                                                                              },
        {"known sheet not UTF-8",
         [bad](SheetMergeTest& t) { t.edit(idA, bad, 5); },
         false,                                                                            {"\uFFFD(", "b", "c"},
         {}                                                                                                              },
        {"new sheet not UTF-8",
         [bad](SheetMergeTest& t) { putFile(t.fileIn(t.cloud, idD), bad); },
         false,                                                                            {"a", "b", "c", "\uFFFD("},
         {}                                                                                                              },
        {"known sheet unreadable",
         [](SheetMergeTest& t) {
             fs::remove(t.fileIn(t.cloud, idA));
             // A folder under the sheet's name is there and looks newer but cannot be read as a
             // file. The text already known is kept, where a missing file would have removed the
             // sheet.
             fs::create_directory(t.fileIn(t.cloud, idA));
             setModified(t.fileIn(t.cloud, idA), longAgo + 5);
         },                                                                         false,
         {"a", "b", "c"},
         {}                                                                                                              },
        {"new sheet unreadable",
         [](SheetMergeTest& t) { fs::create_directory(t.fileIn(t.cloud, idD)); },
         false,                                                                            {"a", "b", "c"},
         {}                                                                                                              },
        {"new sheet in lower case",
         [](SheetMergeTest& t) { putFile(t.fileIn(t.cloud, idD.toLower()), "d"); },
         false,                                                                            {"a", "b", "c", "d"},
         {}                                                                                                              },
        {"lower-case twin of the current sheet",
         [](SheetMergeTest& t) {
             // Two files stand for the same sheet on a file system that tells capitals apart. The
             // one spelled as the id counts, even though the twin is newer.
             putFile(t.fileIn(t.cloud, idB.toLower()), "twin");
             setModified(t.fileIn(t.cloud, idB.toLower()), longAgo + 9);
         },                                                                         false,
         {"a", "b", "c"},
         {}                                                                                                              },
        {"lower-case file left of a deleted sheet",
         [](SheetMergeTest& t) {
             // With the capital spelling gone, the lower-case file stands for the sheet. Its newer
             // text is taken, and the id in memory keeps its capitals, as the check of currentID
             // shows.
             fs::rename(t.fileIn(t.cloud, idB), t.fileIn(t.cloud, idB.toLower()));
             t.edit(idB.toLower(), "lower", 9);
         },                                                                         true,
         {"a", "lower", "c"},
         {}                                                                                                              },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left, such as stray files or a folder in place of a sheet.
        fs::remove_all(cloudRoot);
        turnCloudOn();
        putSheets(cloud,
                  {
                      {idA, "a"},
                      {idB, "b"},
                      {idC, "c"}
        },
                  idB);
        // Shared with the store, so the test can read and clear the log while the store goes on
        // using it.
        auto files = std::make_shared<RecordingFiles>();
        SheetStore store(files);
        ASSERT_THAT(textsOf(store), ElementsAre("a", "b", "c"));
        row.change(*this);
        // Taken after the row's change, because some rows write an index of their own. What must
        // stay the same is that one, damaged or not.
        const std::string indexBefore = fileBytes(cloud / "index.json").value_or("");
        // Drops what opening the store logged, so that only the merge's own writes are compared.
        files->log.clear();
        EXPECT_EQ(merge(store), row.result);
        EXPECT_EQ(textsOf(store), row.texts);
        // The current sheet stays current in every row, also where its file was deleted.
        EXPECT_EQ(store.currentID(), idB);
        EXPECT_EQ(files->named(), row.fileLog);
        // The merge never writes the index.
        EXPECT_EQ(fileBytes(cloud / "index.json").value_or(""), indexBefore);
    }
}

// Sheet a gets a new text and b only a new date, which shows the two sides of the rule: the date
// in memory moves together with the text and not with the file alone.
TEST_F(SheetMergeTest, ATakenTextTakesTheFileDateAndATouchedFileIsReadEachTime)
{
    turnCloudOn();
    putSheets(cloud,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    edit(idA, "a2", 0.6);
    edit(idB, "b", 0.6);
    files->reads.clear();
    // False although a was taken in, because the current sheet is b and its text is the same.
    EXPECT_FALSE(merge(store));
    EXPECT_EQ(store.sheets()[0].modified, longAgo + 0.6);
    EXPECT_EQ(store.sheets()[1].modified, longAgo); // same text: the date stays
    // Cleared so that the next merge, with nothing changed in between, is counted alone.
    files->reads.clear();
    EXPECT_FALSE(store.syncFromDisk(false));
    // The touched file is not read again while its time and size stay as they were when it was
    // last read; a merge with nothing newer reads no sheet at all.
    EXPECT_THAT(files->reads, ElementsAre("index.json"));
    // No placeholder was in the folder, so no download was asked for.
    EXPECT_THAT(files->downloads, IsEmpty());
}

TEST_F(SheetMergeTest, PlaceholdersAreAskedForAndTheMergeWaitsForNothing)
{
    turnCloudOn();
    putSheets(cloud,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    // The current sheet's file turns into a placeholder, as when iCloud Drive frees space on this
    // machine.
    fs::rename(fileIn(cloud, idB), cloud / ("." + str(idB) + ".txt.icloud"));
    // Not a sheet's name, yet it is asked for as well: the ending decides, not what stands before
    // it.
    putFile(cloud / "other.icloud", "");
    // One call is enough here: the requests go out and the current sheet's file is put back in the
    // first look, without waiting for the settle timer.
    store.syncFromDisk(false);
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(files->downloads.begin(), files->downloads.end());
    EXPECT_THAT(files->downloads, ElementsAre("." + str(idB) + ".txt.icloud", "other.icloud"));
    // The current sheet is not seen, so it stays and its file is written again.
    EXPECT_THAT(textsOf(store), ElementsAre("a", "b"));
    // The real file is back in the folder with the text from memory.
    EXPECT_EQ(fileBytes(fileIn(cloud, idB)), "b");
}

TEST_F(SheetMergeTest, WithoutTheCloudFolderNothingIsMergedUnlessForced)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    // Put there before the store opens and absent from the index. Opening loads only what the
    // index lists, so this sheet shows whether a merge took place.
    putFile(fileIn(local, idD), "d");
    for (bool cloudFolder : {false, true}) {
        SCOPED_TRACE(cloudFolder);
        if (cloudFolder)
            fs::create_directories(cloudRoot);
        auto files = std::make_shared<RecordingFiles>();
        SheetStore store(files); // "icloud" is not set
        EXPECT_FALSE(SheetStore::useICloud());
        EXPECT_FALSE(store.syncFromDisk(false));
        // The folder is not even listed, so an unforced merge costs nothing while the sheets are
        // kept locally.
        EXPECT_EQ(files->listings, 0);
        EXPECT_THAT(textsOf(store), ElementsAre("a"));
    }
    // The setting alone does not make the cloud folder the one in use: the folder has to exist
    // too, and it has just been removed.
    Prefs::shared().set("icloud", true);
    fs::remove_all(cloudRoot);
    EXPECT_FALSE(SheetStore::useICloud());
    SheetStore store;
    // Forced, the merge runs on the local folder and finds the unlisted sheet. It still returns
    // false, as the current text did not change.
    EXPECT_FALSE(store.syncFromDisk(true));
    EXPECT_THAT(textsOf(store), ElementsAre("a", "d"));
}

TEST_F(SheetMergeTest, UnsavedSheetsSurviveAMerge)
{
    turnCloudOn();
    putSheets(cloud,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    // Set before the sheet is added, so no file for it ever reaches the folder.
    files->failWrites = true;
    const SheetStore::Sheet added = store.add(u"only in memory"_qs);
    // Goes back to b, since the current sheet survives a merge anyway. The added one has to
    // survive because it is unsaved, though without a file it looks like a sheet deleted
    // elsewhere.
    store.select(idB);
    EXPECT_FALSE(store.syncFromDisk(false));
    EXPECT_THAT(textsOf(store), ElementsAre("a", "b", "only in memory"));
    files->failWrites = false;
    // Once writing works again, the sheet that failed earlier is written too, although it is not
    // the current one.
    EXPECT_TRUE(store.saveNow());
    EXPECT_EQ(fileBytes(fileIn(cloud, added.id)), "only in memory");
}

// Switching the storage place ----------------------------------------------------------------

TEST_F(SheetMergeTest, SwitchingOnIntoAnEmptyCloudFolderCopiesEverySheet)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    // Only the cloud drive's own folder exists. The folders for the sheets below it are made by
    // the switch.
    fs::create_directories(cloudRoot);
    SheetStore store;
    store.setICloud(true);
    EXPECT_TRUE(SheetStore::useICloud());
    EXPECT_EQ(store.dir(), cloud);
    EXPECT_EQ(fileBytes(fileIn(cloud, idA)), "a");
    EXPECT_EQ(fileBytes(fileIn(cloud, idB)), "b");
    // The index goes over with the same order and the same current sheet.
    EXPECT_EQ(fileBytes(cloud / "index.json"), indexJson({idA, idB}, idB));
    EXPECT_THAT(textsOf(store), ElementsAre("a", "b"));
    EXPECT_EQ(fileBytes(fileIn(local, idA)), "a"); // the place left keeps its files
    EXPECT_TRUE(fs::exists(local / "index.json"));
}

// Covers the cases of a switch at once: a is in both places and hardly newer there, b is clearly
// newer there, c exists only there and d only here.
TEST_F(SheetMergeTest, SwitchingOnIntoAFolderOfAnotherMachineMergesBoth)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"},
                  {idD, "d"}
    },
              idB);
    fs::create_directories(cloud);
    putFile(fileIn(cloud, idA), "a elsewhere");
    setModified(fileIn(cloud, idA), longAgo + 0.5); // hardly newer: this machine's text wins
    putFile(fileIn(cloud, idB), "b elsewhere");
    setModified(fileIn(cloud, idB), longAgo + 0.6); // newer: kept and taken in
    putFile(fileIn(cloud, idC), "c elsewhere");
    // The order of the folder switched to wins, so the result is c, b, a, with d at the end
    // because this index does not know it.
    putFile(cloud / "index.json", indexJson({idC, idB, idA}, idC));
    SheetStore store;
    store.setICloud(true);
    EXPECT_THAT(textsOf(store), ElementsAre("c elsewhere", "b elsewhere", "a", "d"));
    // The index there names c as current, but the sheet the user has open here stays.
    EXPECT_EQ(store.currentID(), idB);
    EXPECT_EQ(fileBytes(fileIn(cloud, idA)), "a");
    EXPECT_EQ(fileBytes(fileIn(cloud, idB)), "b elsewhere");
    EXPECT_EQ(fileBytes(fileIn(cloud, idD)), "d");
    // Written after the merge: the order now includes d, and the current sheet is this machine's.
    EXPECT_EQ(fileBytes(cloud / "index.json"), indexJson({idC, idB, idA, idD}, idB));
    // Memory and disk agree.
    for (const SheetStore::Sheet& sheet : store.sheets())
        EXPECT_EQ(fileBytes(fileIn(cloud, sheet.id)), str(sheet.text));
}

TEST_F(SheetMergeTest, SwitchingOffCopiesBackAndMergesWhatWasLeftThere)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idA);
    fs::create_directories(cloudRoot);
    SheetStore store;
    store.setICloud(true);
    // The store works in the cloud folder by now, so the removal does not reach the local copy
    // left behind by the switch.
    store.remove(idB); // gone from the cloud folder only
    store.updateCurrent(u"a in the cloud"_qs);
    // The way back follows the same rules as the way there: newer texts are copied over and sheets
    // found in the other folder are taken in.
    store.setICloud(false);
    EXPECT_FALSE(SheetStore::useICloud());
    EXPECT_EQ(store.dir(), local);
    EXPECT_EQ(fileBytes(fileIn(local, idA)), "a in the cloud");
    // The sheet deleted in the cloud folder is still in the local one, and comes back.
    EXPECT_THAT(textsOf(store), ElementsAre("a in the cloud", "b"));
    // The returning sheet is listed behind a, which stays current.
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, idB}, idA));
    // The sheet that came back is not copied to the cloud folder, which is no longer in use.
    EXPECT_FALSE(fs::exists(fileIn(cloud, idB)));
}

TEST_F(SheetMergeTest, SwitchingOnWithoutTheCloudFolderStaysInTheSupportFolder)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    SheetStore store;
    // Added after the store has opened, so the store can learn of it only by merging.
    putFile(fileIn(local, idD), "unlisted");
    store.setICloud(true);
    // The wish is remembered although it has no effect yet: useICloud() stays false until the
    // folder exists.
    EXPECT_EQ(Prefs::shared().flag("icloud"), true);
    EXPECT_FALSE(SheetStore::useICloud());
    EXPECT_EQ(store.dir(), local);
    // The switch merges the local folder even so, which is how the unlisted sheet appears here and
    // in the index.
    EXPECT_THAT(textsOf(store), ElementsAre("a", "unlisted"));
    EXPECT_EQ(fileBytes(local / "index.json"), indexJson({idA, idD}, idA));
    // A missing cloud drive is not created, since a folder made here would not be synced by
    // anything.
    EXPECT_FALSE(fs::exists(cloudRoot));
}

TEST_F(SheetMergeTest, SwitchingToThePlaceInUseDoesNothing)
{
    putSheets(local,
              {
                  {idA, "a"}
    },
              idA);
    auto files = std::make_shared<RecordingFiles>();
    SheetStore store(files);
    // Off is already the state, as the setting was never made.
    store.setICloud(false);
    // Not even the value false is stored, so the setting still counts as not made.
    EXPECT_FALSE(Prefs::shared().has("icloud"));
    EXPECT_THAT(files->log, IsEmpty());
    // The recorder has been there since the store was opened, so neither opening nor the switch
    // listed the folder.
    EXPECT_EQ(files->listings, 0);
}

TEST_F(SheetMergeTest, TheFormerProductsCloudFolderIsMovedOnce)
{
    // The cloud is on before the first store opens, and only the old folder has sheets in it.
    turnCloudOn();
    putSheets(cloudRoot / "Qov" / "Sheets",
              {
                  {idA, "from qov"}
    },
              idA);
    SheetStore store;
    EXPECT_THAT(textsOf(store), ElementsAre("from qov"));
    // The old folder is moved and not copied, so nothing is left of it at its former place.
    EXPECT_FALSE(fs::exists(cloudRoot / "Qov"));
    EXPECT_EQ(fileBytes(fileIn(cloud, idA)), "from qov");

    // With "Tamsu" there, a later "Qov" stays where it is.
    putSheets(cloudRoot / "Qov" / "Sheets",
              {
                  {idB, "later"}
    },
              idB);
    // A second store, because the move belongs to opening one. It finds the new folder there and
    // shows its sheets alone: those in the old folder are neither moved nor merged.
    SheetStore again;
    EXPECT_THAT(textsOf(again), ElementsAre("from qov"));
    EXPECT_TRUE(fs::exists(cloudRoot / "Qov"));
}

TEST_F(SheetMergeTest, AChosenSyncFolderTakesTheSheetsAndIsMergedAsTheCloudFolderIs)
{
    putSheets(local,
              {
                  {idA, "a"},
                  {idB, "b"}
    },
              idB);
    fs::create_directories(cloudRoot); // the iCloud Drive folder is the default while it exists
    EXPECT_EQ(SheetStore::iCloudRoot(), cloudRoot);
    const fs::path synced = home / "Nextcloud";
    const fs::path sheets = synced / "Tamsu" / "Sheets";
    // Only the folder the user would pick is made. "Tamsu/Sheets" below it is left to the store.
    fs::create_directories(synced);
    SheetStore store;
    EXPECT_FALSE(SheetStore::useICloud());
    // One call does two things: it remembers the folder and turns syncing on, as the checks below
    // show, and the sheets are copied there as with setICloud(true).
    store.setSyncFolder(QString::fromStdString(synced.string()));
    EXPECT_EQ(StoredSettings::syncFolder(), QString::fromStdString(synced.string()));
    EXPECT_TRUE(StoredSettings::icloud());
    EXPECT_EQ(SheetStore::iCloudRoot(), synced);
    EXPECT_TRUE(SheetStore::useICloud());
    EXPECT_EQ(store.dir(), sheets);
    EXPECT_EQ(fileBytes(fileIn(sheets, idA)), "a");
    EXPECT_EQ(fileBytes(fileIn(sheets, idB)), "b");
    EXPECT_EQ(fileBytes(sheets / "index.json"), indexJson({idA, idB}, idB));
    EXPECT_FALSE(fs::exists(cloud));               // not the iCloud Drive folder
    EXPECT_EQ(fileBytes(fileIn(local, idA)), "a"); // the place left keeps its files

    // Another machine's sheet arrives through the sync client; an edit here goes there.
    putFile(fileIn(sheets, idD), "d");
    // False because the sheet that arrived is not the current one. The texts checked next show
    // that it was taken in.
    EXPECT_FALSE(merge(store));
    EXPECT_THAT(textsOf(store), ElementsAre("a", "b", "d"));
    store.updateCurrent(u"b2"_qs);
    EXPECT_EQ(fileBytes(fileIn(sheets, idB)), "b2");

    // Choosing another folder while it is on copies the sheets there too, merging what it has.
    const fs::path other = home / "Syncthing";
    // The new folder holds one sheet and no index, so that sheet joins at the end of the present
    // order.
    putFile(fileIn(other / "Tamsu" / "Sheets", idC), "c");
    store.setSyncFolder(QString::fromStdString(other.string()));
    EXPECT_EQ(store.dir(), other / "Tamsu" / "Sheets");
    EXPECT_THAT(textsOf(store), ElementsAre("a", "b2", "d", "c"));
    EXPECT_EQ(fileBytes(fileIn(other / "Tamsu" / "Sheets", idB)), "b2");

    // Turned off, the sheets go back to the support folder; the choice stays for next time.
    store.setICloud(false);
    // The local folder still has "b" from the start. The newer "b2" replaces it on the way back.
    EXPECT_EQ(store.dir(), local);
    EXPECT_EQ(fileBytes(fileIn(local, idB)), "b2");
    EXPECT_EQ(SheetStore::iCloudRoot(), other);
}

TEST_F(SheetMergeTest, TheCloudFolderMayBeALinkToAnySyncedFolder)
{
    const fs::path synced = home / "Sync";
    fs::create_directories(synced);
    // The link needs its parent folder to exist. The link itself then takes the place of the cloud
    // folder.
    fs::create_directories(cloudRoot.parent_path());
    fs::create_symlink(synced, cloudRoot);
    Prefs::shared().set("icloud", true);
    EXPECT_TRUE(SheetStore::useICloud());
    SheetStore store;
    // The link is followed, and opening a store writes its index in the folder it points to. A
    // link at this level is the user's own choice, unlike one below it, which the next test
    // expects to be refused.
    EXPECT_TRUE(fs::exists(synced / "Tamsu" / "Sheets" / "index.json"));
}

// Whoever else can write the sync folder can put a link where its "Tamsu" or "Tamsu/Sheets"
// goes (here to the autostart folder), or make them first as their own: such a folder is never
// read or written, the sheets stay in the local folder, and the settings say so.
TEST_F(SheetMergeTest, ASheetFolderInTheSyncFolderThatIsALinkOrAnothersIsRefused)
{
    const fs::path autostart = home / ".config" / "autostart";
    // Giving a folder to another account needs root, so the third row runs only then.
    const bool root = ::geteuid() == 0;

    struct Row {
        const char* what;
        // The level at fault, which refusedSyncFolder() is expected to name: "Tamsu" itself or the
        // "Sheets" in it.
        fs::path refused; // below the cloud folder
        std::function<void()> plant;
    };

    const Row rows[] = {
        {"Tamsu a link",            "Tamsu",        [&] { fs::create_symlink(autostart, cloudRoot / "Tamsu"); }},
        {"Sheets a link",           "Tamsu/Sheets",
         [&] {
             fs::create_directories(cloudRoot / "Tamsu");
             // "Tamsu" is a real folder here and the link sits one level deeper, so checking the
             // upper level alone would not find it.
             fs::create_symlink(autostart, cloud);
         }                                                                                                     },
        {"Tamsu another account's", "Tamsu",
         [&] {
             // Only "Tamsu" changes hands. "Sheets" inside it still belongs to the account running
             // the test, so the refusal has to come from the upper folder's owner.
             fs::create_directories(cloud);
             ::chown((cloudRoot / "Tamsu").c_str(), 4242, 4242);
         }                                                                                                     },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (!root && std::string_view(row.what) == "Tamsu another account's")
            continue; // only root can give a folder away
        freshFolder(true);
        fs::remove_all(home / ".config");
        fs::create_directories(autostart);
        // Bait at both depths: a link at "Sheets" would lead to the files directly in autostart,
        // one at "Tamsu" to those in autostart/Sheets. They have proper sheet names and an index,
        // so a store that followed the link would show them as sheets.
        putFile(autostart / (str(idB) + ".txt"), "[Desktop Entry]");
        putFile(autostart / "index.json", indexJson({idB}, idB));
        putFile(autostart / "Sheets" / (str(idB) + ".txt"), "[Desktop Entry]");
        putFile(autostart / "Sheets" / "index.json", indexJson({idB}, idB));
        putSheets(local,
                  {
                      {idA, "a"}
        },
                  idA);
        // Planted before the first store opens, so opening is tested as well.
        row.plant();
        EXPECT_EQ(SheetStore::refusedSyncFolder(), cloudRoot / row.refused);
        EXPECT_FALSE(SheetStore::useICloud());
        {
            // The store gets a scope of its own, so that it is gone before the folders are checked
            // and whatever it does on closing is included.
            SheetStore store;
            EXPECT_EQ(store.dir(), local);
            EXPECT_THAT(textsOf(store), ElementsAre("a"));
            // From here on each way of touching the folder is tried: saving, adding, a forced
            // merge and turning the cloud on.
            store.updateCurrent(u"typed"_qs);
            store.add(u"new"_qs);
            EXPECT_FALSE(store.syncFromDisk(true));
            store.setICloud(true);
            EXPECT_THAT(textsOf(store), ElementsAre("typed", "new"));
            // Refusing the folder does not leave the edits waiting in memory: they are saved in
            // the local folder.
            EXPECT_FALSE(store.hasUnsaved());
        }
        EXPECT_EQ(fileBytes(local / (str(idA) + ".txt")), "typed");
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(autostart))
            left.push_back(entry.path().lexically_relative(autostart).string());
        // The listing has no fixed order. Compared as bytes, capitals come before small letters,
        // so "Sheets" stands ahead of "index.json".
        std::sort(left.begin(), left.end());
        // Exactly the five entries put there: no new file, no temporary one, and none removed.
        EXPECT_THAT(left, ElementsAre(str(idB) + ".txt", "Sheets", "Sheets/" + str(idB) + ".txt",
                                      "Sheets/index.json", "index.json"));
        // The names alone would not show a file that was overwritten, so the contents are compared
        // too.
        EXPECT_EQ(fileBytes(autostart / (str(idB) + ".txt")), "[Desktop Entry]");
        EXPECT_EQ(fileBytes(autostart / "Sheets" / (str(idB) + ".txt")), "[Desktop Entry]");
    }
}

} // namespace
} // namespace tamsu::app::testing
