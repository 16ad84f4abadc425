// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/ResultsAccessible.h"

#include "app/editor/Editor.h"
#include "app/editor/ResultsOverlay.h"
#include "app/l10n/L10n.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QWindow>

#include <algorithm>

namespace tamsu::app {

namespace {

// The results column's items are not widgets: each is one line of the sheet, asked of the editor
// when a tool reads it, so a name is always the result shown now.
class ResultItem : public QAccessibleInterface {
public:
    ResultItem(ResultsOverlay* overlay, Editor* editor, int line)
        : line(line)
        , overlay(overlay)
        , editor(editor)
    {}

    // Both pointers are QPointers, which turn null when the widget they watch is destroyed. A tool
    // may hold an item longer than that, so the item's queries check them before use and answer
    // with an empty value.
    bool isValid() const override { return overlay && editor; }

    QObject* object() const override { return nullptr; }

    QWindow* window() const override
    {
        return overlay ? overlay->window()->windowHandle() : nullptr;
    }

    QAccessibleInterface* parent() const override
    {
        return overlay ? QAccessible::queryAccessibleInterface(overlay.data()) : nullptr;
    }

    QAccessibleInterface* child(int) const override { return nullptr; }

    int childCount() const override { return 0; }

    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QAccessibleInterface* focusChild() const override { return nullptr; }

    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) {
            return {};
        }
        const auto outputs = editor->outputs();
        if (t == QAccessible::Name) {
            // A line past the end of the outputs, or one with no display, gets an empty name, so a
            // sheet that shrank since the item was made is no error.
            const auto at = static_cast<size_t>(line);
            return at < outputs.size() && outputs[at].display
                       ? QString::fromStdU16String(*outputs[at].display)
                       : QString();
        }
        if (t == QAccessible::Description) {
            return editor->document()->findBlockByNumber(line).text();
        }
        return {};
    }

    void setText(QAccessible::Text, const QString&) override {}

    const int line;

    // Searches the hits the editor keeps for this line. A line that is not among them has an empty
    // rectangle.
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        for (const Editor::Hit& hit : editor->hits()) {
            if (hit.line == line) {
                // Hit rectangles count from the top of the document: one at y 500 with the scroll
                // bar at 300 lies at y 200 in the viewport, and is then mapped to the screen.
                const QRectF inView = hit.rect.translated(0, -editor->verticalScrollBar()->value());
                const QPoint topLeft = editor->viewport()->mapToGlobal(inView.topLeft().toPoint());
                return {topLeft, inView.size().toSize()};
            }
        }
        return {};
    }

    QAccessible::Role role() const override { return QAccessible::StaticText; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.invalid = !isValid();
        return s;
    }

private:
    QPointer<ResultsOverlay> overlay;
    QPointer<Editor> editor;
};

class ResultsColumn;

// Tells the tools which items came and went after each paint of the column (the lines in view
// that show a result): a tool that keeps a copy of the list updates it from these.
class ColumnWatch : public QObject {
public:
    explicit ColumnWatch(ResultsOverlay* overlay)
        : QObject(overlay)
        , overlay(overlay)
    {
        overlay->installEventFilter(this);
    }

    std::vector<int> shown;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // An event filter runs before the overlay handles the paint, so the comparison waits for
        // the event loop, when the paint is over. Paints that come before then share one
        // comparison.
        if (event->type() == QEvent::Paint && !queued) {
            queued = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared first, so a paint set off while comparing queues a comparison of its
                // own.
                queued = false;
                compare();
            });
        }
        // The paint must still reach the overlay.
        return false;
    }

private:
    // Defined below ResultsColumn, whose complete type it needs.
    void compare();

    ResultsOverlay* overlay;
    bool queued = false;
};

class ResultsColumn : public QAccessibleWidget {
public:
    // The watch starts from the lines in view now, so its first comparison tells only of later
    // changes. It is the overlay's child and is deleted with it.
    explicit ResultsColumn(ResultsOverlay* overlay)
        : QAccessibleWidget(overlay, QAccessible::List)
    {
        (new ColumnWatch(overlay))->shown = lines();
    }

    // Registered items belong to Qt's accessibility registry, not to this table of ids, so they
    // have to be deleted through it.
    ~ResultsColumn() override
    {
        for (const QAccessible::Id id : std::as_const(items)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? L10n::t(QStringLiteral("results"))
                                      : QAccessibleWidget::text(t);
    }

    int childCount() const override { return static_cast<int>(lines().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const std::vector<int> shown = lines();
        if (index < 0 || index >= static_cast<int>(shown.size())) {
            return nullptr;
        }
        return item(shown[static_cast<size_t>(index)]);
    }

    // Matches by line number, the reverse of child(). A null pointer, an interface of another
    // kind, or an item whose line has left the view gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const ResultItem*>(child);
        const std::vector<int> shown = lines();
        const auto at = item ? std::find(shown.begin(), shown.end(), item->line) : shown.end();
        return at == shown.end() ? -1 : static_cast<int>(at - shown.begin());
    }

    // The overlay is created as a child of its editor, so the parent widget is the way back to it.
    // The cast gives null for any other parent.
    Editor* editor() const { return qobject_cast<Editor*>(widget()->parentWidget()); }

    // The lines in view that show a result, in order: the rectangles the last paint laid out.
    std::vector<int> lines() const
    {
        std::vector<int> shown;
        Editor* e = editor();
        if (!e) {
            return shown;
        }
        const auto outputs = e->outputs();
        for (const Editor::Hit& hit : e->hits()) {
            const auto at = static_cast<size_t>(hit.line);
            if (at < outputs.size() && outputs[at].display) {
                shown.push_back(hit.line);
            }
        }
        return shown;
    }

    // One line keeps one interface while it is in the table, so a tool sees the same object each
    // time it asks. The table is mutable because the const queries fill it.
    QAccessibleInterface* item(int line) const
    {
        if (const auto found = items.constFind(line); found != items.constEnd()) {
            return QAccessible::accessibleInterface(*found);
        }
        // Lines scrolled far away are forgotten, so a long read of a long sheet keeps few.
        if (items.size() > 512) {
            // A new line that finds 513 items here empties the whole table, items in view
            // included. Keep no item pointer across a call for another line.
            for (const QAccessible::Id id : std::as_const(items)) {
                QAccessible::deleteAccessibleInterface(id);
            }
            items.clear();
        }
        auto* made = new ResultItem(static_cast<ResultsOverlay*>(widget()), editor(), line);
        items.insert(line, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    mutable QHash<int, QAccessible::Id> items;
};

void ColumnWatch::compare()
{
    auto* column = dynamic_cast<ResultsColumn*>(QAccessible::queryAccessibleInterface(overlay));
    if (!column) {
        return;
    }
    std::vector<int> now = column->lines();
    for (int line : shown) {
        if (std::find(now.begin(), now.end(), line) == now.end()) {
            QAccessibleEvent gone(column->item(line), QAccessible::ObjectDestroyed);
            QAccessible::updateAccessibility(&gone);
        }
    }
    for (int line : now) {
        if (std::find(shown.begin(), shown.end(), line) == shown.end()) {
            QAccessibleEvent came(column->item(line), QAccessible::ObjectCreated);
            QAccessible::updateAccessibility(&came);
        }
    }
    shown = std::move(now);
}

// The announcer: a notification named by its message.
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<Announcer*>(widget())->message() : QString();
    }
};

// A label read as a status bar named by its text.
class StatusBarAccessible : public QAccessibleWidget {
public:
    explicit StatusBarAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StatusBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text()
                                      : QAccessibleWidget::text(t);
    }
};

// Qt calls this with the name of the object's class and then of its base classes. Null means the
// class is not ours, and Qt goes on looking.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String(Announcer::staticMetaObject.className())) {
        if (auto* announcer = qobject_cast<Announcer*>(object)) {
            return new AnnouncerAccessible(announcer);
        }
    }
    if (className == QLatin1String(StatusLabel::staticMetaObject.className())) {
        if (auto* label = qobject_cast<StatusLabel*>(object)) {
            return new StatusBarAccessible(label);
        }
    }
    if (className == QLatin1String(ResultsOverlay::staticMetaObject.className())) {
        if (auto* overlay = qobject_cast<ResultsOverlay*>(object)) {
            return new ResultsColumn(overlay);
        }
    }
    return nullptr;
}

} // namespace

// The static local runs the installation once, however many constructors call this.
void installResultsAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

Announcer::Announcer(QWidget* statusBar)
    : QWidget(statusBar)
{
    installResultsAccessibility();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    // A child hidden explicitly stays hidden when its parent is shown, so nothing appears before
    // the first message.
    hide();
}

// The message is stored first, so the name is already right when the widget is shown. Hiding first
// makes a second message a fresh show, and an empty one leaves the widget hidden.
void Announcer::announce(const QString& message)
{
    said = message;
    hide();
    if (!message.isEmpty()) {
        show();
    }
}

StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
    installResultsAccessibility();
}

CaretResultSpeech::CaretResultSpeech(std::function<void(const QString&)> speak)
    : speak(std::move(speak))
{
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, [this] { sayNow(); });
    // The reader hears of the caret's move only after the signal this follows: the line first.
    soon.setSingleShot(true);
    soon.setInterval(0);
    QObject::connect(&soon, &QTimer::timeout, [this] { sayNow(); });
}

// The result is stored on each call, but only a new line starts speech. Forgetting what was said
// lets an equal result be spoken again there, and the wait begun on the old line is dropped.
void CaretResultSpeech::update(int caretLine, const QString& now)
{
    result = now;
    if (caretLine != line) {
        line = caretLine;
        said.clear();
        settle.stop();
        soon.start();
    }
}

// Each edit starts the wait again; a long sheet's result, evaluated in slices, may come in it.
void CaretResultSpeech::edited()
{
    // If the caret has just come to the line, the pending timer will speak the newest result
    // anyway. Otherwise, with 600 ms, edits at 0, 200 and 400 ms lead to speech at 1000 ms.
    if (!soon.isActive()) {
        settle.start(settleMs);
    }
}

void CaretResultSpeech::sayNow()
{
    if (result == said) {
        return;
    }
    // An empty result is remembered though not spoken, so a result that vanishes for a full wait
    // and then returns unchanged is said again.
    said = result;
    if (!said.isEmpty()) {
        speak(said);
    }
}

} // namespace tamsu::app
