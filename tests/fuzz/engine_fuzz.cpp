// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes, read as UTF-8 and as raw UTF-16, to a sheet evaluation. Any crash,
// sanitizer report, leak or input slower than the run's time-out is a finding.
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool same(const tamsu::LineOutput& a, const tamsu::LineOutput& b)
{
    auto plot = [](const std::optional<tamsu::Plot>& p, const std::optional<tamsu::Plot>& q) {
        return !p == !q && (!p || (p->ys == q->ys && p->from == q->from && p->to == q->to));
    };
    auto swatch = [](const std::optional<tamsu::Swatch>& p, const std::optional<tamsu::Swatch>& q) {
        return !p == !q && (!p || (p->r == q->r && p->g == q->g && p->b == q->b));
    };
    return a.display == b.display && a.copy == b.copy && a.explain == b.explain &&
           a.highlights == b.highlights && plot(a.plot, b.plot) && swatch(a.swatch, b.swatch);
}

// What `reused` gave for `text` is what a fresh engine gives for it now; a difference is a
// finding.
void compareWithFresh(const tamsu::Engine& reused, const std::vector<tamsu::LineOutput>& got,
                      const std::u16string& text)
{
    tamsu::Engine fresh;
    std::vector<tamsu::LineOutput> want = fresh.evaluate(text);
    bool equal = got.size() == want.size() && reused.isLive == fresh.isLive &&
                 reused.totalDisplay == fresh.totalDisplay && reused.totalCopy == fresh.totalCopy &&
                 reused.nextLiveChange() == fresh.nextLiveChange();
    for (size_t i = 0; equal && i < got.size(); ++i)
        equal = same(got[i], want[i]);
    if (!equal)
        std::abort();
}

// An engine that evaluated `before` and then `after` gives what a fresh engine gives for
// `after`, also when another engine evaluated in between (another sheet's holidays, screen
// density and clock readers); and so it does a second and a day later, the text unchanged,
// as the live timer evaluates it, and for `before` again after that.
void checkIncremental(const std::u16string& before, const std::u16string& after)
{
    tamsu::Engine reused;
    reused.evaluate(before);
    tamsu::Engine other;
    other.evaluate(u"holidays = [2026-03-16]\nppi = 40\nnow\n3 px");
    compareWithFresh(reused, reused.evaluate(after), after);
    for (double later : {1.0, 86400.0}) {
        tamsu::platform::pinNow(1773480600 + later);
        compareWithFresh(reused, reused.evaluate(after), after);
    }
    // And back to `before`, seconds after the live timer evaluated `after` again: results kept
    // past the instant they read meanwhile are read as they are now.
    tamsu::platform::pinNow(1773480600 + 86407);
    reused.evaluate(after);
    compareWithFresh(reused, reused.evaluate(before), before);
    tamsu::platform::pinNow(1773480600);
}

} // namespace

// Builds every table that is made on first use (units, words, zones, holidays, functions), so
// the one-time cost of a fresh process is not taken for a slow input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tamsu::platform::pinNow(1773480600);
    tamsu::Engine engine;
    engine.evaluate(u"time in Tokyo\n3pm EST in Berlin\nworkdays in march\n5 km in miles\n"
                    u"sqrt(2) + mean(1, 2)\n#ff8800\nsolve x^2 = 2\nplot sin(x)\nsum");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tamsu::platform::pinNow(1773480600); // 2026-03-14T09:30:00Z
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        tamsu::Engine engine;
        engine.evaluate(tamsu::platform::fromUtf8(bytes));
    }
    // The same bytes as UTF-16 code units reach unpaired surrogates and every BMP character.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i + 1 < size; i += 2)
        units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    tamsu::Engine engine;
    engine.evaluate(units);
    // The bytes as two versions of one sheet: the text without its first line, then whole.
    // Eight more evaluations: only for inputs short enough to stay within the time-out.
    if (size <= 1024) {
        const std::u16string text = tamsu::platform::fromUtf8(bytes);
        const size_t cut = text.find(u'\n');
        checkIncremental(cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1),
                         text);
    }
    return 0;
}
