#include "app/shell/CLI.h"

#include "app/l10n/L10n.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tamsu::app::CLI {

namespace {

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

std::optional<bool>& writableOverride()
{
    static std::optional<bool> writable;
    return writable;
}

bool isWritableFolder(const QByteArray& folder)
{
    if (writableOverride()) {
        return *writableOverride();
    }
    return ::access(folder.constData(), W_OK) == 0;
}

// The script that the administrator's shell runs; $1 is the link folder, $2 the tool, $3 the
// link. It refuses to replace anything but a symbolic link, as the direct path does.
const char* const privilegedScript = "mkdir -p -- \"$1\" || exit 1; "
                                     "if [ -e \"$3\" ] && [ ! -L \"$3\" ]; then exit 1; fi; "
                                     "exec ln -sfn -- \"$2\" \"$3\"";

enum class Place {
    empty,
    link,
    other,  // a file, a folder, a device: not ours to replace
    unknown // cannot be looked at (no search permission)
};

Place placeAt(const QByteArray& path)
{
    struct stat info {};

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
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tamsu-eval");
}

void setToolPath(const QString& path)
{
    toolOverride() = path;
}

void setFolderWritableForTesting(std::optional<bool> writable)
{
    writableOverride() = writable;
}

bool isInstalled()
{
    QByteArray link = QFile::encodeName(linkPath());
    std::vector<char> target(4096);
    ssize_t length = ::readlink(link.constData(), target.data(), target.size());
    if (length < 0 || size_t(length) >= target.size()) {
        return false;
    }
    return QByteArray(target.data(), length) == QFile::encodeName(toolPath());
}

QStringList privilegedCommand()
{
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
    QFileInfo tool(toolPath());
    if (!tool.isFile() || !tool.isExecutable()) {
        return false;
    }
    const QByteArray link = QFile::encodeName(linkPath());
    const Place place = placeAt(link);
    if (place == Place::other) {
        return false;
    }
    const QByteArray folder = QFile::encodeName(folderOf(linkPath()));
    if (isWritableFolder(folder)) {
        if (place == Place::link) {
            ::unlink(link.constData());
        }
        if (::symlink(QFile::encodeName(toolPath()).constData(), link.constData()) == 0) {
            return true;
        }
    }
    QStringList command = privilegedCommand();
    QString program = command.takeFirst();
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
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString manualCommand()
{
    return QStringLiteral("sudo ln -sf ") + shellQuoted(toolPath()) + u' ' + shellWord(linkPath());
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
    dialogs.alert(window, L10n::t(QStringLiteral("cliFailed")), manualCommand());
    return false;
}

} // namespace tamsu::app::CLI
