// SPDX-License-Identifier: GPL-3.0-or-later
// The word tables of the developer forms.

#include "engine/Dev.h"

#include <array>

namespace tamsu {

// Answers word lookups for the developer forms from fixed tables, each built on its first call and
// then shared by const reference. The keyword test tries a short list of line words, then the
// width parser, then both tables, comparing exactly, so callers must lower-case first.
const std::unordered_set<std::u16string>& uptimeWords()
{
    static const std::unordered_set<std::u16string> words{u"uptime", u"availability", u"sla"};
    return words;
}

// Adding a word here also makes it a keyword through isDevWord. Parser::displayTarget copies the
// entries once, so the table must be complete when built.
const std::unordered_map<std::u16string, DevTarget>& devTargets()
{
    static const std::unordered_map<std::u16string, DevTarget> targets{
        {u"unix",      DevTarget::unix  },
        {u"epoch",     DevTarget::unix  },
        {u"timestamp", DevTarget::unix  },
        {u"millis",    DevTarget::unixMs},
        {u"date",      DevTarget::date  },
        {u"iso",       DevTarget::iso   },
        {u"iso8601",   DevTarget::iso   },
        {u"human",     DevTarget::human },
        {u"hms",       DevTarget::human },
        {u"char",      DevTarget::char_ },
        {u"character", DevTarget::char_ },
        {u"unicode",   DevTarget::char_ },
    };
    return targets;
}

bool isDevWord(std::u16string_view word)
{
    // Words of the whole-line forms, which never reach the parser when the form applies.
    static constexpr std::array<std::u16string_view, 7> lineWords{
        u"chmod", u"ratio", u"aspect", u"rgb", u"hsl", u"wide", u"tall"};
    for (std::u16string_view w : lineWords)
        if (word == w)
            return true;
    // Widths are parsed, not listed: "u8" and "u08" pass, "u7" does not.
    if (intWidth(word))
        return true;
    // The tables' default hash takes only a std::u16string, so the view is copied, after the
    // allocation-free tests have failed.
    std::u16string key(word);
    return devTargets().count(key) > 0 || uptimeWords().count(key) > 0;
}

} // namespace tamsu
