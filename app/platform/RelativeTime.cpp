#include "app/platform/RelativeTime.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace tamsu::app::RelativeTime {

namespace {

struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first. Months and years are counted in days, as an elapsed time has no calendar.
constexpr std::array<Unit, 7> units{
    {
     {365.0 * 86400.0, UDAT_REL_UNIT_YEAR},
     {30.0 * 86400.0, UDAT_REL_UNIT_MONTH},
     {7.0 * 86400.0, UDAT_REL_UNIT_WEEK},
     {86400.0, UDAT_REL_UNIT_DAY},
     {3600.0, UDAT_REL_UNIT_HOUR},
     {60.0, UDAT_REL_UNIT_MINUTE},
     {1.0, UDAT_REL_UNIT_SECOND},
     }
};

// A formatter costs far more to build than to use, and the sheets panel formats one per row:
// keep one per language. Nullptr when ICU could not build it.
icu::RelativeDateTimeFormatter* formatter(const QString& language)
{
    static QHash<QString, std::shared_ptr<icu::RelativeDateTimeFormatter>> made;
    auto found = made.constFind(language);
    if (found != made.constEnd()) {
        return found->get();
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language.toLatin1().constData());
    auto built = std::make_shared<icu::RelativeDateTimeFormatter>(
        locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        built.reset();
    }
    made.insert(language, built);
    return built.get();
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
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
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
