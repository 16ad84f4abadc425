// SPDX-License-Identifier: GPL-3.0-or-later
// tamsu-eval: evaluates one sheet with one Engine and prints its results, for the golden-sheet
// tests and the benchmarks; linked as `tamsu`, it is also the user's command-line calculator.
//
//   tamsu-eval [--now 2026-03-14T09:30:00Z] [--rates FILE | --rates-cache FILE] [--region CODE]
//              [--tax-rate N] [--number-format NAME] [--decimals N] [--json]
//              [FILE | EXPRESSION...]
//
// One argument that names something on disk is a sheet file ("-" or none: standard input);
// anything else is an expression, its words joined with blanks into one line. One argument that
// names nothing but looks like a file name is a file that is not there (see
// `looksLikeFileName`).

#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Clock.h"
#include "platform/Number.h"
#include "platform/Unicode.h"
#include "tools/Version.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

using namespace tamsu;
using nlohmann::ordered_json;

namespace {

struct Options {
    std::optional<double> now; // seconds since 1970
    std::optional<std::string> rates;
    std::optional<std::string> ratesCache;
    std::optional<std::string> region;
    std::optional<double> taxRate;
    std::optional<std::string> numberFormat;
    std::optional<int> decimals;
    bool json = false;
    std::string file = "-";
    std::optional<std::string> expression; // evaluated instead of a file when present
    // Why the expression, one word with a "/" that looks like a file name, names nothing on
    // disk: when it shows no result it was a file name, and this is the error (0: no such word).
    int missingFile = 0;
};

// The name the tool was called by, for its messages: "tamsu" through the link.
std::string toolName = "tamsu-eval";

std::string usageLine()
{
    return "usage: " + toolName +
           " [--now TIME] [--rates FILE | --rates-cache FILE] [--region CODE] [--tax-rate N] "
           "[--number-format NAME] [--decimals N] [--json] [FILE | EXPRESSION...]\n";
}

[[noreturn]] void fail(const std::string& message, bool usage = true)
{
    std::cerr << toolName << ": " << message << "\n";
    if (usage)
        std::cerr << usageLine();
    std::exit(2);
}

// --help and --version answer on standard output and succeed, as GNU tools do.
[[noreturn]] void answer(const std::string& text)
{
    std::cout << text;
    std::cout.flush();
    std::exit(std::cout ? 0 : 1);
}

std::string helpText()
{
    return usageLine() +
           "Evaluates a sheet of free-form lines, or one expression, and prints the result of\n"
           "each line.\n"
           "\n"
           "  FILE                  a sheet file; \"-\" or none: the sheet on standard input\n"
           "  EXPRESSION...         one line, its words joined with blanks: \"5 km in mi\"\n"
           "  --now TIME            the current time: 2026-03-14T09:30:00Z (Z or an offset\n"
           "                        such as +01:00), or seconds since 1970\n"
           "  --rates FILE          exchange rates: a JSON object of currency codes and the\n"
           "                        value of one unit in US dollars, {\"EUR\": 1.08}\n"
           "  --rates-cache FILE    exchange rates from a cache file of the application\n"
           "  --region CODE         the region of tax rates, weekends and holidays: DE, US...\n"
           "  --tax-rate N          the tax rate in percent\n"
           "  --number-format NAME  1,234.56 or 1.234,56 or 1 234,56 or 1'234.56\n"
           "  --decimals N          the most decimals of a number of 1 or more, 0 to 20\n"
           "                        (default 4); below 1, at least four significant digits\n"
           "                        (0.3333), up to 12 decimals; with a unit, at most 2\n"
           "  --json                one JSON object per line, then one with the total\n"
           "  --help                show this help and exit\n"
           "  --version             show the version and exit\n"
           "\n"
           "A sheet prints one line per sheet line, then \"total: \" and the total. TZ gives\n"
           "the time zone, LC_ALL or LANG the locale. A FILE that is not there is an error\n"
           "when it ends in .txt, or holds a \"/\", a letter and no blank and shows no result\n"
           "as an expression (\"1/2\" and \"km/h\" do). Exit status: 0, or 2 for a bad option\n"
           "or an unreadable file.\n";
}

std::string baseName(std::string_view path)
{
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Whether a word names something on disk, and so is meant as a sheet; otherwise the reason it
// names nothing. A path that cannot be looked at for want of permission counts too, so that it
// is reported as unreadable instead of being evaluated; "no such file" and a name too long for
// one are expressions.
std::optional<int> lookUp(const std::string& word)
{
    struct stat info {};

    if (::lstat(word.c_str(), &info) == 0 || errno == EACCES || errno == ELOOP)
        return std::nullopt;
    return errno;
}

// Whether a word that names nothing on disk was still meant as a sheet, "budgte.txt" for
// "budget.txt": it ends in ".txt", which no expression does; or it holds a "/", a letter and
// no blank. Expressions hold a "/" too ("1/2", "km/h"), so such a word is taken as a file name
// only when, evaluated, it shows no result; one without a letter ("1/0", "12:00/2") never is.
enum class FileName {
    no,
    surely,
    unlessItShowsAResult
};

FileName looksLikeFileName(std::string_view word)
{
    if (word.ends_with(".txt"))
        return FileName::surely;
    bool letter = false;
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            return FileName::no;
        const auto byte = static_cast<unsigned char>(c);
        const char lower = static_cast<char>(byte | 0x20);
        letter = letter || byte >= 0x80 || (lower >= 'a' && lower <= 'z');
    }
    return letter && word.find('/') != std::string_view::npos ? FileName::unlessItShowsAResult
                                                              : FileName::no;
}

// The values the settings store holds: a region with a tax rate or holidays of its own, or
// the empty text, which keeps the locale's.
bool isKnownRegion(const std::string& code)
{
    const std::vector<std::u16string> known = Finance::knownRegions();
    return code.empty() ||
           std::find(known.begin(), known.end(), platform::fromUtf8(code)) != known.end();
}

// The known regions, a line of blank-separated codes at a time, each line indented.
std::string knownRegionsText()
{
    std::string text, line;
    for (const std::u16string& code : Finance::knownRegions()) {
        if (line.size() + code.size() > 76) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + platform::toUtf8(code);
    }
    return text + line + "\n  or \"\" for the locale's";
}

// A preset of the number format, or the empty text, which follows the locale.
bool isPreset(const std::string& name)
{
    const std::vector<std::u16string>& presets = NumberStyle::presets();
    return std::find(presets.begin(), presets.end(), platform::fromUtf8(name)) != presets.end();
}

std::string presetsText()
{
    std::string text;
    for (const std::u16string& preset : NumberStyle::presets())
        if (!preset.empty())
            text += "\"" + platform::toUtf8(preset) + "\", ";
    return text + "or \"\" for the locale's";
}

// A leading "-" with a digit is a negative number of an expression, not an option.
bool isOption(const std::string& arg)
{
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    return !((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;                                  // [0, 399]
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1; // [0, 365]
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
    return era * 146097 + doe - 719468;
}

std::optional<int> digitsAt(std::string_view s, size_t at, size_t count)
{
    if (at + count > s.size())
        return std::nullopt;
    int n = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return std::nullopt;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// "YYYY-MM-DDTHH:MM[:SS[.fff]]" followed by "Z" or "±HH:MM", or a number of seconds since 1970.
std::optional<double> parseTime(std::string_view s)
{
    if (s.find('-') == std::string_view::npos || s.size() < 16)
        return platform::parseDouble(s);
    auto y = digitsAt(s, 0, 4), mo = digitsAt(s, 5, 2), d = digitsAt(s, 8, 2);
    auto h = digitsAt(s, 11, 2), mi = digitsAt(s, 14, 2);
    if (!y || !mo || !d || !h || !mi || s[4] != '-' || s[7] != '-' ||
        (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || *mo < 1 || *mo > 12 || *d < 1 ||
        *d > 31 || *h > 23 || *mi > 59)
        return std::nullopt;
    size_t i = 16;
    double seconds = 0;
    if (i < s.size() && s[i] == ':') {
        auto sec = digitsAt(s, i + 1, 2);
        if (!sec || *sec > 60)
            return std::nullopt;
        seconds = *sec;
        i += 3;
        if (i < s.size() && s[i] == '.') {
            size_t j = i + 1;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9')
                ++j;
            auto fraction = platform::parseDouble("0" + std::string(s.substr(i, j - i)));
            if (!fraction || j == i + 1)
                return std::nullopt;
            seconds += *fraction;
            i = j;
        }
    }
    double offset = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        auto oh = digitsAt(s, i + 1, 2), om = digitsAt(s, i + 4, 2);
        if (!oh || !om || s[i + 3] != ':')
            return std::nullopt;
        offset = (s[i] == '-' ? -1 : 1) * (*oh * 3600.0 + *om * 60.0);
        i += 6;
    } else {
        return std::nullopt; // a time without a zone would depend on the machine
    }
    if (i != s.size())
        return std::nullopt;
    return static_cast<double>(daysFromCivil(*y, *mo, *d)) * 86400 + *h * 3600.0 + *mi * 60.0 +
           seconds - offset;
}

Options parseOptions(int argc, char** argv)
{
    Options o;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || !isOption(arg)) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            inlineValue = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                fail("option " + arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" && !inlineValue) {
            answer(helpText());
        } else if (arg == "--version" && !inlineValue) {
            answer(versionText(toolName));
        } else if (arg == "--json" && !inlineValue) {
            o.json = true;
        } else if (arg == "--now") {
            std::string v = value();
            o.now = parseTime(v);
            if (!o.now)
                fail("bad time for --now: " + v);
        } else if (arg == "--rates") {
            o.rates = value();
        } else if (arg == "--rates-cache") {
            o.ratesCache = value();
        } else if (arg == "--region") {
            o.region = value();
            if (!isKnownRegion(*o.region))
                fail("unknown region for --region: " + *o.region + "; the known regions are\n" +
                     knownRegionsText());
        } else if (arg == "--tax-rate") {
            std::string v = value();
            o.taxRate = platform::parseDouble(v);
            if (!o.taxRate)
                fail("bad number for --tax-rate: " + v);
        } else if (arg == "--number-format") {
            o.numberFormat = value();
            if (!isPreset(*o.numberFormat))
                fail("unknown name for --number-format: " + *o.numberFormat + "; the names are " +
                     presetsText());
        } else if (arg == "--decimals") {
            std::string v = value();
            auto n = platform::parseDouble(v);
            if (!n || *n != static_cast<int>(*n) || *n < 0 || *n > 20)
                fail("bad count for --decimals: " + v);
            o.decimals = static_cast<int>(*n);
        } else {
            fail("unknown option " + arg);
        }
    }
    if (o.rates && o.ratesCache)
        fail("--rates and --rates-cache exclude each other");
    const std::optional<int> missing =
        words.size() == 1 && words[0] != "-" ? lookUp(words[0]) : std::nullopt;
    if (words.size() == 1 && !missing) {
        o.file = words[0];
    } else if (words.size() == 1 && looksLikeFileName(words[0]) == FileName::surely) {
        fail("cannot read " + words[0] + ": " + std::strerror(*missing), false);
    } else if (words.size() == 1 && looksLikeFileName(words[0]) != FileName::no) {
        o.expression = words[0];
        o.missingFile = *missing;
    } else if (!words.empty()) {
        std::string line = words[0];
        for (size_t i = 1; i < words.size(); ++i)
            line += " " + words[i];
        o.expression = line;
    }
    return o;
}

std::string readAll(const std::string& file)
{
    if (file == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        return s.str();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail("cannot read " + file, false);
    // A folder opens but fails on the first read, which the stream library reports by throwing.
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        fail("cannot read " + file, false);
    }
    if (in.bad())
        fail("cannot read " + file, false);
    return text;
}

// A sheet saved by another editor may start with a UTF-8 byte-order mark, which is no part of
// its first line.
std::string withoutByteOrderMark(std::string text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.erase(0, 3);
    return text;
}

// Rates as the value of one unit in US dollars, applied straight to the unit registry.
void applyRates(const std::string& file, double time)
{
    ordered_json rates;
    try {
        rates = ordered_json::parse(readAll(file));
    } catch (const ordered_json::exception&) {
        fail("bad rates file " + file, false);
    }
    if (!rates.is_object())
        fail("bad rates file " + file + ": not an object", false);
    Units::shared().setCurrency(u"USD", 1);
    for (const auto& [code, value] : rates.items()) {
        // As the rate caches take them: a currency worth nothing, less than nothing or too
        // little to divide by would turn every amount in it into nonsense.
        if (!value.is_number() || !std::isnormal(value.get<double>()) || value.get<double>() < 0)
            fail("bad rate for " + code + " in " + file, false);
        Units::shared().setCurrency(platform::fromUtf8(code), value.get<double>());
    }
    Rates::shared().appliedAt(time);
}

void applySettings(const Options& o)
{
    if (o.numberFormat)
        NumberStyle::use(platform::fromUtf8(*o.numberFormat));
    if (o.decimals)
        NumberStyle::setMaxDecimals(*o.decimals);
    // As the settings store's values are applied at launch: an empty region keeps the locale's.
    if (o.region && !o.region->empty())
        Finance::setRegion(platform::fromUtf8(*o.region));
    if (o.taxRate)
        Finance::setTaxOverride(*o.taxRate);
}

const char* styleName(Style s)
{
    switch (s) {
    case Style::number: return "number";
    case Style::op: return "op";
    case Style::unit: return "unit";
    case Style::keyword: return "keyword";
    case Style::variable: return "variable";
    case Style::function: return "function";
    case Style::label: return "label";
    case Style::comment: return "comment";
    case Style::header: return "header";
    case Style::text: return "text";
    }
    return "text";
}

ordered_json lineJson(int n, const LineOutput& out)
{
    ordered_json j;
    j["line"] = n;
    if (out.display)
        j["display"] = platform::toUtf8(*out.display);
    if (out.copy)
        j["copy"] = platform::toUtf8(*out.copy);
    if (out.explain)
        j["explain"] = platform::toUtf8(*out.explain);
    j["highlights"] = ordered_json::array();
    for (const auto& h : out.highlights)
        j["highlights"].push_back({h.range.location, h.range.length, styleName(h.style)});
    if (out.plot) {
        ordered_json ys = ordered_json::array();
        for (const auto& y : out.plot->ys)
            ys.push_back(y ? ordered_json(*y) : ordered_json(nullptr));
        j["plot"] = {
            {"from", out.plot->from},
            {"to",   out.plot->to  },
            {"ys",   ys            }
        };
    }
    if (out.swatch)
        j["swatch"] = {out.swatch->r, out.swatch->g, out.swatch->b};
    return j;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0] && *argv[0])
        toolName = baseName(argv[0]);
    Options o = parseOptions(argc, argv);
    // One evaluation and out: the driver never waits for a reply, so it asks no rate service.
    // Historical lines answer from the cached days in the support folder, or show nothing.
    Rates::services().historical.clear();
    std::string text = o.expression ? *o.expression : withoutByteOrderMark(readAll(o.file));
    if (o.now)
        platform::pinNow(*o.now);
    if (o.rates)
        applyRates(*o.rates, platform::now());
    if (o.ratesCache && !Rates::shared().loadCacheFile(*o.ratesCache))
        fail("cannot read rates cache " + *o.ratesCache, false);
    applySettings(o);

    Engine engine;
    std::vector<LineOutput> outputs = engine.evaluate(platform::fromUtf8(text));
    if (o.missingFile != 0 &&
        std::none_of(outputs.begin(), outputs.end(),
                     [](const LineOutput& out) { return out.display.has_value(); }))
        fail("cannot read " + text + ": " + std::strerror(o.missingFile), false);
    std::string result;
    if (o.json) {
        for (size_t i = 0; i < outputs.size(); ++i)
            result += lineJson(static_cast<int>(i + 1), outputs[i]).dump() + "\n";
        ordered_json total;
        if (engine.totalDisplay)
            total["total"] = platform::toUtf8(*engine.totalDisplay);
        if (engine.totalCopy)
            total["totalCopy"] = platform::toUtf8(*engine.totalCopy);
        total["live"] = engine.isLive;
        result += total.dump() + "\n";
    } else {
        for (const auto& out : outputs)
            result += (out.display ? platform::toUtf8(*out.display) : std::string()) + "\n";
        // An expression's answer is its line; a total would only repeat it.
        if (engine.totalDisplay && !o.expression)
            result += "total: " + platform::toUtf8(*engine.totalDisplay) + "\n";
    }
    std::cout << result;
    std::cout.flush();
    return 0;
}
