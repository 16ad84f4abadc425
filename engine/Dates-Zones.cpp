// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

namespace tamsu {

namespace {

// Names people write for zones that the identifiers do not give: other spellings, countries,
// cities that share a zone. They win over the identifiers and the abbreviations.
const std::pair<const char16_t*, std::vector<std::u16string>> curated[] = {
    {u"UTC",                 {u"utc"}                                                                },
    {u"GMT",                 {u"gmt"}                                                                },
    {u"Europe/Bucharest",
     {u"bucurești", u"bucuresti", u"romania", u"românia", u"cluj", u"iasi", u"iași", u"timisoara"}},
    {u"Europe/Chisinau",     {u"chisinau", u"chișinău"}                                            },
    {u"America/New_York",
     {u"nyc", u"ny", u"boston", u"washington", u"miami", u"nueva york", u"new york city"}            },
    {u"America/Toronto",     {u"toronto"}                                                            },
    {u"America/Chicago",     {u"chicago", u"austin", u"dallas"}                                      },
    {u"America/Denver",      {u"denver"}                                                             },
    {u"America/Los_Angeles", {u"sf", u"san francisco", u"seattle", u"los angeles"}                   },
    {u"America/Vancouver",   {u"vancouver"}                                                          },
    {u"Asia/Shanghai",       {u"beijing", u"china", u"peking", u"pekin", u"pechino"}                 },
    {u"Asia/Kolkata",        {u"delhi", u"new delhi", u"mumbai", u"bangalore", u"india"}             },
    {u"Asia/Tokyo",          {u"japan", u"tokio"}                                                    },
    {u"Europe/Berlin",
     {u"munich", u"münchen", u"hamburg", u"germany", u"berlino", u"múnich", u"munchen"}            },
    {u"Europe/Rome",         {u"milan", u"italy", u"roma", u"rom"}                                   },
    {u"Europe/Madrid",       {u"barcelona", u"spain"}                                                },
    {u"Europe/Paris",        {u"france", u"parigi"}                                                  },
    {u"Europe/London",       {u"uk", u"england", u"londra", u"londres", u"londen"}                   },
    {u"Europe/Zurich",       {u"zurich", u"geneva", u"zürich", u"ginevra", u"genf"}                 },
    {u"Europe/Kyiv",         {u"kyiv", u"kiev"}                                                      },
    {u"Europe/Moscow",       {u"moscow", u"moscova", u"moskau", u"moscou", u"moscú"}                },
    {u"Asia/Dubai",          {u"dubai"}                                                              },
    {u"Asia/Seoul",          {u"seoul"}                                                              },
    {u"Australia/Sydney",    {u"sydney"}                                                             },
    {u"Australia/Melbourne", {u"melbourne"}                                                          },
    {u"Asia/Hong_Kong",      {u"hong kong"}                                                          },
    {u"Asia/Singapore",      {u"singapore"}                                                          },
    {u"Asia/Jerusalem",      {u"tel aviv"}                                                           },
    {u"Europe/Istanbul",     {u"istanbul"}                                                           },
    {u"America/Sao_Paulo",   {u"são paulo", u"sao paulo"}                                           },
    {u"America/Mexico_City", {u"mexico city"}                                                        },
    {u"Europe/Vienna",       {u"viena", u"wien", u"vienne"}                                          },
    {u"Europe/Athens",       {u"atena", u"athen", u"atenas"}                                         },
    {u"Europe/Warsaw",       {u"varșovia", u"varsovia", u"warschau"}                                },
    {u"Europe/Prague",       {u"praga", u"prag"}                                                     },
    {u"Europe/Lisbon",       {u"lisabona", u"lissabon", u"lisboa"}                                   },
    {u"Europe/Brussels",     {u"bruxelles", u"brüssel", u"bruselas"}                                },
    {u"Europe/Monaco",       {u"monaco"}                                                             },
    {u"Europe/Copenhagen",   {u"copenhaga", u"kopenhagen"}                                           },
    {u"Europe/Stockholm",    {u"stockholm"}                                                          },
    {u"Europe/Budapest",     {u"budapesta"}                                                          },
    {u"Europe/Sofia",        {u"sofia"}                                                              },
};

// The name an identifier is known by: its last component, lower-cased, "_" read as a space
// ("America/New_York" gives "new york"); empty when it has none.
std::u16string lastName(std::u16string_view id)
{
    // Trailing slashes are dropped first, so "Area/City/" still yields "city" and not an empty
    // name.
    size_t end = id.size();
    while (end > 0 && id[end - 1] == u'/')
        --end;
    // With nothing but slashes, or an empty identifier, end is 0 and end - 1 would wrap round to
    // the largest size; the search is skipped then and the substring below comes out empty.
    const size_t slash = end == 0 ? std::u16string_view::npos : id.rfind(u'/', end - 1);
    // For "America/New_York" the slash is at 7, so start is 8 and the eight characters up to end
    // 16 remain. An identifier without a slash, such as "UTC", is taken whole from 0.
    const size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
    std::u16string last(id.substr(start, end - start));
    for (char16_t& c : last) {
        if (c == u'_')
            c = u' ';
    }
    // timeZone() puts the asked name through this same function, so both sides of the lookup fold
    // case alike.
    return platform::lower(last);
}

// Lower-case name to zone identifier: identifiers by their last component, then abbreviations,
// then the curated names, each layer replacing what the earlier ones gave.
const std::unordered_map<std::u16string, std::u16string>& zoneIndex()
{
    // Built once, on the first call, which comes only after a name has passed mayBeZoneName();
    // later calls return the same map.
    static const std::unordered_map<std::u16string, std::u16string> index = [] {
        std::unordered_map<std::u16string, std::u16string> out;
        for (const std::u16string& id : platform::zoneIdentifiers()) {
            // Plain assignment means that of two identifiers with the same last component the one
            // later in the list stays. An empty name gets no entry from this layer.
            if (std::u16string last = lastName(id); !last.empty())
                out[last] = id;
        }
        for (const auto& [abbreviation, id] : platform::zoneAbbreviations())
            out[platform::lower(abbreviation)] = id;
        // The curated names go in exactly as written, without lower(), so a new entry in that
        // table must already be lower-case or no lookup will reach it. This loop has to stay last
        // for the curated names to win.
        for (const auto& [id, names] : curated) {
            for (const std::u16string& name : names)
                out[name] = id;
        }
        return out;
    }();
    return index;
}

// Every name the index could hold, from the cheap list of all identifiers: listing only the
// canonical location zones costs more than a whole short sheet, so a word that is no zone name
// (most words asked about) is answered without building the index.
bool mayBeZoneName(const std::u16string& name)
{
    // This set must cover every key of zoneIndex(): a name missing here is turned away before the
    // index is consulted. The reverse does not matter, since an extra name only costs building the
    // index and then finds nothing. A new source of names for the index therefore has to be added
    // here too.
    static const std::unordered_set<std::u16string> names = [] {
        std::unordered_set<std::u16string> out;
        out.reserve(platform::allZoneNames().size());
        // Sharing lastName() with the index makes the two agree on how an identifier is spelled as
        // a name.
        for (const std::u16string& id : platform::allZoneNames())
            out.insert(lastName(id));
        for (const auto& [abbreviation, id] : platform::zoneAbbreviations())
            out.insert(platform::lower(abbreviation));
        for (const auto& [id, respellings] : curated)
            out.insert(respellings.begin(), respellings.end());
        return out;
    }();
    return names.count(name) > 0;
}

} // namespace

// The name passes three gates: the cheap set of possible names, the index, and the platform's own
// check of the identifier found. Failing at any of them gives none.
std::optional<std::u16string> timeZone(std::u16string_view name)
{
    const std::u16string key = platform::lower(name);
    if (!mayBeZoneName(key))
        return std::nullopt;
    const auto& index = zoneIndex();
    auto found = index.find(key);
    // The curated identifiers are fixed text that the platform's zone data may lack: "kiev" leads
    // to "Europe/Kyiv", which counts only if the platform knows that spelling.
    if (found == index.end() || !platform::knownZone(found->second))
        return std::nullopt;
    return found->second;
}

// Changes only the zone of a value that is already a date; the instant stays as it was. Other
// values are first turned into a date or rejected. The zone is stored unchecked, so callers should
// pass an identifier such as timeZone() returns.
Value inZone(const Value& value, std::u16string_view zone)
{
    // Starts from the bare number, so that one read as a Unix time takes no other field of the
    // input along.
    Value r{value.v};
    if (value.date) {
        r = value;
    } else if (!value.unit.empty()) {
        // A quantity such as "5 km" has no reading as a time of day, whatever its size.
        throw EvalError::incompatible;
    } else if (value.v < 1e8 || value.percent || value.list) {
        // A bare small number ("5 in tokyo") asks for the current time there.
        r = dateValue(DateWord::now);
    } else {
        // A Unix time: seconds below 1e11, else milliseconds.
        r.v = value.v < 1e11 ? value.v : value.v / 1000;
        // Tested after the division, on seconds: 1700000000 is taken as it is, while 1700000000000
        // is at least 1e11 and becomes 1700000000 first. Exactly 1e11 already counts as
        // milliseconds and gives 1e8 seconds.
        if (!platform::inCalendarRange(r.v))
            throw EvalError::domain;
        r.date = true;
    }
    // Set last because two of the branches above replace r as a whole. A date that already had a
    // zone gets the new one instead.
    r.tz = std::u16string(zone);
    return r;
}

// Takes the instant apart into local calendar fields and puts the same fields together again in
// the calendar of the zone. With a Tokyo clock at 9:00 and London in winter, the result lies nine
// hours, 32400 s, after the given instant.
double zoneClock(double instant, std::u16string_view zone)
{
    // When the instant has no calendar fields it is returned unchanged, so a caller cannot tell
    // this case from a zone with the same offset.
    const std::optional<platform::CivilTime> local = platform::Calendar::current().fields(instant);
    if (!local)
        return instant;
    // One calendar per zone asked for, kept for the process: a line may name a zone often.
    static std::unordered_map<std::u16string, std::unique_ptr<platform::Calendar>> calendars;
    // Indexing inserts a null pointer for a zone not seen before; holding it by reference lets the
    // next lines fill that slot in place.
    std::unique_ptr<platform::Calendar>& cal = calendars[std::u16string(zone)];
    if (!cal)
        cal = std::make_unique<platform::Calendar>("", zone);
    // The wall-clock reading as seconds after midnight: 9:30:15 gives 32400 + 1800 + 15 = 34215.
    const double seconds =
        local->hour * 3600.0 + local->minute * 60.0 + local->second + local->millis / 1000;
    // Year, month and day are the local ones, even if the zone is on another date at that moment.
    // If its calendar forms no instant from them, the original one is returned.
    return cal->dateTime(local->year, local->month, local->day, seconds).value_or(instant);
}

} // namespace tamsu
