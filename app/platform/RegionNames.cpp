// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/RegionNames.h"

#include <unicode/locid.h>

namespace tamsu::app::RegionNames {

namespace {

// Region subtags are two letters or three digits; anything else would be read by ICU as part
// of a locale identifier ("US_POSIX", "@calendar=…") and give some other answer.
bool isRegionCode(const QString& code)
{
    if (code.size() == 2) {
        return code[0].isLetter() && code[0].unicode() < 0x80 && code[1].isLetter() &&
               code[1].unicode() < 0x80;
    }
    if (code.size() == 3) {
        for (QChar c : code) {
            if (c < u'0' || c > u'9') {
                return false;
            }
        }
        return true;
    }
    return false;
}

} // namespace

QString name(const QString& code, const QString& language)
{
    // "ZZ" is the code of an unknown region: its name says so, which is no name.
    if (!isRegionCode(code) || code.compare(QLatin1String("ZZ"), Qt::CaseInsensitive) == 0) {
        return code;
    }
    const icu::Locale region("", code.toLatin1().constData());
    const icu::Locale display(language.toLatin1().constData());
    icu::UnicodeString text;
    region.getDisplayCountry(display, text);
    const QString found(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
    // Without a name ICU hands back the code, in its own letter case.
    if (found.isEmpty() || found.compare(code, Qt::CaseInsensitive) == 0) {
        return code;
    }
    return found;
}

} // namespace tamsu::app::RegionNames
