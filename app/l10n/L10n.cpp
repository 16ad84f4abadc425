// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"

#include "app/platform/StoredSettings.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeySequence>
#include <QLocale>
#include <QRegularExpression>

namespace tamsu::app::L10n {

namespace {

// Key → row of the table, built on the first lookup.
const QHash<QString, const Row*>& index()
{
    // A function-local static is filled once, even with several threads asking at the same time.
    // The map holds pointers into the table that rows() spans, so that table must stay in place
    // for the whole run. If a key stood in two rows, the later row would win, since insert()
    // replaces.
    static const QHash<QString, const Row*> map = [] {
        QHash<QString, const Row*> built;
        for (const Row& row : rows()) {
            built.insert(QString::fromUtf8(row.key), &row);
        }
        return built;
    }();
    return map;
}

// The column of a language in the table, -1 when the table has no such language.
int column(const QString& code)
{
    // The comparison is exact and case-sensitive: "de" gives 2, while "de-CH" and "" give -1. The
    // same number indexes languageList and Row::texts, so the two must keep one order.
    for (size_t i = 0; i < languageList.size(); ++i) {
        if (code == QLatin1String(languageList[i].code)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<QString>& pinnedPreferred()
{
    static std::optional<QString> pinned;
    return pinned;
}

} // namespace

QString t(const QString& key)
{
    return t(key, lang());
}

QString t(const QString& key, const QString& language)
{
    // value() gives a null pointer for an unknown key, which then comes back as its own text.
    const Row* row = index().value(key);
    if (!row) {
        return key;
    }
    const int col = column(language);
    if (col >= 0) {
        const char* text = row->texts[static_cast<size_t>(col)];
        // A cell may be null or empty; either counts as untranslated and falls through to English.
        if (text && *text) {
            return QString::fromUtf8(text);
        }
    }
    // Column 0 is English only because languageList begins with "en".
    const char* english = row->texts[0];
    return english && *english ? QString::fromUtf8(english) : key;
}

QString fill(const QString& key, const QString& value)
{
    return t(key).replace(QStringLiteral("%@"), value);
}

QString keys(const QString& portable)
{
    return QKeySequence::fromString(portable, QKeySequence::PortableText)
        .toString(QKeySequence::NativeText);
}

QString withKeyNames(const QString& text)
{
    // The modifiers' names as QKeySequence itself looks them up.
    static const QRegularExpression names(QStringLiteral("\\b(Ctrl|Alt|Shift|Meta)\\b"));
    QString named;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : names.globalMatch(text)) {
        // Copies the stretch between the last match and this one. In "Ctrl-click", the match spans
        // 0 to 4, so nothing is copied, the translated name is added and `from` becomes 4.
        named += QStringView(text).mid(from, match.capturedStart() - from);
        // Without a matching translation, translate() returns its source text, so "Ctrl" stays
        // "Ctrl".
        named += QCoreApplication::translate("QShortcut", match.captured(1).toLatin1().constData());
        from = match.capturedEnd();
    }
    // The rest after the last match, "-click" in that example, or the whole text when nothing
    // matched.
    named += QStringView(text).mid(from);
    return named;
}

QString resolve(const QString& stored, const QString& preferred)
{
    if (hasLanguage(stored)) {
        return stored;
    }
    // Only the system's answer is shortened: "de-CH" becomes "de". A stored "de-CH" fails the
    // exact test above and follows the system instead.
    const QString system = preferred.left(2);
    return hasLanguage(system) ? system : QStringLiteral("en");
}

QString lang()
{
    return resolve(StoredSettings::language().value_or(QString()), preferredLanguage());
}

const QStringList& languages()
{
    static const QStringList codes = [] {
        QStringList list;
        for (const Language& language : languageList) {
            list.append(QString::fromLatin1(language.code));
        }
        return list;
    }();
    return codes;
}

QString languageName(const QString& code)
{
    const int col = column(code);
    return col >= 0 ? QString::fromUtf8(languageList[static_cast<size_t>(col)].name) : code;
}

bool hasLanguage(const QString& code)
{
    return column(code) >= 0;
}

QString preferredLanguage()
{
    if (pinnedPreferred()) {
        return *pinnedPreferred();
    }
    // value(0) yields an empty string for an empty list, which resolve() turns into "en".
    return QLocale::system().uiLanguages().value(0);
}

void setPreferredLanguageForTesting(std::optional<QString> language)
{
    pinnedPreferred() = std::move(language);
}

} // namespace tamsu::app::L10n
