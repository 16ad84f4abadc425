// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Qt's own texts (the key names in shortcuts, "Strg" for Ctrl in German; the buttons of its
// standard dialogs) in the interface language, from the translations the system has installed
// beside Qt. A language the system has none for keeps Qt's English.
namespace tamsu::app::QtTranslations {

// Puts Qt's texts into `language` (a two-letter code), replacing the translation in force.
// Returns whether the system had a translation of that language.
bool use(const QString& language);

} // namespace tamsu::app::QtTranslations
