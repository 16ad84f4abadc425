// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/StoredSettings.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tamsu::app {

// The places outside the model where a setting takes effect, or where the model reads state it
// mirrors. `standard()` wires them to the theme, the editor, the window material, the login
// item, the sheet store and the command-line link; tests pass their own.
struct SettingsLinks {
    std::function<QString()> currentThemeID; // the palette in force
    std::function<void()> applyTheme;        // re-applies the theme and announces it
    std::function<double()> editorFontSize;
    std::function<void(double)> setEditorFontSize;
    std::function<double(int material)> transparency;
    std::function<void(int material, double)> setTransparency;
    std::function<bool()> launchAtLogin;                // the login item is enabled
    std::function<bool(bool enabled)> setLaunchAtLogin; // register or unregister; success
    std::function<bool()> useICloud;                    // the sheet store keeps its sheets there
    std::function<bool()> cliInstalled;                 // the command-line link is in place
    std::function<bool()> glassAvailable;               // never on Linux

    static SettingsLinks standard();
};

// Every setting the settings page shows, as a property that stores and applies itself: each
// setter assigns the value and then runs the setting's observer, on every assignment (also of
// an equal value) unless noted, and announces `changed()` so the page re-reads the model.
// The page assigns properties from user actions only; pushing values into its controls never
// comes back here.
class SettingsModel : public QObject {
    Q_OBJECT

public:
    explicit SettingsModel(SettingsLinks links = SettingsLinks::standard(),
                           QObject* parent = nullptr);

    // Hooks the application fills in when it builds the window; until then they do nothing.
    std::function<void()> refresh = [] {};
    std::function<void()> fontChanged = [] {};
    std::function<void(bool)> onTopChanged = [](bool) {};
    std::function<void()> languageChanged = [] {};
    std::function<void(bool)> icloudChanged = [](bool) {};
    std::function<void(const QString&)> syncFolderChanged = [](const QString&) {};
    std::function<void()> installCLI = [] {};

    const QString& themeID() const { return themeID_; }

    int appearance() const { return appearance_; }

    int material() const { return material_; }

    double transparency() const { return transparency_; }

    double fontSize() const { return fontSize_; }

    int decimals() const { return decimals_; }

    bool onTop() const { return onTop_; }

    bool launchAtLogin() const { return launchAtLogin_; }

    bool icloud() const { return icloud_; }

    // The cloud folder the user chose; empty while none was.
    const QString& syncFolder() const { return syncFolder_; }

    bool cliInstalled() const { return cliInstalled_; }

    const QString& language() const { return language_; }

    const QString& region() const { return region_; }

    const QString& taxRate() const { return taxRate_; }

    const QString& numberFormat() const { return numberFormat_; }

    // The redraw counter: it carries no setting; every change of it (sync, the language hook)
    // announces a change, so the page re-reads what the model does not hold (the palette, the
    // rates' time, the interface language).
    int64_t tick() const { return tick_; }

    // Stores "theme" and applies the theme, only when the identifier differs.
    void setThemeID(const QString& id);
    // Stores "appearance" (1, 2, else 0) and applies the theme.
    void setAppearance(int value);
    // Stores "material", reloads the transparency of the effective material, refreshes.
    void setMaterial(int value);
    // Sets the effective stored material's transparency and refreshes; nothing for solid.
    void setTransparency(double value);
    // Sets the editor's font size, stores it and re-fonts the editor.
    void setFontSize(double value);
    // Sets the most decimals results show, stores "decimals", refreshes.
    void setDecimals(int value);
    // Hands the value to the window (which stores "onTop").
    void setOnTop(bool value);
    // Registers or unregisters the login item unless it is already in that state; a failure
    // puts the property back to the item's real state on the next turn of the event loop.
    void setLaunchAtLogin(bool value);
    // Asks the sheet store to move, only when the value differs from where the sheets are.
    void setIcloud(bool value);
    // Asks the sheet store to keep the sheets in this folder from now on, which turns the cloud
    // setting on.
    void setSyncFolder(const QString& folder);
    void setCliInstalled(bool value);
    // Stores "language" and rebuilds the interface texts.
    void setLanguage(const QString& code);
    // Sets the engine's region, stores "region", refreshes.
    void setRegion(const QString& code);
    // Keeps the text as typed; a number in it becomes the tax override and is stored, anything
    // else clears both. Refreshes.
    void setTaxRate(const QString& text);
    // Selects the number format in the engine, stores "numberFormat", refreshes.
    void setNumberFormat(const QString& preset);
    void setTick(int64_t value);

    // Pulls changes made elsewhere (menu commands, the theme notification) into the model.
    void sync();

Q_SIGNALS:
    // After every assignment of a property (the page rebuilds from it).
    void changed();

private:
    // Reads every setting but the theme, the material and the command-line link back from
    // where it is kept; no observer runs.
    void readBack();

    SettingsLinks links;
    QString themeID_;
    int appearance_ = 0;
    int material_ = 0;
    double transparency_ = 0;
    double fontSize_ = StoredSettings::fontSize.fallback;
    int decimals_ = 4;
    bool onTop_ = false;
    bool launchAtLogin_ = false;
    bool icloud_ = false;
    QString syncFolder_;
    bool cliInstalled_ = false;
    QString language_;
    QString region_;
    QString taxRate_;
    QString numberFormat_;
    int64_t tick_ = 0;
};

// The tax-rate field's text as an override in percent: "," read as ".", "%" removed, blanks and
// tabs trimmed, then the whole rest one number. Only finite rates from 0 to 100 count; anything
// else (letters, "nan", "inf", "1e999", -5) is no number.
std::optional<double> parseTaxRate(const QString& text);

// A rate as the field and the standard-rate subtitle show it: a whole number without a
// fraction ("19", "-5", "0" for -0), else the shortest text that reads back ("7.7", "nan").
QString formatRate(double v);

} // namespace tamsu::app
