// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetFiles.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tamsu::app {

// The one place that knows the user's sheets: every sheet in memory in display order, the one
// shown in the editor, and their mirror on disk, one UTF-8 file per sheet ("<UUID>.txt", the
// identifier in upper case) plus "index.json" (the order and the current sheet) in the folder
// "Sheets" of the application support folder or of the cloud folder.
//
// Memory is authoritative. A write that fails is remembered and tried again at the next save
// (and by saveNow at termination); it never truncates what is on disk, and no error is shown.
// What another program writes is never overwritten: each sheet file's time, size and content
// are recorded at every read and write and looked at again before the next write. A file
// changed meanwhile may still be being written (a sync client writes in place: it truncates,
// then writes in pieces), so it is acted on only once it has stood still: the same time, size
// and content at a look and at a second one after the settle timer has run (lookAgain). Until
// then nothing is taken in and a save of that sheet waits. A file that stood still is taken in
// when its sheet holds no edit of its own, but never an empty or blank text over one that holds
// text; when the sheet holds an edit, the other text is kept as a sheet of its own next to it
// ("Changed elsewhere"), and later versions of that file go into the same copy while the user
// has not touched it. A file that can no longer be read (another account's) is left alone, and
// our text goes into a new sheet. In the cloud folder, a sync client's conflict copies and any
// other ".txt" beside the sheets become such copies too, and the file goes once its text is
// safely in a sheet. A blank sheet is dropped on leaving it only when its blank text is ours. A
// folder or index deleted meanwhile is written again, every sheet of it, at the next save.
// Main thread only; every operation has finished its file work when it returns, but for the
// save of a long sheet: encoding and writing tens of megabytes takes longer than a keystroke may
// wait, so that is written on a thread of its own, and every other operation (saveNow among
// them) first waits for it to end.
class SheetStore : public QObject {
    Q_OBJECT

public:
    struct Sheet {
        QString id;      // upper-case UUID text, fixed for the sheet's life; names its file
        QString text;    // the whole sheet, lines separated by "\n"
        double modified; // seconds since 1970: the file's modification time as last written or
                         // read, or the time of an in-memory edit not yet written
    };

    // Builds the store and loads it from the sheet folder; afterwards `sheets` is never empty,
    // its identifiers are unique and `currentID` names one of them.
    explicit SheetStore(std::shared_ptr<SheetFiles> files = SheetFiles::system(),
                        QObject* parent = nullptr);
    ~SheetStore() override;

    const std::vector<Sheet>& sheets() const { return sheets_; }

    const QString& currentID() const { return currentID_; }

    // The current sheet (a copy); the first sheet when the identifier names none.
    Sheet current() const;
    // Position of the current sheet; 0 when the identifier names none.
    int currentIndex() const;

    // Makes an existing sheet current, drops blank sheets left behind, writes the index.
    void select(const QString& id);
    // A new sheet after the current one, made current and written, with the index.
    Sheet add(const QString& text);
    // Deletes a sheet and its file; the list is never left empty. (`delete` in the design.)
    void remove(const QString& id);
    // The save: writes the current sheet when its text changed, and retries earlier failures.
    void updateCurrent(const QString& text);
    // Writes every sheet and index whose last write failed. True when nothing is left unsaved.
    bool saveNow();

    // Whether any sheet or the index waits for a write that failed.
    bool hasUnsaved() const { return !unsaved.isEmpty() || indexUnsaved; }

    // The sheets whose text the sheet folder would not give back at the next start: their own
    // write failed, or the index that lists them could not be written. Blank sheets are left
    // out: there is nothing in them to lose.
    std::vector<Sheet> atRisk() const;

    // The cloud folder: the sync folder the user chose (any folder a sync client keeps in
    // step), else "Library/Mobile Documents/com~apple~CloudDocs" in the home folder. The sheets
    // then live in its "Tamsu/Sheets".
    static std::filesystem::path iCloudRoot();
    // That default, worked out once. Tests set their own.
    static void setICloudRoot(std::optional<std::filesystem::path> root);
    // The sheet folder inside a cloud folder.
    static std::filesystem::path sheetsIn(const std::filesystem::path& root);
    // Sheets live in the cloud folder: the "icloud" setting is on, the cloud folder exists and
    // its sheet folder is not refused.
    static bool useICloud();
    // The cloud folder's "Tamsu" or "Tamsu/Sheets" when it is a link or another
    // account's: the sheets then stay in the local folder. Nothing when neither is refused.
    static std::optional<std::filesystem::path> refusedSyncFolder();
    // The same for the cloud folder `root`.
    static std::optional<std::filesystem::path>
    refusedSyncFolder(const std::filesystem::path& root);
    // Switches the storage place, copying the sheets over and merging what is already there.
    void setICloud(bool on);
    // Makes `folder` the cloud folder and keeps the sheets there, copying them over and merging
    // what is already there as turning the cloud folder on does.
    void setSyncFolder(const QString& folder);
    // Takes into memory what changed in the sheet folder (another machine writing through the
    // cloud). Only while the cloud folder is in use, unless forced. True when the current
    // sheet's text was replaced.
    bool syncFromDisk(bool force);
    // Takes into memory every sheet whose file another program rewrote since it was last read
    // or written here, unless the sheet holds an edit not yet written: that one keeps both at
    // its next write. True when the current sheet's text was replaced.
    bool takeOutsideChanges();

    // The second look at the files seen changed from outside: those found as they were at the
    // look before count as standing still, and the saves that waited for them are made. The
    // settle timer runs it; then folderChanged asks for the pull that takes the rest in.
    void lookAgain();

    // Single-shot, restarted by every look that finds a file changed from outside; 500 ms
    // unless a test sets another.
    QTimer& settleTimer() { return settleTimer_; }

    // The sheet folder in force, created when missing.
    std::filesystem::path dir() const;

    // The display title of a sheet text: its first line with text, without leading "#" and one
    // final ":", at most 40 characters; "untitled" in the interface language when there is none.
    static QString title(const QString& text);
    // The first sheet of a new user, in the interface language ("ro" or English).
    static QString sampleText(const QString& language);
    // The identifier in `text` when it is exactly 36 characters of UUID form (either case),
    // in upper case; nothing otherwise.
    static std::optional<QString> parseID(QStringView text);
    static QString newID();
    // Only white space and line breaks, of any kind (or nothing).
    static bool isBlank(const QString& text);
    // Equal as Unicode text: canonically equivalent strings are equal.
    static bool sameText(const QString& a, const QString& b);

    // A current sheet of at least this many characters is saved on a thread of its own. Tests
    // shorten it; its file work must then be safe to run off the main thread.
    qsizetype backgroundWriteChars = qsizetype{1} << 20;

Q_SIGNALS:
    // The list, a sheet in it or the current identifier changed. One operation may announce
    // several changes.
    void changed();
    // hasUnsaved() turned true (a write failed) or false (everything was written).
    void unsavedChanged(bool unsaved);
    // A sheet with an edit of its own was rewritten by another program: the other text was kept
    // as the new sheet `copyID`, next to it, titled so that it says why.
    void outsideKept(const QString& copyID);
    // Something changed in the sheet folder or in the current sheet's file.
    void folderChanged();

private:
    // A sheet file as this program last read or wrote it.
    struct DiskCopy {
        double modified;
        std::uintmax_t size;
        size_t hash; // of its bytes
    };

    struct Index {
        std::vector<QString> order; // unique identifiers, first occurrence kept
        QString current;
    };

    // A file seen changed from outside, at the look that saw it so.
    struct Look {
        SheetFiles::Stamp stamp;
        size_t hash;
        int round;   // lookRound at that look
        int changes; // how often it had changed again since it was first seen changed
    };

    // What a look at a file found.
    enum class Seen {
        known,      // as this program last read or wrote it (or only touched)
        missing,    // no file
        unreadable, // changed, and it cannot be read
        moving,     // changed, and not yet seen standing still
        still       // changed, and as it was at a look before the settle timer last ran
    };

    struct Outside {
        Seen seen;
        std::string bytes; // for moving and still
        size_t hash = 0;
        int changes = 0; // Look::changes
    };

    // What to do with our text of a sheet about to be written.
    enum class Before {
        write, // the file holds nothing of another's that is not kept
        wait,  // the file is being changed from outside: written once it stands still
        moved  // the file became unreadable: ours went into a new sheet
    };

    // A "Changed elsewhere" copy made for a sheet: its text as made, the latest text of theirs
    // in it, and the lines of earlier ones kept before that.
    struct OpenCopy {
        QString id;
        QString text;
        QString latest;
        QStringList kept;
    };

    void load();
    bool loadFromIndex(const std::filesystem::path& folder);
    bool rebuildFromFiles(const std::filesystem::path& folder);
    void loadFirstSheet();
    std::optional<QString> readSheetFile(const std::filesystem::path& folder, const QString& id,
                                         double* modified);
    std::optional<Index> readIndex(const std::filesystem::path& folder) const;
    // The text of a sheet file: UTF-8 (invalid bytes as U+FFFD), no byte-order mark, "\n" line
    // ends.
    static QString decode(const std::string& bytes);
    // The bytes of a sheet file: UTF-8 without a byte-order mark.
    static std::string encode(const QString& text);
    static std::filesystem::path fileOf(const std::filesystem::path& folder, const QString& id);
    void writeSheet(Sheet sheet, const QString* before = nullptr, bool force = false);
    void noteWrite(const QString& id, bool written, bool changedSince, size_t hash);
    void remember(const std::filesystem::path& folder, const QString& id, size_t hash);
    Outside lookAt(const std::filesystem::path& folder, const std::string& name, const QString& id);
    Before beforeWrite(const std::filesystem::path& folder, const Sheet& ours,
                       const QString* before, bool force);
    bool takeIn(const std::filesystem::path& folder, const QString& id);
    void keepTheirs(const std::filesystem::path& folder, const QString& id, const QString& text,
                    double modified);
    void keepOursApart(const QString& id, const QString* before);
    Sheet copyOfTheirs(const QString& text, double modified) const;
    void takeInConflictFiles(const std::filesystem::path& folder,
                             const std::vector<SheetFiles::Entry>& entries);
    void restoreEmptied();
    bool prunable(const Sheet& sheet) const;
    void copyIntoFolder();
    void watchFolder();
    void writeInBackground(Sheet sheet, const QString* before = nullptr);
    void backgroundWriteEnded();
    void writeByLength(Sheet sheet);
    void settle();
    void writeIndex();
    void pruneEmpty();
    void removeSheetFile(const std::filesystem::path& folder, const QString& id);
    void retryUnsaved();
    void dropUnlistedBlankFiles(const std::filesystem::path& folder);
    void announceSaveState();
    int indexOf(const QString& id) const;
    std::filesystem::path cloudBase() const;

    std::shared_ptr<SheetFiles> files;
    std::vector<Sheet> sheets_;
    QString currentID_;
    QSet<QString> unsaved; // sheets whose last write failed
    bool indexUnsaved = false;
    QSet<QString> listedOnDisk;          // the sheets the index on disk names
    QHash<QString, DiskCopy> diskCopies; // by sheet, in diskFolder
    std::filesystem::path diskFolder;
    QFileSystemWatcher watcher;
    bool announcedUnsaved = false;
    std::thread writer; // the save of a long sheet, while it runs
    QString writingID;  // the sheet it writes
    bool writerSucceeded = false;
    size_t writerHash = 0;
    bool writeAgain = false;    // the sheet changed meanwhile: written again once it ends
    QHash<QString, Look> looks; // by file name, in diskFolder
    int lookRound = 0;          // how often the settle timer has run
    QTimer settleTimer_;
    QSet<QString> held;                  // sheets whose write waits for their file to stand still
    QSet<QString> emptied;               // sheets holding text whose file another program emptied
    QSet<QString> outsideBlank;          // blank sheets whose blank text came from another program
    QHash<QString, OpenCopy> openCopies; // by the sheet they were made for
};

// Whether the sheets panel is open; shared by the shell, which opens and closes it, and the
// panel, which draws it.
class PanelState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool open() const { return open_; }

    void setOpen(bool open);

Q_SIGNALS:
    void changed();
    // hasUnsaved() turned true (a write failed) or false (everything was written).
    void unsavedChanged(bool unsaved);

private:
    bool open_ = false;
};

} // namespace tamsu::app
