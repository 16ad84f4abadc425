// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetCommands.h"

#include "app/l10n/L10n.h"
#include "app/platform/Dialogs.h"
#include "app/sheets/SheetRescue.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

namespace tamsu::app {

namespace {

constexpr int saveDelay = 400; // ms after the last edit
// ms from the first edit after a save: someone typing without a pause still has everything but
// the last moments on disk when the process is killed or the display goes.
constexpr int typingSaveBound = 2000;
constexpr int pullInterval = 4000; // ms between merges of the cloud folder
// A merge due within this many ms of a wake-up the process has anyway runs with it.
constexpr int pullAlong = 1000;
constexpr double typingPause = 2.0; // seconds without an edit before a merge may touch the text
// A write that fails once may be a passing thing (a disk being remounted, a sync service
// holding the folder); one that still fails this long after (ms) is shown.
constexpr int unsavedRetry = 30000;

// The text with `value` in place of its "%@", never read as a format.
QString filledIn(const QString& key, const QString& value)
{
    QString text = L10n::t(key);
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

} // namespace

// TextEditSheetEditor --------------------------------------------------------------------------

TextEditSheetEditor::TextEditSheetEditor(QTextEdit* edit, std::function<void()> recompute,
                                         std::function<void(const QString&)> setText,
                                         std::function<void(const QString&)> replaceText,
                                         std::function<QString()> readText)
    : edit(edit)
    , recompute(std::move(recompute))
    , setText(std::move(setText))
    , replaceText(std::move(replaceText))
    , readText(std::move(readText))
{}

QString TextEditSheetEditor::text() const
{
    if (readText)
        return readText();
    // toPlainText would turn a no-break space into a space; the raw text keeps every character
    // and separates blocks by U+2029.
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void TextEditSheetEditor::load(const QString& text)
{
    if (setText) {
        // The editor puts the caret at the end itself, once it has laid the text out.
        setText(text);
        return;
    }
    edit->setPlainText(text);
    edit->document()->clearUndoRedoStacks();
    if (recompute)
        recompute();
    edit->moveCursor(QTextCursor::End);
    edit->ensureCursorVisible();
}

void TextEditSheetEditor::replace(const QString& text, int caret)
{
    if (replaceText) {
        replaceText(text);
    } else {
        QTextCursor cursor(edit->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(text);
        cursor.endEditBlock();
        if (recompute)
            recompute();
    }
    QTextCursor at(edit->document());
    at.setPosition(std::clamp(caret, 0, edit->document()->characterCount() - 1));
    edit->setTextCursor(at);
}

int TextEditSheetEditor::caret() const
{
    return edit->textCursor().selectionStart();
}

bool TextEditSheetEditor::composing() const
{
    const QTextLayout* layout = edit->textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

void TextEditSheetEditor::focus()
{
    edit->setFocus();
}

// SheetCommands --------------------------------------------------------------------------------

SheetCommands::SheetCommands(SheetStore& store, SheetEditor& editor, QObject* parent)
    : QObject(parent)
    , store(store)
    , editor(editor)
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelay);
    connect(&saveTimer_, &QTimer::timeout, this, &SheetCommands::runSave);
    typingSaveTimer_.setSingleShot(true);
    typingSaveTimer_.setInterval(typingSaveBound);
    connect(&typingSaveTimer_, &QTimer::timeout, this, &SheetCommands::saveCurrent);
    pullTimer_.setInterval(pullInterval);
    connect(&pullTimer_, &QTimer::timeout, this, [this] {
        // Back to the whole interval after a merge that came with another wake-up.
        if (pullTimer_.interval() != pullInterval) {
            pullTimer_.setInterval(pullInterval);
        }
        pullSheets();
    });
    unsavedTimer_.setInterval(unsavedRetry);
    connect(&unsavedTimer_, &QTimer::timeout, this, &SheetCommands::retryUnsaved);
    connect(&store, &SheetStore::unsavedChanged, this, &SheetCommands::onUnsavedChanged);
    connect(&store, &SheetStore::folderChanged, this, &SheetCommands::pullSheets);
    if (store.hasUnsaved())
        onUnsavedChanged(true);
}

QString SheetCommands::deleteMessage(const QString& title)
{
    return filledIn(QStringLiteral("deleteConfirm"), title);
}

void SheetCommands::ring()
{
    if (beep)
        beep();
    else
        QApplication::beep();
}

void SheetCommands::loadCurrentSheet()
{
    loading = true;
    editor.load(store.current().text);
    loading = false;
    updateTitle();
}

void SheetCommands::scheduleSave()
{
    if (loading)
        return;
    lastEdit_ = platform::now();
    saveTimer_.start();
    if (!typingSaveTimer_.isActive())
        typingSaveTimer_.start();
}

void SheetCommands::runSave()
{
    saveCurrent();
}

void SheetCommands::flush()
{
    saveTimer_.stop();
    saveCurrent();
}

// The editor's text is read once: a sheet of millions of lines takes a while to read.
void SheetCommands::saveCurrent()
{
    typingSaveTimer_.stop();
    const QString text = editor.text();
    store.updateCurrent(text);
    updateTitle(text);
}

void SheetCommands::terminate()
{
    saveCurrent();
    store.saveNow();
}

void SheetCommands::terminateWithoutWindow()
{
    typingSaveTimer_.stop();
    saveTimer_.stop();
    store.updateCurrent(editor.text());
    store.saveNow();
}

SheetRescue::Outcome SheetCommands::rescue()
{
    const std::vector<SheetStore::Sheet> lost = lostSheets();
    if (lost.empty())
        return {{}, {}, true};
    SheetRescue::Outcome outcome = SheetRescue::rescue(lost);
    for (const SheetStore::Sheet& sheet : lost) {
        if (std::find(outcome.ids.begin(), outcome.ids.end(), sheet.id) != outcome.ids.end())
            savedElsewhere.push_back(sheet);
    }
    return outcome;
}

// Edits that could not be saved -------------------------------------------------------------

void SheetCommands::onUnsavedChanged(bool unsaved)
{
    if (!unsaved) {
        unsavedTimer_.stop();
        showMark(false);
        return;
    }
    if (!unsavedTimer_.isActive())
        unsavedTimer_.start();
}

void SheetCommands::retryUnsaved()
{
    // Without an edit nothing else would try again, and the mark would stay after the disk
    // has room again.
    if (store.saveNow())
        return;
    showMark(true);
}

void SheetCommands::showMark(bool shown)
{
    if (markShown == shown)
        return;
    markShown = shown;
    if (unsavedMark)
        unsavedMark(shown);
}

void SheetCommands::requestQuit(std::function<void()> quit)
{
    if (asking)
        return;
    saveTimer_.stop();
    saveCurrent();
    store.saveNow();
    if (store.atRisk().empty()) {
        quit();
        return;
    }
    showMark(true);
    askAboutUnsaved(false, std::move(quit));
}

void SheetCommands::askAboutUnsaved(bool failedElsewhere, std::function<void()> quit)
{
    asking = true;
    QPointer<SheetCommands> self(this);
    auto done = [self, quit](UnsavedChoice choice) {
        if (!self)
            return;
        self->asking = false;
        switch (choice) {
        case UnsavedChoice::quitAnyway: quit(); return;
        case UnsavedChoice::cancel: self->giveKeysBack(); return;
        case UnsavedChoice::saveElsewhere: break;
        }
        // The folder may be writable again by now; then nothing needs to go elsewhere.
        if (self->store.saveNow() || self->store.atRisk().empty() || self->saveElsewhere()) {
            quit();
            return;
        }
        self->askAboutUnsaved(true, quit);
    };
    if (askUnsaved) {
        askUnsaved(failedElsewhere, done);
        return;
    }
    // The question is asked on the window: a closed window comes back to show it.
    if (window && !window->isVisible()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    QMessageBox* box =
        unsavedAlert(window, QDir::toNativeSeparators(QString::fromStdString(store.dir().string())),
                     failedElsewhere);
    connect(box, &QMessageBox::finished, this, [box, done] {
        const QMessageBox::ButtonRole role = box->buttonRole(box->clickedButton());
        done(role == QMessageBox::AcceptRole        ? UnsavedChoice::saveElsewhere
             : role == QMessageBox::DestructiveRole ? UnsavedChoice::quitAnyway
                                                    : UnsavedChoice::cancel);
    });
    box->open();
}

// The question had the keyboard; once it is gone the window may be left without an active
// widget (no window manager hands it back), and the next Ctrl+Q would reach nothing.
void SheetCommands::giveKeysBack()
{
    if (window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
    editor.focus();
}

bool SheetCommands::saveElsewhere()
{
    const std::vector<SheetStore::Sheet> sheets = store.atRisk();
    Dialogs& dialogs = Dialogs::shared();
    std::vector<std::filesystem::path> files;
    if (sheets.size() == 1) {
        const std::optional<QString> path = dialogs.savePath(
            window, Dialogs::FileKind::text, SheetStore::title(sheets.front().text) + ".txt");
        if (!path || path->isEmpty())
            return false;
        files.push_back(path->toStdString());
    } else {
        const std::optional<QString> folder = dialogs.folderPath(window);
        if (!folder || folder->isEmpty())
            return false;
        files = SheetRescue::namesIn(folder->toStdString(), sheets);
    }
    if (!SheetRescue::write(sheets, files))
        return false;
    savedElsewhere.insert(savedElsewhere.end(), sheets.begin(), sheets.end());
    return true;
}

std::vector<SheetStore::Sheet> SheetCommands::lostSheets() const
{
    std::vector<SheetStore::Sheet> lost = store.atRisk();
    std::erase_if(lost, [this](const SheetStore::Sheet& sheet) {
        return std::any_of(
            savedElsewhere.begin(), savedElsewhere.end(), [&](const SheetStore::Sheet& copy) {
                return copy.id == sheet.id && SheetStore::sameText(copy.text, sheet.text);
            });
    });
    return lost;
}

bool SheetCommands::editsLost() const
{
    return !lostSheets().empty();
}

QMessageBox* SheetCommands::unsavedAlert(QWidget* window, const QString& folder,
                                         bool failedElsewhere)
{
    // The folder is the user's own path: shown as written, never read as markup.
    QMessageBox* box = PlainText::messageBox(
        window,
        L10n::t(failedElsewhere ? QStringLiteral("exportFailed") : QStringLiteral("unsavedTitle")),
        filledIn(QStringLiteral("unsavedInfo"), folder));
    box->setIcon(QMessageBox::Warning);
    QPushButton* save =
        box->addButton(L10n::t(QStringLiteral("saveElsewhere")), QMessageBox::AcceptRole);
    box->addButton(L10n::t(QStringLiteral("quitAnyway")), QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box->addButton(L10n::t(QStringLiteral("cancel")), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    return box;
}

void SheetCommands::showSheet(const QString& id)
{
    if (id == store.currentID())
        return;
    const auto& sheets = store.sheets();
    if (std::none_of(sheets.begin(), sheets.end(), [&](const auto& s) { return s.id == id; }))
        return;
    flush();
    store.select(id);
    loadCurrentSheet();
    if (showingSettings && showingSettings() && closeSettings)
        closeSettings();
    editor.focus();
}

void SheetCommands::newSheet()
{
    flush();
    store.add(QString());
    loadCurrentSheet();
    if (closePanel)
        closePanel();
    if (showingSettings && showingSettings() && closeSettings)
        closeSettings();
    editor.focus();
}

void SheetCommands::deleteSheet(const QString& id)
{
    const auto find = [this](const QString& id) {
        const auto& sheets = store.sheets();
        return std::find_if(sheets.begin(), sheets.end(),
                            [&](const auto& s) { return s.id == id; });
    };
    if (store.sheets().size() < 2 || find(id) == store.sheets().end()) {
        ring();
        return;
    }
    const QString title = SheetStore::title(find(id)->text);
    QPointer<SheetCommands> self(this);
    auto done = [self, id, find](bool confirmed) {
        if (!self || !confirmed)
            return;
        // The list may have changed while the alert was up (a merge runs every few seconds).
        if (self->store.sheets().size() < 2 || find(id) == self->store.sheets().end())
            return;
        self->flush();
        const bool wasCurrent = id == self->store.currentID();
        self->store.remove(id);
        if (wasCurrent)
            self->loadCurrentSheet();
        else
            self->updateTitle();
    };
    if (confirmDelete)
        confirmDelete(title, done);
    else
        askToDelete(title, done);
}

void SheetCommands::askToDelete(const QString& title, std::function<void(bool)> done)
{
    // The title is the sheet's own text: shown as written, never read as markup.
    QMessageBox* box =
        PlainText::messageBox(window, deleteMessage(title), L10n::t(QStringLiteral("deleteInfo")));
    QPushButton* destroy =
        box->addButton(L10n::t(QStringLiteral("deleteSheet")), QMessageBox::DestructiveRole);
    box->addButton(L10n::t(QStringLiteral("cancel")), QMessageBox::RejectRole);
    connect(box, &QMessageBox::finished, this,
            [box, destroy, done] { done(box->clickedButton() == destroy); });
    box->open();
}

void SheetCommands::deleteCurrentSheet()
{
    deleteSheet(store.currentID());
}

void SheetCommands::switchSheet(int step)
{
    const int count = static_cast<int>(store.sheets().size());
    if (count < 2)
        return;
    const int target = ((store.currentIndex() + step) % count + count) % count;
    showSheet(store.sheets()[static_cast<size_t>(target)].id);
}

void SheetCommands::updateTitle()
{
    if (titleChanged)
        updateTitle(editor.text());
}

void SheetCommands::updateTitle(const QString& text)
{
    if (!titleChanged)
        return;
    const QString title = SheetStore::title(text);
    titleChanged(store.sheets().size() < 2 ? QString() : title, title);
}

void SheetCommands::pullSheets()
{
    if (platform::now() - lastEdit_ <= typingPause)
        return;
    // Replacing the text under an input method would tear its composition apart.
    if (editor.composing())
        return;
    // Other machines add and remove sheets only through the cloud folder; any program may
    // rewrite a sheet file in either folder.
    bool replaced = SheetStore::useICloud() && store.syncFromDisk(false);
    replaced = store.takeOutsideChanges() || replaced;
    if (!replaced)
        return;
    const QString text = store.current().text;
    if (editor.text() == text)
        return;
    const int caret = std::min(editor.caret(), static_cast<int>(text.size()));
    loading = true;
    editor.replace(text, caret);
    loading = false;
    updateTitle();
}

void SheetCommands::setICloud(bool on)
{
    saveTimer_.stop();
    store.updateCurrent(editor.text());
    store.setICloud(on);
    loadCurrentSheet();
}

void SheetCommands::setSyncFolder(const QString& folder)
{
    flush();
    store.setSyncFolder(folder);
    loadCurrentSheet();
}

// Each wake-up of an idle window costs far more than the little a merge does once awake: a
// merge due before the next second's tick of a live result runs now, and the timer is put half
// that second past the tick four seconds on, which then runs the next merge in its turn.
void SheetCommands::pullAlongWithWake()
{
    if (!pullTimer_.isActive() || pullTimer_.remainingTime() > pullAlong) {
        return;
    }
    pullTimer_.start(pullInterval + pullAlong / 2);
    pullSheets();
}

void SheetCommands::startPulling()
{
    pullTimer_.start();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            pullSheets();
    });
}

} // namespace tamsu::app
