// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace tamsu::app::QtTranslations {

namespace {

// Holds the one Qt translator in force; use() removes the old one before it tries the next, so a
// failed load leaves Qt's English.
std::unique_ptr<QTranslator>& installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool use(const QString& language)
{
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    // English is Qt's own language: no file to load.
    if (language.isEmpty() || language == QLatin1String("en")) {
        return true;
    }
    auto next = std::make_unique<QTranslator>();
    // "de" loads qtbase_de; on failure the new translator is freed without ever being installed.
    if (!next->load(QStringLiteral("qtbase_") + language,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(next.get());
    // Qt does not own an installed translator, so it must live on here.
    current = std::move(next);
    return true;
}

} // namespace tamsu::app::QtTranslations
