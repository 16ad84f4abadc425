// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>

// The interface texts in six languages. Every text the user sees is looked up by key; proper
// names, samples, key caps, the product title and "Find…" are fixed texts outside the table.
// Nothing here is cached but the table itself: the language in force is worked out again at
// every lookup, so a change of the "language" setting shows at the next lookup.
namespace tamsu::app::L10n {

// The offered languages, in the picker's order.
struct Language {
    const char* code;
    const char* name; // the language's own name, UTF-8
};

inline constexpr std::array<Language, 6> languageList{
    {
     {"en", "English"},
     {"ro", "Română"},
     {"de", "Deutsch"},
     {"fr", "Français"},
     {"es", "Español"},
     {"it", "Italiano"},
     }
};

// One key with its text in each language, in the order of languageList. English is the
// reference and the fallback.
struct Row {
    const char* key;
    std::array<const char*, languageList.size()> texts; // UTF-8
};

// The table, in its one source (L10n-Table.cpp): one row per key.
std::span<const Row> rows();

// The text of a key in the current language, else in English, else the key itself.
QString t(const QString& key);

// The text of a key in the given language, with the same fallbacks.
QString t(const QString& key, const QString& language);

// The text of a key in the current language with each "%@" replaced by `value` (a sheet's
// title in "deleteConfirm"). The value is put in as it is: a "%@" or "%1" inside it stays.
QString fill(const QString& key, const QString& value);

// A key combination in Qt's portable form ("Ctrl+1") as the interface writes it: with Qt's own
// key names in the translation in force ("Strg+1" in German), as the menus show their keys.
QString keys(const QString& portable);

// A text that names keys by their portable names (the table's "Ctrl-click to insert") with each
// of them, as a whole word, in those same words ("Strg-Klick fügt ein").
QString withKeyNames(const QString& text);

// The interface language in force: the stored "language" when the table has exactly that
// code, else the first two characters of the system's first preferred language when the
// table has them, else "en".
QString lang();

// The rule of lang() on its inputs: the stored setting ("" to follow the system) and the
// system's first preferred language ("" when there is none).
QString resolve(const QString& stored, const QString& preferred);

// The six codes, in order.
const QStringList& languages();

// The own name of a language ("Deutsch" for "de"); the code itself for any other code.
QString languageName(const QString& code);

// Whether the table has a language of exactly this code.
bool hasLanguage(const QString& code);

// The system's first preferred interface language as the platform lists it ("de-CH"), ""
// when there is none. Tests pin it with setPreferredLanguageForTesting.
QString preferredLanguage();

// Replaces the system's answer with a fixed one (nullopt restores the system's).
void setPreferredLanguageForTesting(std::optional<QString> language);

} // namespace tamsu::app::L10n
