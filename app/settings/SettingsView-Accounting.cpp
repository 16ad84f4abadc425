// SPDX-License-Identifier: GPL-3.0-or-later
// The accounting card of the settings page: region, tax-rate override and number format.
#include "app/l10n/L10n.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "engine/Finance.h"
#include "engine/Format.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace tamsu::app {

namespace {

std::u16string toU16(const QString& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

} // namespace

QWidget* SettingsView::buildAccountingCard()
{
    auto* card = new Controls::Card(columnWidget);

    regionRow =
        new Controls::Row(QStringLiteral("globe.europe.africa.fill"), Controls::Tint::teal(), card);
    regionPicker = new QComboBox(regionRow);
    regionPicker->setObjectName(QStringLiteral("regionPicker"));
    regionPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // As wide as its longest item where the row has room; narrower (the shown item cut) in a
    // narrow window.
    regionPicker->setMinimumWidth(pickerMinimumWidth);
    regionRow->addTrailing(regionPicker);
    card->addRow(regionRow);
    connect(regionPicker, &QComboBox::activated, this,
            [this](int index) { model.setRegion(regionPicker->itemData(index).toString()); });

    taxRow = new Controls::Row(QStringLiteral("percent"), Controls::Tint::green(), card);
    taxRow->subtitleLabel()->setObjectName(QStringLiteral("taxSubtitle"));
    taxField = new QLineEdit(taxRow);
    taxField->setObjectName(QStringLiteral("taxField"));
    taxField->setFixedWidth(70);
    taxField->setAlignment(Qt::AlignRight);
    taxPercent = new Controls::Text(QStringLiteral("%"), 13, 400, Controls::Text::dim, taxRow);
    taxRow->addTrailing(taxField);
    taxRow->addTrailing(taxPercent);
    card->addRow(taxRow);
    // Every keystroke of the user, and only those (setText from the model emits no textEdited).
    connect(taxField, &QLineEdit::textEdited, this,
            [this](const QString& text) { model.setTaxRate(text); });

    formatRow = new Controls::Row(QStringLiteral("textformat.123"), Controls::Tint::blue(), card);
    formatPicker = new QComboBox(formatRow);
    formatPicker->setObjectName(QStringLiteral("numberFormatPicker"));
    formatPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    formatPicker->setMinimumWidth(pickerMinimumWidth);
    formatRow->addTrailing(formatPicker);
    card->addRow(formatRow);
    connect(formatPicker, &QComboBox::activated, this,
            [this](int index) { model.setNumberFormat(formatPicker->itemData(index).toString()); });
    return card;
}

void SettingsView::refreshAccounting()
{
    const QString lang = L10n::lang();

    regionRow->setTitle(L10n::t(QStringLiteral("region")));
    regionRow->setSubtitle(L10n::t(QStringLiteral("regionSub")));
    // The names and their order change only with the language and with an unknown current
    // region; building 90 names on every keystroke elsewhere on the page would be wasted.
    const QString itemsFor = lang + u'|' + model.region();
    const QSignalBlocker regionBlock(regionPicker);
    if (itemsFor != regionItemsFor) {
        regionPicker->clear();
        for (const QString& code : regions(model.region(), lang)) {
            regionPicker->addItem(regionName(code, lang), code);
        }
        regionItemsFor = itemsFor;
    }
    regionPicker->setCurrentIndex(regionPicker->findData(model.region()));

    // The subtitle and the placeholder show the region's own rate, never the override.
    const QString standard = formatRate(Finance::standardRate(toU16(model.region())).value_or(0.0));
    taxRow->setTitle(L10n::t(QStringLiteral("taxRate")));
    taxRow->setSubtitle(L10n::t(QStringLiteral("taxAuto")) + QStringLiteral(": ") + standard +
                        u'%');
    taxField->setPlaceholderText(standard);
    // Pushed only when it differs, so typing keeps its caret.
    if (taxField->text() != model.taxRate()) {
        const QSignalBlocker block(taxField);
        taxField->setText(model.taxRate());
    }

    formatRow->setTitle(L10n::t(QStringLiteral("numberFormat")));
    const QSignalBlocker formatBlock(formatPicker);
    if (formatItemsFor != lang || formatPicker->count() == 0) {
        formatPicker->clear();
        for (const std::u16string& preset : NumberStyle::presets()) {
            const QString tag =
                QString::fromUtf16(preset.data(), static_cast<qsizetype>(preset.size()));
            formatPicker->addItem(tag.isEmpty() ? L10n::t(QStringLiteral("followSystem")) : tag,
                                  tag);
        }
        formatItemsFor = lang;
    }
    int index = -1;
    for (int i = 0; i < formatPicker->count(); ++i) {
        if (formatPicker->itemData(i).toString() == model.numberFormat()) {
            index = i;
        }
    }
    formatPicker->setCurrentIndex(index);
}

} // namespace tamsu::app
