// Feeds arbitrary bytes, read as UTF-8 and as raw UTF-16, to a sheet evaluation. Any crash,
// sanitizer report, leak or input slower than the run's time-out is a finding.
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    return 0;
}
