// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/FindBar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace tamsu::app {

namespace {

constexpr int margin = 4; // above and below the bar

} // namespace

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
    const bool wasOpen = isVisible();
    show();
    raise();
    line->setFocus();
    line->selectAll();
    if (!wasOpen) {
        Q_EMIT openChanged(true);
    }
}

void FindBar::close()
{
    const bool wasOpen = isVisible();
    hide();
    markFailed(false);
    editor->setFocus();
    if (wasOpen) {
        Q_EMIT openChanged(false);
    }
}

int FindBar::room() const
{
    return line->sizeHint().height() + 2 * margin;
}

// A field whose search found nothing is tinted red, as desktop search fields show it: its base
// takes a fifth of red over the style's own.
void FindBar::markFailed(bool failed)
{
    if (failed == failing) {
        return;
    }
    failing = failed;
    if (!failed) {
        line->setPalette(QPalette());
        return;
    }
    // The style's own base: the field inherits the editor's, which is transparent.
    const QPalette style = QApplication::palette(line);
    QPalette marked = line->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = style.color(group, QPalette::Base);
        const QColor red(0xE0, 0x1B, 0x24);
        const auto mix = [](int a, int b) { return (a * 4 + b) / 5; };
        marked.setColor(group, QPalette::Base,
                        QColor(mix(base.red(), red.red()), mix(base.green(), red.green()),
                               mix(base.blue(), red.blue())));
    }
    line->setPalette(marked);
}

bool FindBar::findNext(bool backwards)
{
    return search(backwards, false);
}

bool FindBar::search(bool backwards, bool fromStart)
{
    const QString needle = line->text();
    if (needle.isEmpty()) {
        markFailed(false);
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
    markFailed(found.isNull());
    if (found.isNull()) {
        // No match stays selected for the next typed key to replace unseen: the caret stays
        // where the last match began.
        QTextCursor caret = editor->textCursor();
        caret.setPosition(caret.selectionStart());
        editor->setTextCursor(caret);
        return false;
    }
    editor->setTextCursor(found);
    editor->ensureCursorVisible();
    return true;
}

void FindBar::place()
{
    // In the room the editor leaves above its text while the bar is open.
    const QRect area = editor->rect();
    const int width = std::min(260, area.width() - 16);
    const int height = line->sizeHint().height();
    setGeometry(area.right() - width - 8, area.top() + margin, width, height);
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
