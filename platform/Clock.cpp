#include "platform/Clock.h"

#include <chrono>

namespace tamsu::platform {

namespace {
std::optional<double> pinned;
}

double now()
{
    if (pinned)
        return *pinned;
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void pinNow(std::optional<double> secondsSince1970)
{
    pinned = secondsSince1970;
}

} // namespace tamsu::platform
