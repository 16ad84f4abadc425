#include "app/platform/FirstPaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, int ms = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(FirstPaint, RunsOnceAfterTheFirstPaintAndNotBefore)
{
    QWidget widget;
    widget.resize(200, 100);
    QObject context;
    int runs = 0;
    bool paintedFirst = false;
    afterFirstPaint(&widget, &context, 60s, [&] {
        ++runs;
        paintedFirst = widget.isVisible();
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0); // not shown, not painted: it waits
    widget.show();
    ASSERT_TRUE(waitFor([&] { return runs > 0; }));
    EXPECT_TRUE(paintedFirst);
    widget.update();
    widget.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, RunsByTheLatestTimeWithoutAPaint)
{
    QWidget widget; // never shown
    QObject context;
    int runs = 0;
    afterFirstPaint(&widget, &context, 50ms, [&] { ++runs; });
    ASSERT_TRUE(waitFor([&] { return runs > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, NothingRunsOnceTheContextOrTheWidgetIsGone)
{
    int runs = 0;
    {
        QWidget widget;
        auto context = std::make_unique<QObject>();
        afterFirstPaint(&widget, context.get(), 30ms, [&] { ++runs; });
        context.reset();
        widget.show();
        waitFor([] { return false; }, 150);
    }
    {
        auto widget = std::make_unique<QWidget>();
        QObject context;
        afterFirstPaint(widget.get(), &context, 30ms, [&] { ++runs; });
        widget.reset();
        waitFor([] { return false; }, 150);
    }
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace tamsu::app
