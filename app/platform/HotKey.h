// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace tamsu::app::HotKey {

// Grabs Alt+Space on the X11 root window (also with Caps Lock and Num Lock on) and calls
// `handler` on each press, replacing an earlier handler. The grab is made once per process and
// kept until it ends. A key that another client holds already, or a session without X11
// (Wayland, offscreen), leaves the application without the hot key, silently.
void registerHotKey(std::function<void()> handler);

// Whether the grab succeeded; for tests and diagnostics.
bool isGrabbed();

} // namespace tamsu::app::HotKey
