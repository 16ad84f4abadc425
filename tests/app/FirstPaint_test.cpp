// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FirstPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tamsu::app {
namespace {

using namespace std::chrono_literals;

// Runs the real event loop against throwaway widgets to check when FirstPaint emits painted: after
// a paint, at its latest time, or not at all. waitFor pumps events until its condition holds or
// the time is up, then asks once more, so its result is the final state.
bool waitFor(const std::function<bool()>& done, int ms = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(FirstPaint, SignalsOnceAfterTheFirstPaintAndNotBefore)
{
    QWidget widget;
    widget.resize(200, 100);
    int runs = 0;
    bool shown = false;
    // With a 60 s limit, far beyond waitFor's 2 s, a signal seen here can't come from the timeout.
    QPointer<FirstPaint> watch = new FirstPaint(&widget, 60s);
    QObject::connect(watch, &FirstPaint::painted, [&] {
        ++runs;
        shown = widget.isVisible();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0); // not shown, not painted: it waits
    widget.show();
    ASSERT_TRUE(waitFor([&] { return runs > 0; }));
    EXPECT_TRUE(shown);
    widget.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    // Nothing here deletes the watcher and its widget still lives, so a null QPointer means it
    // deleted itself.
    EXPECT_TRUE(waitFor([&] { return watch.isNull(); })); // and it is gone
}

TEST(FirstPaint, SignalsByTheLatestTimeWithoutAPaint)
{
    QWidget widget; // never shown
    int runs = 0;
    QObject::connect(new FirstPaint(&widget, 50ms), &FirstPaint::painted, [&] { ++runs; });
    ASSERT_TRUE(waitFor([&] { return runs > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, NothingReachesAReceiverOrComesFromAWidgetThatIsGone)
{
    int runs = 0;
    {
        QWidget widget;
        auto receiver = std::make_unique<QObject>();
        QObject::connect(new FirstPaint(&widget, 30ms), &FirstPaint::painted, receiver.get(),
                         [&] { ++runs; });
        receiver.reset();
        widget.show();
        // A condition that never holds spins the loop for the full 150 ms, five times the 30 ms
        // limit, so a late signal would be counted.
        waitFor([] { return false; }, 150);
    }
    {
        auto widget = std::make_unique<QWidget>();
        QObject receiver;
        QObject::connect(new FirstPaint(widget.get(), 30ms), &FirstPaint::painted, &receiver,
                         [&] { ++runs; });
        widget.reset();
        waitFor([] { return false; }, 150);
    }
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace tamsu::app
