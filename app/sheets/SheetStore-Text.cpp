// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/sheets/SheetStore.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace tamsu::app {

namespace {

// Spaces, tabs and the other space separators; line breaks are not among them.
bool isSpaceInLine(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmedInLine(QStringView s)
{
    while (!s.isEmpty() && isSpaceInLine(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && isSpaceInLine(s.back()))
        s.chop(1);
    return s;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString untitled()
{
    return L10n::t(QStringLiteral("untitled"));
}

// The text up to its `count`-th user-perceived character. The boundaries are found in a stretch
// of the start that grows until it holds them (the finder analyses all the text it is given: a
// first line of millions of characters); a boundary before the stretch's end is one of the text.
QString firstCharacters(QStringView s, int count)
{
    for (qsizetype window = std::min<qsizetype>(s.size(), qsizetype(count) * 8);;
         window = std::min(s.size(), window * 2)) {
        const QStringView start = s.left(window);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, start.data(),
                                   static_cast<int>(start.size()));
        int seen = 0;
        while (finder.toNextBoundary() >= 0) {
            if (++seen == count && (finder.position() < window || window == s.size()))
                return s.left(finder.position()).toString();
        }
        if (window == s.size())
            return s.toString();
    }
}

} // namespace

QString SheetStore::title(const QString& text)
{
    QStringView first;
    // Lazily: only the lines up to the first with text are looked at.
    for (QStringView piece : QStringView(text).tokenize(u'\n', Qt::SkipEmptyParts)) {
        first = trimmedInLine(piece);
        if (!first.isEmpty())
            break;
    }
    while (first.startsWith(u'#'))
        first = first.mid(1);
    first = trimmedInLine(first);
    if (first.endsWith(u':'))
        first.chop(1);
    if (first.isEmpty())
        return untitled();
    const QString cut = firstCharacters(first, 40);
    // A cut that ends in blanks ends at the word before them ("word :" uncut keeps its blank).
    return cut.size() < first.size() ? trimmedInLine(cut).toString() : cut;
}

QString SheetStore::sampleText(const QString& language)
{
    static const QStringList english = {
        QStringLiteral("# Tamsu"),
        QString(),
        QStringLiteral("Rent: 1200 USD"),
        QStringLiteral("Fee: 4 GBP in EUR"),
        QStringLiteral("Plan: $12 \u00D7 2"),
        QStringLiteral("sum in USD - 10%"),
        QString(),
        QStringLiteral("20% of 150"),
        QStringLiteral("5 km in miles"),
        QStringLiteral("72 \u00B0F in C"),
        QStringLiteral("today + 3 weeks"),
        QStringLiteral("time in Tokyo"),
        QStringLiteral("1 GB / 3 MB"),
        QStringLiteral("sqrt(2) * pi"),
        QStringLiteral("255 in hex"),
    };
    static const QStringList romanian = {
        QStringLiteral("# Tamsu"),
        QString(),
        QStringLiteral("Chirie: 450 \u20AC \u00EEn lei"),
        QStringLiteral("Utilit\u0103\u021Bi: 320 lei"),
        QStringLiteral("Abonament: $12 \u00D7 2"),
        QStringLiteral("suma \u00EEn EUR - 10%"),
        QString(),
        QStringLiteral("20% din 150"),
        QStringLiteral("5 km \u00EEn mile"),
        QStringLiteral("3 ore 20 min \u00EEn minute"),
        QStringLiteral("azi + 3 s\u0103pt\u0103m\u00E2ni"),
        QStringLiteral("ora \u00EEn Tokyo"),
        QStringLiteral("1 GB / 3 MB"),
        QStringLiteral("sqrt(2) * pi"),
        QStringLiteral("255 \u00EEn hex"),
    };
    return (language == u"ro" ? romanian : english).join(u'\n');
}

std::optional<QString> SheetStore::parseID(QStringView text)
{
    // 8-4-4-4-12 hexadecimal digits; no braces, no other length.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    return text.toString().toUpper();
}

QString SheetStore::newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Normalization never reaches across a character below U+0080: such a character neither
// changes nor combines with the one before it, so the text before it and the text from it on
// normalize apart. Only the part between the last such character of the common start and the
// first such character of the common end is normalized, not the two whole texts (a sheet
// saved after a keystroke differs from its last text in one place).
bool SheetStore::sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const auto ascii = [](QChar c) { return c.unicode() < 0x80; };
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    // The split sits before a character below U+0080 in both texts (or at an end).
    while (head > 0 &&
           !((head == a.size() || ascii(a[head])) && (head == b.size() || ascii(b[head]))))
        --head;
    qsizetype tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    // The common end is taken from a character below U+0080 on.
    while (tail > 0 && !ascii(a[a.size() - tail]))
        --tail;
    const QString midA = QStringView(a).sliced(head, a.size() - head - tail).toString();
    const QString midB = QStringView(b).sliced(head, b.size() - head - tail).toString();
    return midA.normalized(QString::NormalizationForm_C) ==
           midB.normalized(QString::NormalizationForm_C);
}

} // namespace tamsu::app
