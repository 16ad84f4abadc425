// SPDX-License-Identifier: GPL-3.0-or-later
// Zone rules from the system's time-zone database. ICU carries its own copy of the database,
// frozen when ICU was built; the system's copy (TZif files under /usr/share/zoneinfo) is kept
// current by the distribution. A zone's rules are read from its TZif file into an ICU
// RuleBasedTimeZone under the same identifier, so ICU's calendars, names and formats work on
// them unchanged.

#include "platform/Calendar.h"
#include "platform/Days.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unicode/dtrule.h>
#include <unicode/rbtz.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <vector>

namespace tamsu::platform {

namespace {

// One local-time type of a TZif file.
struct ZoneType {
    int32_t utoff; // seconds east of UTC
    bool isdst;
};

// One rule of a POSIX TZ string: the day of the change and its local time.
struct PosixDate {
    int month;           // 1...12
    int week;            // 1...4, 5 = the last
    int weekday;         // 0 = Sunday ... 6
    int32_t time = 7200; // seconds after local midnight; may be negative or past 24 hours
};

// The rule a TZif file's footer gives for times after its last transition.
struct PosixRule {
    int32_t stdOffset = 0; // seconds east of UTC
    std::optional<int32_t> dstOffset;
    PosixDate start{}, end{};
};

struct ZoneData {
    std::vector<ZoneType> types;
    std::vector<int64_t> times; // seconds since 1970, ascending
    std::vector<uint8_t> index; // the type after each transition
    std::string footer;
};

// The earliest transition kept: files may begin with a "big bang" time far outside any calendar.
constexpr int64_t earliest = -100'000'000'000'000; // seconds since 1970

int64_t bigEndian(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    if (bytes == 4)
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
}

// A TZif file (version 2 or later, whose second block has 64-bit times and a footer).
std::optional<ZoneData> parseTzif(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    constexpr size_t header = 44;
    auto counts = [&](size_t at, int64_t(&c)[6]) {
        if (at + header > size || bytes.compare(at, 4, "TZif") != 0)
            return false;
        for (int i = 0; i < 6; ++i) {
            c[i] = bigEndian(p + at + 20 + 4 * i, 4);
            if (c[i] < 0 || c[i] > 1'000'000)
                return false;
        }
        return true;
    };
    int64_t c[6]; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    if (!counts(0, c) || p[4] < '2')
        return std::nullopt;
    auto at = static_cast<size_t>(header + c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
    if (!counts(at, c) || c[2] != 0 || c[4] < 1 || c[4] > 256)
        return std::nullopt; // leap-second files keep ICU's rules
    at += header;
    const auto timecnt = static_cast<size_t>(c[3]);
    const auto typecnt = static_cast<size_t>(c[4]);
    const size_t body = timecnt * 9 + typecnt * 6 + static_cast<size_t>(c[5] + c[1] + c[0]);
    if (at + body > size)
        return std::nullopt;
    ZoneData z;
    for (size_t i = 0; i < timecnt; ++i)
        z.times.push_back(bigEndian(p + at + 8 * i, 8));
    for (size_t i = 0; i < timecnt; ++i) {
        z.index.push_back(p[at + 8 * timecnt + i]);
        if (z.index.back() >= typecnt)
            return std::nullopt;
    }
    for (size_t i = 0; i < typecnt; ++i) {
        const unsigned char* t = p + at + 9 * timecnt + 6 * i;
        z.types.push_back({static_cast<int32_t>(bigEndian(t, 4)), t[4] != 0});
    }
    at += body;
    if (at < size && bytes[at] == '\n') {
        const size_t close = bytes.find('\n', at + 1);
        if (close != std::string::npos)
            z.footer = bytes.substr(at + 1, close - at - 1);
    }
    return z;
}

// Reads a POSIX TZ string such as "CET-1CEST,M3.5.0,M10.5.0/3" or "<-03>3".
class PosixReader {
public:
    explicit PosixReader(std::string_view s)
        : s(s)
    {}

    std::optional<PosixRule> rule()
    {
        PosixRule r;
        auto std = name() ? offset() : std::nullopt;
        if (!std)
            return std::nullopt;
        r.stdOffset = -*std; // POSIX counts hours west of UTC
        if (done())
            return r;
        if (!name())
            return std::nullopt;
        r.dstOffset = r.stdOffset + 3600;
        if (!done() && peek() != ',') {
            auto dst = offset();
            if (!dst)
                return std::nullopt;
            r.dstOffset = -*dst;
        }
        auto start = eat(',') ? date() : std::nullopt;
        auto end = start && eat(',') ? date() : std::nullopt;
        if (!end || !done())
            return std::nullopt;
        r.start = *start;
        r.end = *end;
        return r;
    }

private:
    bool done() const { return i >= s.size(); }

    char peek() const { return done() ? '\0' : s[i]; }

    bool eat(char c)
    {
        if (peek() != c)
            return false;
        ++i;
        return true;
    }

    bool name()
    {
        const size_t from = i;
        if (eat('<')) {
            while (!done() && s[i] != '>')
                ++i;
            return eat('>') && i > from + 2;
        }
        while (!done() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
            ++i;
        return i >= from + 3;
    }

    std::optional<int> number(int most)
    {
        int n = 0;
        const size_t from = i;
        while (!done() && s[i] >= '0' && s[i] <= '9' && i - from < 3)
            n = n * 10 + (s[i++] - '0');
        if (i == from || n > most)
            return std::nullopt;
        return n;
    }

    // [+|-]hh[:mm[:ss]] in seconds.
    std::optional<int32_t> offset(int hours = 24)
    {
        const int sign = eat('-') ? -1 : (eat('+'), 1);
        auto h = number(hours);
        if (!h)
            return std::nullopt;
        int32_t total = *h * 3600;
        for (int unit = 60; unit >= 1 && eat(':'); unit /= 60) {
            auto part = number(59);
            if (!part)
                return std::nullopt;
            total += *part * unit;
        }
        return sign * total;
    }

    // Mm.w.d[/time]; the day-of-year forms are not used by the database and are refused.
    std::optional<PosixDate> date()
    {
        if (!eat('M'))
            return std::nullopt;
        auto m = number(12);
        auto w = m && eat('.') ? number(5) : std::nullopt;
        auto d = w && eat('.') ? number(6) : std::nullopt;
        if (!d || *m < 1 || *w < 1)
            return std::nullopt;
        PosixDate out{*m, *w, *d};
        if (eat('/')) {
            auto t = offset(167);
            if (!t)
                return std::nullopt;
            out.time = *t;
        }
        return out;
    }

    std::string_view s;
    size_t i = 0;
};

icu::DateTimeRule* icuDate(const PosixDate& d)
{
    return new icu::DateTimeRule(d.month - 1, d.week == 5 ? -1 : d.week, d.weekday + 1,
                                 d.time * 1000, icu::DateTimeRule::WALL_TIME);
}

// A standard offset and daylight saving for each local time of the file: ICU names a time by
// whether it is daylight time, so a daylight time has the standard offset of its neighbours
// beneath it. Where the file marks the lower of two offsets as daylight time (Ireland's winter,
// Morocco's Ramadan), the higher is taken as the daylight time instead.
struct Split {
    int32_t raw; // seconds
    int32_t dst; // seconds, never negative
};

std::vector<Split> splitOffsets(const std::vector<ZoneType>& seq)
{
    const auto n = static_cast<ptrdiff_t>(seq.size());
    auto standardNear = [&](ptrdiff_t i) -> std::optional<int32_t> {
        for (ptrdiff_t j = i - 1; j >= 0; --j) {
            if (!seq[j].isdst)
                return seq[j].utoff;
        }
        for (ptrdiff_t j = i + 1; j < n; ++j) {
            if (!seq[j].isdst)
                return seq[j].utoff;
        }
        return std::nullopt;
    };
    auto negative = [&](ptrdiff_t j) {
        if (j < 0 || j >= n || !seq[j].isdst)
            return false;
        auto s = standardNear(j);
        return s && seq[j].utoff <= *s;
    };
    std::vector<Split> out;
    for (ptrdiff_t i = 0; i < n; ++i) {
        const int32_t u = seq[i].utoff;
        Split split{u, 0};
        if (seq[i].isdst) {
            const int32_t s = standardNear(i).value_or(u - 3600);
            if (u > s)
                split = {s, u - s};
        } else {
            for (ptrdiff_t j : {i - 1, i + 1}) {
                if (negative(j) && seq[j].utoff < u) {
                    split = {seq[j].utoff, u - seq[j].utoff};
                    break;
                }
            }
        }
        out.push_back(split);
    }
    return out;
}

icu::UnicodeString ruleName(const Split& s)
{
    return icu::UnicodeString::fromUTF8(std::to_string(s.raw) + "/" + std::to_string(s.dst));
}

std::unique_ptr<icu::TimeZone> buildZone(const icu::UnicodeString& id, const ZoneData& z)
{
    // The local time before the first transition, then the one after each transition.
    std::vector<ZoneType> seq{z.types[0]};
    std::vector<int64_t> times{0};
    for (size_t i = 0; i < z.times.size(); ++i) {
        if (z.times[i] < earliest) {
            seq[0] = z.types[z.index[i]];
            continue;
        }
        seq.push_back(z.types[z.index[i]]);
        times.push_back(z.times[i]);
    }
    std::optional<PosixRule> posix;
    if (!z.footer.empty()) {
        posix = PosixReader(z.footer).rule();
        if (!posix)
            return nullptr;
    }
    const std::vector<Split> split = splitOffsets(seq);

    UErrorCode status = U_ZERO_ERROR;
    auto zone = std::make_unique<icu::RuleBasedTimeZone>(
        id,
        new icu::InitialTimeZoneRule(ruleName(split[0]), split[0].raw * 1000, split[0].dst * 1000));
    // One rule per distinct offset pair, holding every instant at which it begins.
    std::vector<std::pair<Split, std::vector<UDate>>> groups;
    for (size_t i = 1; i < seq.size(); ++i) {
        auto g = groups.begin();
        while (g != groups.end() && (g->first.raw != split[i].raw || g->first.dst != split[i].dst))
            ++g;
        if (g == groups.end())
            g = groups.insert(groups.end(), {split[i], {}});
        g->second.push_back(static_cast<UDate>(times[i]) * 1000);
    }
    for (const auto& [s, starts] : groups) {
        zone->addTransitionRule(new icu::TimeArrayTimeZoneRule(ruleName(s), s.raw * 1000,
                                                               s.dst * 1000, starts.data(),
                                                               static_cast<int32_t>(starts.size()),
                                                               icu::DateTimeRule::UTC_TIME),
                                status);
    }
    if (posix && posix->dstOffset && *posix->dstOffset != posix->stdOffset) {
        // Both rules run from the year of the last transition: ICU takes from them only the
        // changes after it.
        const int64_t last = times.size() > 1 ? times.back() : 0;
        const auto year = static_cast<int32_t>(
            civilFromDays(last >= 0 ? last / 86400 : (last - 86399) / 86400).year);
        const bool inverted = *posix->dstOffset < posix->stdOffset;
        const int32_t raw = inverted ? *posix->dstOffset : posix->stdOffset;
        const int32_t save = inverted ? posix->stdOffset - raw : *posix->dstOffset - raw;
        const PosixDate& daylightFrom = inverted ? posix->end : posix->start;
        const PosixDate& standardFrom = inverted ? posix->start : posix->end;
        zone->addTransitionRule(new icu::AnnualTimeZoneRule(ruleName({raw, 0}), raw * 1000, 0,
                                                            icuDate(standardFrom), year,
                                                            icu::AnnualTimeZoneRule::MAX_YEAR),
                                status);
        zone->addTransitionRule(new icu::AnnualTimeZoneRule(
                                    ruleName({raw, save}), raw * 1000, save * 1000,
                                    icuDate(daylightFrom), year, icu::AnnualTimeZoneRule::MAX_YEAR),
                                status);
    }
    zone->complete(status);
    if (U_FAILURE(status))
        return nullptr;
    return zone;
}

// Identifiers come from ICU, which knows them; the check keeps any other text from naming a
// file outside the database.
bool safeIdentifier(const std::string& id)
{
    if (id.empty() || id.size() > 64 || id.front() == '/')
        return false;
    size_t from = 0;
    while (from <= id.size()) {
        size_t to = id.find('/', from);
        if (to == std::string::npos)
            to = id.size();
        const std::string_view part(id.data() + from, to - from);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
            if (!ok)
                return false;
        }
        from = to + 1;
    }
    return true;
}

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > 1'000'000)
        return std::nullopt;
    return bytes;
}

} // namespace

std::unique_ptr<icu::TimeZone> systemRules(const icu::TimeZone& zone)
{
    icu::UnicodeString id;
    zone.getID(id);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(id, canonical, status);
    // Fixed offsets (UTC, Etc/GMT+5) have no rules to bring up to date.
    if (U_FAILURE(status) || canonical.startsWith(u"Etc/") || id == UCAL_UNKNOWN_ZONE_ID)
        return nullptr;
    const char* dir = std::getenv("TZDIR");
    const std::string base = dir && *dir ? dir : "/usr/share/zoneinfo";
    for (const icu::UnicodeString* name : {&id, &canonical}) {
        std::string file;
        name->toUTF8String(file);
        if (!safeIdentifier(file))
            continue;
        auto bytes = readFile(base + "/" + file);
        auto data = bytes ? parseTzif(*bytes) : std::nullopt;
        if (data)
            return buildZone(id, *data);
    }
    return nullptr;
}

} // namespace tamsu::platform
