// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The wording of an elapsed time in an interface language ("5 minutes ago", "vor 5 Minuten"),
// in the largest unit that is not zero, its count truncated ("1 minute ago" for 119 seconds).
namespace tamsu::app::RelativeTime {

// `secondsElapsed` is now minus the moment; a negative value is a moment still to come
// ("in 5 minutes"). `language` is a locale identifier such as "de" (L10n::lang()).
QString format(double secondsElapsed, const QString& language);

// Seconds from `secondsElapsed` until format() gives another text, so that a view showing it
// can refresh exactly then. Always positive.
double untilChange(double secondsElapsed);

// An elapsed time as a duration in its two largest units ("2 hours, 23 minutes", "5 seconds"),
// the second left out when it is zero; for a label that keeps itself current. Abbreviated, the
// units are short ("2 hr, 23 min"), for where the whole words do not fit.
QString elapsed(double secondsElapsed, const QString& language, bool abbreviated = false);

// Seconds from `secondsElapsed` until elapsed() gives another text.
double untilElapsedChanges(double secondsElapsed);

} // namespace tamsu::app::RelativeTime
