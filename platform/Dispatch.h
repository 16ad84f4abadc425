// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// How work done on another thread gets back to the main thread. All engine state (the unit
// registry, the rates) is touched on the main thread only; worker threads hand their results
// over as tasks. The application installs a dispatcher that posts into its event loop; without
// one, tasks wait in a queue that tests and the driver drain by hand.
namespace tamsu::platform {

using Task = std::function<void()>;

// Installs the host's way of running a task on the main thread later. `post` must be safe to
// call from any thread. An empty function restores the built-in queue.
void setMainDispatcher(std::function<void(Task)> post);

// Hands a task to the main thread; safe from any thread. Never runs the task synchronously.
void postToMain(Task task);

// Built-in queue only: runs the tasks queued so far, on the calling thread, and returns how many
// ran. Tasks posted while draining wait for the next call.
int drainMainQueue();

// Built-in queue only: drains the queue repeatedly until `until` holds or `timeoutSeconds` have
// passed, sleeping while nothing is queued. Returns whether `until` held.
bool runMainQueueUntil(const std::function<bool()>& until, double timeoutSeconds);

} // namespace tamsu::platform
