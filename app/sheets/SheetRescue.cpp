// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetRescue.h"

#include "platform/Files.h"

#include <QByteArray>
#include <QSet>

#include <sys/stat.h>

namespace tamsu::app::SheetRescue {

namespace fs = std::filesystem;

namespace {

QString baseNameOf(const QString& title)
{
    QString name = title;
    name.replace(u'/', u'-');
    name.replace(QChar(u'\0'), u'-');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? SheetStore::title(QString()) : name;
}

bool taken(const fs::path& file)
{
    struct stat info {};

    return ::lstat(file.c_str(), &info) == 0;
}

} // namespace

std::vector<fs::path> namesIn(const fs::path& folder, const std::vector<SheetStore::Sheet>& sheets)
{
    std::vector<fs::path> names;
    QSet<QString> used;
    for (const SheetStore::Sheet& sheet : sheets) {
        const QString base = baseNameOf(SheetStore::title(sheet.text));
        QString name = base + QStringLiteral(".txt");
        for (int n = 2; used.contains(name) || taken(folder / name.toStdString()); ++n)
            name = base + u' ' + QString::number(n) + QStringLiteral(".txt");
        used.insert(name);
        names.push_back(folder / name.toStdString());
    }
    return names;
}

bool write(const std::vector<SheetStore::Sheet>& sheets, const std::vector<fs::path>& files)
{
    bool all = sheets.size() == files.size();
    for (size_t i = 0; i < sheets.size() && i < files.size(); ++i) {
        const QByteArray bytes = sheets[i].text.toUtf8();
        all = platform::writeFileAtomically(
                  files[i], std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                  0600) &&
              all;
    }
    return all;
}

std::vector<fs::path> rescueFolders()
{
    std::vector<fs::path> folders;
    const QByteArray home = qgetenv("HOME");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.isEmpty() && state.startsWith('/'))
        folders.push_back(fs::path(state.toStdString()) / "Tamsu" / "Rescued Sheets");
    else if (!home.isEmpty())
        folders.push_back(fs::path(home.toStdString()) / ".local" / "state" / "Tamsu" /
                          "Rescued Sheets");
    if (!home.isEmpty())
        folders.push_back(fs::path(home.toStdString()) / "Tamsu Rescued Sheets");
    return folders;
}

std::optional<fs::path> rescue(const std::vector<SheetStore::Sheet>& sheets)
{
    for (const fs::path& folder : rescueFolders()) {
        std::error_code error;
        // Every folder made on the way is the user's alone, as the sheet folder is.
        const mode_t before = ::umask(077);
        fs::create_directories(folder, error);
        ::umask(before);
        if (!fs::is_directory(folder, error))
            continue;
        if (write(sheets, namesIn(folder, sheets)))
            return folder;
    }
    return std::nullopt;
}

} // namespace tamsu::app::SheetRescue
