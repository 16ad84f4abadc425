// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetFiles.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsu::app {

namespace fs = std::filesystem;

namespace {

// Far above any sheet a person types; a larger file is no sheet of ours.
constexpr size_t maxFileBytes = size_t{256} << 20;

// Folders kept open at most; more (many sync folders chosen in turn) start the list afresh.
constexpr size_t maxOpenFolders = 16;

// A double near 1.7e9 seconds resolves about 0.24 microseconds, so two times closer together than
// that can come out equal.
double secondsOf(const struct timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `path` below `anchor` (or the anchor itself): the part below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& anchor)
{
    // The comparison is on the path text alone and touches no disk. With anchor /a/b, /a/b/c gives
    // "c", /a/b itself gives ".", and /a/x gives "../x", which is turned down. An absolute path
    // against a relative one gives an empty result.
    const fs::path rest = path.lexically_relative(anchor);
    if (rest.empty() || *rest.begin() == "..")
        return std::nullopt;
    return rest;
}

// A folder below no anchor: itself no link, and the user's own.
std::optional<platform::Folder> openAlone(const fs::path& folder)
{
    platform::Folder open(::open(folder.empty() ? "." : folder.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    struct stat info {};

    // Owner is read from the descriptor, not the path, so the check applies to the very folder
    // that was opened.
    if (open.fd() < 0 || ::fstat(open.fd(), &info) != 0 || info.st_uid != platform::folderOwner())
        return std::nullopt;
    return open;
}

std::string nameOf(const fs::path& file)
{
    return file.filename().string();
}

} // namespace

// Gives the open descriptor through which the file operations below reach a folder, kept between
// calls under its normalized path. The result is shared, so a caller's folder stays open even if
// another thread drops it from the list meanwhile. Null when the path is missing, is a link or is
// no folder.
std::shared_ptr<platform::Folder> SheetFiles::folderOf(const fs::path& path)
{
    const fs::path folder = path.lexically_normal();

    struct stat now {};

    if (::lstat(folder.c_str(), &now) != 0 || !S_ISDIR(now.st_mode))
        return nullptr;
    const std::lock_guard lock(mutex);
    if (const auto known = open.find(folder); known != open.end()) {
        // A kept descriptor still points at the old folder after that one is renamed or deleted
        // and another made at its path. Device and inode reveal this, and the entry is then opened
        // afresh.
        if (known->second.device == now.st_dev && known->second.inode == now.st_ino)
            return known->second.folder;
        open.erase(known);
    }
    // The deepest anchor wins: for /u/sync/a with anchors /u and /u/sync, the second has more path
    // elements, leaving "a" below it.
    const fs::path* anchor = nullptr;
    for (const fs::path& candidate : anchors) {
        if (below(folder, candidate) &&
            (!anchor || std::distance(candidate.begin(), candidate.end()) >
                            std::distance(anchor->begin(), anchor->end())))
            anchor = &candidate;
    }
    std::optional<platform::Folder> opened =
        anchor ? platform::openFolder(*anchor, *below(folder, *anchor), false) : openAlone(folder);

    struct stat info {};

    // The identity stored comes from the opened descriptor, not from the earlier lstat: had the
    // folder been swapped in between, the next call compares against what is really held.
    if (!opened || ::fstat(opened->fd(), &info) != 0)
        return nullptr;
    auto shared = std::make_shared<platform::Folder>(std::move(*opened));
    if (open.size() >= maxOpenFolders)
        open.clear();
    open[folder] = {shared, static_cast<std::uintmax_t>(info.st_dev),
                    static_cast<std::uintmax_t>(info.st_ino)};
    return shared;
}

// The anchor is remembered even when opening fails, and once only. Until it is registered,
// folderOf opens folders below it as standing alone. The lock covers just the list, not the disk
// work.
bool SheetFiles::prepare(const fs::path& anchor, const fs::path& folderBelow, bool* refused)
{
    const fs::path normal = anchor.lexically_normal();
    {
        const std::lock_guard lock(mutex);
        if (std::find(anchors.begin(), anchors.end(), normal) == anchors.end())
            anchors.push_back(normal);
    }
    return platform::openFolder(normal, folderBelow, true, 0700, refused).has_value();
}

std::optional<std::string> SheetFiles::read(const fs::path& file)
{
    const std::shared_ptr<platform::Folder> folder = folderOf(file.parent_path());
    if (!folder)
        return std::nullopt;
    return platform::readFileAt(folder->fd(), nameOf(file), maxFileBytes);
}

bool SheetFiles::write(const fs::path& file, std::string_view bytes)
{
    const std::shared_ptr<platform::Folder> folder = folderOf(file.parent_path());
    // Sheets are the user's own notes: a new file is for the user alone; a file replaced keeps
    // the mode it had.
    return folder && platform::writeFileAtomicallyAt(folder->fd(), nameOf(file), bytes, 0600);
}

bool SheetFiles::remove(const fs::path& file)
{
    const std::shared_ptr<platform::Folder> folder = folderOf(file.parent_path());
    return folder && ::unlinkat(folder->fd(), nameOf(file).c_str(), 0) == 0;
}

std::optional<double> SheetFiles::modified(const fs::path& file)
{
    if (const std::optional<Stamp> known = stamp(file))
        return known->modified;
    return std::nullopt;
}

std::optional<SheetFiles::Stamp> SheetFiles::stamp(const fs::path& file)
{
    const std::shared_ptr<platform::Folder> folder = folderOf(file.parent_path());

    struct stat info {};

    // A link is stamped as itself, not as the file it points to.
    if (!folder || ::fstatat(folder->fd(), nameOf(file).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Stamp{secondsOf(info.st_mtim), static_cast<std::uintmax_t>(info.st_size)};
}

std::optional<std::vector<SheetFiles::Entry>> SheetFiles::list(const fs::path& path)
{
    const std::shared_ptr<platform::Folder> folder = folderOf(path);
    if (!folder)
        return std::nullopt;
    // A listing of its own: the kept descriptor's position is not moved.
    const int fd = ::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; only on failure must it be closed by
    // hand.
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        Entry entry{std::string(name), std::nullopt};

        struct stat info {};

        // An entry that vanishes after being read stays in the listing, without a time.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            entry.modified = secondsOf(info.st_mtim);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

void SheetFiles::requestDownload(const fs::path&) {}

std::shared_ptr<SheetFiles> SheetFiles::system()
{
    // One instance for all callers, so they share the anchors and the open folders.
    static const auto files = std::make_shared<SheetFiles>();
    return files;
}

} // namespace tamsu::app
