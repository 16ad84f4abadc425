// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QMessageBox;
class QPrinter;
class QWidget;

namespace tamsu::app {

// The panels and alerts that the commands open. The commands reach them only through this
// interface, so that tests answer in place of the user without showing a dialog.
class Dialogs {
public:
    // The three kinds of file a sheet is saved as; each has its name filter in the save panel.
    enum class FileKind {
        text,
        markdown,
        csv
    };

    virtual ~Dialogs() = default;

    // A save panel offering the text, Markdown and CSV filters with `kind`'s selected and
    // `suggestedName` in the name field. The chosen path, or nothing when cancelled.
    virtual std::optional<QString> savePath(QWidget* parent, FileKind kind,
                                            const QString& suggestedName) = 0;
    // An open panel for several plain-text (and "*.numi") files. The chosen paths in the
    // panel's order; empty when cancelled.
    virtual QStringList openPaths(QWidget* parent) = 0;
    // A panel that chooses a folder to write files into; nothing when cancelled.
    virtual std::optional<QString> folderPath(QWidget* parent);
    // The print panel for `printer`; true when the user chose to print.
    virtual bool print(QWidget* parent, QPrinter& printer) = 0;
    // An alert on the window with one OK button that returns at once (the alert stays open on
    // the window until dismissed).
    virtual void alert(QWidget* window, const QString& text, const QString& informative) = 0;

    // The name filter of a kind, as shown in the save panel.
    static QString nameFilter(FileKind kind);

    // The dialogs in use: the Qt dialogs, unless a test put its own in place (nullptr restores
    // the Qt dialogs). The caller keeps ownership of what it installs.
    static Dialogs& shared();
    static void setShared(Dialogs* dialogs);
};

// Text that comes from outside the program (a sheet, a file name, an error, a reply) is shown as
// written. Qt reads a label's or a tooltip's text as markup when it merely looks like some, and
// markup loads the images it names: a sheet titled <img src="/dev/zero"> would read that file
// without end.
namespace PlainText {

// A message box on `window` (window-modal; application-modal without a window) whose text and
// informative text are shown as written. The caller adds buttons and opens it; it deletes itself
// when closed.
QMessageBox* messageBox(QWidget* window, const QString& text, const QString& informative);
// A tooltip that shows `text` as written, wrapping at white space.
QString toolTip(const QString& text);
// A window title that shows `text` as written: Qt reads "[*]" in a title as the place of the
// modified mark, and "[*][*]" as the text "[*]".
QString windowTitle(const QString& text);

} // namespace PlainText

// The real panels: QFileDialog, QPrintDialog and a window-modal QMessageBox.
class QtDialogs : public Dialogs {
public:
    std::optional<QString> savePath(QWidget* parent, FileKind kind,
                                    const QString& suggestedName) override;
    QStringList openPaths(QWidget* parent) override;
    std::optional<QString> folderPath(QWidget* parent) override;
    bool print(QWidget* parent, QPrinter& printer) override;
    void alert(QWidget* window, const QString& text, const QString& informative) override;
};

} // namespace tamsu::app
