// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Whole-file reads and atomic writes for the application's small files (caches, sheets, the
// index), and the one guarded way to read JSON from a file or a network reply. Failures are
// answers (nullopt, false), never exceptions.
namespace tamsu::platform {

// The whole content of a regular file, or nothing when it cannot be opened, is not a regular
// file (a directory, a device) or is larger than `maxBytes`.
std::optional<std::string> readFile(const std::filesystem::path& file, size_t maxBytes);

// Replaces `file` by `bytes` so that a reader sees either the old or the new content, never a
// mixture: a temporary file in the same folder is written, flushed to disk and renamed over the
// target. The folder must exist. A file that is replaced keeps its permission bits; a new one is
// created with `newFileMode` (less the umask). Returns false, leaving the old file in place, on
// any failure.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         unsigned newFileMode = 0666);

// Creates `folder` and every missing parent with `mode` (less the umask); folders that exist
// keep theirs. True when a folder stands at that path afterwards.
bool createFolders(const std::filesystem::path& folder, unsigned mode);

// The account the application's own folders must belong to: this process's effective user.
// Tests name another one to see every folder refused as someone else's.
unsigned folderOwner();
void setFolderOwner(std::optional<unsigned> uid);

// An open folder, closed when it goes.
class Folder {
public:
    explicit Folder(int fd = -1)
        : fd_(fd)
    {}

    Folder(Folder&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {}

    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    int fd() const { return fd_; }

private:
    int fd_;
};

// `below` (a relative path) inside `anchor`, opened one folder at a time: `anchor` as its path
// leads (the user chose it, and it may be a link), then each name of `below` without following
// a link, each a folder of folderOwner(); a missing one is made with `mode` (less the umask)
// when `create`. Nothing when any of them is a link, is not a folder, is another account's, or
// cannot be opened or made; `refused` then tells whether one was there but a link or another's.
// A name swapped for a link after this cannot reach the folder's descriptor.
std::optional<Folder> openFolder(const std::filesystem::path& anchor,
                                 const std::filesystem::path& below, bool create,
                                 unsigned mode = 0700, bool* refused = nullptr);

// readFile for the entry `name` of the open folder `dir`: opened once, never through a link,
// without waiting on a pipe, and checked on its descriptor to be a regular file of at most
// `maxBytes`.
std::optional<std::string> readFileAt(int dir, const std::string& name, size_t maxBytes);

// writeFileAtomically for the entry `name` of the open folder `dir`: the temporary file is made
// and renamed there, so the write lands in that folder whatever its path leads to meanwhile. A
// link at `name` is replaced, never followed.
bool writeFileAtomicallyAt(int dir, const std::string& name, std::string_view bytes,
                           unsigned newFileMode = 0666);

// JSON text read into a value, or nothing when it is not well-formed JSON in UTF-8 or nests
// arrays and objects deeper than `maxDepth` (deep nesting costs memory and stack for nothing a
// file or reply of ours ever holds).
std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth = 64);

} // namespace tamsu::platform
