// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/Dialogs.h"
#include "engine/Value.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QPrinter;
class QTextEdit;
class QWidget;

namespace tamsu::app {

// What the copy, export and print commands read of the editor at the moment they run.
struct SheetContent {
    QString text;                        // the whole sheet, lines split on "\n"
    std::vector<LineOutput> outputs;     // one per line of the last evaluation
    std::optional<QString> totalDisplay; // the engine's total, as shown
    std::optional<QString> totalCopy;    // the engine's total, for the clipboard
};

// The texts that leave the application (clipboard, files, printer) and the texts that come in
// (imported files). The formats are plain functions of a SheetContent; the commands around them
// add the panels, the clipboard and the file writes.
namespace Export {

using FileKind = Dialogs::FileKind;

// The copy texts of the lines that have one, joined with "\n".
QString copyResults(const SheetContent& sheet);
// Each line, with " = " and its display text when it has one.
QString copyAll(const SheetContent& sheet);
// As copyAll, with a tab between a line and its result.
QString printText(const SheetContent& sheet);
// The tab-separated table of the lines and their copy texts, with the total.
QString copyTable(const SheetContent& sheet);
// The same table as CSV: ";" between the cells when the decimal separator is ",", else ",".
QString csv(const SheetContent& sheet, const QString& decimalSeparator);
// A two-column Markdown table under the title; `totalLabel` names the bold total row.
QString markdown(const SheetContent& sheet, const QString& title, const QString& totalLabel);

// The file's text for a kind, with the engine's decimal separator and the interface language.
QString fileText(FileKind kind, const SheetContent& sheet, const QString& title);
// The longest file name, in UTF-8 bytes, that the file systems take.
constexpr qsizetype maxFileNameBytes = 255;
// The name offered in the save panel: the title with the kind's suffix, "/" made "-", cut on a
// character boundary so that the whole name takes at most maxFileNameBytes.
QString suggestedName(const QString& title, FileKind kind);

// Writes `text` to `path` as UTF-8, atomically: on failure the file at `path` is as before.
bool writeText(const QString& path, const QString& text);

// The save panel, then the file. `sheet` is read once the panel has closed, since the results
// can change while it is open (live rates, the clock). Returns true when a file was written; a
// failed write shows an alert on `window` and returns false; a cancelled panel returns false,
// reads nothing and shows nothing.
bool exportSheet(QWidget* window, FileKind kind, const std::function<SheetContent()>& sheet,
                 const QString& title, Dialogs& dialogs = Dialogs::shared());

// The text of a file to import: its bytes read as strict UTF-8 (a leading byte-order mark
// dropped), "\r\n" and a lone "\r" turned into "\n". Nothing when the file cannot be read or is
// not valid UTF-8.
std::optional<QString> readImport(const QString& path);
// The texts of the files that could be read, in the given order.
QStringList importTexts(const QStringList& paths);

// Puts one plain string on the clipboard, replacing what was there.
void toClipboard(const QString& text);

// The one printer of the application: the print settings last chosen stay for the next print.
QPrinter& printer();
// Prints the text on `printer` in the sheet's print font (11 points, digits of one width).
void printOn(QPrinter& printer, const QString& text);
// The print panel, then the print format of the sheet. Returns whether it printed.
bool printSheet(QWidget* window, const SheetContent& sheet, Dialogs& dialogs = Dialogs::shared());

// The open panel, then every chosen file that reads as a new sheet, in the panel's order:
// `flush` writes the editor's text into the store first, `add` makes a text a new sheet after
// the current one, and `load` shows the current sheet at the end, also when no file could be
// read. A cancelled panel calls none of them. Returns how many files were imported.
int importDocument(QWidget* window, const std::function<void()>& flush,
                   const std::function<void(const QString&)>& add,
                   const std::function<void()>& load, Dialogs& dialogs = Dialogs::shared());

// The line that holds the caret: the last line whose start (a UTF-16 offset) is not after
// `location`; 0 when there is none.
int lineAt(const std::vector<int>& lineStarts, int location);

// Empties the editor as one undoable edit. False when the editor takes no edits.
bool clearAll(QTextEdit& editor);
// Wraps the selection, or the caret's line without its line break, in "(" and ")" as one
// undoable edit. False when the editor takes no edits.
bool wrapInParentheses(QTextEdit& editor);

// The commands of the share menu, in its order.
struct ShareCommands {
    std::function<void()> copyAll, copyResults, copyTotal, exportText, exportMarkdown, exportCSV,
        copyTable, print;
};

// The share menu, built afresh for every click, titled in the interface language.
QMenu* shareMenu(QWidget* parent, const ShareCommands& commands);
// Pops the share menu up under `button` (6 points below it, at its left edge).
void showShareMenu(QWidget* button, const ShareCommands& commands);

} // namespace Export

// The footer's short "copied" flash: the footer shows the flash text, and 0.7 s later its
// earlier text comes back, unless the footer changed meanwhile (a new total arrived). Every
// flash restores on its own; a second flash within the interval remembers the flash text, so
// it restores nothing, and the footer ends showing the total again.
class FooterFlash : public QObject {
    Q_OBJECT

public:
    // Runs `task` `ms` milliseconds later on the main thread, not at all once `context` is gone.
    using Later = std::function<void(int ms, QObject* context, std::function<void()> task)>;

    static constexpr int intervalMs = 700;

    FooterFlash(std::function<QString()> read, std::function<void(const QString&)> write,
                QObject* parent = nullptr);

    void flash(const QString& flashText);

    // Tests schedule the restores on their own clock.
    void setLater(Later later) { this->later = std::move(later); }

private:
    std::function<QString()> read;
    std::function<void(const QString&)> write;
    Later later;
};

namespace Export {

// Copies the sheet total: its copy text, else the shown total. Without a shown total it beeps,
// leaves the clipboard alone and returns false; otherwise it flashes "copied" in the footer.
bool copyTotal(const std::optional<QString>& shownTotal, const std::optional<QString>& totalCopy,
               FooterFlash& footer);

} // namespace Export

} // namespace tamsu::app
