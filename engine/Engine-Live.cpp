#include "engine/Engine.h"
#include "platform/Clock.h"

#include <cmath>

namespace tamsu {

std::optional<double> Engine::nextLiveChange() const
{
    if (!isLive)
        return std::nullopt;
    // The finest step any live result shows is a second.
    return std::floor(platform::now()) + 1;
}

} // namespace tamsu
