// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/AppDelegate.h"

#include "app/editor/Editor.h"
#include "app/editor/FindBar.h"
#include "app/editor/ResultsAccessible.h"
#include "app/l10n/L10n.h"
#include "app/look/Material.h"
#include "app/look/Theme.h"
#include "app/platform/Activation.h"
#include "app/platform/Dialogs.h"
#include "app/platform/FirstPaint.h"
#include "app/platform/HotKey.h"
#include "app/platform/Icons.h"
#include "app/platform/Prefs.h"
#include "app/platform/QtTranslations.h"
#include "app/platform/Signals.h"
#include "app/platform/StoredSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "app/sheets/SheetCommands.h"
#include "app/sheets/SheetStore.h"
#include "app/sheets/SheetsPanel.h"
#include "app/shell/CLI.h"
#include "app/shell/Export.h"
#include "app/shell/KeyMonitor.h"
#include "app/shell/MainWindow.h"
#include "app/shell/RateRefresh.h"
#include "app/shell/Updater.h"
#include "engine/Export.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "platform/Clock.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSessionManager>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tamsu::app {

namespace {

// The About box: the product with its version and a line of what it is, in the interface
// language. Wide enough that its title shows whole in the window's title bar, which a box
// sized to a short text would cut.
QMessageBox* showAbout(QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setObjectName(QStringLiteral("about"));
    const QString title = L10n::t(QStringLiteral("about"));
    box->setWindowTitle(title);
    box->setIconPixmap(QIcon(QStringLiteral(":/tamsu/tamsu.svg")).pixmap(64, 64));
    // Fixed texts and the table's own: nothing here comes from the user.
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>Tamsu</b>"));
    box->setInformativeText(
        L10n::fill(QStringLiteral("aboutVersion"), QStringLiteral(TAMSU_VERSION)) +
        QStringLiteral("<br>") + L10n::t(QStringLiteral("aboutLine")));
    // Room for the title and the window's buttons beside it (about 120 pixels on common
    // desktops), as a row under the box's own grid.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        const int width = box->fontMetrics().horizontalAdvance(title) + 160;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box->open();
    return box;
}

AppDelegate::Probe& probe()
{
    static AppDelegate::Probe p;
    return p;
}

// Bounds of the live timer's delay: a change due at once still lets the event loop breathe, and
// a far one is looked at again within the hour (the clock may have been set meanwhile).
constexpr int liveMinimumMs = 50;
constexpr int liveMaximumMs = 3'600'000;
constexpr int panelHideMs = 300;

QString storedText(const char* key, const char* fallback)
{
    const auto text = Prefs::shared().text(key);
    return text && !text->empty() ? QString::fromStdString(*text) : QString::fromUtf8(fallback);
}

// The 16 x 12 swatch of a palette in the Theme menu: its background in a rounded rectangle,
// the result and accent colours as two dots.
QIcon swatch(const Palette& palette, bool dark, const QColor& separator)
{
    QPixmap pixmap(QSize(16, 12) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, 15, 11), 3, 3);
    p.fillPath(frame, palette.background.resolved(dark));
    p.setPen(QPen(separator, 1));
    p.drawPath(frame);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.result.resolved(dark));
    p.drawEllipse(QRectF(9, 3.5, 5, 5));
    p.setBrush(palette.accent.resolved(dark));
    p.drawEllipse(QRectF(3, 3.5, 5, 5));
    return QIcon(pixmap);
}

} // namespace

void AppDelegate::setProbe(Probe p)
{
    probe() = std::move(p);
}

void AppDelegate::step(const char* name)
{
    if (probe()) {
        probe()(QString::fromUtf8(name));
    }
}

AppDelegate::AppDelegate(Options options)
    : options(options)
{
    step("settings");
    model = std::make_unique<SettingsModel>();
    step("updater");
    updater = std::make_unique<Updater>();
    step("sheets");
    store = std::make_unique<SheetStore>();
    step("panel");
    panelState = std::make_unique<PanelState>();

    panelHide.setSingleShot(true);
    panelHide.setInterval(panelHideMs);
    connect(&panelHide, &QTimer::timeout, this, [this] {
        if (!panelState->open() && win && win->panelHost()) {
            win->panelHost()->hide();
        }
    });
}

namespace {

AppDelegate* exitingDelegate = nullptr;

// A process that ends through exit() runs no event loop any more: Qt ends it so when the
// connection to the display is lost. What is typed is still in the editor's document, and
// saving it needs no display.
void saveAtExit()
{
    // Only the main thread may touch the editor; exit() from elsewhere saves nothing.
    if (exitingDelegate && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        exitingDelegate->terminateWithoutWindow();
    }
}

} // namespace

AppDelegate::~AppDelegate()
{
    if (exitingDelegate == this) {
        exitingDelegate = nullptr;
    }
    if (win) {
        delete win.data();
    }
}

void AppDelegate::migrateLegacyDefaults()
{
    StoredSettings::migrateLegacyDefaults();
}

void AppDelegate::applicationDidFinishLaunching()
{
    step("decimals");
    if (const auto decimals = StoredSettings::decimals()) {
        NumberStyle::setMaxDecimals(*decimals);
    }
    step("theme");
    Theme::apply();
    step("rates");
    // The stored service addresses come before anything can ask for rates: the first
    // evaluation of the current sheet may already fetch a day's historical rates.
    RateRefresh::useServiceSettings(Prefs::shared());
    Rates::shared().loadCache();
    step("finance");
    loadFinanceDefaults(Prefs::shared());
    // The engine's reader takes any stored number; the settings page shows the clamped one.
    Finance::setTaxOverride(StoredSettings::taxRate());
    step("historical");
    HistoricalRates::shared().loaded = [self = QPointer<AppDelegate>(this)] {
        if (self && self->edit) {
            self->edit->recompute();
        }
    };
    step("menu");
    buildMenu();
    step("window");
    buildWindow();
    step("load");
    loadCurrentSheet();
    step("show");
    showWindow();
    step("observeTheme");
    connect(&Theme::notifier(), &Theme::Notifier::didChange, this, &AppDelegate::themeChanged);
    step("rateUpdates");
    rates = std::make_unique<RateRefresh>();
    rates->recompute = [self = QPointer<AppDelegate>(this)] {
        if (self && self->edit) {
            self->edit->recompute();
        }
    };
    if (options.startRates) {
        // Its first request goes out once the sheet has painted: loading the network
        // reachability backend and reaching the system bus take some ten milliseconds, which
        // would otherwise come before the first paint.
        connect(new FirstPaint(edit->viewport(), std::chrono::seconds(1)), &FirstPaint::painted,
                rates.get(), &RateRefresh::start);
    }
    step("pullTimer");
    step("observeActive");
    commands->startPulling();
    step("liveTimer");
    live.setSingleShot(true);
    // A coarse timer may fire up to a twentieth of its time early: a result that changes each
    // second would wake the process just before the change, and again 50 ms later.
    live.setTimerType(Qt::PreciseTimer);
    connect(&live, &QTimer::timeout, this, [this] {
        // A tick that may not evaluate now waits for the next change; one that does re-arms
        // through the evaluation's report.
        if (!liveTick()) {
            armLive();
        }
        commands->pullAlongWithWake();
    });
    armLive();
    step("hotKey");
    if (options.hotKey) {
        HotKey::registerHotKey([self = QPointer<AppDelegate>(this)] {
            if (self) {
                self->toggle();
            }
        });
    }
    step("keyMonitor");
    installKeyMonitor();
    tellAboutRescue();
}

void AppDelegate::buildMenu()
{
    // The key names of the shortcuts follow the interface language where Qt has its words.
    QtTranslations::use(L10n::lang());
    Menu::Hooks hooks;
    QPointer<AppDelegate> self(this);
    hooks.run = [self](Command cmd, int tag) {
        if (self) {
            self->run(cmd, tag);
        }
    };
    hooks.state = [self] { return self ? self->menuState() : Menu::State{}; };
    const bool dark = Theme::isDark();
    const QColor separator = QApplication::palette().color(QPalette::Mid);
    const auto& palettes = Theme::palettes();
    for (const Palette& palette : palettes) {
        hooks.paletteNames << palette.name;
    }
    hooks.swatch = [dark, separator, &palettes](int i) {
        return swatch(palettes[static_cast<size_t>(i)], dark, separator);
    };
    QMenuBar* bar = Menu::build(hooks);
    if (win) {
        // The window takes the new bar and deletes the old one.
        win->setMenuBar(bar);
    } else {
        pendingMenu = bar;
    }
}

QMenuBar* AppDelegate::menuBar() const
{
    return win ? win->menuBar() : pendingMenu.data();
}

Menu::State AppDelegate::menuState() const
{
    Menu::State state;
    state.storedAppearance = StoredSettings::appearance();
    state.storedMaterial = StoredSettings::material();
    state.paletteDark = Theme::current().dark;
    const auto& palettes = Theme::palettes();
    for (size_t i = 0; i < palettes.size(); ++i) {
        if (palettes[i].id == Theme::current().id) {
            state.currentTheme = static_cast<int>(i);
        }
    }
    state.onTop = win && win->isOnTop();
    // Undo and Redo act on the focused field, else on the editor.
    QWidget* focus = QApplication::focusWidget();
    if (auto* field = qobject_cast<QLineEdit*>(focus)) {
        state.canUndo = field->isUndoAvailable();
        state.canRedo = field->isRedoAvailable();
    } else if (edit && (!focus || focus == edit)) {
        state.canUndo = edit->canUndo();
        state.canRedo = edit->canRedo();
    }
    return state;
}

void AppDelegate::buildWindow()
{
    win = new MainWindow;
    if (pendingMenu) {
        win->setMenuBar(pendingMenu);
    }
    win->restoreFrame();
    win->setOnTop(StoredSettings::onTop());
    edit = new Editor;
    // Edit › Undo and Redo are enabled while there is something to undo or redo: also for
    // their keys, which a menu that is never opened would not look at otherwise.
    for (auto signal : {&QTextEdit::undoAvailable, &QTextEdit::redoAvailable}) {
        connect(edit, signal, this, [this] {
            if (QMenuBar* bar = menuBar()) {
                Menu::revalidate(bar, menuState());
            }
        });
    }
    edit->onEdit = [self = QPointer<AppDelegate>(this)] {
        if (self) {
            self->commands->scheduleSave();
        }
    };
    // Only to a user in the sheet: a result is not said while another window has the keys.
    edit->onSpeak = [this](const QString& result) {
        if (edit->hasFocus()) {
            win->announcer()->announce(result);
        }
    };
    edit->onEvaluate = [self = QPointer<AppDelegate>(this)](const std::optional<QString>& t) {
        if (self) {
            self->setTotal(t);
            self->armLive();
        }
    };
    win->setEditorView(edit);
    sheetEditor = std::make_unique<TextEditSheetEditor>(
        edit, [this] { edit->recompute(); }, [this](const QString& text) { edit->setText(text); },
        [this](const QString& text) { edit->replaceText(text); }, [this] { return edit->text(); });
    commands = std::make_unique<SheetCommands>(*store, *sheetEditor);
    commands->window = win;
    commands->titleChanged = [this](const QString& label, const QString& title) {
        win->setTitle(label);
        edit->setAccessibleName(
            L10n::fill(QStringLiteral("sheetNamed"),
                       label.isEmpty() ? L10n::t(QStringLiteral("untitled")) : label));
        win->setWindowTitle(title.isEmpty() ? QStringLiteral("Tamsu")
                                            : PlainText::windowTitle(title));
    };
    commands->closePanel = [this] { closePanel(); };
    commands->showingSettings = [this] { return settingsShown; };
    commands->closeSettings = [this] { toggleSettings(); };
    commands->unsavedMark = [this](bool shown) {
        win->setUnsavedMark(shown, L10n::t(QStringLiteral("notSaved")),
                            L10n::t(QStringLiteral("notSavedTip")));
    };
    win->onFooterClicked = [this] { run(Command::copyTotal, 0); };

    struct Button {
        QToolButton* button;
        const char* tip;
        Command cmd;
    };

    for (const Button& b : {
             Button{win->gear(),         "settings", Command::settings   },
             Button{win->sheetsButton(), "sheets",   Command::togglePanel},
             Button{win->plusButton(),   "newSheet", Command::newSheet   }
    }) {
        const QString tip = L10n::t(QString::fromUtf8(b.tip));
        b.button->setToolTip(tip);
        b.button->setAccessibleName(tip);
        const Command cmd = b.cmd;
        connect(b.button, &QToolButton::clicked, this, [this, cmd] { run(cmd, 0); });
    }
    const QString shareTip = L10n::t(QStringLiteral("share"));
    win->shareButton()->setToolTip(shareTip);
    win->shareButton()->setAccessibleName(shareTip);
    connect(win->shareButton(), &QToolButton::clicked, this, &AppDelegate::showShareMenu);
    flash = std::make_unique<FooterFlash>([this] { return win->footer()->text(); },
                                          [this](const QString& t) { win->footer()->setText(t); });
    connect(store.get(), &SheetStore::outsideKept, flash.get(),
            [this] { flash->flash(L10n::t(QStringLiteral("keptBoth"))); });
    installHooks();

    // The window's visual is chosen when it is first shown: translucency must be asked first.
    Materials::prepareWindow(win);
    applyMaterial();
    themeChanged();
    edit->setFocus();
}

void AppDelegate::installHooks()
{
    QPointer<AppDelegate> self(this);
    model->refresh = [] { Theme::apply(); };
    model->fontChanged = [self] {
        if (self) {
            self->fontChanged();
        }
    };
    model->onTopChanged = [self](bool on) {
        if (self && self->win) {
            self->win->setOnTop(on);
        }
        StoredSettings::onTop.write(on);
    };
    model->languageChanged = [self] {
        if (!self) {
            return;
        }
        self->buildMenu();
        self->win->gear()->setToolTip(L10n::t(QStringLiteral("settings")));
        if (self->commands->unsavedMarkShown()) {
            self->commands->unsavedMark(true);
        }
        self->edit->recompute();
        // The panel's key hints are in the new words (buildMenu put Qt's into the language);
        // a closed panel shows them at its next opening.
        if (auto* panel = qobject_cast<SheetsPanel*>(self->win->panelHost());
            panel && self->panelState->open()) {
            panel->refresh();
        }
        self->model->setTick(self->model->tick() + 1);
    };
    model->icloudChanged = [self](bool on) {
        if (!self) {
            return;
        }
        self->commands->setICloud(on);
    };
    model->syncFolderChanged = [self](const QString& folder) {
        if (self) {
            self->commands->setSyncFolder(folder);
        }
    };
    model->installCLI = [self] {
        if (self) {
            self->run(Command::installCLI, 0);
        }
    };
}

void AppDelegate::installKeyMonitor()
{
    KeyMonitor::Hooks hooks;
    hooks.panelOpen = [this] { return panelState->open(); };
    hooks.settingsShown = [this] { return settingsShown; };
    hooks.closePanel = [this] { closePanel(); };
    hooks.toggleSettings = [this] { toggleSettings(); };
    hooks.sheetCount = [this] { return static_cast<int>(store->sheets().size()); };
    hooks.showSheetAt = [this](int i) { showSheet(store->sheets()[static_cast<size_t>(i)].id); };
    hooks.panelKey = [this](const QKeyEvent& event) {
        if (auto* panel = win ? qobject_cast<SheetsPanel*>(win->panelHost()) : nullptr) {
            panel->handleKey(event);
        }
    };
    // Keys of the window only: a dialog keeps its own Escape, and so does the open find bar
    // (a key its field passes on reaches the monitor again at the editor).
    hooks.watches = [this](QObject* receiver) {
        if (!win) {
            return false;
        }
        if (auto* widget = qobject_cast<QWidget*>(receiver)) {
            FindBar* bar = edit ? edit->findBar() : nullptr;
            if (bar && bar->isVisible() && (widget == bar || bar->isAncestorOf(widget))) {
                return false;
            }
            return widget->window() == win;
        }
        if (auto* window = qobject_cast<QWindow*>(receiver)) {
            return window == win->windowHandle();
        }
        return false;
    };
    keys = new KeyMonitor(std::move(hooks), this);
    qApp->installEventFilter(keys);
}

void AppDelegate::showWindow()
{
    if (!win) {
        return;
    }
    if (win->isMinimized()) {
        win->showNormal();
    }
    win->show();
    win->raise();
    win->activateWindow();
}

void AppDelegate::activate(const QByteArray& activationToken, const QByteArray& startupId)
{
    Activation::bringForward(win, activationToken, startupId, [this] { showWindow(); });
}

void AppDelegate::toggle()
{
    if (QGuiApplication::applicationState() == Qt::ApplicationActive &&
        QApplication::activeWindow() == win) {
        win->hide();
        return;
    }
    showWindow();
}

void AppDelegate::applicationWillTerminate()
{
    if (!edit) {
        return;
    }
    commands->terminate();
    lostEdits = commands->editsLost();
    if (win) {
        win->saveFrame();
    }
    Prefs::shared().sync();
}

void AppDelegate::terminateWithoutWindow()
{
    if (!edit) {
        return;
    }
    commands->terminateWithoutWindow();
    rescueLostEdits();
    lostEdits = commands->editsLost();
    Prefs::shared().sync();
}

// No one can be asked at this termination: sheets that could not be saved go to a rescue folder,
// which the standard error (the session's log) names and the next start tells the user of; edits
// that no folder took are recorded in the settings, so that the next start says they are lost.
void AppDelegate::rescueLostEdits()
{
    if (!commands->editsLost()) {
        return;
    }
    const QByteArray sheetFolder = QFile::encodeName(QString::fromStdString(store->dir().string()));
    const SheetRescue::Outcome rescued = commands->rescue();
    QStringList files;
    QStringList folders;
    for (const std::filesystem::path& file : rescued.files) {
        files << QString::fromStdString(file.string());
        const QString folder = QString::fromStdString(file.parent_path().string());
        if (!folders.contains(folder)) {
            folders << folder;
        }
    }
    const QByteArray where = QFile::encodeName(folders.join(QStringLiteral(" and ")));
    if (folders.isEmpty()) {
        std::fprintf(stderr,
                     "tamsu: the sheet folder %s cannot be written, nor any rescue folder; "
                     "unsaved edits are lost\n",
                     sheetFolder.constData());
    } else if (rescued.complete) {
        std::fprintf(stderr,
                     "tamsu: the sheet folder %s cannot be written; the unsaved sheets were "
                     "written to %s\n",
                     sheetFolder.constData(), where.constData());
    } else {
        std::fprintf(stderr,
                     "tamsu: the sheet folder %s cannot be written; %zu of the unsaved sheets "
                     "were written to %s, no folder took the others and their edits are lost\n",
                     sheetFolder.constData(), rescued.files.size(), where.constData());
    }
    std::fflush(stderr);
    if (const std::optional<std::filesystem::path> folder = rescued.folder()) {
        StoredSettings::rescuedSheets.write(QString::fromStdString(folder->string()));
        StoredSettings::rescuedFiles.write(files.join(u'\n'));
    }
    if (!rescued.complete) {
        StoredSettings::editsLost.write(true);
    }
}

// Sheets rescued at the last termination, or edits it lost: the window says so, once, and offers
// to open the rescued sheets as sheets of their own.
void AppDelegate::tellAboutRescue()
{
    if (!win) {
        return;
    }
    const std::optional<QString> folder = StoredSettings::rescuedSheets();
    const bool lost = StoredSettings::editsLost();
    if (!folder && !lost) {
        return;
    }
    const QStringList files =
        StoredSettings::rescuedFiles().value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
    StoredSettings::rescuedSheets.write(QString());
    StoredSettings::rescuedFiles.write(QString());
    StoredSettings::editsLost.write(false);
    Prefs::shared().sync();
    // The folder is a path of the user's: shown as written, never read as markup.
    QStringList info;
    if (folder) {
        info << L10n::fill(QStringLiteral("rescuedInfo"), QDir::toNativeSeparators(*folder));
    }
    if (lost) {
        info << L10n::t(QStringLiteral("lostInfo"));
    }
    QMessageBox* box = PlainText::messageBox(
        win, L10n::t(folder ? QStringLiteral("rescuedTitle") : QStringLiteral("lostTitle")),
        info.join(QStringLiteral("\n\n")));
    box->setObjectName(QStringLiteral("rescued"));
    box->setIcon(lost ? QMessageBox::Warning : QMessageBox::Information);
    if (!files.isEmpty()) {
        QPushButton* open =
            box->addButton(L10n::t(QStringLiteral("rescuedOpen")), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("openRescued"));
        connect(open, &QAbstractButton::clicked, this, [this, files] {
            commands->flush();
            for (const QString& text : Export::importTexts(files)) {
                store->add(text);
            }
            loadCurrentSheet();
        });
    }
    box->addButton(QMessageBox::Ok);
    box->open();
}

void AppDelegate::requestQuit()
{
    if (!edit) {
        QCoreApplication::quit();
        return;
    }
    commands->requestQuit([] { QCoreApplication::quit(); });
}

void AppDelegate::saveOnExit()
{
    static const bool registered = std::atexit(saveAtExit) == 0;
    if (registered) {
        exitingDelegate = this;
    }
}

void AppDelegate::watchTermination()
{
    if (signals) {
        return;
    }
    signals = new TerminationSignals(this);
    connect(signals, &TerminationSignals::received, this, [this] {
        applicationWillTerminate();
        if (edit) {
            rescueLostEdits();
            lostEdits = commands->editsLost();
        }
        QCoreApplication::quit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { applicationWillTerminate(); });
    saveOnExit();
}

QString AppDelegate::editorText() const
{
    return edit ? edit->text() : QString();
}

// --- window -----------------------------------------------------------------------------------

void AppDelegate::setTotal(const std::optional<QString>& display)
{
    total = display;
    if (win) {
        win->setTotal(display, L10n::t(QStringLiteral("total")));
    }
}

void AppDelegate::applyMaterial()
{
    if (!win) {
        return;
    }
    Materials::apply(win, win->root(), Materials::stored(), Theme::colors().background);
}

void AppDelegate::themeChanged()
{
    if (!win) {
        return;
    }
    applyMaterial();
    const Theme::Colors colors = Theme::colors();
    paintButtons();
    model->sync();
    win->recolor(colors.dim);
    edit->themeChanged();
    if (QMenuBar* bar = menuBar()) {
        Menu::revalidate(bar, menuState());
        // Adaptive palettes change their swatch with the appearance.
        const bool dark = Theme::isDark();
        const QColor separator = QApplication::palette().color(QPalette::Mid);
        const auto& palettes = Theme::palettes();
        for (size_t i = 0; i < palettes.size(); ++i) {
            if (QAction* item = Menu::find(bar, Command::chooseTheme, static_cast<int>(i))) {
                item->setIcon(swatch(palettes[i], dark, separator));
            }
        }
    }
}

// The settings page and the sheets panel are built when first needed: both evaluate sheets
// (the theme previews, every sheet's summary), which the first paint need not wait for.
void AppDelegate::buildSettingsHost()
{
    if (win->settingsHost()) {
        return;
    }
    auto* view = new SettingsView(*model);
    view->iCloudRoot = [] { return QString::fromStdString(SheetStore::iCloudRoot().string()); };
    win->setSettingsHost(view);
}

void AppDelegate::buildPanelHost()
{
    if (win->panelHost()) {
        return;
    }
    auto* panel = new SheetsPanel(*store, *panelState);
    panel->newSheetKeys = Menu::shortcutText(Command::newSheet, QKeySequence::PortableText);
    panel->digitKeys = QStringLiteral("Ctrl+%1");
    panel->onSelect = [this](const QString& id) {
        showSheet(id);
        closePanel();
    };
    panel->onNew = [this] { newSheet(); };
    panel->onDelete = [this](const QString& id) { deleteSheet(id); };
    panel->onClose = [this] { closePanel(); };
    win->setPanelHost(panel);
}

void AppDelegate::toggleSettings()
{
    buildSettingsHost();
    settingsShown = !settingsShown;
    model->sync();
    paintButtons();
    win->gear()->setAccessibleName(L10n::t(QStringLiteral("settings")));
    win->showSettingsPage(settingsShown, true);
    if (!settingsShown) {
        edit->setFocus();
    } else if (win->settingsHost()) {
        win->settingsHost()->setFocus();
    }
}

void AppDelegate::openPanel()
{
    buildPanelHost();
    commands->saveCurrent();
    if (win->panelHost()) {
        win->panelHost()->show();
        win->panelHost()->raise();
    }
    panelState->setOpen(true);
    // The panel has the keyboard while it is open; closing gives it back to the editor.
    if (win->panelHost()) {
        win->panelHost()->setFocus();
    }
}

void AppDelegate::closePanel()
{
    if (!panelState->open()) {
        return;
    }
    panelState->setOpen(false);
    panelHide.start();
    edit->setFocus();
}

void AppDelegate::togglePanel()
{
    if (panelState->open()) {
        closePanel();
    } else {
        openPanel();
    }
}

void AppDelegate::fontChanged()
{
    edit->fontChanged();
}

// --- sheets -------------------------------------------------------------------------------------

QTimer& AppDelegate::saveTimer()
{
    return commands->saveTimer();
}

void AppDelegate::loadCurrentSheet()
{
    commands->loadCurrentSheet();
}

void AppDelegate::showSheet(const QString& id)
{
    commands->showSheet(id);
}

void AppDelegate::newSheet()
{
    commands->newSheet();
}

void AppDelegate::deleteSheet(const QString& id)
{
    commands->deleteSheet(id);
}

// --- live results --------------------------------------------------------------------------------

// The timer runs only while the sheet shows a result that follows the clock, and fires once, when
// the next shown result can change; every evaluation arms or stops it, so that a sheet without
// one never wakes the process and one with a minute's result wakes it once a minute.
void AppDelegate::armLive()
{
    const std::optional<double> next =
        edit && edit->engine().isLive ? edit->engine().nextLiveChange() : std::nullopt;
    if (!next) {
        live.stop();
        return;
    }
    const double delay = std::ceil((*next - platform::now()) * 1000);
    live.start(static_cast<int>(std::clamp(delay, double(liveMinimumMs), double(liveMaximumMs))));
}

bool AppDelegate::liveTick()
{
    if (!edit || !win || !edit->engine().isLive || !win->isVisible() || win->isMinimized() ||
        settingsShown) {
        return false;
    }
    // An input method composing text holds it in the block's layout until it commits.
    const QTextLayout* layout = edit->textCursor().block().layout();
    if (layout && !layout->preeditAreaText().isEmpty()) {
        return false;
    }
    edit->recompute();
    return true;
}

// --- view and help commands
// -----------------------------------------------------------------------

// The menu's view commands take the settings page's road, through the settings model: one
// writer per setting, and the page shows what the menu chose.
void AppDelegate::setFontSize(double size)
{
    model->setFontSize(size);
}

void AppDelegate::chooseAppearance(int tag)
{
    model->setAppearance(tag);
}

void AppDelegate::chooseTheme(int tag)
{
    const auto& palettes = Theme::palettes();
    if (tag < 0 || tag >= static_cast<int>(palettes.size())) {
        return;
    }
    model->setThemeID(palettes[static_cast<size_t>(tag)].id);
}

void AppDelegate::chooseMaterial(int tag)
{
    // The model's refresh applies the theme, and with it the material.
    model->setMaterial(StoredSettings::material.normalise(tag));
    edit->setFocus();
}

void AppDelegate::toggleOnTop()
{
    model->setOnTop(!win->isOnTop());
}

namespace {

constexpr const char* builtInSupport = "support@tamsu.app";
constexpr const char* builtInWebsite = "https://tamsu.app";

// A plain mail address, "name@host": nothing that a mail link could read as more (a second
// address, a query such as "?attach=", another scheme).
bool isMailAddress(const QString& text)
{
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at == text.size() - 1 || text.indexOf(u'@', at + 1) >= 0) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool fits = c.isLetterOrNumber() || c == u'.' || c == u'-' ||
                          (i < at && (c == u'_' || c == u'+')) || i == at;
        if (!fits) {
            return false;
        }
    }
    return true;
}

bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

QString AppDelegate::supportAddress()
{
    // The store can be edited by hand; what it holds is only ever a mail address.
    const QString stored = storedText("supportMail", builtInSupport);
    return isMailAddress(stored) ? stored : QString::fromUtf8(builtInSupport);
}

QString AppDelegate::websiteAddress()
{
    // Only a secure web address is opened, never a file, a script or a program's scheme.
    const QString stored = storedText("websiteURL", builtInWebsite);
    return isWebAddress(stored) ? stored : QString::fromUtf8(builtInWebsite);
}

void AppDelegate::contactSupport()
{
    const QString subject = (QStringLiteral("Tamsu ") + QStringLiteral(TAMSU_VERSION)).trimmed();
    QUrl url(QStringLiteral("mailto:") + supportAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    url.setQuery(query);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

void AppDelegate::openWebsite()
{
    const QUrl url(websiteAddress());
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

// --- the menu's commands ------------------------------------------------------------------------

void AppDelegate::run(Command cmd, int tag)
{
    // The standard editing commands go to the focused text field, as its own keys would.
    auto toFocus = [](const char* slot) {
        if (QWidget* focus = QApplication::focusWidget()) {
            QMetaObject::invokeMethod(focus, slot);
        }
    };
    switch (cmd) {
    case Command::about: showAbout(win); return;
    case Command::settings: toggleSettings(); return;
    case Command::installCLI:
        CLI::installCommand(win, [this] { model->setCliInstalled(true); });
        return;
    case Command::checkUpdates: updater->check(win); return;
    case Command::hide: Activation::hideUnmaps() ? win->hide() : win->showMinimized(); return;
    case Command::quit: requestQuit(); return;
    case Command::newSheet: commands->newSheet(); return;
    case Command::togglePanel: togglePanel(); return;
    case Command::nextSheet: commands->nextSheet(); return;
    case Command::previousSheet: commands->previousSheet(); return;
    case Command::importDocument: importDocument(); return;
    case Command::exportDocument: exportAs(Dialogs::FileKind::text); return;
    case Command::printDocument: Export::printSheet(win, content()); return;
    case Command::deleteSheet: commands->deleteCurrentSheet(); return;
    case Command::undo:
        if (!QApplication::focusWidget() || QApplication::focusWidget() == edit) {
            edit->undo();
        } else {
            toFocus("undo");
        }
        return;
    case Command::redo:
        if (!QApplication::focusWidget() || QApplication::focusWidget() == edit) {
            edit->redo();
        } else {
            toFocus("redo");
        }
        return;
    case Command::cut: toFocus("cut"); return;
    case Command::copy: toFocus("copy"); return;
    case Command::paste: toFocus("paste"); return;
    case Command::selectAll: toFocus("selectAll"); return;
    case Command::copyResult: copyResult(); return;
    case Command::copyAll: Export::toClipboard(Export::copyAll(content())); return;
    case Command::copyTotal: copyTotal(); return;
    case Command::wrapInParentheses: Export::wrapInParentheses(*edit); return;
    case Command::clearAll: Export::clearAll(*edit); return;
    case Command::find: find(); return;
    case Command::bigger: setFontSize(Editor::fontSize() + 1); return;
    case Command::smaller: setFontSize(Editor::fontSize() - 1); return;
    case Command::actualSize: setFontSize(StoredSettings::fontSize.fallback); return;
    case Command::chooseTheme: chooseTheme(tag); return;
    case Command::nextTheme: Theme::cycle(); return;
    case Command::chooseMaterial: chooseMaterial(tag); return;
    case Command::chooseAppearance: chooseAppearance(tag); return;
    case Command::toggleOnTop: toggleOnTop(); return;
    case Command::minimize: win->showMinimized(); return;
    case Command::close: win->close(); return;
    case Command::contactSupport: contactSupport(); return;
    case Command::openWebsite: openWebsite(); return;
    }
}

// --- copy, export, import ---------------------------------------------------------------------

SheetContent AppDelegate::content() const
{
    SheetContent sheet;
    edit->finishEvaluation();
    sheet.text = editorText();
    const std::span<const LineOutput> outputs = edit->outputs();
    sheet.outputs.assign(outputs.begin(), outputs.end());
    const Engine& engine = edit->engine();
    if (engine.totalDisplay) {
        sheet.totalDisplay = QString::fromStdU16String(*engine.totalDisplay);
    }
    if (engine.totalCopy) {
        sheet.totalCopy = QString::fromStdU16String(*engine.totalCopy);
    }
    return sheet;
}

void AppDelegate::showShareMenu()
{
    Export::ShareCommands share;
    share.copyAll = [this] { run(Command::copyAll, 0); };
    share.copyResults = [this] { Export::toClipboard(Export::copyResults(content())); };
    share.copyTotal = [this] { copyTotal(); };
    share.exportText = [this] { exportAs(Dialogs::FileKind::text); };
    share.exportMarkdown = [this] { exportAs(Dialogs::FileKind::markdown); };
    share.exportCSV = [this] { exportAs(Dialogs::FileKind::csv); };
    share.copyTable = [this] { Export::toClipboard(Export::copyTable(content())); };
    share.print = [this] { run(Command::printDocument, 0); };
    Export::showShareMenu(win->shareButton(), share);
}

void AppDelegate::exportAs(Dialogs::FileKind kind)
{
    Export::exportSheet(
        win, kind, [this] { return content(); }, SheetStore::title(editorText()));
}

void AppDelegate::importDocument()
{
    const QStringList paths = Dialogs::shared().openPaths(win);
    if (paths.isEmpty()) {
        return;
    }
    commands->flush();
    for (const QString& text : Export::importTexts(paths)) {
        store->add(text);
    }
    loadCurrentSheet();
}

void AppDelegate::copyResult()
{
    const int position = edit->textCursor().selectionStart();
    const std::vector<int>& starts = edit->lineStarts();
    int line = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] <= position) {
            line = static_cast<int>(i);
        }
    }
    edit->copyResult(line);
}

void AppDelegate::copyTotal()
{
    std::optional<QString> totalCopy;
    if (edit->engine().totalCopy) {
        totalCopy = QString::fromStdU16String(*edit->engine().totalCopy);
    }
    Export::copyTotal(total, totalCopy, *flash);
}

// The editor's own find bar, as Ctrl+F in the text opens it.
void AppDelegate::find()
{
    edit->showFindBar();
}

void AppDelegate::paintButtons()
{
    const QColor dim = Theme::colors().dim;
    constexpr int symbolSize = 16;
    win->gear()->setIcon(Icons::icon(
        settingsShown ? QStringLiteral("xmark") : QStringLiteral("gearshape"), dim, symbolSize));
    win->sheetsButton()->setIcon(Icons::icon(QStringLiteral("sidebar.left"), dim, symbolSize));
    win->plusButton()->setIcon(Icons::icon(QStringLiteral("plus"), dim, symbolSize));
    win->shareButton()->setIcon(
        Icons::icon(QStringLiteral("square.and.arrow.up"), dim, symbolSize));
}

} // namespace tamsu::app
