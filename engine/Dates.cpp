// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Dates.h"

#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <cmath>
#include <vector>

namespace tamsu {

using platform::Calendar;
using platform::CalendarUnit;

namespace {

Value dateAt(double t)
{
    Value r{t};
    r.date = true;
    return r;
}

} // namespace

const std::unordered_map<std::u16string, DateWord>& dateWords()
{
    static const std::unordered_map<std::u16string, DateWord> table = [] {
        // clang-format off
        const std::pair<DateWord, std::vector<std::u16string>> rows[] = {
            {DateWord::now,
             {u"now", u"time", u"acum", u"jetzt", u"maintenant", u"ahora", u"adesso", u"ora"}},
            {DateWord::today, {u"today", u"azi", u"astăzi", u"astazi", u"heute", u"hoy", u"oggi"}},
            {DateWord::tomorrow,
             {u"tomorrow", u"mâine", u"maine", u"morgen", u"demain", u"mañana", u"domani"}},
            {DateWord::yesterday, {u"yesterday", u"ieri", u"gestern", u"hier", u"ayer"}},
        };
        // clang-format on
        std::unordered_map<std::u16string, DateWord> out;
        for (const auto& [word, names] : rows) {
            for (const std::u16string& name : names)
                out.emplace(name, word);
        }
        return out;
    }();
    return table;
}

const std::unordered_map<std::u16string, int>& monthNames()
{
    static const std::unordered_map<std::u16string, int> table = [] {
        // Month by month; English, Romanian, German, French, Spanish, Italian.
        // clang-format off
        const std::vector<std::u16string> months[12] = {
            {u"jan", u"january", u"ian", u"ianuarie", u"januar", u"janvier", u"enero", u"ene",
             u"gennaio", u"gen"},
            {u"feb", u"february", u"februarie", u"februar", u"février", u"fevrier", u"febrero",
             u"febbraio"},
            {u"mar", u"march", u"martie", u"märz", u"maerz", u"mars", u"marzo"},
            {u"apr", u"april", u"aprilie", u"avril", u"abril", u"aprile"},
            {u"may", u"mai", u"mayo", u"maggio"},
            {u"jun", u"june", u"iun", u"iunie", u"juni", u"juin", u"junio", u"giugno"},
            {u"jul", u"july", u"iul", u"iulie", u"juli", u"juillet", u"julio", u"luglio"},
            {u"aug", u"august", u"ago", u"agosto", u"août", u"aout"},
            {u"sep", u"sept", u"september", u"septembrie", u"septembre", u"septiembre",
             u"settembre", u"set"},
            {u"oct", u"october", u"octombrie", u"oktober", u"octobre", u"octubre", u"ottobre",
             u"ott", u"okt"},
            {u"nov", u"november", u"noi", u"noiembrie", u"novembre", u"noviembre"},
            {u"dec", u"december", u"decembrie", u"dezember", u"dez", u"décembre", u"decembre",
             u"diciembre", u"dic", u"dicembre"},
        };
        // clang-format on
        std::unordered_map<std::u16string, int> out;
        for (int m = 0; m < 12; ++m) {
            for (const std::u16string& name : months[m])
                out[name] = m + 1;
        }
        return out;
    }();
    return table;
}

const std::unordered_map<std::u16string, std::pair<int, int>>& namedDays()
{
    static const std::unordered_map<std::u16string, std::pair<int, int>> table = [] {
        // clang-format off
        const std::pair<std::pair<int, int>, std::vector<std::u16string>> rows[] = {
            {{12, 25},
             {u"christmas", u"xmas", u"crăciun", u"craciun", u"crăciunul", u"noël", u"noel",
              u"navidad", u"natale"}},
            {{12, 24}, {u"weihnachten"}}, // German Christmas is celebrated on the eve
            {{1, 1}, {u"newyear", u"revelion"}},
            {{12, 31}, {u"silvester"}},
            {{10, 31}, {u"halloween"}},
            {{2, 14}, {u"valentine", u"valentines"}},
        };
        // clang-format on
        std::unordered_map<std::u16string, std::pair<int, int>> out;
        for (const auto& [day, names] : rows) {
            for (const std::u16string& name : names)
                out.emplace(name, day);
        }
        return out;
    }();
    return table;
}

Value dateValue(DateWord word)
{
    const Calendar& cal = Calendar::current();
    if (word == DateWord::now) {
        usedNow = true;
        return dateAt(platform::sheetNow());
    }
    // The other words read only the day, so their lines stay the same until midnight.
    const double today = cal.today();
    switch (word) {
    case DateWord::now: break;
    case DateWord::today: return dateAt(today);
    // Calendar days, not 86400 s: the neighbouring midnight also across a clock change.
    case DateWord::tomorrow: return dateAt(cal.add(today, CalendarUnit::day, 1).value_or(today));
    case DateWord::yesterday: return dateAt(cal.add(today, CalendarUnit::day, -1).value_or(today));
    }
    return dateAt(today);
}

std::optional<Value> nextDate(int month, int day)
{
    const Calendar& cal = Calendar::current();
    const double today = cal.today();
    const std::optional<platform::CivilTime> civil = cal.fields(today);
    if (!civil)
        return std::nullopt;
    // The first year from this one in which the day exists and is not yet past. Only 29 February
    // is missing from some years; it may take up to eight years to come round (2096 to 2104).
    for (int64_t year = civil->year; year <= civil->year + 8; ++year) {
        std::optional<double> t = cal.date(year, month, day);
        if (!t) {
            if (month == 2 && day == 29)
                continue;
            return std::nullopt;
        }
        if (*t >= today)
            return dateAt(*t);
    }
    return std::nullopt;
}

Value until(const Value& target)
{
    if (!target.date)
        throw EvalError::incompatible;
    usedNow = true;
    const Calendar& cal = Calendar::current();
    double t = target.v;
    const double current = platform::sheetNow();
    // A clock time already passed today counts down to the same wall-clock time tomorrow.
    if (t < current && cal.isToday(t))
        t = cal.add(t, CalendarUnit::day, 1).value_or(t + 86400);
    Value r{t - current};
    r.unit = *Units::shared().lookup(u"s");
    r.countdown = true;
    note(formatDate(target));
    return r;
}

Value clockTime(double seconds)
{
    const Calendar& cal = Calendar::current();
    const double today = cal.today();
    const std::optional<platform::CivilTime> civil = cal.fields(today);
    // Whole days past midnight go on the date; a span beyond a century is plain seconds.
    if (civil && std::fabs(seconds) < 36525.0 * 86400) {
        const double days = std::floor(seconds / 86400);
        const double rest = seconds - days * 86400;
        if (std::optional<double> t = cal.dateTimeLenient(
                civil->year, civil->month, civil->day + static_cast<int64_t>(days), rest))
            return dateAt(*t);
    }
    return dateAt(today + seconds);
}

double secondsIntoToday(double instant)
{
    const Calendar& cal = Calendar::current();
    const double today = cal.today();
    // Local midnight as a wall-clock reading; the day's first instant is later where the clocks
    // skip midnight.
    double midnight = today + cal.offset(today);
    if (const std::optional<platform::CivilTime> first = cal.fields(today))
        midnight -= first->hour * 3600 + first->minute * 60 + first->second;
    return instant + cal.offset(instant) - midnight;
}

} // namespace tamsu
