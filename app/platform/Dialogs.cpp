// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dialogs.h"

#include "app/platform/StoredSettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextDocument>

namespace tamsu::app {

namespace {

// Opens the file, folder, print and alert panels behind an interface whose implementation can be
// swapped. This pointer overrides the Qt version while it is set; shared() checks it on each call,
// so a change takes effect at the next one. The save, open and folder panels start from
// startFolder() and, once accepted, pass the chosen location to remember(), which stores it for
// the next panel. They and print() block until closed, whereas alert() returns while its box is
// still open.
Dialogs* installed = nullptr;

// Where a file panel opens: the folder one of them chose last while it is there, else the
// user's documents, else the home folder; never the process's working folder, which for a
// program started from the desktop means nothing to the user.
QString startFolder()
{
    // The absolute test comes before isDir(), which would resolve a relative path against the
    // working folder. A folder deleted since it was stored falls through to the documents.
    if (const std::optional<QString> last = StoredSettings::dialogFolder();
        last && QDir::isAbsolutePath(*last) && QFileInfo(*last).isDir()) {
        return *last;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// An empty folder leaves the stored one as it was; "/a/b/../c/" is stored as "/a/c".
void remember(const QString& folder)
{
    if (!folder.isEmpty()) {
        StoredSettings::dialogFolder.write(QDir::cleanPath(folder));
    }
}

const char* suffixOf(Dialogs::FileKind kind)
{
    switch (kind) {
    case Dialogs::FileKind::text: return "txt";
    case Dialogs::FileKind::markdown: return "md";
    case Dialogs::FileKind::csv: return "csv";
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about
    // an unhandled kind.
    return "txt";
}

} // namespace

QString Dialogs::nameFilter(FileKind kind)
{
    switch (kind) {
    case FileKind::text: return QStringLiteral("Text (*.txt)");
    case FileKind::markdown: return QStringLiteral("Markdown (*.md)");
    case FileKind::csv: return QStringLiteral("CSV (*.csv)");
    }
    return {};
}

Dialogs& Dialogs::shared()
{
    static QtDialogs qt;
    return installed ? *installed : qt;
}

void Dialogs::setShared(Dialogs* dialogs)
{
    // Not owned, so it must be reset before the object is destroyed, or shared() would return a
    // dangling reference.
    installed = dialogs;
}

std::optional<QString> QtDialogs::savePath(QWidget* parent, FileKind kind,
                                           const QString& suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(
        {nameFilter(FileKind::text), nameFilter(FileKind::markdown), nameFilter(FileKind::csv)});
    dialog.selectNameFilter(nameFilter(kind));
    // Added to a name typed without a suffix: for csv, "budget" comes back as "budget.csv".
    dialog.setDefaultSuffix(QString::fromLatin1(suffixOf(kind)));
    dialog.setDirectory(startFolder());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    remember(QFileInfo(path).absolutePath());
    return path;
}

QStringList QtDialogs::openPaths(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(
        {QStringLiteral("Text (*.txt *.text *.numi)"), QStringLiteral("All files (*)")});
    dialog.setDirectory(startFolder());
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QStringList paths = dialog.selectedFiles();
    if (!paths.isEmpty()) {
        remember(QFileInfo(paths.constFirst()).absolutePath());
    }
    return paths;
}

// A subclass without its own folder panel answers as if the user had cancelled.
std::optional<QString> Dialogs::folderPath(QWidget*)
{
    return std::nullopt;
}

std::optional<QString> QtDialogs::folderPath(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(startFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString folder = dialog.selectedFiles().constFirst();
    remember(folder);
    return folder;
}

bool QtDialogs::print(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    // On acceptance the dialog writes the chosen settings into the caller's printer.
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::alert(QWidget* window, const QString& text, const QString& informative)
{
    QMessageBox* box = PlainText::messageBox(window, text, informative);
    box->setIcon(QMessageBox::Warning);
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
}

QMessageBox* PlainText::messageBox(QWidget* window, const QString& text, const QString& informative)
{
    auto* box = new QMessageBox(window);
    // Frees the box on close, so a caller must not use the pointer after that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Must run before the loop below, which can only reach labels that already exist.
    box->setInformativeText(informative);
    // The box's text format reaches only its main label; the informative label is made on
    // demand with automatic detection (and opens links), so it is set here by hand.
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    return box;
}

QString PlainText::toolTip(const QString& text)
{
    // The result is markup: "a < b" becomes "a &lt; b", so converting it twice would show the
    // escapes.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString PlainText::windowTitle(const QString& text)
{
    QString title = text;
    // Apply once only: "a[*]" becomes "a[*][*]", and a second pass would double both marks.
    title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return title;
}

} // namespace tamsu::app
