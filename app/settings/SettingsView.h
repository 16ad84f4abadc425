// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/settings/Controls.h"

#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace tamsu::app {

class SettingsModel;
class ThemeGrid;
class SamplePreview;

// The settings page: a scrolling column of the header, the theme grid, the material, text,
// window and accounting cards, and the footer with the exchange-rate status. It keeps no state:
// refresh() re-reads the model, the palette, the texts and the rates (it runs on every change
// the model announces), and pushes values into the controls without ever assigning the model.
// Only the user's actions on the controls assign model properties.
class SettingsView : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsView(SettingsModel& model, QWidget* parent = nullptr);

    void refresh();

    // Where the sheets' cloud folder would be (the sheet store's root); the cloud row is
    // available while something exists there.
    std::function<QString()> iCloudRoot;

    // The column the sections sit in (at most 640 wide, centred).
    QWidget* column() const { return columnWidget; }

    // The region picker's codes: the engine's regions plus `current` when it is not among
    // them, sorted stably by their names in `lang` (code points after canonical composition).
    static QStringList regions(const QString& current, const QString& lang);
    // A region's name in a language; the code itself when there is none.
    static QString regionName(const QString& code, const QString& lang);
    // The footer's status of the exchange rates at `now` (seconds since 1970).
    static QString ratesStatus(std::optional<double> updated, double now, const QString& lang);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The narrowest a pop-up picker becomes (in the narrowest window), whatever its items.
    static constexpr int pickerMinimumWidth = 72;

    QWidget* section(const char* key, QWidget* content);
    QWidget* buildHeader();
    QWidget* buildFooter();
    QWidget* buildThemeGrid();
    QWidget* buildMaterialCard();
    QWidget* buildTextCard();
    QWidget* buildWindowCard();
    QWidget* buildAccountingCard();
    void refreshFrame();
    void refreshLook();
    void refreshWindow();
    void refreshAccounting();

    SettingsModel& model;
    QWidget* columnWidget = nullptr;
    std::vector<std::pair<const char*, Controls::Text*>> sectionTitles;

    Controls::Text* headerTitle = nullptr;
    Controls::Text* headerSubtitle = nullptr;
    QWidget* footerDot = nullptr;
    Controls::Text* footerStatus = nullptr;
    Controls::Text* footerVersion = nullptr;

    ThemeGrid* themeGrid = nullptr;
    Controls::PillPicker* materialPicker = nullptr;
    Controls::Row* transparencyRow = nullptr;
    QSlider* transparencySlider = nullptr;
    Controls::ValuePill* transparencyBadge = nullptr;
    Controls::Row* appearanceRow = nullptr;
    Controls::PillPicker* appearancePicker = nullptr;
    SamplePreview* preview = nullptr;
    Controls::Row* fontRow = nullptr;
    QSlider* fontSlider = nullptr;
    Controls::ValuePill* fontBadge = nullptr;
    Controls::Row* decimalsRow = nullptr;
    Controls::Stepper* decimalsStepper = nullptr;

    Controls::Row* onTopRow = nullptr;
    Controls::Switch* onTopSwitch = nullptr;
    Controls::Row* loginRow = nullptr;
    Controls::Switch* loginSwitch = nullptr;
    Controls::Row* icloudRow = nullptr;
    Controls::Switch* icloudSwitch = nullptr;
    QAbstractButton* syncFolderButton = nullptr;
    Controls::Row* shortcutRow = nullptr;
    Controls::Row* cliRow = nullptr;
    QWidget* cliInstalledLabel = nullptr;
    Controls::Text* cliInstalledText = nullptr;
    QAbstractButton* cliButton = nullptr;
    Controls::Row* languageRow = nullptr;
    QComboBox* languagePicker = nullptr;
    QString languageItemsFor; // the language the picker's first item is written in

    Controls::Row* regionRow = nullptr;
    QComboBox* regionPicker = nullptr;
    QString regionItemsFor; // language and current region the items were built for
    Controls::Row* taxRow = nullptr;
    QLineEdit* taxField = nullptr;
    Controls::Text* taxPercent = nullptr;
    Controls::Row* formatRow = nullptr;
    QComboBox* formatPicker = nullptr;
    QString formatItemsFor;
};

} // namespace tamsu::app
