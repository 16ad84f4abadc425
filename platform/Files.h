// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// JSON text read into a value, or nothing when it is not well-formed JSON in UTF-8 or nests
// arrays and objects deeper than `maxDepth` (deep nesting costs memory and stack for nothing a
// file or reply of ours ever holds).
std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth = 64);

} // namespace tamsu::platform
