// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

namespace tamsu::app {

// While it lives, work that the engine's worker threads hand to the main thread runs on Qt's
// event loop. Make it after the QApplication and let it go before the application is torn
// down: once it is gone no further task reaches Qt, even from a thread that is posting just
// then.
class QtDispatch {
public:
    QtDispatch();
    ~QtDispatch();

    QtDispatch(const QtDispatch&) = delete;
    QtDispatch& operator=(const QtDispatch&) = delete;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace tamsu::app
