// SPDX-License-Identifier: GPL-3.0-or-later
// The window card of the settings page: on top, open at login, the sync folder, the hot key, the
// command-line link and the interface language.
#include "app/l10n/L10n.h"
#include "app/platform/Dialogs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "app/sheets/SheetStore.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace tamsu::app {

namespace {

// Puts a stored value into a switch while its signals are held back. The switches are wired so
// that toggled calls a setter on the model, so an unblocked setChecked during a refresh would
// write the value straight back as if the user had clicked. The block ends when the function
// returns, and later clicks reach the model as usual.
void pushChecked(Controls::Switch* s, bool on)
{
    const QSignalBlocker block(s);
    s->setChecked(on);
}

// A folder in the row's text, the home folder written "~", into the text of `key`.
QString withFolder(const QString& key, const QString& path)
{
    // cleanPath drops doubled and trailing slashes first, so that a home folder given as
    // "/home/user/" still equals homePath().
    QString folder = QDir::cleanPath(path);
    const QString home = QDir::homePath();
    // The slash in the prefix test keeps a neighbour with a longer name whole. With the home
    // "/home/user", "/home/user/Cloud" becomes "~/Cloud" and the home itself becomes "~", but
    // "/home/user2/Cloud" stays as it is.
    if (folder == home || folder.startsWith(home + u'/'))
        folder = u'~' + folder.mid(home.size());
    QString text = L10n::t(key);
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    // Puts the folder in place of the two characters of "%@", at the first one found. A text
    // without the mark gives -1 and is returned unchanged.
    if (at >= 0)
        text.replace(at, 2, QDir::toNativeSeparators(folder));
    return text;
}

// Where the sheets live in a cloud folder; or, when its sheet folder is refused (a link, another
// account's), that it is and that the sheets stay here.
QString sheetsPlace(const QString& root, const std::optional<QString>& refused)
{
    // A refusal wins over the usual text and shows the refused folder itself, not the place worked
    // out from the root.
    if (refused)
        return withFolder(QStringLiteral("syncRefused"), *refused);
    return withFolder(QStringLiteral("icloudSub"),
                      QString::fromStdString(SheetStore::sheetsIn(root.toStdString()).string()));
}

} // namespace

// Builds the rows once and wires each control to the model; titles, switch states and the language
// list stay empty until refreshWindow fills them. It needs columnWidget to exist, and it must run
// before the first refresh, which uses the row pointers set here without checking them.
QWidget* SettingsView::buildWindowCard()
{
    auto* card = new Controls::Card(columnWidget);

    onTopRow = new Controls::Row(QStringLiteral("pin.fill"), Controls::Tint::red(), card);
    onTopSwitch = new Controls::Switch(onTopRow);
    onTopSwitch->setObjectName(QStringLiteral("onTopSwitch"));
    onTopRow->addTrailing(onTopSwitch);
    card->addRow(onTopRow);
    // User changes travel one way: the slot only tells the model, and the view reads the state
    // back in refreshWindow. The switches for login and sync work the same way.
    connect(onTopSwitch, &QAbstractButton::toggled, this, [this](bool on) { model.setOnTop(on); });

    loginRow = new Controls::Row(QStringLiteral("power"), Controls::Tint::green(), card);
    loginSwitch = new Controls::Switch(loginRow);
    loginSwitch->setObjectName(QStringLiteral("loginSwitch"));
    loginRow->addTrailing(loginSwitch);
    card->addRow(loginRow);
    connect(loginSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { model.setLaunchAtLogin(on); });

    icloudRow = new Controls::Row(QStringLiteral("icloud.fill"), Controls::Tint::cyan(), card);
    icloudSwitch = new Controls::Switch(icloudRow);
    icloudSwitch->setObjectName(QStringLiteral("icloudSwitch"));
    icloudRow->subtitleLabel()->setObjectName(QStringLiteral("icloudSubtitle"));
    // The folder is the user's own path, as long as it happens to be: the line wraps rather
    // than widening the page.
    icloudRow->wrapSubtitle();
    syncFolderButton = new QPushButton(icloudRow);
    syncFolderButton->setObjectName(QStringLiteral("syncFolderButton"));
    syncFolderButton->setFont(Controls::uiFont(11.5));
    // Trailing widgets are added in order, the folder button before the switch.
    icloudRow->addTrailing(syncFolderButton);
    icloudRow->addTrailing(icloudSwitch);
    card->addRow(icloudRow);
    connect(icloudSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { model.setIcloud(on); });
    connect(syncFolderButton, &QAbstractButton::clicked, this, [this] {
        // The dialog gets the top-level window, not this scroll area. A missing or empty answer
        // leaves the model alone; another path is cleaned before it is stored, so "/data/sync/"
        // goes in as "/data/sync".
        const std::optional<QString> folder = Dialogs::shared().folderPath(window());
        if (folder && !folder->isEmpty())
            model.setSyncFolder(QDir::cleanPath(*folder));
    });

    // The hot key as Linux names it (Alt+Space is grabbed on X11), not the Mac's key signs.
    shortcutRow = new Controls::Row(QStringLiteral("keyboard"), Controls::Tint::gray(), card);
    auto* keys = new QWidget(shortcutRow);
    auto* h = new QHBoxLayout(keys);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addWidget(new Controls::Keycap(QStringLiteral("Alt"), keys));
    h->addWidget(new Controls::Keycap(QStringLiteral("Space"), keys));
    shortcutRow->addTrailing(keys);
    card->addRow(shortcutRow);

    cliRow = new Controls::Row(QStringLiteral("terminal.fill"), Controls::Tint::black(), card);
    cliRow->setSubtitle(QStringLiteral("tamsu \"5 km in mi\""));
    // The row carries both the installed mark and the install button. refreshWindow shows one and
    // hides the other, so both are created here whatever the current state.
    cliInstalledLabel = new QWidget(cliRow);
    cliInstalledLabel->setObjectName(QStringLiteral("cliInstalledLabel"));
    auto* installed = new QHBoxLayout(cliInstalledLabel);
    installed->setContentsMargins(0, 0, 0, 0);
    installed->setSpacing(4);
    auto* check =
        new Controls::Symbol(QStringLiteral("checkmark.circle.fill"), 12, cliInstalledLabel);
    check->setColor(Controls::Tint::green());
    cliInstalledText =
        new Controls::Text(QString(), 12, 500, Controls::Text::fixed, cliInstalledLabel);
    cliInstalledText->setFixedColor(Controls::Tint::green());
    installed->addWidget(check);
    installed->addWidget(cliInstalledText);
    auto* button = new QPushButton(cliRow);
    button->setObjectName(QStringLiteral("cliButton"));
    button->setFont(Controls::uiFont(11.5));
    cliButton = button;
    cliRow->addTrailing(cliInstalledLabel);
    cliRow->addTrailing(cliButton);
    card->addRow(cliRow);
    connect(cliButton, &QAbstractButton::clicked, this, [this] { model.installCLI(); });

    languageRow = new Controls::Row(QStringLiteral("globe"), Controls::Tint::blue(), card);
    languagePicker = new QComboBox(languageRow);
    languagePicker->setObjectName(QStringLiteral("languagePicker"));
    languagePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // As wide as its longest item where the row has room; narrower (the shown item cut) in a
    // narrow window.
    languagePicker->setMinimumWidth(pickerMinimumWidth);
    languageRow->addTrailing(languagePicker);
    card->addRow(languageRow);
    // activated fires only when the user picks an item, not when code sets the index. The value
    // comes from the item's data, not its text: a language code, or an empty string for the first
    // item, which follows the system.
    connect(languagePicker, &QComboBox::activated, this,
            [this](int index) { model.setLanguage(languagePicker->itemData(index).toString()); });
    return card;
}

// Brings the whole card in line with the model and the current language. It runs at construction
// and again after each change of the model, so it must be repeatable and must not set the model
// itself.
void SettingsView::refreshWindow()
{
    onTopRow->setTitle(L10n::t(QStringLiteral("onTop")));
    pushChecked(onTopSwitch, model.onTop());

    loginRow->setTitle(L10n::t(QStringLiteral("launchAtLogin")));
    pushChecked(loginSwitch, model.launchAtLogin());

    // Asked anew at every refresh, as the sheet store asks it.
    const QString root = iCloudRoot();
    // Only the existence of the root decides this. Without it the row shows the "icloudOff" text
    // and the switch is disabled, yet the switch still shows the stored choice and the folder
    // button is left usable, so another folder can be picked.
    const bool available = QFileInfo::exists(root);
    icloudRow->setTitle(L10n::t(QStringLiteral("icloudSync")));
    std::optional<QString> refused;
    // The refusal is asked for on each refresh, but its text is shown only when the root exists.
    if (const auto folder = SheetStore::refusedSyncFolder(root.toStdString()))
        refused = QString::fromStdString(folder->string());
    icloudRow->setSubtitle(available ? sheetsPlace(root, refused)
                                     : L10n::t(QStringLiteral("icloudOff")));
    icloudSwitch->setEnabled(available);
    pushChecked(icloudSwitch, model.icloud());
    syncFolderButton->setText(L10n::t(QStringLiteral("chooseSyncFolder")));

    shortcutRow->setTitle(L10n::t(QStringLiteral("shortcutLabel")));

    cliRow->setTitle(L10n::t(QStringLiteral("cliRow")));
    cliInstalledText->setText(L10n::t(QStringLiteral("cliInstalled")));
    cliButton->setText(L10n::t(QStringLiteral("cliInstall")));
    // The two calls use opposite tests of the same state, so the mark and the button are never
    // both set visible.
    cliInstalledLabel->setVisible(model.cliInstalled());
    cliButton->setVisible(!model.cliInstalled());

    languageRow->setTitle(L10n::t(QStringLiteral("language")));
    const QString lang = L10n::lang();
    // The list is rebuilt only when it is empty or the interface language has changed, because the
    // text of its first item is translated. Other refreshes keep the items and only move the
    // selection.
    if (languageItemsFor != lang || languagePicker->count() == 0) {
        const QSignalBlocker block(languagePicker);
        languagePicker->clear();
        languagePicker->addItem(L10n::t(QStringLiteral("followSystem")), QString());
        // The separator takes up index 1, so the languages start at index 2. The first item must
        // stay at index 0, which the selection below relies on.
        languagePicker->insertSeparator(1);
        for (const L10n::Language& language : L10n::languageList) {
            languagePicker->addItem(QString::fromUtf8(language.name),
                                    QString::fromLatin1(language.code));
        }
        languageItemsFor = lang;
    }
    // The earlier block ended with its braces, so setting the index needs one of its own.
    const QSignalBlocker block(languagePicker);
    // An empty language means "follow the system" and maps to index 0 directly. Otherwise the code
    // is looked up in the item data; one that is not in the list gives -1, which leaves the picker
    // with nothing selected.
    languagePicker->setCurrentIndex(
        model.language().isEmpty() ? 0 : languagePicker->findData(model.language()));
}

} // namespace tamsu::app
