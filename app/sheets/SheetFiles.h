// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::platform {
class Folder;
}

namespace tamsu::app {

// The file work of the sheet store, in one place so that tests can record its order or make it
// fail. The default implementation works on the real file system.
//
// The folder may be one that other programs and accounts write (a sync folder), so a name is
// never trusted between a look and a use. Each operation works on an open descriptor of the
// file's folder and reaches the file relative to it (openat, renameat, unlinkat), without
// following a link: a sheet file or index that is a link is neither read through nor written
// through (a write replaces the link itself by a regular file), and a file is opened once and
// checked on its descriptor. The folder itself is opened from an anchor that `prepare` named (the
// folder the user chose, which may be a link) one folder at a time, none of them a link and each
// the user's own; a folder below no anchor must itself be no link and the user's own. The
// descriptor is kept while the folder's path still leads to it, and opened again, with the same
// checks, once it does not (the folder deleted, replaced or swapped for a link).
class SheetFiles {
public:
    // What a file's own entry says of it: enough to tell that someone else rewrote it.
    struct Stamp {
        double modified; // seconds since 1970
        std::uintmax_t size;
    };

    // One entry of a folder listing.
    struct Entry {
        std::string name;
        std::optional<double> modified; // seconds since 1970; none when it cannot be read
    };

    virtual ~SheetFiles() = default;

    // The whole content of a regular file, or nothing when there is none, it is a link or a
    // folder, or it cannot be read.
    virtual std::optional<std::string> read(const std::filesystem::path& file);
    // Replaces the file atomically (temporary file in the same folder, flushed, renamed),
    // keeping its mode; a new file is readable and writable by the user alone.
    virtual bool write(const std::filesystem::path& file, std::string_view bytes);
    // Deletes a file (a link itself, never its target).
    virtual bool remove(const std::filesystem::path& file);
    // The content-modification time of the entry itself, or nothing when there is none.
    virtual std::optional<double> modified(const std::filesystem::path& file);
    // The modification time and size of the entry itself, or nothing when there is none.
    virtual std::optional<Stamp> stamp(const std::filesystem::path& file);
    // Every entry of a folder, hidden ones included, in the order the file system gives; nothing
    // when the folder cannot be listed.
    virtual std::optional<std::vector<Entry>> list(const std::filesystem::path& folder);
    // Asks the cloud service to download a placeholder. Linux has no such service: nothing.
    virtual void requestDownload(const std::filesystem::path& placeholder);

    // Makes the folder `below` of `anchor` (each folder of it made when missing, for the user
    // alone) and names `anchor` as the place from which the files below it are reached. False
    // when a folder on the way is a link, not a folder or another account's (`refused` then
    // tells so), or cannot be made; the anchor is named either way, so that the files of a
    // refused folder are never reached.
    virtual bool prepare(const std::filesystem::path& anchor, const std::filesystem::path& below,
                         bool* refused = nullptr);

    // The real file system, shared.
    static std::shared_ptr<SheetFiles> system();

    SheetFiles() = default;
    SheetFiles(const SheetFiles&) = delete;
    SheetFiles& operator=(const SheetFiles&) = delete;

private:
    struct OpenFolder {
        std::shared_ptr<platform::Folder> folder;
        std::uintmax_t device;
        std::uintmax_t inode;
    };

    // The checked descriptor of `folder`, or none when it cannot be had.
    std::shared_ptr<platform::Folder> folderOf(const std::filesystem::path& folder);

    std::mutex mutex; // the background save works here too
    std::vector<std::filesystem::path> anchors;
    std::map<std::filesystem::path, OpenFolder> open;
};

} // namespace tamsu::app
