// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>

class QWidget;

namespace tamsu::app::Activation {

// Whether hiding the window unmaps it rather than minimising it. Under Wayland a program cannot
// take its window out of the minimised state (xdg-shell has no request for it), so a hidden
// window is unmapped and mapped again when it is shown.
bool hideUnmaps();

// Runs `show` (which shows, raises and activates `window`) for a launch that handed
// over its launcher's token and startup id (either may be empty).
// - Wayland: the compositor lets a window come forward only with a token of its own, which Qt
//   takes from XDG_ACTIVATION_TOKEN when the window asks to be activated. The variable is set
//   for the call only, so that no program started later inherits a used token.
// - X11: the window manager is asked to activate the window at the time of the launch, which
//   its focus-stealing prevention accepts, and the launcher's startup notification (its busy
//   cursor) is ended, as the window that would have ended it is ours.
void bringForward(QWidget* window, const QByteArray& activationToken, const QByteArray& startupId,
                  const std::function<void()>& show);

// The startup-notification message that ends the launch `startupId`, without its final NUL.
QByteArray startupRemoveMessage(const QByteArray& startupId);
// The X server time in a startup id ("..._TIME<number>"); 0 when there is none.
uint32_t startupTime(const QByteArray& startupId);

} // namespace tamsu::app::Activation
