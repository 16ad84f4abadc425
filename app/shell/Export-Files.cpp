// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/platform/Beep.h"
#include "app/shell/Export.h"
#include "engine/Format.h"
#include "platform/Files.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPrinter>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace tamsu::app {

namespace {

// A larger file is no sheet (and would be evaluated whole after every keystroke).
constexpr size_t maxImportBytes = 64 * 1024 * 1024;

// The interface text of a key; a key that no language has yet reads as `english`, never as the
// key itself.
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

namespace Export {

QString fileText(FileKind kind, const SheetContent& sheet, const QString& title)
{
    switch (kind) {
    case FileKind::text: return sheet.text;
    case FileKind::markdown: return markdown(sheet, title, L10n::t(QStringLiteral("total")));
    case FileKind::csv: return csv(sheet, QString::fromStdU16String(NumberStyle::decimal()));
    }
    return sheet.text;
}

bool writeText(const QString& path, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    return platform::writeFileAtomically(fsPath(path),
                                         std::string_view(bytes.constData(), bytes.size()));
}

bool exportSheet(QWidget* window, FileKind kind, const std::function<SheetContent()>& sheet,
                 const QString& title, Dialogs& dialogs)
{
    std::optional<QString> path = dialogs.savePath(window, kind, suggestedName(title, kind));
    if (!path || path->isEmpty()) {
        return false;
    }
    if (writeText(*path, fileText(kind, sheet(), title))) {
        return true;
    }
    dialogs.alert(window, L10n::t(QStringLiteral("exportFailed")), QDir::toNativeSeparators(*path));
    return false;
}

std::optional<QString> readImport(const QString& path)
{
    std::optional<std::string> bytes = platform::readFile(fsPath(path), maxImportBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // Stateless: a sequence cut off at the end of the file is an error too.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes->data(), qsizetype(bytes->size())));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // The editor's document cannot hold "\r": every line ending becomes "\n".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QStringList importTexts(const QStringList& paths)
{
    QStringList texts;
    for (const QString& path : paths) {
        if (std::optional<QString> text = readImport(path)) {
            texts.append(*text);
        }
    }
    return texts;
}

void toClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QPrinter& printer()
{
    // Made on first use, after the application object; kept until the process ends.
    static QPrinter* shared = new QPrinter(QPrinter::HighResolution);
    return *shared;
}

void printOn(QPrinter& target, const QString& text)
{
    QTextDocument document;
    // DejaVu Sans draws every digit at one width, so results line up.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    font.setWeight(QFont::Normal);
    document.setDefaultFont(font);
    document.setPlainText(text);
    document.print(&target);
}

bool printSheet(QWidget* window, const SheetContent& sheet, Dialogs& dialogs)
{
    QString text = printText(sheet);
    QPrinter& target = printer();
    if (!dialogs.print(window, target)) {
        return false;
    }
    printOn(target, text);
    return true;
}

bool copyTotal(const std::optional<QString>& shownTotal, const std::optional<QString>& totalCopy,
               FooterFlash& footer)
{
    if (!shownTotal) {
        Beep::beep();
        return false;
    }
    toClipboard(totalCopy ? *totalCopy : *shownTotal);
    footer.flash(L10n::t(QStringLiteral("copied")));
    return true;
}

} // namespace Export

FooterFlash::FooterFlash(std::function<QString()> read, std::function<void(const QString&)> write,
                         QObject* parent)
    : QObject(parent)
    , read(std::move(read))
    , write(std::move(write))
    , later([](int ms, QObject* context, std::function<void()> task) {
        QTimer::singleShot(ms, context, std::move(task));
    })
{}

void FooterFlash::flash(const QString& flashText)
{
    QString remembered = read();
    write(flashText);
    later(intervalMs, this, [this, remembered, flashText] {
        if (read() == flashText) {
            write(remembered);
        }
    });
}

} // namespace tamsu::app
