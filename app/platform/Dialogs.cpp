// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Dialogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace tamsu::app {

namespace {

Dialogs* installed = nullptr;

const char* suffixOf(Dialogs::FileKind kind)
{
    switch (kind) {
    case Dialogs::FileKind::text: return "txt";
    case Dialogs::FileKind::markdown: return "md";
    case Dialogs::FileKind::csv: return "csv";
    }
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
    dialog.setDefaultSuffix(QString::fromLatin1(suffixOf(kind)));
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

QStringList QtDialogs::openPaths(QWidget* parent)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(
        {QStringLiteral("Text (*.txt *.text *.numi)"), QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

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
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

bool QtDialogs::print(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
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
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString PlainText::windowTitle(const QString& text)
{
    QString title = text;
    title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return title;
}

} // namespace tamsu::app
