#include "engine/Value.h"

#include <algorithm>

namespace tamsu {

std::vector<std::u16string> notes;
bool usedNow = false;
bool usedRates = false;

void note(std::u16string_view text)
{
    if (std::find(notes.begin(), notes.end(), text) == notes.end())
        notes.emplace_back(text);
}

} // namespace tamsu
