// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/RelativeTime.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/reldatefmt.h>
#include <vector>

namespace tamsu::app::RelativeTime {

namespace {

struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first. Months and years are counted in days, as an elapsed time has no calendar.
// clang-format off
constexpr std::array<Unit, 7> units{{
    {365.0 * 86400.0, UDAT_REL_UNIT_YEAR},
    {30.0 * 86400.0,  UDAT_REL_UNIT_MONTH},
    {7.0 * 86400.0,   UDAT_REL_UNIT_WEEK},
    {86400.0,         UDAT_REL_UNIT_DAY},
    {3600.0,          UDAT_REL_UNIT_HOUR},
    {60.0,            UDAT_REL_UNIT_MINUTE},
    {1.0,             UDAT_REL_UNIT_SECOND},
}};

// clang-format on

// A formatter costs far more to build than to use, and the sheets panel formats one per row:
// keep one of each kind per language. Nullptr when ICU could not build it.
// `Kind` tells apart formatters of one type built in different ways.
template <typename Formatter, int Kind = 0, typename Make>
Formatter* cached(const QString& language, Make make)
{
    static QHash<QString, std::shared_ptr<Formatter>> made;
    auto found = made.constFind(language);
    if (found != made.constEnd()) {
        return found->get();
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language.toLatin1().constData());
    auto built = std::shared_ptr<Formatter>(make(locale, status));
    if (U_FAILURE(status)) {
        built.reset();
    }
    made.insert(language, built);
    return built.get();
}

icu::RelativeDateTimeFormatter* formatter(const QString& language)
{
    return cached<icu::RelativeDateTimeFormatter>(
        language, [](const icu::Locale& locale, UErrorCode& status) {
            return new icu::RelativeDateTimeFormatter(locale, nullptr, UDAT_STYLE_LONG,
                                                      UDISPCTX_CAPITALIZATION_NONE, status);
        });
}

icu::MeasureFormat* durationFormatter(const QString& language, bool abbreviated)
{
    if (abbreviated) {
        return cached<icu::MeasureFormat, 1>(
            language, [](const icu::Locale& locale, UErrorCode& status) {
                return new icu::MeasureFormat(locale, UMEASFMT_WIDTH_SHORT, status);
            });
    }
    return cached<icu::MeasureFormat>(language, [](const icu::Locale& locale, UErrorCode& status) {
        return new icu::MeasureFormat(locale, UMEASFMT_WIDTH_WIDE, status);
    });
}

// The duration unit of a relative unit, owned by the caller.
icu::MeasureUnit* measureUnit(URelativeDateTimeUnit unit, UErrorCode& status)
{
    switch (unit) {
    case UDAT_REL_UNIT_YEAR: return icu::MeasureUnit::createYear(status);
    case UDAT_REL_UNIT_MONTH: return icu::MeasureUnit::createMonth(status);
    case UDAT_REL_UNIT_WEEK: return icu::MeasureUnit::createWeek(status);
    case UDAT_REL_UNIT_DAY: return icu::MeasureUnit::createDay(status);
    case UDAT_REL_UNIT_HOUR: return icu::MeasureUnit::createHour(status);
    case UDAT_REL_UNIT_MINUTE: return icu::MeasureUnit::createMinute(status);
    default: return icu::MeasureUnit::createSecond(status);
    }
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The index of the largest unit that fits into the span, the last (seconds) when none does.
size_t largest(double span)
{
    for (size_t i = 0; i < units.size(); ++i) {
        if (span >= units[i].seconds) {
            return i;
        }
    }
    return units.size() - 1;
}

double magnitude(double secondsElapsed)
{
    return std::isfinite(secondsElapsed) ? std::fabs(secondsElapsed) : 0.0;
}

} // namespace

QString format(double secondsElapsed, const QString& language)
{
    const double span = magnitude(secondsElapsed);
    const bool past = !(secondsElapsed < 0.0);
    Unit chosen = units.back();
    for (const Unit& unit : units) {
        if (span >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    const double count = std::floor(span / chosen.seconds);
    icu::RelativeDateTimeFormatter* f = formatter(language);
    if (!f) {
        f = formatter(QStringLiteral("en"));
    }
    if (!f) {
        return QString();
    }
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // A negative offset (minus zero included) is a past moment.
    f->formatNumeric(past ? -count : count, chosen.unit, text, status);
    if (U_FAILURE(status)) {
        return QString();
    }
    return toQString(text);
}

QString elapsed(double secondsElapsed, const QString& language, bool abbreviated)
{
    const double span = magnitude(secondsElapsed);
    const size_t first = largest(span);
    const double count = std::floor(span / units[first].seconds);
    const double rest = span - count * units[first].seconds;
    const double more =
        first + 1 < units.size() ? std::floor(rest / units[first + 1].seconds) : 0.0;
    // ICU builds a number formatter for each measure it formats, which costs more than the rest
    // of a row of the sheets panel; rows mostly show the few same ages, so the texts are kept.
    static QHash<QString, QString> made;
    const QString key = language + u'|' + QString::number(abbreviated) + u'|' +
                        QString::number(first) + u'|' + QString::number(count, 'g', 17) + u'|' +
                        QString::number(more, 'g', 17);
    if (const auto found = made.constFind(key); found != made.constEnd()) {
        return *found;
    }
    if (made.size() > 4096) {
        made.clear();
    }
    icu::MeasureFormat* f = durationFormatter(language, abbreviated);
    if (!f) {
        f = durationFormatter(QStringLiteral("en"), abbreviated);
    }
    if (!f) {
        return QString();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> parts;
    parts.emplace_back(icu::Formattable(count), measureUnit(units[first].unit, status), status);
    if (more > 0.0) {
        parts.emplace_back(icu::Formattable(more), measureUnit(units[first + 1].unit, status),
                           status);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    f->formatMeasures(parts.data(), static_cast<int32_t>(parts.size()), text, position, status);
    if (U_FAILURE(status)) {
        return QString();
    }
    return *made.insert(key, toQString(text));
}

double untilElapsedChanges(double secondsElapsed)
{
    const double span = magnitude(secondsElapsed);
    const size_t first = largest(span);
    const double size = units[first].seconds;
    const double rest = span - std::floor(span / size) * size; // [0, size)
    // The second unit counts within the rest of the first, which starts again at each new
    // count of the first; a larger unit takes over at its own size.
    double wait = size - rest;
    if (first + 1 < units.size()) {
        const double step = units[first + 1].seconds;
        wait = std::min(wait, step - std::fmod(rest, step));
    }
    if (first > 0) {
        wait = std::min(wait, units[first - 1].seconds - span);
    }
    return wait > 0.0 ? wait : 1.0;
}

double untilChange(double secondsElapsed)
{
    // A moment still to come only happens after a clock change; checking each second is plenty.
    if (secondsElapsed < 0.0) {
        return 1.0;
    }
    const double span = magnitude(secondsElapsed);
    double nextLarger = 0.0; // where the next larger unit takes over, 0 for none
    for (const Unit& unit : units) {
        if (span >= unit.seconds) {
            double rest = unit.seconds - std::fmod(span, unit.seconds);
            if (nextLarger > 0.0) {
                rest = std::min(rest, nextLarger - span);
            }
            return rest > 0.0 ? rest : unit.seconds;
        }
        nextLarger = unit.seconds;
    }
    return 1.0 - span;
}

} // namespace tamsu::app::RelativeTime
