// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/Dialogs.h"
#include "app/shell/MainWindow.h"
#include "app/shell/Menu.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMenuBar;

namespace tamsu::app {

class Editor;
class FooterFlash;
class RateRefresh;
class TerminationSignals;
struct SheetContent;
class KeyMonitor;
class MainWindow;
class PanelState;
class SettingsModel;
class SheetCommands;
class SheetEditor;
class SheetStore;
class Updater;

// The application's spine: owns the window, the editor, the sheets and the settings model,
// runs the launch sequence, answers the menu's commands and the lifecycle events (a second
// launch, termination). One per process, alive until it ends. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Tests watch the launch through this seam: each step reports its name as it starts.
    using Probe = std::function<void(const QString& step)>;
    static void setProbe(Probe probe);

    // Creates the settings model, the updater, the sheet store (which reads the sheet folder)
    // and the panel state, in that order.
    struct Options {
        bool startRates = true; // the rate refresh fetches from the network
        bool hotKey = true;     // the global hot key is grabbed
    };

    explicit AppDelegate(Options options);

    AppDelegate()
        : AppDelegate(Options{})
    {}

    ~AppDelegate() override;

    // The one-time copy of the former product's settings; before anything reads a setting.
    static void migrateLegacyDefaults();

    // The launch sequence: settings into the engine, theme, rates, menu, window, the current
    // sheet, the window shown, then the observers, timers, hot key and key monitor.
    void applicationDidFinishLaunching();

    // A second launch handed over (no arguments, or a "tamsu:" address): the window comes
    // forward, with the launcher's activation token (Wayland) or startup id (X11) where it gave
    // one. Nothing of the address is used.
    void activate(const QByteArray& activationToken = {}, const QByteArray& startupId = {});
    // The hot key: hides the window when it is active, else brings it forward.
    void toggle();
    // Termination, whichever way it comes (quit, signal, logout): the editor's text is saved.
    void applicationWillTerminate();
    // Termination within exit() once the display is gone: the editor's text is saved, the
    // sheets that cannot be are rescued, and no widget is touched.
    void terminateWithoutWindow();
    // Runs applicationWillTerminate when the application quits, on SIGTERM, SIGINT and SIGHUP
    // (which then quit), when the desktop session ends and when the process ends through
    // exit() (a lost display).
    void watchTermination();
    // Quit as the user asks for it (the menu, Ctrl+Q): when sheets could not be saved, the
    // window first asks whether to save them elsewhere.
    void requestQuit();

    // The last termination left edits that reached no disk (neither the sheet folder nor a
    // place the user saved them to).
    bool endedWithLostEdits() const { return lostEdits; }

    // Menu commands, with the item's tag.
    void run(Command cmd, int tag);
    Menu::State menuState() const;
    void buildMenu();

    // Window operations.
    void setTotal(const std::optional<QString>& display);
    void applyMaterial();
    void themeChanged();
    void toggleSettings();
    void openPanel();
    void closePanel();
    void togglePanel();
    void fontChanged();

    // Sheet commands and saving (the sheet commands do the work).
    void loadCurrentSheet();
    void showSheet(const QString& id);
    void newSheet();
    void deleteSheet(const QString& id);

    SheetCommands& sheetCommands() const { return *commands; }

    // View and help commands.
    void setFontSize(double size);
    void chooseAppearance(int tag);
    void chooseTheme(int tag);
    void chooseMaterial(int tag);
    void toggleOnTop();
    void contactSupport();
    void openWebsite();

    // Copy, export, import and the whole-sheet edits.
    SheetContent content() const;
    void showShareMenu();
    void exportAs(Dialogs::FileKind kind);
    void importDocument();
    void copyResult();
    void copyTotal();
    void find();

    // The live re-evaluation's conditions, checked when a shown result can next change.
    bool liveTick();

    MainWindow* window() const { return win; }

    Editor* editor() const { return edit; }

    SheetStore& sheets() const { return *store; }

    PanelState& panel() const { return *panelState; }

    SettingsModel& settings() const { return *model; }

    QMenuBar* menuBar() const;

    bool showingSettings() const { return settingsShown; }

    KeyMonitor* keyMonitor() const { return keys; }

    QTimer& saveTimer();

    QTimer& liveTimer() { return live; }

    void armLive();

    // Addresses of the help menu and the update feed (settings of the build, overridable in
    // the settings store under "supportMail", "websiteURL" and "updateFeedURL").
    static QString supportAddress();
    static QString websiteAddress();

private:
    void step(const char* name);
    void buildWindow();
    void installHooks();
    void installKeyMonitor();
    void showWindow();
    void buildSettingsHost();
    void buildPanelHost();
    void paintButtons();
    QString editorText() const;
    void saveOnExit();
    void rescueLostEdits();
    void tellAboutRescue();

    Options options;
    // Fields in the order the window and the commands rely on them.
    QPointer<MainWindow> win;
    Editor* edit = nullptr; // a child of the window
    std::unique_ptr<SettingsModel> model;
    bool settingsShown = false;
    std::unique_ptr<Updater> updater;
    std::optional<QString> total;
    std::unique_ptr<SheetStore> store;
    std::unique_ptr<PanelState> panelState;
    std::unique_ptr<SheetEditor> sheetEditor;
    std::unique_ptr<SheetCommands> commands;
    QTimer live;      // single shot, at the next change of a live result
    QTimer panelHide; // 0.3 s after the panel closed
    KeyMonitor* keys = nullptr;
    std::unique_ptr<RateRefresh> rates;
    std::unique_ptr<FooterFlash> flash;
    TerminationSignals* signals = nullptr;
    QPointer<QMenuBar> pendingMenu; // built before the window exists
    bool lostEdits = false;
};

} // namespace tamsu::app
