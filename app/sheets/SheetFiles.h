// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::app {

// The file work of the sheet store, in one place so that tests can record its order or make it
// fail. The default implementation works on the real file system. None of it follows a symbolic
// link in the last path component: a sheet file or index that is a link is neither read through
// nor written through (a write replaces the link itself by a regular file).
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

    // The real file system, shared.
    static std::shared_ptr<SheetFiles> system();
};

} // namespace tamsu::app
