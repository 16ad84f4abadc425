// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Prefs.h"
#include "app/platform/StoredSettings.h"
#include "app/sheets/SheetStore.h"
#include "engine/Rates.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <QDir>

#include <algorithm>

namespace tamsu::app {

namespace fs = std::filesystem;

namespace {

// A file on disk counts as newer than the copy in memory only past this margin (seconds):
// file systems and sync services round modification times.
constexpr double newerMargin = 0.5;

std::optional<fs::path>& rootSlot()
{
    static std::optional<fs::path> root;
    return root;
}

bool somethingAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A folder entry that may hold a sheet: "<UUID>.txt", the identifier in either case.
struct Candidate {
    QString id;
    std::string name;
    std::optional<double> modified;
};

// The sheet files of a listing in listing order, one per identifier. Where a file named in
// upper case and a lower-case twin both exist, the upper-case one is the sheet: it is the one
// this program writes.
std::vector<Candidate> candidatesOf(const std::vector<SheetFiles::Entry>& entries)
{
    std::vector<Candidate> found;
    QHash<QString, size_t> at;
    for (const SheetFiles::Entry& entry : entries) {
        const std::string_view name = entry.name;
        if (name.size() != 40 || !name.ends_with(".txt"))
            continue;
        const QString base = QString::fromLatin1(name.data(), 36);
        const std::optional<QString> id = SheetStore::parseID(base);
        if (!id)
            continue;
        const auto known = at.constFind(*id);
        if (known == at.cend()) {
            at.insert(*id, found.size());
            found.push_back({*id, entry.name, entry.modified});
        } else if (base == *id) {
            found[*known].name = entry.name;
            found[*known].modified = entry.modified;
        }
    }
    return found;
}

} // namespace

fs::path SheetStore::iCloudRoot()
{
    if (const std::optional<QString> chosen = StoredSettings::syncFolder())
        return fs::path(chosen->toStdString());
    std::optional<fs::path>& root = rootSlot();
    if (!root)
        root = fs::path(QDir::homePath().toStdString()) / "Library" / "Mobile Documents" /
               "com~apple~CloudDocs";
    return *root;
}

fs::path SheetStore::sheetsIn(const fs::path& root)
{
    return root / "Tamsu" / "Sheets";
}

void SheetStore::setICloudRoot(std::optional<fs::path> root)
{
    rootSlot() = std::move(root);
}

bool SheetStore::useICloud()
{
    // The cloud folder may be a link to any synced folder: it counts when the link leads
    // somewhere. Its "Tamsu/Sheets" may not: whoever else can write the cloud folder would
    // then choose where the sheets are written.
    std::error_code error;
    return StoredSettings::icloud() && fs::exists(iCloudRoot(), error) && !refusedSyncFolder();
}

std::optional<fs::path> SheetStore::refusedSyncFolder()
{
    return refusedSyncFolder(iCloudRoot());
}

std::optional<fs::path> SheetStore::refusedSyncFolder(const fs::path& root)
{
    for (const fs::path& inside : {fs::path("Tamsu"), sheetsIn({})}) {
        bool refused = false;
        platform::openFolder(root, inside, false, 0700, &refused);
        if (refused)
            return root / inside;
    }
    return std::nullopt;
}

fs::path SheetStore::cloudBase() const
{
    const fs::path base = iCloudRoot() / "Tamsu";
    const fs::path legacy = iCloudRoot() / "Qov";
    if (!somethingAt(base) && somethingAt(legacy)) {
        std::error_code error;
        fs::rename(legacy, base, error);
    }
    return base;
}

fs::path SheetStore::dir() const
{
    // Every file is reached from the cloud folder or the data folder down, through folders that
    // are the user's own and no links; a refused cloud folder leaves the sheets in the local one.
    if (useICloud()) {
        const fs::path base = cloudBase();
        bool refused = false;
        if (files->prepare(iCloudRoot(), sheetsIn({}), &refused) || !refused)
            return base / "Sheets";
    }
    const fs::path local = tamsu::appSupportDirectory();
    files->prepare(local.parent_path(), local.filename() / "Sheets");
    return local / "Sheets";
}

void SheetStore::setICloud(bool on)
{
    settle();
    if (on == useICloud())
        return;
    StoredSettings::icloud.write(on);
    Prefs::shared().sync();
    copyIntoFolder();
}

void SheetStore::setSyncFolder(const QString& folder)
{
    settle();
    const bool wasOn = useICloud();
    const fs::path before = dir();
    StoredSettings::syncFolder.write(folder);
    StoredSettings::icloud.write(true);
    Prefs::shared().sync();
    if (!wasOn || dir() != before)
        copyIntoFolder();
}

// The sheets go into the folder now in force: a file there that is clearly newer than this
// machine's copy stays and the merge takes it in; every other one gets this machine's text.
void SheetStore::copyIntoFolder()
{
    const fs::path folder = dir();
    // A file there that is clearly newer than this machine's copy stays, and the merge below
    // takes it in; every other one gets this machine's text. The one margin for both keeps
    // memory and disk from disagreeing afterwards.
    for (const Sheet& sheet : sheets_) {
        const fs::path file = fileOf(folder, sheet.id);
        const std::optional<double> modified = files->modified(file);
        if (modified && *modified > sheet.modified + newerMargin)
            continue;
        const std::string bytes = encode(sheet.text);
        if (files->write(file, bytes)) {
            unsaved.remove(sheet.id);
            remember(folder, sheet.id, std::hash<std::string_view>{}(bytes));
        } else {
            unsaved.insert(sheet.id);
        }
    }
    syncFromDisk(true);
    writeIndex();
    watchFolder();
    announceSaveState();
}

bool SheetStore::syncFromDisk(bool force)
{
    if (!force && !useICloud())
        return false;
    settle();
    const fs::path folder = dir();
    const std::optional<std::vector<SheetFiles::Entry>> entries = files->list(folder);
    if (!entries)
        return false;
    for (const SheetFiles::Entry& entry : *entries) {
        if (entry.name.ends_with(".icloud"))
            files->requestDownload(folder / entry.name);
    }

    // A folder without its index was lost (deleted, or a sync client has not brought it back
    // yet), not emptied by another machine: nothing leaves memory, and the next save writes
    // every sheet and the index again.
    const bool lost = !files->stamp(folder / "index.json");
    if (lost)
        indexUnsaved = true;

    QHash<QString, size_t> where;
    where.reserve(static_cast<qsizetype>(sheets_.size()));
    for (size_t i = 0; i < sheets_.size(); ++i)
        where.insert(sheets_[i].id, i);
    QSet<QString> seen;
    bool changedCurrent = false;
    for (const Candidate& file : candidatesOf(*entries)) {
        seen.insert(file.id);
        const double modified = file.modified.value_or(platform::now());
        const auto known = where.constFind(file.id);
        if (known != where.cend() && modified <= sheets_[*known].modified + newerMargin)
            continue;
        // An edit here whose write failed, or waits, is not replaced: its write keeps both.
        if (known != where.cend() && (unsaved.contains(file.id) || held.contains(file.id)))
            continue;
        // Read only once it has stood still: a sync client may be writing it in place. Switching
        // places (forced) reads what is there at once.
        const bool own = file.name == fileOf(folder, file.id).filename().string();
        const Outside outside = lookAt(folder, file.name, own ? file.id : QString());
        if (outside.seen != Seen::still && !(force && outside.seen == Seen::moving))
            continue;
        QString text = decode(outside.bytes);
        if (known == where.cend()) {
            if (own)
                remember(folder, file.id, outside.hash);
            if (isBlank(text))
                outsideBlank.insert(file.id);
            where.insert(file.id, sheets_.size());
            sheets_.push_back({file.id, std::move(text), modified});
            continue;
        }
        Sheet& sheet = sheets_[*known];
        // Never an emptied file over a sheet that holds text: ours stays, and the file is
        // looked at again until it holds text.
        if (isBlank(text) && !isBlank(sheet.text)) {
            emptied.insert(sheet.id);
            continue;
        }
        emptied.remove(sheet.id);
        if (own)
            remember(folder, file.id, outside.hash);
        if (sameText(sheet.text, text))
            continue;
        if (isBlank(text))
            outsideBlank.insert(sheet.id);
        else
            outsideBlank.remove(sheet.id);
        sheet.text = std::move(text);
        sheet.modified = modified;
        if (sheet.id == currentID_)
            changedCurrent = true;
    }

    // Gone from the folder: deleted elsewhere. The current sheet stays, and so does a sheet
    // whose only copy is in memory because its write failed.
    std::erase_if(sheets_, [&](const Sheet& sheet) {
        return !lost && !seen.contains(sheet.id) && sheet.id != currentID_ &&
               !unsaved.contains(sheet.id);
    });
    Q_EMIT changed();
    if (!seen.contains(currentID_))
        writeSheet(current());

    announceSaveState();
    const std::optional<Index> index = readIndex(folder);
    if (!index) {
        takeInConflictFiles(folder, *entries);
        return changedCurrent;
    }
    QHash<QString, size_t> position;
    position.reserve(static_cast<qsizetype>(index->order.size()));
    for (size_t i = 0; i < index->order.size(); ++i)
        position.insert(index->order[i], i);
    const size_t unlisted = index->order.size();
    std::stable_sort(sheets_.begin(), sheets_.end(), [&](const Sheet& a, const Sheet& b) {
        return position.value(a.id, unlisted) < position.value(b.id, unlisted);
    });
    Q_EMIT changed();
    takeInConflictFiles(folder, *entries);
    return changedCurrent;
}

// A sync client that cannot merge two versions of a file leaves the other one beside it under
// a name of its own: "<ID> (conflicted copy 2026-03-14).txt", "<ID>.sync-conflict-….txt",
// "Sheet (conflicted copy).txt". Such a file, and any other ".txt" beside the sheets that is no
// sheet's, becomes a sheet as another program's text of a sheet edited here does, after the
// sheet its name starts with (else at the end). The file goes once that sheet and the index
// that lists it are written; a file whose text a sheet already holds just goes. Hidden files
// are sync clients' and editors' work in progress, and blank ones hold nothing: left alone.
void SheetStore::takeInConflictFiles(const fs::path& folder,
                                     const std::vector<SheetFiles::Entry>& entries)
{
    for (const SheetFiles::Entry& entry : entries) {
        const std::string& name = entry.name;
        if (!name.ends_with(".txt") || name.starts_with('.') ||
            (name.size() == 40 && parseID(QString::fromLatin1(name.data(), 36))))
            continue;
        const Outside outside = lookAt(folder, name, QString());
        if (outside.seen != Seen::still)
            continue;
        const QString text = decode(outside.bytes);
        if (isBlank(text))
            continue;
        const Sheet copy = copyOfTheirs(text, entry.modified.value_or(platform::now()));
        const bool kept = std::any_of(sheets_.begin(), sheets_.end(), [&](const Sheet& sheet) {
            return sameText(sheet.text, text) || sameText(sheet.text, copy.text);
        });
        if (!kept) {
            const std::optional<QString> of =
                name.size() >= 36 ? parseID(QString::fromLatin1(name.data(), 36)) : std::nullopt;
            const int after = of ? indexOf(*of) : -1;
            const auto at = after >= 0 ? sheets_.begin() + after + 1 : sheets_.end();
            sheets_.insert(at, copy);
            Q_EMIT changed();
            const std::string bytes = encode(copy.text);
            noteWrite(copy.id, files->write(fileOf(folder, copy.id), bytes), false,
                      std::hash<std::string_view>{}(bytes));
            writeIndex();
            Q_EMIT outsideKept(copy.id);
            if (unsaved.contains(copy.id) || indexUnsaved)
                continue;
        }
        looks.remove(QString::fromStdString(name));
        files->remove(folder / name);
    }
}

} // namespace tamsu::app
