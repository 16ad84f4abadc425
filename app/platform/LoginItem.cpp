// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/LoginItem.h"

#include "platform/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tamsu::app::LoginItem {

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;

// The value of `key` in the [Desktop Entry] group, trimmed; empty when absent.
QByteArray valueOf(const QByteArray& entry, const QByteArray& key)
{
    bool inGroup = false;
    for (const QByteArray& raw : entry.split('\n')) {
        QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        int equals = line.indexOf('=');
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key) {
            return line.mid(equals + 1).trimmed();
        }
    }
    return {};
}

// An Exec line is read as a string value before its quoting is undone: each backslash of the
// quoting is written doubled, and a line break or tab in a path as its escape.
QString escapedForValue(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

QString filePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/autostart/tamsu.desktop");
}

bool isEnabled()
{
    QFile file(filePath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray entry = file.read(maxEntryBytes);
    return valueOf(entry, "Hidden") != "true" &&
           valueOf(entry, "X-GNOME-Autostart-enabled") != "false";
}

QString execQuoted(const QString& argument)
{
    QString out;
    out.reserve(argument.size() + 2);
    out += u'"';
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            out += u'\\';
        } else if (c == u'%') {
            out += u'%';
        }
        out += c;
    }
    out += u'"';
    return out;
}

QByteArray desktopEntry(const QString& program)
{
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Tamsu\n"
                                   "Exec=") +
                    escapedForValue(execQuoted(program)) +
                    QStringLiteral("\n"
                                   "Icon=tamsu\n"
                                   "Terminal=false\n"
                                   "X-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

namespace {

// The launcher in bin/ beside an application in libexec/tamsu/, else the program itself.
QString launcherOf(const QString& executable)
{
    const QFileInfo info(executable);
    QDir folder = info.dir();
    if (folder.dirName() != QStringLiteral("tamsu") || !folder.cdUp() ||
        folder.dirName() != QStringLiteral("libexec") || !folder.cdUp()) {
        return executable;
    }
    const QFileInfo launcher(folder.filePath(QStringLiteral("bin/") + info.fileName()));
    return launcher.isFile() && launcher.isExecutable() ? launcher.absoluteFilePath() : executable;
}

} // namespace

QString startedProgram(const QString& executable)
{
    const QString program = launcherOf(executable);
    // By name when PATH finds this same program, so that the entry outlives a move of the
    // install and a package's update.
    const QString name = QFileInfo(program).fileName();
    const QString found = QStandardPaths::findExecutable(name);
    const QString canonical = QFileInfo(program).canonicalFilePath();
    if (!found.isEmpty() && !canonical.isEmpty() &&
        QFileInfo(found).canonicalFilePath() == canonical) {
        return name;
    }
    return program;
}

bool registerItem(const QString& program)
{
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        return false;
    }
    QByteArray bytes = desktopEntry(
        program.isEmpty() ? startedProgram(QCoreApplication::applicationFilePath()) : program);
    return platform::writeFileAtomically(
        std::filesystem::path(QFile::encodeName(path).toStdString()),
        std::string_view(bytes.constData(), bytes.size()));
}

bool unregisterItem()
{
    const QString path = filePath();
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return true;
    }
    return QFile::remove(path);
}

} // namespace tamsu::app::LoginItem
