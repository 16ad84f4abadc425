// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/shell/Export.h"

#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace tamsu::app::Export {

namespace {

// The document's text with "\n" between its paragraphs, as the sheet holds it.
QString exactText(const QTextDocument& document)
{
    // The raw text keeps no-break spaces, which toPlainText would turn into plain ones. Swapping
    // one separator for one "\n" keeps the length, so cursor positions index the result directly.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Replaces the text between two document positions as a single undo step. Returns false only for a
// read-only editor, which has to be tested here because a QTextCursor edits the document
// regardless.
bool replaceAsOneEdit(QTextEdit& editor, int from, int to, const QString& replacement)
{
    if (editor.isReadOnly()) {
        return false;
    }
    QTextCursor cursor(editor.document());
    cursor.beginEditBlock();
    cursor.setPosition(from);
    // KeepAnchor selects from `from` to `to`, and insertText then replaces the selection.
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    cursor.endEditBlock();
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    return true;
}

} // namespace

int importDocument(QWidget* window, const std::function<void()>& flush,
                   const std::function<void(const QString&)>& add,
                   const std::function<void()>& load, Dialogs& dialogs)
{
    const QStringList paths = dialogs.openPaths(window);
    if (paths.isEmpty()) {
        return 0;
    }
    // Runs only once files are chosen, so a cancelled dialog changes nothing, and before the first
    // `add`.
    flush();
    int imported = 0;
    for (const QString& path : paths) {
        // A file that readImport refuses is skipped without a message and is not counted.
        if (std::optional<QString> text = readImport(path)) {
            add(*text);
            ++imported;
        }
    }
    // Called once after all the files, even when none of them could be read.
    load();
    return imported;
}

int lineAt(const std::vector<int>& lineStarts, int location)
{
    auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), location);
    return after == lineStarts.begin() ? 0 : int(after - lineStarts.begin()) - 1;
}

bool clearAll(QTextEdit& editor)
{
    return replaceAsOneEdit(editor, 0, int(exactText(*editor.document()).size()), QString());
}

bool wrapInParentheses(QTextEdit& editor)
{
    QTextCursor selection = editor.textCursor();
    int from = selection.selectionStart();
    int to = selection.selectionEnd();
    if (from == to) {
        // The caret's line, without the line break that ends it.
        QTextBlock block = selection.block();
        from = block.position();
        to = from + int(block.text().size());
    }
    // A line "1+2" becomes "(1+2)" and an empty one "()"; a selection over several lines keeps its
    // breaks inside one pair.
    const QString inside = exactText(*editor.document()).mid(from, to - from);
    return replaceAsOneEdit(editor, from, to, u'(' + inside + u')');
}

QMenu* shareMenu(QWidget* parent, const ShareCommands& commands)
{
    auto* menu = new QMenu(parent);
    auto item = [menu](const char* key, const std::function<void()>& command,
                       const QString& suffix = {}) {
        QAction* action = menu->addAction(L10n::t(QString::fromLatin1(key)) + suffix);
        // The command is captured by value, because the menu can outlive the `commands` reference.
        // An empty command leaves an item that does nothing.
        QObject::connect(action, &QAction::triggered, menu, [command] {
            if (command) {
                command();
            }
        });
    };
    item("copyAll", commands.copyAll);
    item("copyResults", commands.copyResults);
    item("copyTotal", commands.copyTotal);
    menu->addSeparator();
    item("exportText", commands.exportText);
    item("exportMarkdown", commands.exportMarkdown);
    item("exportCSV", commands.exportCSV);
    item("copyTable", commands.copyTable);
    menu->addSeparator();
    item("print", commands.print, QStringLiteral("…"));
    return menu;
}

void showShareMenu(QWidget* button, const ShareCommands& commands)
{
    QMenu* menu = shareMenu(button, commands);
    // popup returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 6)));
}

} // namespace tamsu::app::Export
