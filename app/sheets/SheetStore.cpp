// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetStore.h"

#include "app/l10n/L10n.h"
#include "engine/Rates.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tamsu::app {

namespace fs = std::filesystem;

namespace {

// The index is a list of identifiers: a few kilobytes. Anything far larger is not ours.
constexpr size_t maxIndexBytes = size_t{16} << 20;

// ms a file changed from outside must keep its time, size and content before it counts as
// written: a sync client writing in place pauses between its pieces.
constexpr int settleDelay = 500;
// A save that waits for a file that never stands still (another program rewriting it over and
// over) is made anyway once the file has changed this often, keeping the last text seen.
constexpr int patience = 8;

// How many byte-order marks the text starts with.
qsizetype leadingMarks(QStringView text)
{
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar::ByteOrderMark)
        ++marks;
    return marks;
}

size_t hashOf(std::string_view bytes)
{
    return std::hash<std::string_view>{}(bytes);
}

} // namespace

SheetStore::SheetStore(std::shared_ptr<SheetFiles> files, QObject* parent)
    : QObject(parent)
    , files(files ? std::move(files) : SheetFiles::system())
    , currentID_(newID())
{
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settleDelay);
    connect(&settleTimer_, &QTimer::timeout, this, &SheetStore::lookAgain);
    load();
    pruneEmpty();
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, &SheetStore::folderChanged);
    connect(&watcher, &QFileSystemWatcher::fileChanged, this, &SheetStore::folderChanged);
    watchFolder();
}

SheetStore::~SheetStore()
{
    if (writer.joinable())
        writer.join();
}

bool SheetStore::isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QString SheetStore::decode(const std::string& bytes)
{
    // A sheet is never hidden for its bytes: invalid UTF-8 shows as U+FFFD, and the file stays
    // as it is until the user changes the text. A byte-order mark is no part of the text (it
    // would sit invisibly before the first line), and the editor holds only "\n" line ends, so
    // the text in memory is the one the editor gives back: an untouched sheet is not rewritten.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    text.remove(0, leadingMarks(text));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

std::string SheetStore::encode(const QString& text)
{
    // A mark is never written: whatever follows it would read back as a mark and be dropped.
    // A long text is encoded a piece at a time straight into the bytes: encoding it whole
    // and copying the result would touch twice its size in fresh storage. No piece ends
    // between the two halves of a surrogate pair, so each reads as it does in the whole.
    const QStringView all = QStringView(text).mid(leadingMarks(text));
    constexpr qsizetype piece = 16 * 1024;
    std::string bytes;
    bytes.reserve(static_cast<size_t>(all.size() + all.size() / 4));
    for (qsizetype at = 0; at < all.size();) {
        qsizetype end = std::min(all.size(), at + piece);
        if (end < all.size() && all[end - 1].isHighSurrogate() && all[end].isLowSurrogate())
            ++end;
        const QByteArray part = all.sliced(at, end - at).toUtf8();
        bytes.append(part.constData(), static_cast<size_t>(part.size()));
        at = end;
    }
    return bytes;
}

fs::path SheetStore::fileOf(const fs::path& folder, const QString& id)
{
    return folder / (id.toStdString() + ".txt");
}

int SheetStore::indexOf(const QString& id) const
{
    for (size_t i = 0; i < sheets_.size(); ++i) {
        if (sheets_[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

SheetStore::Sheet SheetStore::current() const
{
    const int i = indexOf(currentID_);
    return sheets_[static_cast<size_t>(std::max(i, 0))];
}

int SheetStore::currentIndex() const
{
    return std::max(indexOf(currentID_), 0);
}

// Loading -----------------------------------------------------------------------------------

void SheetStore::load()
{
    const fs::path folder = dir();
    // A lost or damaged index must not hide the sheets still in the folder: they are listed
    // again from the files before the first sheet of a new user is made.
    if (!loadFromIndex(folder) && !rebuildFromFiles(folder)) {
        loadFirstSheet();
        return;
    }
    // Other machines write the cloud folder: a blank file there may be one a sync client has
    // only begun to write, and is not ours to delete.
    if (useICloud()) {
        for (const Sheet& sheet : sheets_) {
            if (isBlank(sheet.text))
                outsideBlank.insert(sheet.id);
        }
    }
}

std::optional<SheetStore::Index> SheetStore::readIndex(const fs::path& folder) const
{
    const std::optional<std::string> bytes = files->read(folder / "index.json");
    if (!bytes)
        return std::nullopt;
    const std::optional<nlohmann::json> json = platform::parseJson(*bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto order = json->find("order");
    const auto current = json->find("current");
    if (order == json->end() || current == json->end() || !order->is_array() ||
        !current->is_string())
        return std::nullopt;
    Index index;
    const std::optional<QString> currentID =
        parseID(QString::fromStdString(current->get<std::string>()));
    if (!currentID)
        return std::nullopt;
    index.current = *currentID;
    QSet<QString> listed;
    for (const nlohmann::json& item : *order) {
        if (!item.is_string())
            return std::nullopt;
        const std::optional<QString> id = parseID(QString::fromStdString(item.get<std::string>()));
        if (!id)
            return std::nullopt;
        // An identifier listed twice is read at its first place: two sheets never share one.
        if (!listed.contains(*id)) {
            listed.insert(*id);
            index.order.push_back(*id);
        }
    }
    return index;
}

std::optional<QString> SheetStore::readSheetFile(const fs::path& folder, const QString& id,
                                                 double* modified)
{
    fs::path file = fileOf(folder, id);
    std::optional<std::string> bytes = files->read(file);
    if (bytes)
        remember(folder, id, hashOf(*bytes));
    else {
        // On a case-sensitive file system a file named in lower case is the same sheet.
        file = fileOf(folder, id.toLower());
        bytes = files->read(file);
    }
    if (!bytes)
        return std::nullopt;
    *modified = files->modified(file).value_or(platform::now());
    return decode(*bytes);
}

bool SheetStore::loadFromIndex(const fs::path& folder)
{
    const std::optional<Index> index = readIndex(folder);
    if (!index)
        return false;
    for (const QString& id : index->order) {
        double modified = 0;
        if (std::optional<QString> text = readSheetFile(folder, id, &modified))
            sheets_.push_back({id, std::move(*text), modified});
    }
    if (sheets_.empty())
        return false;
    currentID_ = indexOf(index->current) >= 0 ? index->current : sheets_.front().id;
    listedOnDisk = QSet<QString>(index->order.begin(), index->order.end());
    Q_EMIT changed();
    return true;
}

bool SheetStore::rebuildFromFiles(const fs::path& folder)
{
    const std::optional<std::vector<SheetFiles::Entry>> entries = files->list(folder);
    if (!entries)
        return false;
    QSet<QString> ids;
    for (const SheetFiles::Entry& entry : *entries) {
        const QString name = QString::fromStdString(entry.name);
        if (!name.endsWith(QLatin1String(".txt")))
            continue;
        if (std::optional<QString> id = parseID(QStringView(name).chopped(4)))
            ids.insert(*id);
    }
    for (const QString& id : ids) {
        double modified = 0;
        if (std::optional<QString> text = readSheetFile(folder, id, &modified))
            sheets_.push_back({id, std::move(*text), modified});
    }
    if (sheets_.empty())
        return false;
    // Oldest first, the newest current: the order in which they were last worked on.
    std::sort(sheets_.begin(), sheets_.end(), [](const Sheet& a, const Sheet& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.id < b.id;
    });
    currentID_ = sheets_.back().id;
    Q_EMIT changed();
    writeIndex();
    return true;
}

void SheetStore::loadFirstSheet()
{
    const std::optional<std::string> legacy =
        files->read(tamsu::appSupportDirectory() / "document.txt");
    const QString text = legacy ? decode(*legacy) : sampleText(L10n::lang());
    const Sheet sheet{newID(), text, platform::now()};
    sheets_ = {sheet};
    currentID_ = sheet.id;
    Q_EMIT changed();
    writeSheet(sheet);
    writeIndex();
}

// Writing -----------------------------------------------------------------------------------

// The sheet is taken by value: keeping another program's text adds a sheet to the list.
// `before` is the text the sheet had before the edit being saved, when there is one.
void SheetStore::writeSheet(Sheet sheet, const QString* before, bool force)
{
    // A write still running for the same file would land after this one.
    settle();
    const fs::path folder = dir();
    if (beforeWrite(folder, sheet, before, force) != Before::write)
        return;
    held.remove(sheet.id);
    emptied.remove(sheet.id);
    const std::string bytes = encode(sheet.text);
    noteWrite(sheet.id, files->write(fileOf(folder, sheet.id), bytes), false, hashOf(bytes));
}

void SheetStore::remember(const fs::path& folder, const QString& id, size_t hash)
{
    if (folder != diskFolder) {
        diskCopies.clear();
        looks.clear();
        diskFolder = folder;
    }
    looks.remove(QString::fromStdString(fileOf(folder, id).filename().string()));
    if (const std::optional<SheetFiles::Stamp> stamp = files->stamp(fileOf(folder, id)))
        diskCopies.insert(id, {stamp->modified, stamp->size, hash});
    else
        diskCopies.remove(id);
}

// One look at a file: `id` names the sheet whose own file it is (its last read or write is
// known), or is empty for any other file. A change is reported as standing still only when a
// look before the settle timer last ran found the same time, size and content; a look that
// finds it otherwise notes it and starts the timer again.
SheetStore::Outside SheetStore::lookAt(const fs::path& folder, const std::string& name,
                                       const QString& id)
{
    if (folder != diskFolder) {
        diskCopies.clear();
        looks.clear();
        diskFolder = folder;
    }
    const QString key = QString::fromStdString(name);
    const fs::path file = folder / name;
    const std::optional<SheetFiles::Stamp> stamp = files->stamp(file);
    if (!stamp) {
        looks.remove(key);
        return {Seen::missing, {}};
    }
    const auto known = id.isEmpty() ? diskCopies.cend() : diskCopies.constFind(id);
    const bool wasKnown = known != diskCopies.cend();
    if (wasKnown && known->modified == stamp->modified && known->size == stamp->size) {
        looks.remove(key);
        return {Seen::known, {}};
    }
    std::optional<std::string> bytes = files->read(file);
    if (!bytes) {
        looks.remove(key);
        return {Seen::unreadable, {}};
    }
    const size_t hash = hashOf(*bytes);
    const auto seen = looks.find(key);
    // Touched, not changed; unless it is being written, and only passes through our content.
    if (wasKnown && known->hash == hash && seen == looks.end()) {
        remember(folder, id, hash);
        return {Seen::known, {}};
    }
    if (seen != looks.end() && seen->stamp.modified == stamp->modified &&
        seen->stamp.size == stamp->size && seen->hash == hash) {
        const bool still = seen->round < lookRound;
        if (still && wasKnown && known->hash == hash) {
            // Back to what this program wrote.
            remember(folder, id, hash);
            return {Seen::known, {}};
        }
        return {still ? Seen::still : Seen::moving, std::move(*bytes), hash, seen->changes};
    }
    const int changes = seen != looks.end() ? seen->changes + 1 : 0;
    looks.insert(key, {*stamp, hash, lookRound, changes});
    settleTimer_.start();
    return {Seen::moving, std::move(*bytes), hash, changes};
}

// Before our text of a sheet goes to its file: another program's text there is kept first, and
// a file being written from outside is waited for (unless `force`: at termination nothing can
// wait).
SheetStore::Before SheetStore::beforeWrite(const fs::path& folder, const Sheet& ours,
                                           const QString* before, bool force)
{
    const Outside outside = lookAt(folder, fileOf(folder, ours.id).filename().string(), ours.id);
    switch (outside.seen) {
    case Seen::known:
    case Seen::missing: return Before::write;
    case Seen::unreadable: keepOursApart(ours.id, before); return Before::moved;
    case Seen::moving:
        if (!force && outside.changes < patience) {
            held.insert(ours.id);
            return Before::wait;
        }
        break;
    case Seen::still: break;
    }
    const QString theirs = decode(outside.bytes);
    // An emptied file holds nothing to keep.
    if (!isBlank(theirs) && !sameText(theirs, ours.text) && indexOf(ours.id) >= 0)
        keepTheirs(folder, ours.id, theirs,
                   files->modified(fileOf(folder, ours.id)).value_or(platform::now()));
    return Before::write;
}

SheetStore::Sheet SheetStore::copyOfTheirs(const QString& text, double modified) const
{
    QString header = L10n::t(QStringLiteral("changedOutside"));
    const qsizetype mark = header.indexOf(QLatin1String("%@"));
    if (mark >= 0)
        header.replace(mark, 2, title(text));
    return {newID(), QStringLiteral("# ") + header + u'\n' + text, modified};
}

namespace {

// The lines of the texts, for looking them up.
QSet<QStringView> linesOf(std::initializer_list<const QString*> texts)
{
    QSet<QStringView> lines;
    for (const QString* text : texts) {
        for (QStringView line : QStringView(*text).split(u'\n'))
            lines.insert(line);
    }
    return lines;
}

} // namespace

// Another program's text of a sheet edited here too: both stay. Theirs becomes a new sheet right
// after it, its first line saying why; ours goes on in the sheet itself. While that copy is
// untouched, later texts of theirs go into it: the copy shows the latest one, and before it the
// lines of earlier ones that neither it nor ours holds (a writer that took ours in before
// writing again would otherwise lose them), oldest first.
void SheetStore::keepTheirs(const fs::path& folder, const QString& id, const QString& text,
                            double modified)
{
    const int at = indexOf(id);
    if (at < 0)
        return;
    const QString& ours = sheets_[static_cast<size_t>(at)].text;
    const auto open = openCopies.find(id);
    if (open != openCopies.end()) {
        const int c = indexOf(open->id);
        const bool untouched =
            c >= 0 && sheets_[static_cast<size_t>(c)].text == open->text &&
            lookAt(folder, fileOf(folder, open->id).filename().string(), open->id).seen ==
                Seen::known;
        if (untouched) {
            const QSet<QStringView> elsewhere = linesOf({&text, &ours});
            QStringList kept;
            for (const QString& line : std::as_const(open->kept)) {
                if (!elsewhere.contains(line))
                    kept.push_back(line);
            }
            for (QStringView line : QStringView(open->latest).split(u'\n')) {
                if (!line.trimmed().isEmpty() && !elsewhere.contains(line) && !kept.contains(line))
                    kept.push_back(line.toString());
            }
            const QString body = kept.isEmpty() ? text : kept.join(u'\n') + u'\n' + text;
            Sheet& copy = sheets_[static_cast<size_t>(c)];
            QString folded = copyOfTheirs(text, modified).text;
            folded.replace(folded.size() - text.size(), text.size(), body);
            open->latest = text;
            open->kept = kept;
            if (folded != copy.text) {
                copy.text = folded;
                copy.modified = modified;
                open->text = folded;
                Q_EMIT changed();
                const std::string bytes = encode(folded);
                noteWrite(copy.id, files->write(fileOf(folder, copy.id), bytes), false,
                          hashOf(bytes));
                Q_EMIT outsideKept(copy.id);
            }
            return;
        }
        openCopies.erase(open);
    }
    const Sheet copy = copyOfTheirs(text, modified);
    sheets_.insert(sheets_.begin() + at + 1, copy);
    openCopies.insert(id, {copy.id, copy.text, text, {}});
    Q_EMIT changed();
    const std::string bytes = encode(copy.text);
    noteWrite(copy.id, files->write(fileOf(folder, copy.id), bytes), false, hashOf(bytes));
    writeIndex();
    Q_EMIT outsideKept(copy.id);
}

// The sheet's file was replaced by one this program cannot read (another account's): it is
// left as it is, and our text goes on in a new sheet next to it, which becomes current when the
// sheet was. The sheet keeps the text it had before the edit.
void SheetStore::keepOursApart(const QString& id, const QString* before)
{
    const int at = indexOf(id);
    if (at < 0)
        return;
    Sheet& sheet = sheets_[static_cast<size_t>(at)];
    const Sheet ours{newID(), sheet.text, platform::now()};
    if (before)
        sheet.text = *before;
    held.remove(id);
    unsaved.remove(id);
    sheets_.insert(sheets_.begin() + at + 1, ours);
    if (currentID_ == id)
        currentID_ = ours.id;
    Q_EMIT changed();
    writeSheet(ours);
    writeIndex();
    watchFolder();
    Q_EMIT outsideKept(ours.id);
}

bool SheetStore::takeIn(const fs::path& folder, const QString& id)
{
    // An edit whose write failed or waits keeps both when it is written.
    if (unsaved.contains(id) || held.contains(id) || (writer.joinable() && writingID == id))
        return false;
    const int i = indexOf(id);
    if (i < 0)
        return false;
    const Outside outside = lookAt(folder, fileOf(folder, id).filename().string(), id);
    if (outside.seen != Seen::still)
        return false;
    Sheet& sheet = sheets_[static_cast<size_t>(i)];
    QString text = decode(outside.bytes);
    if (isBlank(text) && !isBlank(sheet.text)) {
        // Emptied from outside: a writer that truncates first and has not written yet, or
        // someone clearing the file. Ours stays, and the file is looked at again until it holds
        // text; at termination ours is written back if it is still empty.
        emptied.insert(id);
        return false;
    }
    emptied.remove(id);
    remember(folder, id, outside.hash);
    if (sameText(sheet.text, text))
        return false;
    if (isBlank(text))
        outsideBlank.insert(id);
    else
        outsideBlank.remove(id);
    sheet.text = std::move(text);
    sheet.modified = files->modified(fileOf(folder, id)).value_or(platform::now());
    Q_EMIT changed();
    return true;
}

bool SheetStore::takeOutsideChanges()
{
    settle();
    const fs::path folder = dir();
    std::vector<QString> ids;
    ids.reserve(sheets_.size());
    for (const Sheet& sheet : sheets_)
        ids.push_back(sheet.id);
    bool replaced = false;
    for (const QString& id : ids) {
        if (takeIn(folder, id) && id == currentID_)
            replaced = true;
    }
    watchFolder();
    return replaced;
}

void SheetStore::watchFolder()
{
    // Renaming a file into the folder (an atomic save) changes the folder; writing a file in
    // place changes only the file.
    const QStringList wanted = {QString::fromStdString(dir().string()),
                                QString::fromStdString(fileOf(dir(), currentID_).string())};
    QStringList gone;
    for (const QStringList& paths : {watcher.directories(), watcher.files()}) {
        for (const QString& path : paths) {
            if (!wanted.contains(path))
                gone.push_back(path);
        }
    }
    if (!gone.isEmpty())
        watcher.removePaths(gone);
    for (const QString& path : wanted) {
        if (!watcher.directories().contains(path) && !watcher.files().contains(path) &&
            QFileInfo::exists(path))
            watcher.addPath(path);
    }
}

void SheetStore::noteWrite(const QString& id, bool written, bool changedSince, size_t hash)
{
    const int i = indexOf(id);
    if (i < 0)
        return;
    if (!written) {
        // Kept as typed, with the time of the edit, and written again at the next save.
        unsaved.insert(id);
        indexUnsaved = true;
        return;
    }
    unsaved.remove(id);
    const fs::path folder = dir();
    remember(folder, id, hash);
    // A text changed since the write keeps the time of its edit until it is written too.
    if (changedSince)
        return;
    if (std::optional<double> modified = files->modified(fileOf(folder, id))) {
        sheets_[static_cast<size_t>(i)].modified = *modified;
        Q_EMIT changed();
    }
}

// The thread writes a copy of the text it was given (sharing its characters, which nothing
// changes in place), and hands back whether the write succeeded; the bookkeeping stays here.
void SheetStore::writeInBackground(Sheet sheet, const QString* before)
{
    if (writer.joinable() && writingID == sheet.id) {
        writeAgain = true;
        return;
    }
    settle();
    const fs::path folder = dir();
    if (beforeWrite(folder, sheet, before, false) != Before::write)
        return;
    held.remove(sheet.id);
    emptied.remove(sheet.id);
    writingID = sheet.id;
    writer = std::thread([this, files = files, file = fileOf(folder, sheet.id), text = sheet.text] {
        const std::string bytes = encode(text);
        writerHash = hashOf(bytes);
        writerSucceeded = files->write(file, bytes);
        QMetaObject::invokeMethod(this, &SheetStore::backgroundWriteEnded, Qt::QueuedConnection);
    });
}

void SheetStore::backgroundWriteEnded()
{
    if (!writer.joinable())
        return;
    writer.join();
    const QString id = std::exchange(writingID, QString());
    const bool again = std::exchange(writeAgain, false);
    noteWrite(id, writerSucceeded, again, writerHash);
    const int i = indexOf(id);
    if (again && i >= 0)
        writeByLength(sheets_[static_cast<size_t>(i)]);
    announceSaveState();
}

// A long sheet on the thread, any other at once.
void SheetStore::writeByLength(Sheet sheet)
{
    if (sheet.text.size() >= backgroundWriteChars)
        writeInBackground(std::move(sheet));
    else
        writeSheet(std::move(sheet));
}

// Waits for the background write, and any it leads to, to end.
void SheetStore::settle()
{
    while (writer.joinable())
        backgroundWriteEnded();
}

void SheetStore::writeIndex()
{
    nlohmann::ordered_json index;
    nlohmann::ordered_json order = nlohmann::ordered_json::array();
    for (const Sheet& sheet : sheets_)
        order.push_back(sheet.id.toStdString());
    index["order"] = std::move(order);
    index["current"] = currentID_.toStdString();
    const fs::path folder = dir();
    // A folder deleted meanwhile comes back whole, not with its index alone.
    if (!files->stamp(folder / "index.json")) {
        for (const Sheet& sheet : std::vector<Sheet>(sheets_)) {
            if (!files->modified(fileOf(folder, sheet.id)))
                writeSheet(sheet);
        }
    }
    indexUnsaved = !files->write(folder / "index.json", index.dump());
    if (indexUnsaved) {
        dropUnlistedBlankFiles(folder);
        return;
    }
    listedOnDisk.clear();
    for (const Sheet& sheet : sheets_)
        listedOnDisk.insert(sheet.id);
}

void SheetStore::dropUnlistedBlankFiles(const fs::path& folder)
{
    // On a full disk an empty file can still be made where the index cannot be written: a new
    // sheet would leave an empty file behind that no index names. Such a file is taken away
    // again; the sheet stays in memory and its file is written with the index once that works.
    for (const Sheet& sheet : sheets_) {
        if (listedOnDisk.contains(sheet.id) || !isBlank(sheet.text))
            continue;
        const fs::path file = fileOf(folder, sheet.id);
        if (files->modified(file))
            files->remove(file);
    }
}

void SheetStore::announceSaveState()
{
    const bool now = hasUnsaved();
    if (now == announcedUnsaved)
        return;
    announcedUnsaved = now;
    Q_EMIT unsavedChanged(now);
}

std::vector<SheetStore::Sheet> SheetStore::atRisk() const
{
    std::vector<Sheet> out;
    for (const Sheet& sheet : sheets_) {
        const bool lost = unsaved.contains(sheet.id) || held.contains(sheet.id) ||
                          emptied.contains(sheet.id) ||
                          (indexUnsaved && !listedOnDisk.contains(sheet.id)) ||
                          (writer.joinable() && writingID == sheet.id);
        if (lost && !isBlank(sheet.text))
            out.push_back(sheet);
    }
    return out;
}

void SheetStore::removeSheetFile(const fs::path& folder, const QString& id)
{
    files->remove(fileOf(folder, id));
    const fs::path twin = fileOf(folder, id.toLower());
    if (files->modified(twin))
        files->remove(twin);
}

// A blank sheet goes only when its blank text is ours: not one another program wrote blank
// (a sync client may have only begun to write it), nor one whose file is being changed from
// outside, nor one holding an edit that waits.
bool SheetStore::prunable(const Sheet& sheet) const
{
    if (sheet.id == currentID_ || !isBlank(sheet.text) || outsideBlank.contains(sheet.id) ||
        held.contains(sheet.id) || emptied.contains(sheet.id))
        return false;
    return !looks.contains(sheet.id + QStringLiteral(".txt"));
}

void SheetStore::pruneEmpty()
{
    std::vector<QString> blank;
    for (const Sheet& sheet : sheets_) {
        if (prunable(sheet))
            blank.push_back(sheet.id);
    }
    if (blank.empty())
        return;
    const fs::path folder = dir();
    for (const QString& id : blank) {
        removeSheetFile(folder, id);
        unsaved.remove(id);
    }
    std::erase_if(sheets_, [&](const Sheet& sheet) {
        return std::find(blank.begin(), blank.end(), sheet.id) != blank.end();
    });
    Q_EMIT changed();
    writeIndex();
}

void SheetStore::retryUnsaved()
{
    // The folder, or the index alone, may have been deleted meanwhile: then every sheet and the
    // index are written again.
    if (!files->stamp(dir() / "index.json"))
        indexUnsaved = true;
    if (unsaved.isEmpty() && !indexUnsaved)
        return;
    // A write failed earlier: the folder may have been full, read-only or replaced meanwhile, so
    // every sheet whose file is missing is written again along with the failed ones, and the
    // index after them.
    const fs::path folder = dir();
    for (const Sheet& sheet : std::vector<Sheet>(sheets_)) {
        if (unsaved.contains(sheet.id) || !files->modified(fileOf(folder, sheet.id)))
            writeSheet(sheet);
    }
    for (auto it = unsaved.begin(); it != unsaved.end();)
        it = indexOf(*it) < 0 ? unsaved.erase(it) : std::next(it);
    writeIndex();
}

void SheetStore::restoreEmptied()
{
    const fs::path folder = dir();
    for (const QString& id : QSet<QString>(emptied)) {
        emptied.remove(id);
        const int i = indexOf(id);
        if (i < 0)
            continue;
        const std::optional<std::string> bytes = files->read(fileOf(folder, id));
        if (bytes && !isBlank(decode(*bytes)))
            continue; // written meanwhile: the next start reads it
        const std::string ours = encode(sheets_[static_cast<size_t>(i)].text);
        noteWrite(id, files->write(fileOf(folder, id), ours), false, hashOf(ours));
    }
}

void SheetStore::lookAgain()
{
    ++lookRound;
    settle();
    for (const QString& id : QSet<QString>(held)) {
        const int i = indexOf(id);
        if (i < 0) {
            held.remove(id);
            continue;
        }
        writeByLength(sheets_[static_cast<size_t>(i)]);
    }
    announceSaveState();
    // The pull takes in what stood still, when no one is typing.
    Q_EMIT folderChanged();
}

// Operations --------------------------------------------------------------------------------

void SheetStore::select(const QString& id)
{
    settle();
    if (indexOf(id) < 0)
        return;
    currentID_ = id;
    Q_EMIT changed();
    // The sheet about to be shown may have been rewritten by another program meanwhile: that
    // text is the one to show and to type into.
    takeIn(dir(), id);
    pruneEmpty();
    writeIndex();
    watchFolder();
    announceSaveState();
}

SheetStore::Sheet SheetStore::add(const QString& text)
{
    settle();
    const Sheet sheet{newID(), text, platform::now()};
    const size_t at = sheets_.empty() ? 0 : static_cast<size_t>(currentIndex()) + 1;
    sheets_.insert(sheets_.begin() + static_cast<std::ptrdiff_t>(at), sheet);
    currentID_ = sheet.id;
    Q_EMIT changed();
    pruneEmpty();
    writeSheet(sheet);
    writeIndex();
    announceSaveState();
    return sheets_[static_cast<size_t>(indexOf(sheet.id))];
}

void SheetStore::remove(const QString& id)
{
    settle();
    const int i = indexOf(id);
    if (i < 0)
        return;
    const bool wasCurrent = id == currentID_;
    sheets_.erase(sheets_.begin() + i);
    unsaved.remove(id);
    held.remove(id);
    emptied.remove(id);
    outsideBlank.remove(id);
    openCopies.remove(id);
    Q_EMIT changed();
    removeSheetFile(dir(), id);
    if (sheets_.empty())
        add(QString());
    if (wasCurrent) {
        const int next = std::min(i, static_cast<int>(sheets_.size()) - 1);
        currentID_ = sheets_[static_cast<size_t>(next)].id;
        Q_EMIT changed();
    }
    writeIndex();
    announceSaveState();
}

void SheetStore::updateCurrent(const QString& text)
{
    const size_t i = static_cast<size_t>(currentIndex());
    if (!sameText(sheets_[i].text, text)) {
        const QString before = std::exchange(sheets_[i].text, text);
        sheets_[i].modified = platform::now();
        outsideBlank.remove(sheets_[i].id);
        emptied.remove(sheets_[i].id);
        Q_EMIT changed();
        const QString id = sheets_[i].id;
        if (text.size() >= backgroundWriteChars && !unsaved.contains(id)) {
            // Its outcome is noted, and announced, when the write ends.
            writeInBackground(sheets_[i], &before);
            return;
        }
        writeSheet(sheets_[i], &before);
        // Trying again right after a failure would only fail again.
        if (unsaved.contains(id)) {
            announceSaveState();
            return;
        }
    }
    retryUnsaved();
    watchFolder();
    announceSaveState();
}

bool SheetStore::saveNow()
{
    settle();
    // Nothing can wait any more: saves that waited for a file to stand still are made, keeping
    // whatever another program has written there by now, and ours goes back into a file that
    // was emptied from outside and is empty still.
    for (const QString& id : QSet<QString>(held)) {
        const int i = indexOf(id);
        if (i >= 0)
            writeSheet(sheets_[static_cast<size_t>(i)], nullptr, true);
        held.remove(id);
    }
    restoreEmptied();
    retryUnsaved();
    announceSaveState();
    return !hasUnsaved();
}

void PanelState::setOpen(bool open)
{
    if (open_ == open)
        return;
    open_ = open;
    Q_EMIT changed();
}

} // namespace tamsu::app
