// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamsu::platform {
class Calendar;
} // namespace tamsu::platform

namespace tamsu {

// ---- Settings and tax ------------------------------------------------------------------------

// The engine-wide finance settings, written by the application and read during evaluation.
class Finance {
public:
    // ISO region code ("US", "DE"): selects the standard tax rate, the weekend and the public
    // holidays. Taken from the current locale on first use ("US" when it names no region); any
    // text is accepted as it is.
    static const std::u16string& region();
    static void setRegion(std::u16string code);
    // The user's own tax rate in percent (19 means 19 %); none means the region's rate.
    static std::optional<double> taxOverride();
    static void setTaxOverride(std::optional<double> percent);
    // The effective tax rate in percent: the override, else the region's standard rate, else 0.
    static double taxRate();
    // Every region with a standard rate or holiday rules, once each, in ascending code order.
    static std::vector<std::u16string> knownRegions();
    // The region's standard VAT, GST or sales-tax rate in percent (exact, case-sensitive code).
    static std::optional<double> standardRate(std::u16string_view code);
};

// Saves the finance settings and puts them back when it goes out of scope (tests, previews).
struct FinanceGuard {
    FinanceGuard();
    ~FinanceGuard();
    FinanceGuard(const FinanceGuard&) = delete;
    FinanceGuard& operator=(const FinanceGuard&) = delete;

private:
    std::u16string region;
    std::optional<double> taxOverride;
};

// The tax words ("vat", "gst", "mwst", ...): each stands for the tax rate in force.
const std::unordered_set<std::u16string>& taxWords();
// Words of finance phrases ("loan", "at", "for", "margin", ...).
const std::unordered_set<std::u16string>& financeWords();
// Compounding words to periods per year (infinite for continuous compounding).
const std::unordered_map<std::u16string, double>& compoundingWords();

// ---- Public holidays -------------------------------------------------------------------------

// A calendar date as one number: year × 10000 + month × 100 + day (20251225).
using DayKey = int64_t;

// The day key of an instant's local date in `cal`; none outside the calendar's range.
std::optional<DayKey> dayKey(double instant, const platform::Calendar& cal);

// Easter Sunday (month, day) of a year: the Gregorian computus, and the Orthodox one (the Julian
// date carried into the Gregorian calendar).
std::pair<int, int> easter(int64_t year);
std::pair<int, int> orthodoxEaster(int64_t year);

// The public days off of a region in a year, weekend substitutes included: every day of that
// year that is off, also when the rule that gave it belongs to the next or previous year (US
// New Year's Day 2022 is observed on Friday 31 December 2021). Empty for a region without
// rules. The sets are built once per region and year and kept.
const std::unordered_set<DayKey>& holidays(std::u16string_view region, int64_t year);
// The same for Finance::region().
const std::unordered_set<DayKey>& holidays(int64_t year);
// Whether the region has holiday rules at all.
bool hasHolidayRules(std::u16string_view region);
// The regions with holiday rules, in no particular order.
std::vector<std::u16string> holidayRegions();

// ---- Workday calendar ------------------------------------------------------------------------

// The extra non-working days of the sheet (its "holidays" variable). A workday count takes them
// through workdayHolidays(), which first calls holidaysWanted when it is set: the engine sets it
// while it evaluates a line and fills the list at the first count, so that only the lines that
// count workdays read the sheet's holidays.
extern std::vector<Value> extraHolidays;
extern void (*holidaysWanted)();
const std::vector<Value>& workdayHolidays();

// Working days of the user's region, less its public holidays and the extra days given. Only
// local dates in the years 1 to 9999 are handled: a step or span reaching outside them throws
// domain (such counts would only walk through thousands of holiday tables to no one's use).
class WorkCalendar {
public:
    // The date values of `extra` become extra days off; other values are ignored.
    explicit WorkCalendar(const std::vector<Value>& extra);
    // The instant `by` working days after (or before, when negative) `date`, keeping its clock
    // time; the start day itself is never counted, and 0 gives `date` unchanged.
    double advance(double date, int64_t by) const;
    // The working days from the earlier day to the later one, both included, and separately the
    // holidays that fell on weekdays of that span.
    std::pair<int64_t, int64_t> count(double a, double b) const;

private:
    bool isOff(int64_t day) const; // a weekend day or a holiday; day number since 1970
    bool isHoliday(int64_t day) const;
    int64_t weekdaysBetween(int64_t first, int64_t last) const;
    int64_t holidaysBetween(int64_t first, int64_t last) const;
    int64_t weekdayHolidays(int64_t year) const;

    std::u16string region;
    const platform::Calendar* cal; // the region's calendar in the current zone, shared
    bool weekend[8] = {};          // indexed by weekday, 1 = Sunday ... 7 = Saturday
    int weekdaysPerWeek = 5;       // [1, 7]
    std::unordered_set<DayKey> extra;
};

// The explanation of a workday count that skipped `holidays` public holidays.
std::u16string workdayNote(int64_t holidays);

// ---- Finance functions and rounding ----------------------------------------------------------

// A function of the calculator: the arguments in call order to one value; may throw EvalError.
using Function = std::function<Value(const std::vector<Value>&)>;

// The finance functions (pmt, fv, pv, npv, irr, margin, markup and the rounding functions).
const std::unordered_map<std::u16string, Function>& financeFunctions();

// The rate per period (0.1 is 10 %) at which the cash flows of periods 0, 1 ... have a net
// present value of 0; none when the flows do not change sign or no rate between -99.99 % and
// 1000 % brackets a root.
std::optional<double> internalRate(const std::vector<double>& flows);

// Rounding modes of "round" and of fixed-decimal conversions.
enum class RoundMode {
    plain,        // to the nearest, halves away from zero
    bankers,      // to the nearest, halves to the even neighbour
    awayFromZero, // always to the neighbour of larger magnitude
    towardZero,   // always to the neighbour of smaller magnitude
};

// x rounded to `places` decimals (negative: to tens, hundreds ...) on its shortest decimal text,
// so 2.675 rounds to 2.68. Non-finite x and |x| >= 1e15 come back unchanged.
double roundDecimal(double x, int64_t places, RoundMode mode);
// The multiple of `step` nearest to x, cleaned of binary noise; x unchanged for a step that is
// not positive or not finite.
double roundToStep(double x, double step);

// x (first argument) rounded to y decimal places (second argument, 0 when absent).
Value roundArgs(const std::vector<Value>& args, RoundMode mode);

} // namespace tamsu
