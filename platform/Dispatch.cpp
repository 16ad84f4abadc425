// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dispatch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tamsu::platform {

namespace {

struct MainQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> tasks;
    std::function<void(Task)> dispatcher; // the host's, when one is installed
};

// Never destroyed: worker threads may still post while static objects are torn down at exit.
MainQueue& mainQueue()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

} // namespace

void setMainDispatcher(std::function<void(Task)> post)
{
    MainQueue& q = mainQueue();
    std::lock_guard lock(q.mutex);
    q.dispatcher = std::move(post);
}

void postToMain(Task task)
{
    MainQueue& q = mainQueue();
    std::unique_lock lock(q.mutex);
    if (q.dispatcher) {
        // Call the host without our lock held: its queue has locks of its own.
        auto dispatcher = q.dispatcher;
        lock.unlock();
        dispatcher(std::move(task));
        return;
    }
    q.tasks.push_back(std::move(task));
    lock.unlock();
    q.posted.notify_all();
}

int drainMainQueue()
{
    MainQueue& q = mainQueue();
    std::deque<Task> batch;
    {
        std::lock_guard lock(q.mutex);
        batch.swap(q.tasks);
    }
    int ran = 0;
    for (Task& task : batch) {
        if (task)
            task();
        ++ran;
    }
    return ran;
}

bool runMainQueueUntil(const std::function<bool()>& until, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeoutSeconds));
    MainQueue& q = mainQueue();
    for (;;) {
        drainMainQueue();
        if (until())
            return true;
        std::unique_lock lock(q.mutex);
        if (!q.posted.wait_until(lock, deadline, [&] { return !q.tasks.empty(); }))
            return until();
    }
}

} // namespace tamsu::platform
