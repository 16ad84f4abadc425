// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetRescue.h"
#include "app/sheets/SheetStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QMessageBox;
class QTextEdit;
class QWidget;

namespace tamsu::app {

// What the sheet commands need of the editor. Loading and replacing are never edits: they
// schedule no save.
class SheetEditor {
public:
    virtual ~SheetEditor() = default;

    // The exact text of the sheet in the editor, lines separated by "\n".
    virtual QString text() const = 0;
    // Shows another sheet: the text, an empty undo history, fresh results, the caret at the end
    // and scrolled into view.
    virtual void load(const QString& text) = 0;
    // Puts a text changed elsewhere in place as one undoable change, keeping the history, with
    // fresh results, the caret at `caret` (UTF-16 offset) and no scrolling.
    virtual void replace(const QString& text, int caret) = 0;
    // The caret: start of the selection, in UTF-16 units.
    virtual int caret() const = 0;

    // An input method is composing text.
    virtual bool composing() const { return false; }

    virtual void focus() {}
};

// SheetEditor over any QTextEdit; `recompute` evaluates the editor's text. `setText`, when
// given, is the editor's own way of loading a text (new text, fresh results, empty undo
// history), used in place of setPlainText. `replaceText`, when given, is its own way of putting
// a text changed elsewhere in place (one undoable step, fresh results, not the user's edit).
// `readText`, when given, is the editor's own text, which may hold more than its document (a
// long sheet still going in) and be at hand without reading the document.
class TextEditSheetEditor : public SheetEditor {
public:
    TextEditSheetEditor(QTextEdit* edit, std::function<void()> recompute,
                        std::function<void(const QString&)> setText = {},
                        std::function<void(const QString&)> replaceText = {},
                        std::function<QString()> readText = {});

    QString text() const override;
    void load(const QString& text) override;
    void replace(const QString& text, int caret) override;
    int caret() const override;
    bool composing() const override;
    void focus() override;

private:
    QPointer<QTextEdit> edit;
    std::function<void()> recompute;
    std::function<void(const QString&)> setText;
    std::function<void(const QString&)> replaceText;
    std::function<QString()> readText;
};

// The answers to the question asked at quit when sheets could not be saved.
enum class UnsavedChoice {
    saveElsewhere,
    quitAnyway,
    cancel
};

// The sheet commands of the window: keeps the editor showing the store's current sheet, saves
// 0.4 s after the last edit and at least every 2 s while edits go on, creates, switches and deletes
// sheets, keeps the title in step and pulls in sheets changed on disk by other machines. Every
// command that leaves the current sheet saves the editor's text into the store first. Main thread
// only.
class SheetCommands : public QObject {
    Q_OBJECT

public:
    SheetCommands(SheetStore& store, SheetEditor& editor, QObject* parent = nullptr);

    // Hooks the window installs; each may stay empty.
    // The title label ("" with fewer than two sheets) and the window title.
    std::function<void(const QString& label, const QString& windowTitle)> titleChanged;
    std::function<void()> closePanel;
    std::function<bool()> showingSettings;
    std::function<void()> closeSettings;
    // The system beep; QApplication::beep when empty.
    std::function<void()> beep;
    // Asks whether the sheet of this title may go and answers through `done`, later or at once.
    // When empty, a window-modal alert on `window` asks.
    std::function<void(const QString& title, std::function<void(bool confirmed)> done)>
        confirmDelete;
    // Shows or hides the footer's quiet mark for edits that could not be saved.
    std::function<void(bool shown)> unsavedMark;
    // Asks what to do at quit about sheets that could not be saved, and answers through `done`.
    // `failedElsewhere`: the last try to save them elsewhere failed. When empty, the
    // window-modal alert of unsavedAlert asks.
    std::function<void(bool failedElsewhere, std::function<void(UnsavedChoice)> done)> askUnsaved;
    QPointer<QWidget> window;

    void loadCurrentSheet();
    // After every edit in the editor (its edit hook); ignored while a sheet is being loaded.
    void scheduleSave();
    void showSheet(const QString& id);
    void newSheet();
    void deleteSheet(const QString& id);
    void deleteCurrentSheet();
    // The sheet `step` places further on, wrapping around.
    void switchSheet(int step);

    void nextSheet() { switchSheet(1); }

    void previousSheet() { switchSheet(-1); }

    void updateTitle();
    void updateTitle(const QString& text);
    // Takes in the current sheet when another machine or program changed it (only more than
    // 2 s after the last edit); also when the store sees the folder change.
    void pullSheets();

    // Cancels the pending save and saves now: before anything that leaves the current sheet
    // (importing, switching the storage place).
    void flush();
    // Saves now and leaves a pending save alone: before the sheets panel opens.
    void saveCurrent();
    // At termination: saves the text and writes whatever an earlier failure left unwritten.
    void terminate();
    // The same when the display is gone and the process ends within exit(): no widget is
    // touched (the title stays as it is).
    void terminateWithoutWindow();
    // At a termination that asks no one (a signal, the display gone): the sheets whose edits
    // reached no disk are written to the rescue folders (SheetRescue::rescue). What was written
    // there; nothing written and complete when there was nothing to write.
    SheetRescue::Outcome rescue();
    // The user asked to quit. Saves; when sheets still could not be written, asks whether to
    // save them elsewhere or quit anyway, and runs `quit` only when the application may end
    // (at once when everything is saved; never when the user cancels).
    void requestQuit(std::function<void()> quit);

    // The quit question is open.
    bool askingToQuit() const { return asking; }

    // Some text is neither in the sheet folder nor in the files it was saved to elsewhere.
    bool editsLost() const;

    // The question at quit, built and not yet shown: "Save Elsewhere…" (the default),
    // "Quit Anyway" and "Cancel" (also Escape). `folder` is the sheet folder that cannot be
    // written.
    static QMessageBox* unsavedAlert(QWidget* window, const QString& folder, bool failedElsewhere);
    // The storage-place switch: saves, moves the sheets, shows the current sheet again.
    void setICloud(bool on);
    // The sync folder chosen: saves, moves the sheets there, shows the current sheet again.
    void setSyncFolder(const QString& folder);
    // Pulls every 4 s and whenever the application becomes active.
    void startPulling();
    // Called on a wake-up the process has for another reason: runs the pull now when it is due
    // within a second, rather than waking the process again for it.
    void pullAlongWithWake();

    // Time of the last edit (seconds since 1970); far in the past before any.
    double lastEdit() const { return lastEdit_; }

    // The pending save: single-shot, restarted by each edit, 400 ms unless a test sets another.
    QTimer& saveTimer() { return saveTimer_; }

    // The save during continuous typing: single-shot, started by the first edit after a save and
    // not restarted by later ones, 2 s unless a test sets another. Any save stops it.
    QTimer& typingSaveTimer() { return typingSaveTimer_; }

    QTimer& pullTimer() { return pullTimer_; }

    // Once a write has failed: a retry every 30 s (unless a test sets another interval), and
    // the footer mark when it fails again.
    QTimer& unsavedTimer() { return unsavedTimer_; }

    bool unsavedMarkShown() const { return markShown; }

    // The alert text with the title put in place of its placeholder, never read as a format.
    static QString deleteMessage(const QString& title);

private:
    void runSave();
    void ring();
    void askToDelete(const QString& title, std::function<void(bool)> done);
    void onUnsavedChanged(bool unsaved);
    void retryUnsaved();
    void showMark(bool shown);
    void askAboutUnsaved(bool failedElsewhere, std::function<void()> quit);
    bool saveElsewhere();
    void giveKeysBack();
    std::vector<SheetStore::Sheet> lostSheets() const;

    SheetStore& store;
    SheetEditor& editor;
    QTimer saveTimer_;
    QTimer typingSaveTimer_;
    QTimer pullTimer_;
    QTimer unsavedTimer_;
    double lastEdit_ = -1e300;
    bool loading = false;
    bool markShown = false;
    bool asking = false;
    std::vector<SheetStore::Sheet> savedElsewhere; // as they were written there
};

} // namespace tamsu::app
