// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetFiles.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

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
// changed meanwhile is taken in when its sheet holds no edit of its own; when it does, the other
// text is kept as a sheet of its own next to it. A folder or index deleted meanwhile is written
// again, every sheet of it, at the next save.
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
    void writeSheet(Sheet sheet);
    void noteWrite(const QString& id, bool written, bool changedSince, size_t hash);
    void remember(const std::filesystem::path& folder, const QString& id, size_t hash);
    std::optional<std::string> outsideChange(const std::filesystem::path& folder,
                                             const QString& id);
    bool takeIn(const std::filesystem::path& folder, const QString& id);
    void keepOutsideText(const std::filesystem::path& folder, const Sheet& ours);
    void copyIntoFolder();
    void watchFolder();
    void writeInBackground(Sheet sheet);
    void backgroundWriteEnded();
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
    bool writeAgain = false; // the sheet changed meanwhile: written again once it ends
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
