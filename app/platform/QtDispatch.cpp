// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/QtDispatch.h"

#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace tamsu::app {

struct QtDispatch::State {
    std::mutex mutex;
    bool open = true;
};

QtDispatch::QtDispatch()
    : state(std::make_shared<State>())
{
    platform::setMainDispatcher([state = state](platform::Task task) {
        // Held while posting, so that the destructor cannot return in the middle of a post.
        std::lock_guard lock(state->mutex);
        QCoreApplication* app = QCoreApplication::instance();
        if (state->open && app) {
            QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
        }
    });
}

QtDispatch::~QtDispatch()
{
    platform::setMainDispatcher({});
    std::lock_guard lock(state->mutex);
    state->open = false;
}

} // namespace tamsu::app
