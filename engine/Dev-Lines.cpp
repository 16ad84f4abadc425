// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-line developer forms, read by regular expressions rather than the parser: aspect ratios,
// colours and chmod modes.

#include "engine/Dev.h"
#include "engine/Format.h"
#include "platform/Number.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <vector>

namespace tamsu {

namespace {

// A case-insensitive pattern compiled once, with one matcher that is reset for each text. Main
// thread only, like the rest of the engine.
class Regex {
public:
    explicit Regex(std::u16string_view pattern)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text(pattern.data(), static_cast<int32_t>(pattern.size()));
        matcher = std::make_unique<icu::RegexMatcher>(text, UREGEX_CASE_INSENSITIVE, status);
        if (U_FAILURE(status))
            matcher.reset(); // a pattern that does not compile matches nothing
    }

    // The whole first match and then every group; a group that took no part is empty.
    std::optional<std::vector<std::u16string>> match(std::u16string_view text) const
    {
        if (!matcher)
            return std::nullopt;
        // Read-only alias of the caller's text: nothing is copied, and the matcher lets go of
        // it before returning.
        icu::UnicodeString input(false, text.data(), static_cast<int32_t>(text.size()));
        matcher->reset(input);
        std::optional<std::vector<std::u16string>> groups;
        if (matcher->find()) {
            groups.emplace();
            UErrorCode status = U_ZERO_ERROR;
            for (int32_t i = 0; i <= matcher->groupCount(); ++i) {
                int32_t start = matcher->start(i, status);
                int32_t end = matcher->end(i, status);
                if (U_FAILURE(status) || start < 0)
                    groups->emplace_back();
                else
                    groups->emplace_back(
                        text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
            }
        }
        static const icu::UnicodeString nothing;
        matcher->reset(nothing);
        return groups;
    }

private:
    std::unique_ptr<icu::RegexMatcher> matcher;
};

using Groups = std::vector<std::u16string>;

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Spaces and tabs, not line breaks.
bool isTrimSpace(char16_t c)
{
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && isTrimSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isTrimSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Whether s begins with the lower-case ASCII word, compared as the case-insensitive patterns
// compare letters. Lines that begin otherwise cannot match a pattern that starts with the word,
// so the pattern need not run.
bool startsWithWord(std::u16string_view s, std::u16string_view word)
{
    if (s.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (u_foldCase(s[i], U_FOLD_CASE_DEFAULT) != word[i])
            return false;
    return true;
}

// The number a group holds; none when it is not a number (digits of other scripts, which the
// patterns' \d lets through, do not read).
std::optional<double> number(std::u16string_view text)
{
    return platform::parseDouble(platform::toUtf8(text));
}

std::u16string autoNumber(double x, std::u16string_view separator, bool compact)
{
    return formatNumber(x, std::nullopt, false, separator, compact);
}

std::u16string integer(int64_t n)
{
    return platform::ascii(std::to_string(n));
}

// ---- aspect ratios

constexpr std::array<std::pair<int, int>, 14> commonRatios{
    {
     {16, 9},
     {16, 10},
     {4, 3},
     {3, 2},
     {21, 9},
     {32, 9},
     {5, 4},
     {1, 1},
     {9, 16},
     {2, 3},
     {3, 4},
     {4, 5},
     {2, 1},
     {1, 2},
     }
};

// "1.78 : 1"
std::u16string decimalRatio(double q)
{
    return autoNumber(q, NumberStyle::grouping(), std::fabs(q) >= 1) + u" : 1";
}

std::optional<DevResult> ratioForm(const Groups& m)
{
    std::optional<double> w = number(m[1]);
    std::optional<double> h = number(m[2]);
    auto usable = [](std::optional<double> x) {
        return x && *x == std::trunc(*x) && *x > 0 && *x < 1e9;
    };
    if (!usable(w) || !usable(h))
        return std::nullopt;
    auto wi = static_cast<int64_t>(*w);
    auto hi = static_cast<int64_t>(*h);
    int64_t g = std::gcd(wi, hi);
    int64_t a = wi / g, b = hi / g;
    std::u16string exact = integer(a) + u":" + integer(b);
    double q = *w / *h;
    std::u16string decimal = decimalRatio(q);
    if (a <= 40 && b <= 40)
        return DevResult{exact, exact, std::nullopt, decimal};
    for (auto [c, d] : commonRatios) {
        double r = static_cast<double>(c) / d;
        if (std::fabs(r - q) / q < 0.01) {
            std::u16string common = integer(c) + u":" + integer(d);
            return DevResult{u"\u2248 " + common, common, std::nullopt,
                             exact + u" exactly \u00B7 " + decimal};
        }
    }
    return DevResult{exact, exact, std::nullopt, decimal};
}

std::optional<DevResult> scaleForm(const Groups& m)
{
    std::optional<double> w = number(m[1]);
    std::optional<double> h = number(m[2]);
    std::optional<double> n = number(m[3]);
    if (!w || !h || !n || !(*w > 0) || !(*h > 0))
        return std::nullopt;
    bool byWidth = platform::lower(m[4]).front() == u'w';
    double width = byWidth ? *n : *w * *n / *h;
    double height = byWidth ? *h * *n / *w : *n;
    // Sizes of hundreds of digits overflow; they have no text.
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(*w / *h))
        return std::nullopt;
    std::u16string a = autoNumber(width, u"", false);
    std::u16string b = autoNumber(height, u"", false);
    return DevResult{a + u" \u00D7 " + b, a + u"x" + b, std::nullopt,
                     m[1] + u":" + m[2] + u" = " + decimalRatio(*w / *h)};
}

// Whether the line can be an aspect line at all: it starts with "aspect" or "ratio", or with ASCII
// digits (others never read as numbers), an optional fraction, white space and a separator.
// Ordinary lines ("5 km in m") fail here without running a pattern.
bool mayBeAspect(std::u16string_view s)
{
    if (startsWithWord(s, u"aspect") || startsWithWord(s, u"ratio"))
        return true;
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    size_t i = 0;
    while (i < s.size() && digit(s[i]))
        ++i;
    if (i == 0)
        return false;
    if (i < s.size() && s[i] == u'.')
        for (++i; i < s.size() && digit(s[i]); ++i) {
        }
    while (i < s.size() && (u_isUWhiteSpace(s[i]) || u_charType(s[i]) == U_SPACE_SEPARATOR))
        ++i;
    return i < s.size() && (s[i] == u'x' || s[i] == u'X' || s[i] == u'\u00D7' || s[i] == u':');
}

std::optional<DevResult> aspectLine(std::u16string_view line)
{
    if (!mayBeAspect(line))
        return std::nullopt;
    static const Regex ratioAfter(
        uR"re(^(\d+(?:\.\d+)?)\s*[x×:]\s*(\d+(?:\.\d+)?)(?:(?:\s+(?:in|to|as|into|→|->)\s+|\s*→\s*)|\s+)(?:aspect\s+)?(?:ratio|aspect)$)re");
    static const Regex ratioBefore(
        uR"re(^(?:aspect\s+)?(?:ratio|aspect)(?:\s+of)?\s+(\d+(?:\.\d+)?)\s*[x×:]\s*(\d+(?:\.\d+)?)$)re");
    static const Regex scale(
        uR"re(^(\d+(?:\.\d+)?)\s*[x×:]\s*(\d+(?:\.\d+)?)\s+(?:at\s+|for\s+|@\s*)?(\d+(?:\.\d+)?)\s*(?:px\s*)?(w|wide|width|h|high|tall|height)$)re");
    std::optional<Groups> m = ratioAfter.match(line);
    if (!m)
        m = ratioBefore.match(line);
    if (m) {
        if (std::optional<DevResult> r = ratioForm(*m))
            return r;
    }
    if (std::optional<Groups> s = scale.match(line))
        return scaleForm(*s);
    return std::nullopt;
}

// ---- colours

struct RGBA {
    double r, g, b, a; // each 0 to 1
};

std::optional<RGBA> hexColor(std::u16string digits)
{
    if (digits.size() == 3 || digits.size() == 4) {
        std::u16string doubled;
        for (char16_t c : digits)
            doubled.append(2, c);
        digits = doubled;
    }
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    uint64_t n = 0;
    for (char16_t c : digits) {
        int d = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
        if (d < 0)
            return std::nullopt;
        n = n << 4 | static_cast<uint64_t>(d);
    }
    double alpha = 1;
    if (digits.size() == 8) {
        alpha = static_cast<double>(n & 0xFF) / 255;
        n >>= 8;
    }
    return RGBA{static_cast<double>(n >> 16 & 0xFF) / 255, static_cast<double>(n >> 8 & 0xFF) / 255,
                static_cast<double>(n & 0xFF) / 255, alpha};
}

struct HSL {
    double h; // degrees, [0, 360)
    double s; // [0, 1]
    double l; // [0, 1]
};

HSL hsl(const RGBA& c)
{
    double max = std::max({c.r, c.g, c.b});
    double min = std::min({c.r, c.g, c.b});
    double l = (max + min) / 2;
    if (max == min)
        return {0, 0, l};
    double d = max - min;
    double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double h;
    if (max == c.r)
        h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
    else if (max == c.g)
        h = (c.b - c.r) / d + 2;
    else
        h = (c.r - c.g) / d + 4;
    return {h * 60, s, l};
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// Alpha of the functional forms: 1 when absent, 1 when it does not read, a percentage or a
// fraction otherwise.
double alphaOf(const std::u16string& value, const std::u16string& percent)
{
    if (value.empty())
        return 1;
    double a = number(value).value_or(1);
    return clamp01(percent == u"%" ? a / 100 : a);
}

// A colour read from the line, with what follows it and the target used when nothing does.
struct Source {
    RGBA colour;
    std::u16string rest;
    std::u16string_view target;
};

std::optional<Source> hexSource(std::u16string_view line)
{
    static const Regex hex(uR"re(^#([0-9a-f]{3,8})(.*)$)re");
    if (line.empty() || line[0] != u'#' || !isColorLine(line))
        return std::nullopt;
    std::optional<Groups> m = hex.match(line);
    if (!m)
        return std::nullopt;
    std::optional<RGBA> c = hexColor((*m)[1]);
    if (!c)
        return std::nullopt;
    return Source{*c, (*m)[2], u"rgb"};
}

std::optional<Source> rgbSource(std::u16string_view line)
{
    static const Regex rgb(
        uR"re(^rgba?\(\s*(-?\d+(?:\.\d+)?)(%?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)(%?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)(%?)\s*(?:[,/]\s*(-?\d+(?:\.\d+)?)(%?)\s*)?\)(.*)$)re");
    std::optional<Groups> m = rgb.match(line);
    if (!m)
        return std::nullopt;
    const Groups& g = *m;
    auto channel = [&](size_t i) {
        double x = number(g[i]).value_or(0);
        return clamp01(g[i + 1] == u"%" ? x / 100 : x / 255);
    };
    return Source{
        {channel(1), channel(3), channel(5), alphaOf(g[7], g[8])},
        g[9], u"hex"
    };
}

std::optional<Source> hslSource(std::u16string_view line)
{
    static const Regex pattern(
        uR"re(^hsla?\(\s*(-?\d+(?:\.\d+)?)(%?)\s*(?:deg)?[,\s]\s*(-?\d+(?:\.\d+)?)(%?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)(%?)\s*(?:[,/]\s*(-?\d+(?:\.\d+)?)(%?)\s*)?\)(.*)$)re");
    std::optional<Groups> m = pattern.match(line);
    if (!m)
        return std::nullopt;
    const Groups& g = *m;
    std::optional<double> h = number(g[1]);
    std::optional<double> s = number(g[3]);
    std::optional<double> l = number(g[5]);
    // A hue of hundreds of digits has no angle.
    if (!h || !s || !l || !std::isfinite(*h))
        return std::nullopt;
    double hue = std::fmod(std::fmod(*h, 360) + 360, 360);
    double sat = clamp01(*s / 100);
    double light = clamp01(*l / 100);
    double a = sat * std::min(light, 1 - light);
    auto f = [&](double n) {
        double k = std::fmod(n + hue / 30, 12);
        return light - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return Source{
        {f(0), f(8), f(4), alphaOf(g[7], g[8])},
        g[9], u"hex"
    };
}

// The target word after a colour: "hex", "rgb" or "hsl" ("rgba" and "hsla" name the same), the
// default when nothing follows, none for anything else.
std::optional<std::u16string> colorTarget(std::u16string_view rest, std::u16string_view fallback)
{
    static const Regex target(
        uR"re(^(?:\s+(?:in|to|as|into|→|->)\s+|\s*→\s*)(hex|rgb|rgba|hsl|hsla)$)re");
    std::u16string_view trimmed = trim(rest);
    if (trimmed.empty())
        return std::u16string(fallback);
    std::optional<Groups> m = target.match(u" " + std::u16string(trimmed));
    if (!m)
        return std::nullopt;
    std::u16string word = platform::lower((*m)[1]);
    std::erase(word, u'a');
    return word;
}

// Cut toward zero, not rounded: 127.5 is 127 and 0.999 alpha is 0.99. The nudge of 1e-9 only
// undoes binary error, so that 0.29 × 100 (28.999999999999996) is 29 rather than 28. The callers
// pass values from 0 to 360.
double cutDown(double x)
{
    return std::trunc(x + 1e-9);
}

int cut(double x)
{
    return static_cast<int>(cutDown(x));
}

std::u16string hex2(int n)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    return {digits[n >> 4 & 0xF], digits[n & 0xF]};
}

std::u16string colorText(const RGBA& c, std::u16string_view target)
{
    int r = cut(c.r * 255), g = cut(c.g * 255), b = cut(c.b * 255);
    std::u16string alpha;
    if (c.a < 1) {
        alpha = autoNumber(cutDown(c.a * 100) / 100, u"", false);
        std::replace(alpha.begin(), alpha.end(), u',', u'.');
    }
    auto n = [](int x) { return integer(x); };
    if (target == u"hex") {
        std::u16string text = u"#" + hex2(r) + hex2(g) + hex2(b);
        if (c.a < 1)
            text += hex2(cut(c.a * 255));
        return text;
    }
    if (target == u"rgb") {
        std::u16string body = n(r) + u", " + n(g) + u", " + n(b);
        return alpha.empty() ? u"rgb(" + body + u")" : u"rgba(" + body + u", " + alpha + u")";
    }
    HSL x = hsl(c);
    std::u16string body =
        n(cut(x.h) % 360) + u", " + n(cut(x.s * 100)) + u"%, " + n(cut(x.l * 100)) + u"%";
    return alpha.empty() ? u"hsl(" + body + u")" : u"hsla(" + body + u", " + alpha + u")";
}

std::optional<DevResult> colorLine(std::u16string_view line)
{
    if (line[0] != u'#' && !startsWithWord(line, u"rgb") && !startsWithWord(line, u"hsl"))
        return std::nullopt;
    std::optional<Source> source = hexSource(line);
    if (!source)
        source = rgbSource(line);
    if (!source)
        source = hslSource(line);
    if (!source)
        return std::nullopt;
    std::optional<std::u16string> target = colorTarget(source->rest, source->target);
    if (!target)
        return std::nullopt;
    std::u16string text = colorText(source->colour, *target);
    const RGBA& c = source->colour;
    return DevResult{
        text, text, Swatch{c.r, c.g, c.b},
          std::nullopt
    };
}

// ---- chmod modes

std::optional<DevResult> octalMode(const Groups& m)
{
    int special = m[1].empty() ? 0 : m[1][0] - u'0';
    static constexpr std::array<int, 3> specialBit{4, 2, 1};
    std::u16string text;
    for (size_t i = 0; i < 3; ++i) {
        int d = m[2][i] - u'0';
        text += d & 4 ? u'r' : u'-';
        text += d & 2 ? u'w' : u'-';
        if (special & specialBit[i]) {
            char16_t mark = i < 2 ? u's' : u't';
            text += d & 1 ? mark : static_cast<char16_t>(mark - u'a' + u'A');
        } else {
            text += d & 1 ? u'x' : u'-';
        }
    }
    std::u16string explain = u"owner " + text.substr(0, 3) + u" \u00B7 group " + text.substr(3, 3) +
                             u" \u00B7 others " + text.substr(6, 3);
    return DevResult{text, text, std::nullopt, explain};
}

std::optional<DevResult> symbolicMode(const Groups& m)
{
    const std::u16string& s = m[1];
    if (s.size() != 9)
        return std::nullopt; // a case-folded match of another length is no mode
    static constexpr std::array<int, 3> specialBit{4, 2, 1};
    int special = 0;
    std::u16string digits;
    for (size_t i = 0; i < 3; ++i) {
        char16_t r = s[i * 3], w = s[i * 3 + 1], x = s[i * 3 + 2];
        int d = (r == u'r' ? 4 : 0) + (w == u'w' ? 2 : 0);
        if (x == u'x' || x == u's' || x == u't')
            d += 1;
        if (x == u's' || x == u'S' || x == u't' || x == u'T')
            special += specialBit[i];
        digits += static_cast<char16_t>(u'0' + d);
    }
    std::u16string text = special >= 1 ? integer(special) + digits : digits;
    return DevResult{text, text, std::nullopt, std::nullopt};
}

std::optional<DevResult> chmodLine(std::u16string_view line)
{
    if (!startsWithWord(line, u"chmod"))
        return std::nullopt;
    static const Regex octal(uR"re(^chmod\s+([0-7]?)([0-7]{3})$)re");
    static const Regex symbolic(uR"re(^chmod\s+-?([r-][w-][xsS-][r-][w-][xsS-][r-][w-][xtT-])$)re");
    if (std::optional<Groups> m = octal.match(line))
        return octalMode(*m);
    if (std::optional<Groups> m = symbolic.match(line))
        return symbolicMode(*m);
    return std::nullopt;
}

} // namespace

bool isColorLine(std::u16string_view line)
{
    // The pattern needs "#" and a hex digit first. A header ("# Budget") is told apart without
    // it, and a sheet without colours never compiles it.
    if (line.size() < 2 || line[0] != u'#' || !isHexDigit(line[1]))
        return false;
    static const Regex pattern(
        uR"re(^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})((?:\s+(?:in|to|as|into|→|->)\s+|\s*→\s*)\w+)?\s*$)re");
    std::optional<Groups> m = pattern.match(line);
    if (!m)
        return false;
    if (!(*m)[2].empty())
        return true;
    const std::u16string& digits = (*m)[1];
    return std::any_of(digits.begin(), digits.end(),
                       [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

std::optional<DevResult> devLine(std::u16string_view line)
{
    std::u16string_view s = trim(line);
    if (s.empty())
        return std::nullopt;
    if (std::optional<DevResult> r = aspectLine(s))
        return r;
    if (std::optional<DevResult> r = colorLine(s))
        return r;
    return chmodLine(s);
}

} // namespace tamsu
