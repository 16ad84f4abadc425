// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The system beep of a command that cannot act. Every beep is counted, so a test sees that a
// command refused even where the platform plays no sound (the offscreen platform).
namespace tamsu::app::Beep {

void beep();

// Beeps since the start of the process.
int count();

} // namespace tamsu::app::Beep
