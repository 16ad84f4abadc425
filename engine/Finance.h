#pragma once

#include "engine/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tamsu {

// The engine-wide finance settings, written by the application.
class Finance {
public:
    // The effective tax rate in percent: the override, else the region's standard rate, else 0.
    static double taxRate();
};

// The tax words ("vat", "gst", "mwst", ...): each stands for the tax rate in force.
const std::unordered_set<std::u16string>& taxWords();
// Words of finance phrases ("loan", "at", "for", "margin", ...).
const std::unordered_set<std::u16string>& financeWords();
// Compounding words to periods per year (infinite for continuous compounding).
const std::unordered_map<std::u16string, double>& compoundingWords();

// The extra non-working days of the sheet (its "holidays" variable), set before every parse.
extern std::vector<Value> extraHolidays;

// Working days of the user's region, less its public holidays and the extra days given.
class WorkCalendar {
public:
    explicit WorkCalendar(const std::vector<Value>& extra);
    // The instant `by` working days after (or before, when negative) `date`, keeping its clock
    // time; the start day itself is never counted.
    double advance(double date, int64_t by) const;
    // The working days from the earlier day to the later one, both included, and separately the
    // holidays that fell on weekdays of that span.
    std::pair<int64_t, int64_t> count(double a, double b) const;
};

// The explanation of a workday count that skipped `holidays` public holidays.
std::u16string workdayNote(int64_t holidays);

// A function of the calculator: the arguments in call order to one value; may throw EvalError.
using Function = std::function<Value(const std::vector<Value>&)>;

// The finance functions (pmt, fv, pv, npv, irr, margin, markup and the rounding functions).
const std::unordered_map<std::u16string, Function>& financeFunctions();

// Rounding modes of "round" and of fixed-decimal conversions.
enum class RoundMode {
    plain,
    bankers,
    awayFromZero,
    towardZero,
};

// x (first argument) rounded to y decimal places (second argument, 0 when absent).
Value roundArgs(const std::vector<Value>& args, RoundMode mode);

} // namespace tamsu
