// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/CLI.h"

#include "app/l10n/L10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamsu::app::CLI {

namespace {

// Each of these override accessors hands out one function-local static by reference, made on first
// use and shared by the whole process, so a setter changes what later calls see. An empty path
// stands for no override, and linkPath and toolPath then fall back to their defaults.
QString& linkOverride()
{
    static QString path;
    return path;
}

QString& toolOverride()
{
    static QString path;
    return path;
}

// With nullopt, isWritableFolder asks the file system; a set value, even false, is its answer for
// whichever folder is asked about.
std::optional<bool>& writableOverride()
{
    static std::optional<bool> writable;
    return writable;
}

struct Trust {
    std::optional<uid_t> owner;
    QByteArray top;
};

Trust& trustOverride()
{
    static Trust trust;
    return trust;
}

// `path` (absolute, without "." or "..") and each folder above it, up to the top, looked at
// without following links. A link itself cannot be changed, only replaced by whoever may write
// its folder, which the walk checks next.
std::optional<QByteArray> firstUntrusted(const QByteArray& path, uid_t owner, const QByteArray& top,
                                         bool linksAllowed)
{
    QByteArray at = path;
    // Climbs one folder per turn: "/usr/bin/x" is followed by "/usr/bin", "/usr" and "/".
    for (;;) {
        struct stat info {};

        // A part that is missing or cannot be looked at fails too, so nullopt means that each part
        // up to the top was seen and passed.
        if (::lstat(at.constData(), &info) != 0) {
            return at;
        }
        // The owner and mode tests are skipped for a link: on Linux its mode bits always read as
        // writable by all, so they would refuse every link.
        if (S_ISLNK(info.st_mode)) {
            if (!linksAllowed) {
                return at;
            }
        } else if (info.st_uid != owner || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return at;
        }
        // Tested after the checks above, so the top folder itself must pass as well.
        if (at == top || at == "/") {
            return std::nullopt;
        }
        // In "/usr" the last slash is at 0, where left(0) would give an empty path; "/" takes its
        // place.
        qsizetype slash = at.lastIndexOf('/');
        at = slash <= 0 ? QByteArray("/") : at.left(slash);
    }
}

bool isExecutableFile(const QString& path)
{
    // QFileInfo follows links, so a link to an executable file counts. isFile keeps folders out,
    // whose execute bit only means that they can be searched.
    QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

bool isWritableFolder(const QByteArray& folder)
{
    if (writableOverride()) {
        return *writableOverride();
    }
    // A folder that does not exist fails here too, which sends install on to the runner, whose
    // script creates it.
    return ::access(folder.constData(), W_OK) == 0;
}

// The script that the administrator's shell runs; $1 is the link folder, $2 the tool, $3 the
// link. It refuses to replace anything but a symbolic link, as the direct path does.
const char* const privilegedScript = "mkdir -p -- \"$1\" || exit 1; "
                                     "if [ -e \"$3\" ] && [ ! -L \"$3\" ]; then exit 1; fi; "
                                     "exec ln -sfn -- \"$2\" \"$3\"";

// What install finds at the link path. Only `other` stops it; `unknown` goes on like `empty`,
// leaving the decision to the later steps.
enum class Place {
    empty,
    link,
    other,  // a file, a folder, a device: not ours to replace
    unknown // cannot be looked at (no search permission)
};

Place placeAt(const QByteArray& path)
{
    struct stat info {};

    // lstat looks at the link and not its target, so a dangling link is still a link that may be
    // replaced.
    if (::lstat(path.constData(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Place::empty : Place::unknown;
    }
    return S_ISLNK(info.st_mode) ? Place::link : Place::other;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

// A word the shell reads as itself needs no quotes.
QString shellWord(const QString& text)
{
    for (QChar c : text) {
        if (!c.isLetterOrNumber() && !QStringLiteral("/._-+").contains(c)) {
            return shellQuoted(text);
        }
    }
    // An empty word has to be written as '' or it would vanish from the command.
    return text.isEmpty() ? shellQuoted(text) : text;
}

} // namespace

QString linkPath()
{
    return linkOverride().isEmpty() ? QStringLiteral("/usr/local/bin/tamsu") : linkOverride();
}

void setLinkPath(const QString& path)
{
    linkOverride() = path;
}

QString toolPath()
{
    if (!toolOverride().isEmpty()) {
        return toolOverride();
    }
    return toolPathFor(QCoreApplication::applicationDirPath());
}

QString toolPathFor(const QString& folder)
{
    // The application proper is bin/../libexec/tamsu/tamsu-app in the build and in the install.
    const QString bin = QDir::cleanPath(folder + QStringLiteral("/../../bin"));
    // For the folder "/usr/libexec/tamsu", bin becomes "/usr/bin", and the choice is between
    // "/usr/bin/tamsu-eval" and "/usr/bin/tamsu".
    const QString driver = bin + QStringLiteral("/tamsu-eval");
    const QString packaged = bin + QStringLiteral("/tamsu");
    return !isExecutableFile(driver) && isExecutableFile(packaged) ? packaged : driver;
}

bool isOnPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("tamsu"));
    if (found.isEmpty()) {
        return false;
    }
    const QString tool = QFileInfo(toolPath()).canonicalFilePath();
    // canonicalFilePath is empty for a tool that does not exist, and that must not count as a
    // match.
    return !tool.isEmpty() && QFileInfo(found).canonicalFilePath() == tool;
}

void setToolPath(const QString& path)
{
    toolOverride() = path;
}

void setFolderWritableForTesting(std::optional<bool> writable)
{
    writableOverride() = writable;
}

std::optional<QString> untrustedPart(const QString& tool)
{
    if (!QFileInfo(tool).isAbsolute()) {
        return tool;
    }
    const Trust& trust = trustOverride();
    const uid_t owner = trust.owner.value_or(0);
    const QByteArray top = trust.top.isEmpty() ? QByteArray("/") : trust.top;
    // The path as written, which the link stores; then where the system takes it.
    const QByteArray written = QFile::encodeName(QDir::cleanPath(tool));
    // First walk: links are allowed, since the folders that hold them are checked on the way up.
    if (auto part = firstUntrusted(written, owner, top, true)) {
        return QFile::decodeName(*part);
    }
    char resolved[PATH_MAX];
    // realpath fails when a part is missing or links run in a circle; the whole tool path is then
    // reported.
    if (!::realpath(written.constData(), resolved)) {
        return tool;
    }
    // Second walk, over the place the links lead to. A resolved path has no links left, so one met
    // here fails.
    if (auto part = firstUntrusted(QByteArray(resolved), owner, top, false)) {
        return QFile::decodeName(*part);
    }
    return std::nullopt;
}

void setTrustForTesting(std::optional<uid_t> owner, const QString& top)
{
    trustOverride() = {owner, QFile::encodeName(top)};
}

bool isInstalled()
{
    QByteArray link = QFile::encodeName(linkPath());
    std::vector<char> target(4096);
    ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    // readlink adds no terminating zero and cuts a long target without an error, so a length equal
    // to the buffer's size is not accepted. A place that is no link gives -1 and leaves the answer
    // to isOnPath.
    if (length >= 0 && size_t(length) < target.size() &&
        QByteArray(target.data(), length) == QFile::encodeName(toolPath())) {
        return true;
    }
    return isOnPath();
}

QStringList privilegedCommand()
{
    // After the script text, "sh" becomes $0, which makes the folder $1, the tool $2 and the link
    // $3.
    return {QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QString::fromLatin1(privilegedScript),
            QStringLiteral("sh"),
            folderOf(linkPath()),
            toolPath(),
            linkPath()};
}

bool install(PrivilegedRunner& runner)
{
    // A tool on the path already needs no link, trusted or not: only the link is root's.
    if (isOnPath()) {
        return true;
    }
    if (!isExecutableFile(toolPath()) || untrustedPart(toolPath())) {
        return false;
    }
    const QByteArray link = QFile::encodeName(linkPath());
    const Place place = placeAt(link);
    if (place == Place::other) {
        return false;
    }
    const QByteArray folder = QFile::encodeName(folderOf(linkPath()));
    if (isWritableFolder(folder)) {
        // symlink never replaces an existing name, so the old link has to go first.
        if (place == Place::link) {
            ::unlink(link.constData());
        }
        // A failure here is not final: control falls through to the runner.
        if (::symlink(QFile::encodeName(toolPath()).constData(), link.constData()) == 0) {
            return true;
        }
    }
    QStringList command = privilegedCommand();
    QString program = command.takeFirst();
    // For `succeeded` and `unavailable` alike the file system decides, so the result tells whether
    // the tool is in place and not just how the run ended.
    switch (runner.run(program, command)) {
    case PrivilegedRunner::Outcome::succeeded: return isInstalled();
    case PrivilegedRunner::Outcome::unavailable: return isInstalled();
    case PrivilegedRunner::Outcome::failed:
    case PrivilegedRunner::Outcome::cancelled: return false;
    }
    return false;
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString manualCommand()
{
    // The default link path needs no quotes, so the command reads: sudo ln -sfn
    // '/usr/bin/tamsu-eval' /usr/local/bin/tamsu.
    return QStringLiteral("sudo ln -sfn ") + shellQuoted(toolPath()) + u' ' + shellWord(linkPath());
}

bool installCommand(QWidget* window, const std::function<void()>& installed, Dialogs& dialogs,
                    PrivilegedRunner& runner)
{
    if (install(runner)) {
        if (installed) {
            installed();
        }
        return true;
    }
    // install only returns false, so the reason is worked out again here. A missing or
    // non-executable tool keeps the general message.
    std::optional<QString> untrusted;
    if (isExecutableFile(toolPath())) {
        untrusted = untrustedPart(toolPath());
    }
    dialogs.alert(window,
                  untrusted ? L10n::fill(QStringLiteral("cliUntrusted"), *untrusted)
                            : L10n::t(QStringLiteral("cliFailed")),
                  manualCommand());
    return false;
}

} // namespace tamsu::app::CLI
