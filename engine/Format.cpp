// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Format.h"

#include "engine/Dates.h"
#include "engine/Dev.h"
#include "engine/Smart.h"
#include "engine/Study.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tamsu {

namespace {

// ---- Number style --------------------------------------------------------------------------

struct Settings {
    std::u16string decimal;
    std::u16string grouping;
    int maxDecimals = 4;
    // The locale's pair, captured by the first call of use().
    std::optional<std::pair<std::u16string, std::u16string>> system;
};

Settings& settings()
{
    static Settings s = [] {
        Settings fresh;
        std::tie(fresh.decimal, fresh.grouping) = localeSeparators(nullptr);
        return fresh;
    }();
    return s;
}

std::u16string fromIcu(const icu::UnicodeString& text)
{
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

bool onlyWhiteSpace(std::u16string_view text)
{
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        if (!u_isUWhiteSpace(static_cast<UChar32>(platform::codePointAt(text, i, &length))))
            return false;
        i += length;
    }
    return true;
}

// ---- Digits --------------------------------------------------------------------------------

// Any double is exact with this many decimals; more would only append zeros, and a bound keeps
// a wild request (a huge "decimals" setting) from asking for gigabytes.
constexpr int decimalsCap = 1074;

// Room for the 309 integer digits of the largest double, a sign, a point and the decimals.
constexpr size_t bufferSize = decimalsCap + 320;

__extension__ using u128 = unsigned __int128;

// |x| * 10^decimals rounded to a whole number (an exact half to the even one), when that is
// below 2^64 and decimals <= 22; none otherwise. x = m * 2^e exactly, so the product is
// m * 5^decimals * 2^(e + decimals), and m * 5^22 < 2^53 * 2^52 fits in 128 bits: one multiply
// and one shift instead of the general algorithm, which costs several times more and is the
// bulk of formatting an ordinary result.
std::optional<uint64_t> scaledWhole(double x, int decimals)
{
    static constexpr std::array<uint64_t, 23> fives = [] {
        std::array<uint64_t, 23> out{};
        uint64_t power = 1;
        for (uint64_t& five : out) {
            five = power;
            power *= 5;
        }
        return out;
    }();
    if (decimals < 0 || decimals >= static_cast<int>(fives.size()))
        return std::nullopt;
    const auto bits = std::bit_cast<uint64_t>(x);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF); // [0, 2047]
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF)
        return std::nullopt;
    if (biased != 0)
        m |= uint64_t{1} << 52;
    const int shift = (biased == 0 ? 1 : biased) - 1075 + decimals; // |x| = m * 2^(shift - d)
    const u128 product = static_cast<u128>(m) * fives[static_cast<size_t>(decimals)];
    if (shift >= 0) {
        if (shift >= 64 || product >> (64 - shift) != 0)
            return std::nullopt;
        return static_cast<uint64_t>(product << shift);
    }
    const int k = -shift;
    if (k >= 127)
        return std::nullopt;
    u128 whole = product >> k;
    const u128 rest = product - (whole << k);
    const u128 half = static_cast<u128>(1) << (k - 1);
    if (rest > half || (rest == half && (whole & 1) != 0))
        ++whole;
    if (whole >> 64 != 0)
        return std::nullopt;
    return static_cast<uint64_t>(whole);
}

// x with exactly `decimals` digits after ".", correctly rounded (an exact half to the even
// digit), written into `buffer`; the C locale's "%.*f" without looking at any locale.
std::string_view writeFixed(char* buffer, double x, int decimals)
{
    decimals = std::clamp(decimals, 0, decimalsCap);
    if (std::optional<uint64_t> scaled = scaledWhole(x, decimals)) {
        // The sign stays on a negative number that rounds to zero, as "%.*f" keeps it.
        const auto fraction = static_cast<size_t>(decimals);
        char digits[20]; // 2^64 has 20
        char* end = std::to_chars(digits, digits + sizeof digits, *scaled).ptr;
        const auto count = static_cast<size_t>(end - digits);
        char* out = buffer;
        if (std::signbit(x))
            *out++ = '-';
        if (count <= fraction) { // below 1, so fraction >= 1
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, fraction - count, '0');
            out = std::copy(digits, end, out);
        } else {
            out = std::copy(digits, end - fraction, out);
            if (fraction > 0) {
                *out++ = '.';
                out = std::copy(end - fraction, end, out);
            }
        }
        return std::string_view(buffer, static_cast<size_t>(out - buffer));
    }
    auto [end, ec] =
        std::to_chars(buffer, buffer + bufferSize, x, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return {};
    return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

std::string_view trimZeros(std::string_view text)
{
    if (text.find('.') == std::string_view::npos)
        return text;
    while (!text.empty() && text.back() == '0')
        text.remove_suffix(1);
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    return text;
}

void appendAscii(std::u16string& out, std::string_view text)
{
    for (char c : text)
        out.push_back(static_cast<char16_t>(c));
}

// A fixed-point text ("-1234.5") with its integer digits grouped by `separator` and the
// user's decimal separator in place of ".".
std::u16string group(std::string_view text, std::u16string_view separator)
{
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const std::u16string& decimal = NumberStyle::decimal();

    std::u16string out;
    out.reserve(1 + text.size() + (whole.size() / 3) * separator.size() + decimal.size());
    if (negative)
        out.push_back(u'-');
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out.append(separator);
        out.push_back(static_cast<char16_t>(whole[i]));
    }
    if (!fraction.empty()) {
        out.append(decimal);
        appendAscii(out, fraction);
    }
    if (negative && out.size() == 2 && out[1] == u'0')
        out.erase(0, 1);
    return out;
}

// x / 10^e without the power underflowing for the smallest exponents (10^-324 is 0 as a
// double, 10^-310 already inexact).
double mantissa(double x, int e)
{
    if (e < -290)
        return (x * 1e300) / std::pow(10.0, e + 300);
    return x / std::pow(10.0, e);
}

std::u16string scientific(double x)
{
    int e = static_cast<int>(std::floor(std::log10(std::fabs(x)))); // [-324, 308]
    double m = mantissa(x, e);
    // A mantissa that would print as "10" prints as "1" with the next power.
    if (std::fabs(std::round(m * 1e6) / 1e6) >= 10) {
        e += 1;
        m /= 10;
    }
    char buffer[bufferSize];
    std::string_view digits = trimZeros(writeFixed(buffer, m, 6));
    std::u16string out;
    out.reserve(digits.size() + 12);
    size_t point = digits.find('.');
    appendAscii(out, digits.substr(0, point));
    if (point != std::string_view::npos) {
        out.append(NumberStyle::decimal());
        appendAscii(out, digits.substr(point + 1));
    }
    if (e != 0) {
        out.append(u" \u00D7 10");
        out.append(superscript(e));
    }
    return out;
}

// The decimals of the automatic form: the style's limit (2 at most when compact), widened for
// numbers below 1 so they keep four significant digits (three when compact), up to 12.
int automaticDecimals(double x, bool compact)
{
    int d = NumberStyle::maxDecimals();
    if (compact)
        d = std::min(d, 2);
    // From 1 up the power is not negative, and the logarithm is not worth working out.
    if (std::fabs(x) < 1) {
        int e = static_cast<int>(std::floor(std::log10(std::fabs(x)))); // [-7, -1] here
        if (e < 0)
            d = std::min(std::max(d, (compact ? 2 : 3) - e), 12);
    }
    return std::max(d, 0);
}

// ---- Values --------------------------------------------------------------------------------

const Dim& angleDim()
{
    static const Dim d{
        {0, 0, 0, 0, 0, 0, 1, 0, 0}
    };
    return d;
}

const Dim& timeDim()
{
    static const Dim d{
        {0, 0, 1, 0, 0, 0, 0, 0, 0}
    };
    return d;
}

// Appends " km", " days", or nothing without unit.
std::u16string withUnit(std::u16string text, const Value& value)
{
    if (!value.unit.empty())
        text.append(u" ").append(value.unit.symbol(std::fabs(value.v) != 1));
    return text;
}

// The atom of a unit that is exactly one atom to the first power.
const Atom* singleAtom(const UnitExpr& unit)
{
    if (unit.parts.size() == 1 && unit.parts.front().exp == 1)
        return unit.parts.front().atom;
    return nullptr;
}

std::u16string currencyForm(std::u16string t, const std::u16string& code)
{
    const auto& signs = Units::prefixSymbols();
    auto sign = signs.find(code);
    if (sign == signs.end()) {
        t.append(u" ").append(code);
        return t;
    }
    if (!t.empty() && t.front() == u'-')
        return u"-" + sign->second + t.substr(1);
    return sign->second + t;
}

// Civil date of a day number (days since 1970-01-01) in the proleptic Gregorian calendar.
struct Civil {
    int64_t year;
    int month; // [1, 12]
    int day;   // [1, 31]
};

Civil civilFromDays(int64_t z)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;                                      // [0, 146096]
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365; // [0, 399]
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
    int64_t mp = (5 * doy + 2) / 153;                                    // [0, 11]
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);            // [1, 31]
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);             // [1, 12]
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void appendPadded(std::string& out, int64_t n, int width)
{
    std::string digits = std::to_string(n);
    if (digits.size() < static_cast<size_t>(width))
        out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

// The instant in the internet date-time form, "2024-03-15T10:30:00+01:00", in the value's
// zone or the current one. Whole seconds, cut toward the past.
std::optional<std::u16string> isoText(const Value& value)
{
    // Some 3 million years either side of 1970; beyond that a year no longer reads as one.
    if (std::fabs(value.v) > 1e14)
        return std::nullopt;
    // seconds east of UTC; the current zone is asked each time, so a changed default is followed
    const int64_t offset = value.tz ? platform::zoneOffset(*value.tz, value.v)
                                    : platform::Calendar::current().offset(value.v);
    int64_t local = static_cast<int64_t>(std::floor(value.v)) + offset;
    int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    int64_t second = local - days * 86400; // [0, 86399]
    Civil date = civilFromDays(days);

    std::string out;
    if (date.year < 0)
        out += '-';
    appendPadded(out, date.year < 0 ? -date.year : date.year, 4);
    out += '-';
    appendPadded(out, date.month, 2);
    out += '-';
    appendPadded(out, date.day, 2);
    out += 'T';
    appendPadded(out, second / 3600, 2);
    out += ':';
    appendPadded(out, second / 60 % 60, 2);
    out += ':';
    appendPadded(out, second % 60, 2);
    if (offset == 0) {
        out += 'Z';
    } else {
        out += offset < 0 ? '-' : '+';
        int64_t magnitude = offset < 0 ? -offset : offset;
        appendPadded(out, magnitude / 3600, 2);
        out += ':';
        appendPadded(out, magnitude / 60 % 60, 2);
    }
    return platform::ascii(out);
}

std::optional<std::u16string> listText(const Value& value, std::u16string_view separator)
{
    std::u16string_view joint = NumberStyle::decimal() == u"," ? u"; " : u", ";
    std::u16string out = u"[";
    bool first = true;
    for (const Value& element : value.elements()) {
        std::optional<std::u16string> text = format(element, separator);
        if (!text)
            continue;
        if (!first)
            out.append(joint);
        out.append(*text);
        first = false;
    }
    out.push_back(u']');
    return out;
}

std::u16string digitsInRadix(int64_t n, int radix)
{
    // The magnitude as unsigned, so the most negative integer has one too.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::u16string digits;
    do {
        int digit = static_cast<int>(magnitude % static_cast<uint64_t>(radix));
        digits.push_back(static_cast<char16_t>(digit < 10 ? u'0' + digit : u'A' + digit - 10));
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude > 0);
    if (n < 0)
        digits.push_back(u'-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::optional<std::u16string> radixText(const Value& value, std::u16string_view separator)
{
    if (value.v != std::trunc(value.v))
        return formatNumber(value.v, std::nullopt, false, separator, false);
    int radix = *value.radix;
    std::optional<int64_t> n = int64(value.v);
    if (radix == 2 || radix == 8 || radix == 16 || !n) {
        std::optional<std::u16string> text = formatRadix(value, radix);
        if (!text)
            return std::nullopt;
        return withUnit(std::move(*text), value);
    }
    // Digits exist only for bases 2 to 36; the parser never makes another.
    if (radix < 2 || radix > 36)
        return std::nullopt;
    return withUnit(digitsInRadix(*n, radix) + subscriptNumber(radix), value);
}

// Values shown in decimal: plain integers, percentages, currencies, other units.
std::u16string decimalText(const Value& value, std::u16string_view separator)
{
    const Atom* atom = singleAtom(value.unit);
    bool currency = atom && atom->currency;
    if (!value.decimals || value.sci) {
        if (value.percent)
            return formatNumber(value.v, std::nullopt, value.sci, separator, false) + u"%";
        if (value.unit.empty())
            return formatNumber(value.v, std::nullopt, value.sci, separator, false);
        if (currency) {
            // Cents for ordinary amounts; automatic decimals for a costly unit (one bitcoin)
            // and for fractions of a cent.
            bool automatic = atom->scale > 100 || (value.v != 0 && std::fabs(value.v) < 0.01);
            std::u16string t = formatNumber(value.v, automatic ? std::nullopt : std::optional(2),
                                            value.sci, separator, false);
            const std::u16string& point = NumberStyle::decimal();
            const size_t cents = point.size() + 2; // the point and "00"
            if (t.size() >= cents && t.compare(t.size() - 2, 2, u"00") == 0 &&
                t.compare(t.size() - cents, point.size(), point) == 0)
                t.erase(t.size() - cents);
            return currencyForm(std::move(t), *atom->currency);
        }
        std::u16string t = formatNumber(value.v, std::nullopt, value.sci, separator, true);
        if (atom && atom->tight)
            return std::move(t) + atom->symbol;
        return withUnit(std::move(t), value);
    }
    std::u16string t = formatNumber(value.v, value.decimals, false, separator, false);
    if (value.percent)
        return std::move(t) + u"%";
    if (value.unit.empty())
        return t;
    if (currency)
        return currencyForm(std::move(t), *atom->currency);
    if (atom && atom->tight)
        return std::move(t) + atom->symbol;
    return withUnit(std::move(t), value);
}

// The unit a countdown is counted in, before any conversion.
bool isSecondsAlone(const UnitExpr& unit)
{
    return unit.parts.size() == 1 && unit.parts[0].exp == 1 && unit.parts[0].atom->symbol == u"s";
}

// Texts of the forms that turn a duration in base units into their own text; none when the
// duration in seconds is not a number (a unit whose scale is still unknown).
std::optional<double> seconds(const Value& value)
{
    double s = value.v * unitScale(value.unit);
    if (!std::isfinite(s))
        return std::nullopt;
    return s;
}

bool isSuperscriptDigitOrMinus(char16_t c, char16_t& ascii)
{
    switch (c) {
    case u'\u2070': ascii = u'0'; return true;
    case u'\u00B9': ascii = u'1'; return true;
    case u'\u00B2': ascii = u'2'; return true;
    case u'\u00B3': ascii = u'3'; return true;
    case u'\u207B': ascii = u'-'; return true;
    default:
        if (c >= u'\u2074' && c <= u'\u2079') {
            ascii = static_cast<char16_t>(u'4' + (c - u'\u2074'));
            return true;
        }
        return false;
    }
}

} // namespace

// ---- NumberStyle ---------------------------------------------------------------------------

std::pair<std::u16string, std::u16string> localeSeparators(const char* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    icu::DecimalFormatSymbols symbols(where, status);
    if (U_FAILURE(status))
        return {u".", u","};
    std::u16string decimal =
        fromIcu(symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    std::u16string grouping =
        fromIcu(symbols.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    if (decimal.empty())
        decimal = u".";
    if (onlyWhiteSpace(grouping))
        grouping = u" ";
    return {decimal, grouping};
}

const std::u16string& NumberStyle::decimal()
{
    return settings().decimal;
}

const std::u16string& NumberStyle::grouping()
{
    return settings().grouping;
}

int NumberStyle::maxDecimals()
{
    return settings().maxDecimals;
}

void NumberStyle::setMaxDecimals(int n)
{
    if (settings().maxDecimals == n)
        return;
    settings().maxDecimals = n;
    settingsChanged();
}

void NumberStyle::use(std::u16string_view preset)
{
    Settings& s = settings();
    if (!s.system)
        s.system.emplace(s.decimal, s.grouping);
    const std::pair<std::u16string, std::u16string> before{s.decimal, s.grouping};
    if (preset == u"1,234.56") {
        s.decimal = u".";
        s.grouping = u",";
    } else if (preset == u"1.234,56") {
        s.decimal = u",";
        s.grouping = u".";
    } else if (preset == u"1 234,56") {
        s.decimal = u",";
        s.grouping = u" ";
    } else if (preset == u"1'234.56") {
        s.decimal = u".";
        s.grouping = u"'";
    } else {
        std::tie(s.decimal, s.grouping) = *s.system;
    }
    if (before.first != s.decimal || before.second != s.grouping)
        settingsChanged();
}

const std::vector<std::u16string>& NumberStyle::presets()
{
    static const std::vector<std::u16string> list{u"", u"1,234.56", u"1.234,56", u"1 234,56",
                                                  u"1'234.56"};
    return list;
}

void NumberStyle::restore(std::u16string decimal, std::u16string grouping, int maxDecimals)
{
    Settings& s = settings();
    if (s.decimal == decimal && s.grouping == grouping && s.maxDecimals == maxDecimals)
        return;
    s.decimal = std::move(decimal);
    s.grouping = std::move(grouping);
    s.maxDecimals = maxDecimals;
    settingsChanged();
}

NumberStyleGuard::NumberStyleGuard()
    : decimal(NumberStyle::decimal())
    , grouping(NumberStyle::grouping())
    , maxDecimals(NumberStyle::maxDecimals())
{}

NumberStyleGuard::~NumberStyleGuard()
{
    NumberStyle::restore(std::move(decimal), std::move(grouping), maxDecimals);
}

// ---- Numbers -------------------------------------------------------------------------------

std::u16string formatNumber(double x, std::optional<int> decimals, bool sci,
                            std::u16string_view separator, bool compact)
{
    // Callers pass finite numbers; anything else has no text rather than a made-up one.
    if (!std::isfinite(x))
        return {};
    if (x == 0) {
        std::u16string out = u"0";
        if (decimals && *decimals >= 1) {
            out.append(NumberStyle::decimal());
            out.append(static_cast<size_t>(std::min(*decimals, decimalsCap)), u'0');
        }
        return out;
    }
    double magnitude = std::fabs(x);
    if (sci || magnitude < 1e-7 || magnitude >= 1e15)
        return scientific(x);

    char buffer[bufferSize];
    std::string_view text;
    if (decimals) {
        text = writeFixed(buffer, x, *decimals);
    } else if (std::trunc(x) == x) {
        // A whole number below 10^15 is exact as an integer, and its digits come quicker so.
        auto [end, ec] = std::to_chars(buffer, buffer + bufferSize, static_cast<int64_t>(x));
        text = ec == std::errc() ? std::string_view(buffer, static_cast<size_t>(end - buffer))
                                 : std::string_view();
    } else {
        text = trimZeros(writeFixed(buffer, x, automaticDecimals(x, compact)));
    }
    if (text == "-0")
        text = "0";
    return group(text, separator);
}

// ---- Values --------------------------------------------------------------------------------

std::optional<std::u16string> format(const Value& value, std::u16string_view separator)
{
    if (value.text)
        return *value.text;
    if (!std::isfinite(value.v) || !std::isfinite(value.im))
        return std::nullopt;
    if (value.im != 0)
        return formatComplex(value, separator);
    if (value.dms && value.unit.dim() == angleDim())
        return formatDMS(value, separator);
    if (value.exact && value.unit.empty() && !value.percent && !value.list) {
        if (std::optional<std::u16string> text = exactForm(value.v))
            return text;
    }
    if (value.date)
        return value.iso ? isoText(value) : std::optional(formatDate(value));
    if (value.list)
        return listText(value, separator);
    if (value.countdown) {
        std::optional<double> s = seconds(value);
        if (!s)
            return std::nullopt;
        // One converted into a unit of time («weeks until 19 sep») shows in that unit.
        if (isSecondsAlone(value.unit))
            return formatCountdown(*s);
    }
    if (value.fraction && value.unit.empty() && !value.percent) {
        if (auto f = fraction(value.v, 10000)) {
            std::u16string text = platform::ascii(std::to_string(f->first));
            if (f->second != 1)
                text += u"/" + platform::ascii(std::to_string(f->second));
            return text;
        }
    }
    if (value.human && value.unit.dim() == timeDim()) {
        std::optional<double> s = seconds(value);
        return s ? std::optional(formatDuration(*s)) : std::nullopt;
    }
    if (value.clock && value.unit.dim() == timeDim()) {
        std::optional<double> s = seconds(value);
        return s ? std::optional(formatClock(*s)) : std::nullopt;
    }
    if (value.char_) {
        if (std::optional<std::u16string> text = formatChar(value))
            return text;
    }
    if (value.radix)
        return radixText(value, separator);
    // Only a value with an integer width can have a sized text.
    if (value.bits) {
        if (std::optional<std::u16string> text = formatSized(value, separator))
            return text;
    }
    if (value.plain && std::fabs(value.v) < 1e18 && value.unit.empty())
        return platform::ascii(std::to_string(static_cast<int64_t>(std::round(value.v))));
    return decimalText(value, separator);
}

std::optional<std::u16string> copyText(const Value& value)
{
    if (value.char_ && !value.radix) {
        if (std::optional<std::u16string> text = charCopy(value))
            return text;
    }
    std::optional<std::u16string> shown = format(value, u"");
    if (!shown)
        return std::nullopt;
    std::u16string& t = *shown;
    // "1.5 × 10²⁰" becomes "1.5e20". The power right after the "e" is always made ASCII, also
    // inside a list whose first element is not in scientific form ("[1000, 2e20]").
    static constexpr std::u16string_view times = u" \u00D7 10";
    for (size_t at = t.find(times); at != std::u16string::npos; at = t.find(times, at + 1)) {
        t.replace(at, times.size(), u"e");
        char16_t ascii;
        for (size_t i = at + 1; i < t.size() && isSuperscriptDigitOrMinus(t[i], ascii); ++i)
            t[i] = ascii;
    }

    double magnitude = std::fabs(value.v);
    bool scientificForm = value.sci || magnitude >= 1e15 || (value.v != 0 && magnitude < 1e-7);
    if (scientificForm) {
        for (char16_t& c : t) {
            char16_t ascii;
            if (isSuperscriptDigitOrMinus(c, ascii))
                c = ascii;
        }
    }
    return shown;
}

} // namespace tamsu
