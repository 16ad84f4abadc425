// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tamsu::platform {

namespace {

// Closes a descriptor on every way out of a function.
struct Fd {
    int fd = -1;

    explicit Fd(int f)
        : fd(f)
    {}

    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A name for the temporary file that no other writer in this or another process picks.
std::string temporaryNameFor(const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    return "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The whole content of an open file, checked on its descriptor.
std::optional<std::string> readOpen(int fd, size_t maxBytes)
{
    struct stat info {};

    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > maxBytes)
        return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // The file may grow while it is read; the cap holds for what is read, not what was stat'ed.
        if (content.size() + static_cast<size_t>(n) > maxBytes)
            return std::nullopt;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

std::optional<unsigned>& ownerOverride()
{
    static std::optional<unsigned> uid;
    return uid;
}

} // namespace

unsigned folderOwner()
{
    return ownerOverride().value_or(static_cast<unsigned>(::geteuid()));
}

void setFolderOwner(std::optional<unsigned> uid)
{
    ownerOverride() = uid;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Folder::~Folder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<Folder> openFolder(const std::filesystem::path& anchor,
                                 const std::filesystem::path& below, bool create, unsigned mode,
                                 bool* refused)
{
    if (refused)
        *refused = false;
    Folder folder(
        ::open(anchor.empty() ? "." : anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd() < 0)
        return std::nullopt;
    for (const std::filesystem::path& part : below) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name == ".." || part.is_absolute())
            return std::nullopt;
        int fd =
            ::openat(folder.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.fd(), name.c_str(), static_cast<mode_t>(mode)) != 0 &&
                errno != EEXIST)
                return std::nullopt;
            fd = ::openat(folder.fd(), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // A link (ELOOP) or something that is no folder (ENOTDIR) stands in the way.
            if (refused && (errno == ELOOP || errno == ENOTDIR)) {
                struct stat entry {};

                *refused = ::fstatat(folder.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(entry.st_mode);
            }
            return std::nullopt;
        }
        Folder next(fd);

        struct stat info {};

        if (::fstat(next.fd(), &info) != 0)
            return std::nullopt;
        if (info.st_uid != folderOwner()) {
            if (refused)
                *refused = true;
            return std::nullopt;
        }
        folder = std::move(next);
    }
    return folder;
}

std::optional<std::string> readFile(const std::filesystem::path& file, size_t maxBytes)
{
    Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (in.fd < 0)
        return std::nullopt;
    return readOpen(in.fd, maxBytes);
}

std::optional<std::string> readFileAt(int dir, const std::string& name, size_t maxBytes)
{
    Fd in(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (in.fd < 0)
        return std::nullopt;
    return readOpen(in.fd, maxBytes);
}

bool writeFileAtomicallyAt(int dir, const std::string& name, std::string_view bytes,
                           unsigned newFileMode)
{
    // The file being replaced decides the permissions: a private file stays private. A link
    // there is replaced, not followed, so it decides nothing.
    struct stat old {};

    const bool replacing =
        ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = replacing ? (old.st_mode & 07777) : static_cast<mode_t>(newFileMode);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(name);
        // A new file's mode goes through the umask, as for any file the user creates; the copy
        // of a replaced file is the owner's alone until it takes the old mode below.
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      replacing ? 0600 : mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = (!replacing || ::fchmod(fd, mode) == 0) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) {
        // After a rename, the folder's entry must reach the disk too, or a crash can lose the
        // file.
        ::fsync(dir);
        return true;
    }
    ::unlinkat(dir, temporary.c_str(), 0);
    return false;
}

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         unsigned newFileMode)
{
    const std::filesystem::path parent = file.parent_path();
    Fd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return false;
    return writeFileAtomicallyAt(dir.fd, file.filename().string(), bytes, newFileMode);
}

bool createFolders(const std::filesystem::path& folder, unsigned mode)
{
    struct stat info {};

    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !createFolders(parent, mode))
        return false;
    if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST)
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return false;
}

std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth)
{
    // A scan for the nesting depth first: the parser itself would build every level.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return std::nullopt;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace tamsu::platform
