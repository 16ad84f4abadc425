// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Calendar.h"

#include "platform/Clock.h"
#include "platform/Days.h"
#include "platform/Unicode.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>
#include <unordered_map>

namespace tamsu::platform {

namespace {

// Instants pass through these functions as seconds since 1970 in a double, while ICU counts
// milliseconds, so values handed to ICU are multiplied by this and values read back are divided by
// it.
constexpr double msPerSecond = 1000;
// The bound also keeps a year within int32_t, which the cast in dateTimeLenient relies on.
constexpr int64_t maxYear = 3'000'000; // beyond maxInstant either way

icu::UnicodeString uni(std::u16string_view s)
{
    return icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()));
}

// An ICU string's buffer need not end in a zero, so the length is passed along with the pointer.
std::u16string u16(const icu::UnicodeString& s)
{
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

// The month must be 1 to 12, since it indexes the table unchecked; dateTime tests it first. The
// leap rule also holds for zero and negative years: 2000 and 0 are leap years, 1900 is not.
int daysInMonth(int64_t y, int m)
{
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : lengths[m - 1];
}

// The zone of an identifier; nullptr when ICU does not know it.
icu::TimeZone* makeZone(std::u16string_view id)
{
    // For an identifier it does not know, ICU returns a zone named Etc/Unknown rather than a null
    // pointer, so the name has to be compared as well. The caller owns the zone returned from
    // here.
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(uni(id));
    icu::UnicodeString got;
    if (zone == nullptr || zone->getID(got) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
        delete zone;
        return nullptr;
    }
    // systemRules returns nullptr for fixed offsets and for zones it cannot read from the system's
    // database; ICU's own zone is kept then.
    if (auto current = systemRules(*zone)) {
        delete zone;
        return current.release();
    }
    return zone;
}

// The zone ICU found for the process (from TZ or /etc/localtime) with the system's rules, made
// ICU's default too, so calendars and formats that ICU builds on its own follow them.
icu::TimeZone* defaultZone()
{
    // This runs while the object in shared() is being constructed, so neither it nor what it calls
    // may call shared(): that would re-enter the initialisation of the same static.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (auto current = systemRules(*zone)) {
        // ICU takes ownership of what adoptDefault receives, so it gets a copy and the caller gets
        // the original.
        icu::TimeZone::adoptDefault(current->clone());
        return current.release();
    }
    return zone.release();
}

// A date format with the last text it made. The same instant is often formatted again right
// away (a result's display and its copy; the time of the rates on every line that converts),
// and ICU's formatting costs more than the rest of such a line together. The format is given a
// calendar of its own to format with: formatting an instant, ICU copies the format's calendar
// and with it the zone, and a copy of a zone read from the system's database works out all of
// its transitions again (most of the time of a clock tick under a sheet that names cities).
// A pattern that shows nothing finer than the minute gives the same text for every instant of
// one local minute at one offset: a sheet's clock readers, each reading the clock a little later
// than the one above it, are formatted once a minute and zone, not once a line.
struct Formatter {
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::Calendar> calendar; // in the format's zone and locale
    bool toTheMinute = false;                // the pattern shows no seconds or finer
    double t = std::nan("");                 // seconds since 1970 of `text`; NaN before the first
    double minute = std::nan("");            // the local minute of `text` (minutes since 1970)
    int32_t raw = 0, dst = 0;                // the zone's offsets at `t`, in milliseconds
    std::u16string text;
};

// Whether a date pattern shows nothing finer than the minute: no second, fraction or
// milliseconds-in-day field outside its quoted text.
bool toTheMinute(const icu::UnicodeString& pattern)
{
    // A doubled quote flips the flag twice and leaves it as it was. "HH:mm" and "HH 'hours'" pass,
    // the latter because its s is quoted; "HH:mm:ss" does not.
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && (c == u's' || c == u'S' || c == u'A'))
            return false;
    }
    return true;
}

// Everything built from the current zone and locale, dropped together by the test seams.
struct Shared {
    // Being a member initialiser, this looks the zone up on the first call of shared(), before the
    // tables below are used.
    std::unique_ptr<icu::TimeZone> zone{defaultZone()};
    std::unordered_map<std::u16string, std::unique_ptr<icu::TimeZone>> zones;
    std::unordered_map<std::u16string, std::optional<std::u16string>> known; // id -> as ICU has it
    std::unique_ptr<icu::DateTimePatternGenerator> generator;
    std::map<std::string, icu::UnicodeString, std::less<>> patterns; // skeleton -> pattern
    std::map<std::u16string, Formatter, std::less<>> formats;        // pattern, 1, zone -> format
};

// The tables are filled and read without a lock, so calls that reach them have to come from one
// thread at a time.
Shared& shared()
{
    static Shared s;
    return s;
}

// The zone stays owned by the table, and the pointer holds until rebuild() clears it. An unknown
// identifier is stored as nullptr too, so asking again costs neither an ICU lookup nor a file
// read.
const icu::TimeZone* zoneFor(std::u16string_view id)
{
    Shared& s = shared();
    auto found = s.zones.find(std::u16string(id));
    if (found == s.zones.end())
        found = s.zones.emplace(std::u16string(id), makeZone(id)).first;
    return found->second.get();
}

// A copy of the zone of an identifier, else of the current zone. The zone's rules are read once
// per identifier (zoneFor), and copied from there.
icu::TimeZone* zoneOrCurrent(std::u16string_view id)
{
    const icu::TimeZone* zone = zoneFor(id);
    // The copy is needed because makeCalendar gives the zone to the calendar, which deletes it. An
    // unknown identifier silently becomes the current zone here, while formatter() refuses it.
    return (zone ? zone : shared().zone.get())->clone();
}

// Takes ownership of the zone. The calendars used for arithmetic and for formatting both come from
// here, so they agree on the Gregorian rules and on how clock changes are resolved.
std::unique_ptr<icu::Calendar> makeCalendar(icu::TimeZone* zone, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone, locale, status);
    if (U_FAILURE(status))
        cal = std::make_unique<icu::GregorianCalendar>(zone->clone(), status);
    // Pure Gregorian rules for every year, as ISO 8601 reads dates.
    cal->setGregorianChange(U_DATE_MIN, status);
    // When clocks go back and 01:30 happens twice, the earlier of the two is meant.
    cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    // When clocks jump from 02:00 to 03:00, 02:30 is read with the offset from before the jump and
    // becomes 03:30. For a day whose midnight is skipped this gives the first instant that exists,
    // which startOfDay depends on.
    cal->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return cal;
}

// Asking for the time is what makes ICU turn the fields set before into an instant, so an
// impossible or out-of-range combination shows up here and not at the set calls.
std::optional<double> timeOf(icu::Calendar& cal)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal.getTime(status);
    if (U_FAILURE(status) || !inCalendarRange(ms / msPerSecond))
        return std::nullopt;
    return ms / msPerSecond;
}

// Moves the calendar to an instant, replacing whatever fields an earlier call left in it. The
// calendar is a scratch object: the methods below start with this or with clear(), and do not rely
// on its previous state.
bool setInstant(icu::Calendar& cal, double t)
{
    if (!inCalendarRange(t))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(t * msPerSecond, status);
    return U_SUCCESS(status);
}

// Read after setInstant has succeeded; a failure inside ICU is not reported to the caller.
int field(const icu::Calendar& cal, UCalendarDateFields f)
{
    UErrorCode status = U_ZERO_ERROR;
    return cal.get(f, status);
}

} // namespace

// The bound itself is inside the range, on both sides of 1970; NaN and the infinities are refused.
bool inCalendarRange(double t)
{
    return std::isfinite(t) && std::fabs(t) <= maxInstant;
}

Calendar::Calendar(std::unique_ptr<icu::Calendar> c)
    : cal(std::move(c))
{
    readWeekend();
}

// Copies the shared zone, because the calendar deletes the one it is given.
Calendar::Calendar(const std::string& locale)
    : Calendar(makeCalendar(shared().zone->clone(), icu::Locale(locale.c_str())))
{}

// An identifier ICU does not know gives a calendar in the current zone, not an error; zone() tells
// which one was taken.
Calendar::Calendar(const std::string& locale, std::u16string_view zone)
    : Calendar(makeCalendar(zoneOrCurrent(zone), icu::Locale(locale.c_str())))
{}

// The ICU calendar is cloned, so moving one object to another instant leaves the other alone. The
// cached day bounds stay valid because the clone has the same zone.
Calendar::Calendar(const Calendar& other)
    : cal(other.cal->clone())
    , dayStart(other.dayStart)
    , dayEnd(other.dayEnd)
{
    std::copy(std::begin(other.weekend), std::end(other.weekend), weekend);
}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other) {
        cal.reset(other.cal->clone());
        std::copy(std::begin(other.weekend), std::end(other.weekend), weekend);
        dayStart = other.dayStart;
        dayEnd = other.dayEnd;
    }
    return *this;
}

// Defined here, where icu::Calendar is a complete type, as deleting it through the unique_ptr
// requires.
Calendar::~Calendar() = default;

// The one calendar in the default locale and current zone. Its const methods still move the ICU
// calendar inside it, so it must not be used from two threads at once. rebuild() assigns to it in
// place, which keeps references to it valid.
Calendar& Calendar::current()
{
    static Calendar cal(makeCalendar(shared().zone->clone(), icu::Locale::getDefault()));
    return cal;
}

// Fills the table once per calendar so that isWeekend needs only an index. Days are numbered as
// ICU does, 1 = Sunday to 7 = Saturday.
void Calendar::readWeekend()
{
    for (int day = 1; day <= 7; ++day) {
        UErrorCode status = U_ZERO_ERROR;
        const auto dow = static_cast<UCalendarDaysOfWeek>(day);
        const UCalendarWeekdayType type = cal->getDayOfWeekType(dow, status);
        // A weekend that starts or ends within a day counts only when it covers the whole day.
        bool whole = type == UCAL_WEEKEND;
        // The transition is in milliseconds after midnight: a weekend that begins at 18:00 gives
        // 64'800'000, and that day stays a weekday.
        if (type == UCAL_WEEKEND_ONSET)
            whole = cal->getWeekendTransition(dow, status) <= 0;
        // 86'400'000 is the end of the day, so a day on which the weekend ends earlier is not
        // counted.
        if (type == UCAL_WEEKEND_CEASE)
            whole = cal->getWeekendTransition(dow, status) >= 86'400'000;
        // A failed lookup also leaves the day a weekday.
        weekend[day] = U_SUCCESS(status) && whole;
    }
}

// An instant outside the calendar's range comes back unchanged, so callers always get a number;
// today() copes with that case.
double Calendar::startOfDay(double t) const
{
    if (!setInstant(*cal, t))
        return t;
    // The set calls only mark fields; the instant is worked out in timeOf, once the four are in
    // place. Subtracting the seconds since midnight instead would be an hour off on a day with a
    // clock change.
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    return timeOf(*cal).value_or(t);
}

// Steps by calendar units, not by fixed lengths: a day keeps the local time across a clock change,
// and a month from 31 January ends on the last day of February.
std::optional<double> Calendar::add(double t, CalendarUnit unit, int64_t n) const
{
    // ICU takes the amount as a 32-bit number; a larger one is refused here rather than cut off by
    // the cast below.
    if (n < INT32_MIN || n > INT32_MAX || !setInstant(*cal, t))
        return std::nullopt;
    const double fraction = t * msPerSecond - std::floor(t * msPerSecond); // below a millisecond
    // Indexed by the value of CalendarUnit, so the order must match that enumeration: day, month,
    // year.
    static constexpr UCalendarDateFields fields[] = {UCAL_DATE, UCAL_MONTH, UCAL_EXTENDED_YEAR};
    UErrorCode status = U_ZERO_ERROR;
    cal->add(fields[static_cast<int>(unit)], static_cast<int32_t>(n), status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto result = timeOf(*cal);
    if (result)
        *result += fraction / msPerSecond;
    return result;
}

std::optional<double> Calendar::date(int64_t year, int64_t month, int64_t day) const
{
    return dateTime(year, month, day, 0);
}

// The strict form: a day that does not exist, such as 30 February, gives nullopt instead of
// rolling over as it would in dateTimeLenient.
std::optional<double> Calendar::dateTime(int64_t year, int64_t month, int64_t day,
                                         double seconds) const
{
    // The month is tested before daysInMonth is called, and the order of the || keeps a bad month
    // from reaching its table.
    if (year < -maxYear || year > maxYear || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, static_cast<int>(month)))
        return std::nullopt;
    return dateTimeLenient(year, month, day, seconds);
}

// Months and days beyond their usual ranges roll over: month 13 of 2024 is January 2025, and day 0
// of March is the last day of February. The limits keep the casts below within int32_t.
std::optional<double> Calendar::dateTimeLenient(int64_t year, int64_t month, int64_t day,
                                                double seconds) const
{
    // Written as a negated range so that a NaN for the seconds is refused too.
    if (year < -maxYear || year > maxYear || month < -1200 || month > 1200 || day < -40000 ||
        day > 40000 || !(seconds >= 0 && seconds < 86400))
        return std::nullopt;
    // ICU's fields go down to whole milliseconds; what is left below one is added to the result at
    // the end. For 3661.5 seconds the whole part is 3'661'500, which splits into 1 h, 1 min, 1 s
    // and 500 ms.
    const double ms = std::floor(seconds * msPerSecond);
    const auto whole = static_cast<int64_t>(ms); // [0, 86'400'000)
    // Without this, fields left from the previous call, such as the weekday, could compete with
    // the date set here.
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, static_cast<int32_t>(year));
    // ICU counts months from 0.
    cal->set(UCAL_MONTH, static_cast<int32_t>(month - 1));
    cal->set(UCAL_DATE, static_cast<int32_t>(day));
    cal->set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(whole / 3'600'000));
    cal->set(UCAL_MINUTE, static_cast<int32_t>(whole / 60'000 % 60));
    cal->set(UCAL_SECOND, static_cast<int32_t>(whole / 1000 % 60));
    cal->set(UCAL_MILLISECOND, static_cast<int32_t>(whole % 1000));
    auto result = timeOf(*cal);
    if (result)
        *result += (seconds * msPerSecond - ms) / msPerSecond;
    return result;
}

std::optional<CivilTime> Calendar::fields(double t) const
{
    if (!setInstant(*cal, t))
        return std::nullopt;
    // The last value is the milliseconds within the second, fraction included. Flooring keeps it
    // in [0, 1000) before 1970 too: -0.25 s gives -250 - (-1000) = 750.
    const double ms = t * msPerSecond;
    return CivilTime{
        field(*cal, UCAL_EXTENDED_YEAR), field(*cal, UCAL_MONTH) + 1,
        field(*cal, UCAL_DATE),          field(*cal, UCAL_HOUR_OF_DAY),
        field(*cal, UCAL_MINUTE),        field(*cal, UCAL_SECOND),
        field(*cal, UCAL_DAY_OF_WEEK),   ms - std::floor(ms / msPerSecond) * msPerSecond};
}

// Returns 1 (Sunday) when the instant is out of range, so the result can always index the weekend
// table.
int Calendar::weekday(double t) const
{
    if (!setInstant(*cal, t))
        return 1;
    return field(*cal, UCAL_DAY_OF_WEEK);
}

bool Calendar::isWeekend(double t) const
{
    return weekend[weekday(t)];
}

bool Calendar::sameDay(double a, double b) const
{
    if (!setInstant(*cal, a))
        return false;
    // ICU's Julian day changes at local midnight, so equal numbers mean the same local date in
    // this zone. It has to be read before the calendar moves to b.
    const int day = field(*cal, UCAL_JULIAN_DAY);
    return setInstant(*cal, b) && field(*cal, UCAL_JULIAN_DAY) == day;
}

bool Calendar::isToday(double t) const
{
    // today() must come first: it refreshes dayEnd, which the next line reads.
    const double start = today();
    return t >= start && t < dayEnd;
}

// Keeps the bounds of the current local day and recomputes them only when the sheet's clock leaves
// them, so repeated calls need no calendar work.
double Calendar::today() const
{
    const double t = peekSheetNow();
    // Negated so that a NaN clock also takes this branch.
    if (!(t >= dayStart && t < dayEnd)) {
        dayStart = startOfDay(t);
        // The next day's first instant; a day is 23 to 25 hours long.
        dayEnd = startOfDay(dayStart + 30 * 3600);
        if (!(dayEnd > dayStart)) // outside the calendar: no day to keep
            dayEnd = dayStart = t;
    }
    // The result holds for the whole day, so that span is passed on. nextafter gives the largest
    // double below dayEnd, which leaves the next midnight outside it.
    if (dayEnd > dayStart)
        dependOnClock(dayStart, std::nextafter(dayEnd, dayStart));
    else
        dependOnClock(t, t);
    return dayStart;
}

// Seconds east of UTC at that instant, daylight saving included. An instant out of range or a
// failure gives 0, the same as UTC.
int Calendar::offset(double t) const
{
    if (!inCalendarRange(t))
        return 0;
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that the time is UTC, not local, so it is unambiguous even around a clock
    // change.
    cal->getTimeZone().getOffset(t * msPerSecond, false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

std::u16string Calendar::zone() const
{
    icu::UnicodeString id;
    return u16(cal->getTimeZone().getID(id));
}

// Time zones

std::optional<std::u16string> knownZone(std::u16string_view id)
{
    // Only the identifier is wanted here, so the zone's rules are not read.
    Shared& s = shared();
    // Refusals are kept as well: an entry holding nullopt means ICU was asked and does not know
    // the identifier.
    auto found = s.known.find(std::u16string(id));
    if (found != s.known.end())
        return found->second;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(uni(id)));
    icu::UnicodeString got;
    std::optional<std::u16string> name;
    if (zone != nullptr && zone->getID(got) != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
        name = u16(got);
    // The name is ICU's form of the identifier, which can differ from the text asked for: "GMT+3"
    // becomes "GMT+03:00".
    return s.known.emplace(std::u16string(id), std::move(name)).first->second;
}

const std::vector<std::u16string>& zoneIdentifiers()
{
    // Zones whose canonical identifier in ICU is an older spelling than today's.
    static const std::unordered_map<std::u16string, std::u16string> respelled = {
        {u"Africa/Asmera",         u"Africa/Asmara"                 },
        {u"America/Buenos_Aires",  u"America/Argentina/Buenos_Aires"},
        {u"America/Catamarca",     u"America/Argentina/Catamarca"   },
        {u"America/Cordoba",       u"America/Argentina/Cordoba"     },
        {u"America/Jujuy",         u"America/Argentina/Jujuy"       },
        {u"America/Mendoza",       u"America/Argentina/Mendoza"     },
        {u"America/Coral_Harbour", u"America/Atikokan"              },
        {u"America/Godthab",       u"America/Nuuk"                  },
        {u"America/Indianapolis",  u"America/Indiana/Indianapolis"  },
        {u"America/Louisville",    u"America/Kentucky/Louisville"   },
        {u"Asia/Calcutta",         u"Asia/Kolkata"                  },
        {u"Asia/Katmandu",         u"Asia/Kathmandu"                },
        {u"Asia/Rangoon",          u"Asia/Yangon"                   },
        {u"Asia/Saigon",           u"Asia/Ho_Chi_Minh"              },
        {u"Atlantic/Faeroe",       u"Atlantic/Faroe"                },
        {u"Europe/Kiev",           u"Europe/Kyiv"                   },
        {u"Pacific/Enderbury",     u"Pacific/Kanton"                },
        {u"Pacific/Ponape",        u"Pacific/Pohnpei"               },
        {u"Pacific/Truk",          u"Pacific/Chuuk"                 },
    };
    // Built once and not dropped by rebuild(), since the identifiers depend on neither zone nor
    // locale. If the enumeration cannot be opened, the empty list stays for the rest of the run.
    static const std::vector<std::u16string> ids = [] {
        std::vector<std::u16string> out;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> all(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        if (U_FAILURE(status) || !all)
            return out;
        while (const icu::UnicodeString* id = all->snext(status)) {
            out.push_back(u16(*id));
            auto now = respelled.find(out.back());
            // The newer spelling is added after the older one, not in its place, and only if this
            // ICU accepts it: Europe/Kiev is followed by Europe/Kyiv.
            if (now != respelled.end() && knownZone(now->second))
                out.push_back(now->second);
        }
        return out;
    }();
    return ids;
}

namespace {

// ICU's enumeration of all zones lists its table of zone names without "Etc/Unknown", but it
// opens that table again for every name; read in one go, the table costs a tenth as much.
// Empty when the table cannot be read.
std::vector<std::u16string> zoneTable()
{
    std::vector<std::u16string> out;
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* table = ures_openDirect(nullptr, "zoneinfo64", &status);
    // The same bundle is passed as the one to fill, so there is a single bundle to close. If
    // opening failed, the failed status makes this call do nothing.
    table = ures_getByKey(table, "Names", table, &status);
    const int32_t size = U_SUCCESS(status) ? ures_getSize(table) : 0;
    out.reserve(static_cast<size_t>(size));
    for (int32_t i = 0; i < size && U_SUCCESS(status); ++i) {
        int32_t length = 0;
        const UChar* id = ures_getStringByIndex(table, i, &length, &status);
        if (U_SUCCESS(status) && std::u16string_view(id, static_cast<size_t>(length)) !=
                                     std::u16string_view(u"Etc/Unknown"))
            out.emplace_back(id, static_cast<size_t>(length));
    }
    ures_close(table);
    // A list cut short by an error is dropped whole, because the caller takes an empty one as the
    // signal to fall back to the enumeration.
    if (U_FAILURE(status))
        out.clear();
    return out;
}

std::vector<std::u16string> zoneEnumeration()
{
    std::vector<std::u16string> out;
    std::unique_ptr<icu::StringEnumeration> all(icu::TimeZone::createEnumeration());
    UErrorCode status = U_ZERO_ERROR;
    while (all && U_SUCCESS(status)) {
        const icu::UnicodeString* id = all->snext(status);
        if (id == nullptr)
            break;
        out.push_back(u16(*id));
    }
    return out;
}

} // namespace

const std::vector<std::u16string>& allZoneNames()
{
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> out = zoneTable();
        return out.empty() ? zoneEnumeration() : out;
    }();
    return names;
}

// An abbreviation picks a place, not an offset: EST and EDT both give America/New_York, and the
// date then decides which of the two applies.
const std::vector<std::pair<std::u16string, std::u16string>>& zoneAbbreviations()
{
    // The zone a reader most likely means by each abbreviation. Abbreviations that are also
    // everyday English words (CAT, EAT, ART, PET ...) are left out so those words stay words.
    static const std::vector<std::pair<std::u16string, std::u16string>> table = {
        {u"ACDT", u"Australia/Adelaide" },
        {u"ACST", u"Australia/Adelaide" },
        {u"ADT",  u"America/Halifax"    },
        {u"AEDT", u"Australia/Sydney"   },
        {u"AEST", u"Australia/Sydney"   },
        {u"AKDT", u"America/Anchorage"  },
        {u"AKST", u"America/Anchorage"  },
        {u"AST",  u"America/Halifax"    },
        {u"AWST", u"Australia/Perth"    },
        {u"BRT",  u"America/Sao_Paulo"  },
        {u"BST",  u"Europe/London"      },
        {u"CDT",  u"America/Chicago"    },
        {u"CEST", u"Europe/Paris"       },
        {u"CET",  u"Europe/Paris"       },
        {u"CLT",  u"America/Santiago"   },
        {u"CST",  u"America/Chicago"    },
        {u"EDT",  u"America/New_York"   },
        {u"EEST", u"Europe/Athens"      },
        {u"EET",  u"Europe/Athens"      },
        {u"EST",  u"America/New_York"   },
        {u"GMT",  u"GMT"                },
        {u"GST",  u"Asia/Dubai"         },
        {u"HKT",  u"Asia/Hong_Kong"     },
        {u"HST",  u"Pacific/Honolulu"   },
        {u"ICT",  u"Asia/Bangkok"       },
        {u"IDT",  u"Asia/Jerusalem"     },
        {u"IRST", u"Asia/Tehran"        },
        {u"IST",  u"Asia/Kolkata"       },
        {u"JST",  u"Asia/Tokyo"         },
        {u"KST",  u"Asia/Seoul"         },
        {u"MDT",  u"America/Denver"     },
        {u"MSK",  u"Europe/Moscow"      },
        {u"MST",  u"America/Denver"     },
        {u"NDT",  u"America/St_Johns"   },
        {u"NST",  u"America/St_Johns"   },
        {u"NZDT", u"Pacific/Auckland"   },
        {u"NZST", u"Pacific/Auckland"   },
        {u"PDT",  u"America/Los_Angeles"},
        {u"PHT",  u"Asia/Manila"        },
        {u"PKT",  u"Asia/Karachi"       },
        {u"PST",  u"America/Los_Angeles"},
        {u"SAST", u"Africa/Johannesburg"},
        {u"SGT",  u"Asia/Singapore"     },
        {u"UTC",  u"UTC"                },
        {u"WEST", u"Europe/Lisbon"      },
        {u"WET",  u"Europe/Lisbon"      },
        {u"WIB",  u"Asia/Jakarta"       },
    };
    return table;
}

// An unknown identifier gives 0, just as UTC does; a caller that has to tell them apart asks
// knownZone.
int zoneOffset(std::u16string_view zone, double t)
{
    const icu::TimeZone* tz = zoneFor(zone);
    if (tz == nullptr || !inCalendarRange(t))
        return 0;
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    tz->getOffset(t * msPerSecond, false, raw, dst, status);
    return U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
}

std::u16string currentZone()
{
    icu::UnicodeString id;
    return u16(shared().zone->getID(id));
}

// Date texts

namespace {

// Finds or builds the format for a pattern and zone; without a zone, the current one is used. The
// map's entries do not move, so the pointer stays valid until rebuild() clears them. Failures are
// not stored and are tried again on the next call.
Formatter* formatter(const icu::UnicodeString& pattern, std::optional<std::u16string_view> zone)
{
    Shared& s = shared();
    std::u16string key = u16(pattern);
    key += u'\x01';
    if (zone)
        key += *zone;
    auto found = s.formats.find(key);
    if (found != s.formats.end())
        return &found->second;
    const icu::TimeZone* tz = zone ? zoneFor(*zone) : s.zone.get();
    if (tz == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(pattern, icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return nullptr;
    std::unique_ptr<icu::Calendar> calendar = makeCalendar(tz->clone(), icu::Locale::getDefault());
    // The format gets a copy of the calendar, and with it the same zone, Gregorian rules and
    // choices at clock changes.
    format->adoptCalendar(calendar->clone());
    return &s.formats
                .emplace(std::move(key),
                         Formatter{std::move(format), std::move(calendar), toTheMinute(pattern)})
                .first->second;
}

// Turns a skeleton, which only names the wanted fields, into the locale's own order and
// punctuation: "yMMMd" becomes "MMM d, y" in American English. Results are kept per skeleton
// because the search is repeated for no gain.
const icu::UnicodeString* patternFor(std::string_view skeleton)
{
    Shared& s = shared();
    auto found = s.patterns.find(skeleton);
    if (found != s.patterns.end())
        return &found->second;
    UErrorCode status = U_ZERO_ERROR;
    // The generator is created on first need, and after a failure it is reset so that a later call
    // can try again.
    if (!s.generator) {
        s.generator.reset(
            icu::DateTimePatternGenerator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            s.generator.reset();
            return nullptr;
        }
    }
    icu::UnicodeString pattern = s.generator->getBestPattern(
        icu::UnicodeString::fromUTF8({skeleton.data(), static_cast<int32_t>(skeleton.size())}),
        status);
    if (U_FAILURE(status))
        return nullptr;
    return &s.patterns.emplace(std::string(skeleton), pattern).first->second;
}

std::optional<std::u16string> formatPattern(double t, const icu::UnicodeString& pattern,
                                            std::optional<std::u16string_view> zone)
{
    if (!inCalendarRange(t))
        return std::nullopt;
    Formatter* format = formatter(pattern, zone);
    if (format == nullptr)
        return std::nullopt;
    // The stored t starts as NaN, which equals nothing, so a new format cannot return its empty
    // text here.
    if (t == format->t)
        return format->text;
    int32_t raw = 0;
    int32_t dst = 0;
    // Stays NaN for patterns with seconds and when the offset lookup fails; NaN never matches the
    // stored minute, so those cases are formatted afresh.
    double minute = std::nan("");
    if (format->toTheMinute) {
        UErrorCode status = U_ZERO_ERROR;
        format->calendar->getTimeZone().getOffset(t * msPerSecond, false, raw, dst, status);
        // One hour east of UTC, t = 90 gives (90'000 + 3'600'000) / 60'000 = 61.5, so minute 61. t
        // = 119 falls in the same minute and reuses the text; t = 120 starts minute 62.
        if (U_SUCCESS(status))
            minute = std::floor((t * msPerSecond + raw + dst) / 60'000);
        // The offsets are compared as well because a local minute occurs twice when clocks go
        // back, and a pattern that names the zone then needs a different text.
        if (minute == format->minute && raw == format->raw && dst == format->dst) {
            format->t = t;
            return format->text;
        }
    }
    icu::UnicodeString out;
    if (!setInstant(*format->calendar, t))
        return std::nullopt;
    icu::FieldPosition position;
    format->format->format(*format->calendar, out, position);
    // The remembered state changes only once the new text exists, so an early return above leaves
    // a matching set behind.
    format->t = t;
    format->minute = minute;
    format->raw = raw;
    format->dst = dst;
    format->text = u16(out);
    return format->text;
}

// Writes the last two digits of n, which must not be negative: the digits are made by adding to
// '0'.
void twoDigits(std::u16string& out, int64_t n)
{
    out += static_cast<char16_t>(u'0' + n / 10 % 10);
    out += static_cast<char16_t>(u'0' + n % 10);
}

// Year with at least four digits, "-" before a negative one.
void year(std::u16string& out, int64_t y)
{
    // The sign stands apart from the padding, so -5 becomes "-0005"; 12345 keeps its five digits.
    if (y < 0)
        out += u'-';
    std::u16string digits = ascii(std::to_string(y < 0 ? -y : y));
    out.append(digits.size() < 4 ? 4 - digits.size() : 0, u'0');
    out += digits;
}

} // namespace

// The text follows the locale and the season at t, and is empty for an unknown zone or an instant
// out of range.
std::u16string zoneAbbreviation(std::u16string_view zone, double t)
{
    return formatPattern(t, icu::UnicodeString(u"z"), zone).value_or(u"");
}

std::optional<std::u16string> formatSkeleton(double t, std::string_view skeleton,
                                             std::optional<std::u16string_view> zone)
{
    const icu::UnicodeString* pattern = patternFor(skeleton);
    if (pattern == nullptr)
        return std::nullopt;
    return formatPattern(t, *pattern, zone);
}

// Builds the text by arithmetic instead of an ICU format, so the digits and separators do not vary
// with the locale.
std::optional<std::u16string> formatISO(double t, std::optional<std::u16string_view> zone)
{
    if (!inCalendarRange(t))
        return std::nullopt;
    const int offset = zone ? zoneOffset(*zone, t) : Calendar::current().offset(t);
    const auto local = static_cast<int64_t>(std::floor(t)) + offset;
    // Division that rounds down, also before 1970. For local = -1, (-1 - 86399) / 86400 is -1 and
    // the seconds are 86399: 1969-12-31 at 23:59:59, not a negative time on 1 January.
    const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const int64_t secs = local - days * 86400; // [0, 86399]
    const Civil ymd = civilFromDays(days);
    std::u16string out;
    year(out, ymd.year);
    out += u'-';
    twoDigits(out, ymd.month);
    out += u'-';
    twoDigits(out, ymd.day);
    out += u'T';
    twoDigits(out, secs / 3600);
    out += u':';
    twoDigits(out, secs / 60 % 60);
    out += u':';
    twoDigits(out, secs % 60);
    if (offset == 0)
        return out + u"Z";
    out += offset < 0 ? u'-' : u'+';
    // Hours and minutes are taken from the magnitude and the sign is written before them: -12600
    // gives "-03:30".
    const int magnitude = std::abs(offset);
    twoDigits(out, magnitude / 3600);
    out += u':';
    twoDigits(out, magnitude / 60 % 60);
    return out;
}

// The local date in the current zone as year-month-day, independent of the locale, so instants of
// one local day share a key.
std::optional<std::u16string> formatDayKey(double t)
{
    auto parts = Calendar::current().fields(t);
    if (!parts)
        return std::nullopt;
    std::u16string out;
    year(out, parts->year);
    out += u'-';
    twoDigits(out, parts->month);
    out += u'-';
    twoDigits(out, parts->day);
    return out;
}

std::u16string regionName(std::string_view code)
{
    // Returned whenever ICU is not asked or has no name, so the caller always has something to
    // show.
    std::u16string fallback = ascii(code);
    if (code.empty() || code.size() > 3)
        return fallback;
    // Only capitals and digits go on to the locale constructor, such as "DE" or "419"; a
    // lower-case code comes back as it was given.
    for (char c : code) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return fallback;
    }
    const icu::Locale region("", std::string(code).c_str());
    icu::UnicodeString name;
    region.getDisplayCountry(icu::Locale::getDefault(), name);
    return name.isEmpty() ? fallback : u16(name);
}

std::string currentLocale()
{
    return icu::Locale::getDefault().getName();
}

// Empty when the default locale names no country.
std::string currentRegion()
{
    return icu::Locale::getDefault().getCountry();
}

// Test seams

namespace {

// Must run after ICU's default zone or locale has changed, since it reads both. Pointers obtained
// earlier from zoneFor, formatter or patternFor are invalid afterwards.
void rebuild()
{
    Shared& s = shared();
    s.zone.reset(defaultZone());
    s.zones.clear();
    s.known.clear();
    s.generator.reset();
    s.patterns.clear();
    s.formats.clear();
    // Comes last because the new calendar looks its zone up through the tables cleared above. The
    // assignment also replaces the cached day bounds, which belonged to the old zone.
    Calendar::current() = Calendar(icu::Locale::getDefault().getName(), currentZone());
}

} // namespace

void setZoneForTesting(std::string_view id)
{
    icu::TimeZone* zone = makeZone(fromUtf8(id));
    // ICU takes ownership of the zone. An unknown identifier selects GMT rather than keeping the
    // previous zone.
    icu::TimeZone::adoptDefault(zone ? zone : icu::TimeZone::getGMT()->clone());
    rebuild();
}

void setLocaleForTesting(std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // Set before rebuild(), which takes the new calendar's locale from ICU's default.
    icu::Locale::setDefault(icu::Locale(std::string(locale).c_str()), status);
    rebuild();
}

} // namespace tamsu::platform
