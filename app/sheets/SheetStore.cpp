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

// How many byte-order marks the text starts with.
qsizetype leadingMarks(QStringView text)
{
    qsizetype marks = 0;
    while (marks < text.size() && text[marks] == QChar::ByteOrderMark)
        ++marks;
    return marks;
}

// White space and line breaks of any kind: a sheet of nothing else is blank.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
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
    const QByteArray bytes = QStringView(text).mid(leadingMarks(text)).toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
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
    if (!loadFromIndex(folder) && !rebuildFromFiles(folder))
        loadFirstSheet();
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
void SheetStore::writeSheet(Sheet sheet)
{
    // A write still running for the same file would land after this one.
    settle();
    const fs::path folder = dir();
    keepOutsideText(folder, sheet);
    const std::string bytes = encode(sheet.text);
    noteWrite(sheet.id, files->write(fileOf(folder, sheet.id), bytes), false, hashOf(bytes));
}

void SheetStore::remember(const fs::path& folder, const QString& id, size_t hash)
{
    if (folder != diskFolder) {
        diskCopies.clear();
        diskFolder = folder;
    }
    if (const std::optional<SheetFiles::Stamp> stamp = files->stamp(fileOf(folder, id)))
        diskCopies.insert(id, {stamp->modified, stamp->size, hash});
    else
        diskCopies.remove(id);
}

// The bytes of the sheet's file when they are not what this program last read or wrote there:
// its time or size changed and so did its content. A file that is missing or cannot be read
// has nothing to keep.
std::optional<std::string> SheetStore::outsideChange(const fs::path& folder, const QString& id)
{
    const fs::path file = fileOf(folder, id);
    const std::optional<SheetFiles::Stamp> stamp = files->stamp(file);
    if (!stamp)
        return std::nullopt;
    const auto known = folder == diskFolder ? diskCopies.constFind(id) : diskCopies.cend();
    const bool wasKnown = known != diskCopies.cend();
    if (wasKnown && known->modified == stamp->modified && known->size == stamp->size)
        return std::nullopt;
    std::optional<std::string> bytes = files->read(file);
    if (!bytes)
        return std::nullopt;
    if (wasKnown && known->hash == hashOf(*bytes)) {
        // Touched, not changed.
        remember(folder, id, known->hash);
        return std::nullopt;
    }
    return bytes;
}

// Before a sheet is written: another program's text of a sheet edited here too. Both stay. Theirs
// becomes a new sheet right after it, its first line saying why; ours goes on in the sheet itself.
void SheetStore::keepOutsideText(const fs::path& folder, const Sheet& ours)
{
    const std::optional<std::string> theirs = outsideChange(folder, ours.id);
    if (!theirs)
        return;
    const QString text = decode(*theirs);
    const QString id = ours.id;
    const int at = indexOf(id);
    if (at < 0 || sameText(text, ours.text))
        return;
    QString header = L10n::t(QStringLiteral("changedOutside"));
    const qsizetype mark = header.indexOf(QLatin1String("%@"));
    if (mark >= 0)
        header.replace(mark, 2, title(text));
    const Sheet copy{newID(), QStringLiteral("# ") + header + u'\n' + text,
                     files->modified(fileOf(folder, id)).value_or(platform::now())};
    sheets_.insert(sheets_.begin() + at + 1, copy);
    Q_EMIT changed();
    const std::string bytes = encode(copy.text);
    noteWrite(copy.id, files->write(fileOf(folder, copy.id), bytes), false, hashOf(bytes));
    writeIndex();
    Q_EMIT outsideKept(copy.id);
}

bool SheetStore::takeIn(const fs::path& folder, const QString& id)
{
    // An edit whose write failed keeps both when it is written.
    if (unsaved.contains(id) || (writer.joinable() && writingID == id))
        return false;
    const std::optional<std::string> bytes = outsideChange(folder, id);
    if (!bytes)
        return false;
    const int i = indexOf(id);
    if (i < 0)
        return false;
    remember(folder, id, hashOf(*bytes));
    Sheet& sheet = sheets_[static_cast<size_t>(i)];
    QString text = decode(*bytes);
    if (sameText(sheet.text, text))
        return false;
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
void SheetStore::writeInBackground(Sheet sheet)
{
    if (writer.joinable() && writingID == sheet.id) {
        writeAgain = true;
        return;
    }
    settle();
    const fs::path folder = dir();
    keepOutsideText(folder, sheet);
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
    if (again && i >= 0) {
        const Sheet sheet = sheets_[static_cast<size_t>(i)];
        if (sheet.text.size() >= backgroundWriteChars)
            writeInBackground(sheet);
        else
            writeSheet(sheet);
    }
    announceSaveState();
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
        const bool lost = unsaved.contains(sheet.id) ||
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

void SheetStore::pruneEmpty()
{
    std::vector<QString> blank;
    for (const Sheet& sheet : sheets_) {
        if (sheet.id != currentID_ && isBlank(sheet.text))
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
        sheets_[i].text = text;
        sheets_[i].modified = platform::now();
        Q_EMIT changed();
        if (text.size() >= backgroundWriteChars && !unsaved.contains(sheets_[i].id)) {
            // Its outcome is noted, and announced, when the write ends.
            writeInBackground(sheets_[i]);
            return;
        }
        writeSheet(sheets_[i]);
        // Trying again right after a failure would only fail again.
        if (unsaved.contains(sheets_[i].id)) {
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
