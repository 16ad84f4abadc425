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

namespace {

// Far above any sheet a person types; a larger file is no sheet of ours.
constexpr size_t maxFileBytes = size_t{256} << 20;

double secondsOf(const struct timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace

std::optional<std::string> SheetFiles::read(const std::filesystem::path& file)
{
    struct stat info {};

    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return platform::readFile(file, maxFileBytes);
}

bool SheetFiles::write(const std::filesystem::path& file, std::string_view bytes)
{
    // Sheets are the user's own notes: a new file is for the user alone; a file replaced keeps
    // the mode it had.
    return platform::writeFileAtomically(file, bytes, 0600);
}

bool SheetFiles::remove(const std::filesystem::path& file)
{
    return ::unlink(file.c_str()) == 0;
}

std::optional<double> SheetFiles::modified(const std::filesystem::path& file)
{
    struct stat info {};

    if (::lstat(file.c_str(), &info) != 0)
        return std::nullopt;
    return secondsOf(info.st_mtim);
}

std::optional<SheetFiles::Stamp> SheetFiles::stamp(const std::filesystem::path& file)
{
    struct stat info {};

    if (::lstat(file.c_str(), &info) != 0)
        return std::nullopt;
    return Stamp{secondsOf(info.st_mtim), static_cast<std::uintmax_t>(info.st_size)};
}

std::optional<std::vector<SheetFiles::Entry>> SheetFiles::list(const std::filesystem::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<Entry> entries;
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        Entry entry{std::string(name), std::nullopt};

        struct stat info {};

        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            entry.modified = secondsOf(info.st_mtim);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

void SheetFiles::requestDownload(const std::filesystem::path&) {}

std::shared_ptr<SheetFiles> SheetFiles::system()
{
    static const auto files = std::make_shared<SheetFiles>();
    return files;
}

} // namespace tamsu::app
