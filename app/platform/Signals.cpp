// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tamsu::app {

namespace {

// The handler gets only a signal number, so the pipe is global: the constructor opens it before
// installing handlers, and drain() emits what they wrote. Both ends are -1 without a pipe.
int pipeFds[2] = {-1, -1};

void onSignal(int number)
{
    // write() may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // Nothing to do when the pipe is full: a termination is already on its way.
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &byte, 1);
    errno = saved;
}

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    // Non-blocking, so that a full pipe cannot hang the handler and drain()'s last read returns
    // instead of waiting.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};

    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handled) {
        sigaction(number, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (pipeFds[0] < 0) {
        return;
    }
    // Default handling returns before the pipe closes, or a late signal would write to a closed
    // descriptor.
    for (int number : handled) {
        std::signal(number, SIG_DFL);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::drain()
{
    char bytes[16];
    ssize_t count = 0;
    while ((count = read(pipeFds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT received(static_cast<unsigned char>(bytes[i]));
        }
    }
}

} // namespace tamsu::app
