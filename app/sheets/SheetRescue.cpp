// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetRescue.h"

#include "platform/Files.h"

#include <QByteArray>
#include <QSet>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <sys/stat.h>

namespace tamsu::app::SheetRescue {

namespace fs = std::filesystem;

namespace {

// The characters are swapped first, then the dots go, then the blanks: "../notes" becomes
// "..-notes" and then "-notes", one plain name and no path out of the folder.
QString baseNameOf(const QString& title)
{
    QString name = title;
    name.replace(u'/', u'-');
    name.replace(QChar(u'\0'), u'-');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = name.trimmed();
    // A title made of dots alone ends up empty here and takes the title of an empty sheet.
    return name.isEmpty() ? SheetStore::title(QString()) : name;
}

// `base` and `suffix` as one name of at most maxNameBytes in UTF-8: the base is cut before the
// character that would not fit, never inside one (a title of 40 emoji can be 1,000 bytes).
std::string boundedName(const QString& base, const QString& suffix)
{
    const std::string tail = suffix.toStdString();
    std::string name;
    // The inner minimum keeps this unsigned subtraction from wrapping should the suffix be longer
    // than the limit. ".txt" leaves 251 bytes for the base, " 2.txt" 249.
    const size_t room = maxNameBytes - std::min(maxNameBytes, tail.size());
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, base);
    qsizetype from = 0;
    // The finder answers -1 past the end, which ends the loop, at once for an empty base. With 251
    // bytes of room and emoji of 25 bytes each, ten fit (250) and the eleventh stops it.
    for (qsizetype to = characters.toNextBoundary(); to > 0; to = characters.toNextBoundary()) {
        const std::string character = base.mid(from, to - from).toStdString();
        if (name.size() + character.size() > room)
            break;
        name += character;
        from = to;
    }
    return name + tail;
}

bool takenAt(const fs::path& folder, const std::string& name)
{
    struct stat info {};

    // lstat looks at the entry itself, so a link whose target is gone still counts as taken. Any
    // failure, a missing folder included, counts as free.
    return ::lstat((folder / name).c_str(), &info) == 0;
}

std::string bytesOf(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The length is passed along because a sheet may hold a NUL character, which would otherwise
    // end the text there.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

// No file is written while names are chosen, so `used` has to remember those handed out. With
// "Rent.txt" on disk, two sheets titled "Rent" get "Rent 2.txt" and "Rent 3.txt". The result keeps
// the order of `sheets`, and callers pair the two by index.
std::vector<std::string> namesFor(const std::vector<SheetStore::Sheet>& sheets,
                                  const std::function<bool(const std::string&)>& taken)
{
    std::vector<std::string> names;
    QSet<QString> used;
    for (const SheetStore::Sheet& sheet : sheets) {
        const QString base = baseNameOf(SheetStore::title(sheet.text));
        std::string name = boundedName(base, QStringLiteral(".txt"));
        // Each try bounds the name anew, so a long title gives up characters to make room for the
        // number.
        for (int n = 2; used.contains(QString::fromStdString(name)) || taken(name); ++n)
            name = boundedName(base, u' ' + QString::number(n) + QStringLiteral(".txt"));
        used.insert(QString::fromStdString(name));
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<fs::path> namesIn(const fs::path& folder, const std::vector<SheetStore::Sheet>& sheets)
{
    std::vector<fs::path> paths;
    for (const std::string& name :
         namesFor(sheets, [&](const std::string& name) { return takenAt(folder, name); }))
        paths.push_back(folder / name);
    return paths;
}

bool write(const std::vector<SheetStore::Sheet>& sheets, const std::vector<fs::path>& files)
{
    // Lists of different lengths give false, though the pairs they share are still written.
    bool all = sheets.size() == files.size();
    // The write stands left of `&&` so that it runs even after an earlier one failed.
    for (size_t i = 0; i < sheets.size() && i < files.size(); ++i)
        all = platform::writeFileAtomically(files[i], bytesOf(sheets[i].text), 0600) && all;
    return all;
}

std::vector<Place> rescuePlaces()
{
    std::vector<Place> places;
    const QByteArray home = qgetenv("HOME");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const fs::path rescued = fs::path("Tamsu") / "Rescued Sheets";
    // With neither variable usable the list stays empty, and a rescue then writes nothing.
    if (!state.isEmpty() && state.startsWith('/'))
        places.push_back({fs::path(state.toStdString()), rescued});
    else if (!home.isEmpty())
        places.push_back({fs::path(home.toStdString()) / ".local" / "state", rescued});
    if (!home.isEmpty())
        places.push_back({fs::path(home.toStdString()), "Tamsu Rescued Sheets"});
    return places;
}

std::vector<fs::path> rescueFolders()
{
    std::vector<fs::path> folders;
    for (const Place& place : rescuePlaces())
        folders.push_back(place.folder());
    return folders;
}

std::optional<fs::path> Outcome::folder() const
{
    if (files.empty())
        return std::nullopt;
    // Later files may lie in another place, when the first one took only some of the sheets.
    return files.front().parent_path();
}

// `left` holds the sheets still without a file and shrinks from place to place. If the first place
// takes A and C but not B, and the second takes B, `files` and `ids` both run A, C, B.
Outcome rescue(const std::vector<SheetStore::Sheet>& sheets, const std::vector<Place>& places)
{
    Outcome outcome;
    std::vector<SheetStore::Sheet> left = sheets;
    for (const Place& place : places) {
        if (left.empty())
            break;
        // The state folder may be missing; what is made on the way is the user's alone. A
        // folder there that is a link or another account's is not written.
        if (!platform::createFolders(place.anchor, 0700))
            continue;
        // The descriptor stays open for the whole turn, so the checks for taken names and the
        // writes reach the same folder even if its path changes meanwhile.
        const std::optional<platform::Folder> folder =
            platform::openFolder(place.anchor, place.below, true, 0700);
        if (!folder)
            continue;
        auto taken = [&](const std::string& name) {
            struct stat info {};

            return ::fstatat(folder->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        };
        // Names are chosen again for each place, since other files may exist there; names[i]
        // belongs to left[i].
        const std::vector<std::string> names = namesFor(left, taken);
        std::vector<SheetStore::Sheet> notWritten;
        for (size_t i = 0; i < left.size(); ++i) {
            const std::string bytes = bytesOf(left[i].text);
            std::string name = names[i];
            bool written = platform::writeFileAtomicallyAt(folder->fd(), name, bytes, 0600);
            // A file system with shorter names than most (an encrypted home folder takes 143
            // bytes) still takes the identifier.
            if (!written) {
                name = left[i].id.toStdString() + ".txt";
                // The identifier gets no number added: if a file of that name exists, it is kept
                // and the sheet waits for the next place.
                written = !taken(name) &&
                          platform::writeFileAtomicallyAt(folder->fd(), name, bytes, 0600);
            }
            if (!written) {
                notWritten.push_back(left[i]);
                continue;
            }
            outcome.files.push_back(place.folder() / name);
            outcome.ids.push_back(left[i].id);
        }
        left = std::move(notWritten);
    }
    // Also true when there were no sheets to begin with, in which case no folder is made.
    outcome.complete = left.empty();
    return outcome;
}

} // namespace tamsu::app::SheetRescue
