// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Value.h"

#include <algorithm>
#include <utility>

namespace tamsu {

// Defines the evaluation state and change counter that engines share, and the out-of-line helpers
// for values and notes.
std::vector<std::u16string> notes;
bool usedNow = false;
bool usedRates = false;

namespace {
uint64_t generation = 0;
} // namespace

uint64_t settingsGeneration()
{
    return generation;
}

void settingsChanged()
{
    ++generation;
}

int16_t SmallOptional::narrow(int value)
{
    // The bound is inclusive because -32,768 marks an empty setting: -32,767 is stored, -32,768
    // throws.
    if (value <= none || value > std::numeric_limits<int16_t>::max())
        throw EvalError::domain;
    return static_cast<int16_t>(value);
}

Value textValue(double v, std::u16string text)
{
    Value r{v};
    r.text = std::move(text);
    return r;
}

void note(std::u16string_view text)
{
    // A linear search keeps the notes in order of first appearance.
    if (std::find(notes.begin(), notes.end(), text) == notes.end())
        notes.emplace_back(text);
}

} // namespace tamsu
