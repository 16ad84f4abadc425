// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/FindBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace tamsu::app {

FindBar::FindBar(QTextEdit* editor)
    : QWidget(editor)
    , editor(editor)
    , line(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line);
    line->setClearButtonEnabled(true);
    line->setPlaceholderText(QStringLiteral("Find…"));
    line->installEventFilter(this);
    editor->installEventFilter(this);
    // Incremental: every change of the field searches again from where the match began.
    connect(line, &QLineEdit::textEdited, this, [this] { search(false, true); });
    hide();
}

void FindBar::open()
{
    const QString selected = editor->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) {
        line->setText(selected);
    }
    place();
    show();
    raise();
    line->setFocus();
    line->selectAll();
}

void FindBar::close()
{
    hide();
    editor->setFocus();
}

bool FindBar::findNext(bool backwards)
{
    return search(backwards, false);
}

bool FindBar::search(bool backwards, bool fromStart)
{
    const QString needle = line->text();
    if (needle.isEmpty()) {
        return false;
    }
    QTextCursor from = editor->textCursor();
    if (fromStart) {
        from.setPosition(from.selectionStart());
    }
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = editor->document()->find(needle, from, flags);
    if (found.isNull()) {
        QTextCursor wrap(editor->document());
        wrap.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        found = editor->document()->find(needle, wrap, flags);
    }
    if (found.isNull()) {
        return false;
    }
    editor->setTextCursor(found);
    editor->ensureCursorVisible();
    return true;
}

void FindBar::place()
{
    const QRect area = editor->viewport()->geometry();
    const int width = std::min(260, area.width() - 16);
    const int height = line->sizeHint().height();
    setGeometry(area.right() - width - 8, area.top() + 6, width, height);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    if (watched == line && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamsu::app
