// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Spring.h"

#include <QVariantAnimation>

#include <cmath>
#include <gtest/gtest.h>

namespace tamsu::app {
namespace {

// Checks spring motion from three sides: the shape of the easing curves, how the settling times
// compare, and what configure puts on an animation with animations on or off. Curves take progress
// from 0 to 1 while position takes seconds, and the settling time becomes the animation's
// duration. The first test walks this array, so a kind left out of it gets no curve check.
constexpr Spring::Kind kinds[] = {Spring::Kind::sheetsPanel, Spring::Kind::settingsPage,
                                  Spring::Kind::stepper};

TEST(Spring, CurvesRunFromZeroToOneAndSettle)
{
    for (Spring::Kind kind : kinds) {
        const Spring::Params spring = Spring::params(kind);
        SCOPED_TRACE(spring.response);
        const QEasingCurve curve = Spring::curve(kind);
        EXPECT_EQ(curve.type(), QEasingCurve::Custom);
        EXPECT_EQ(curve.valueForProgress(0.0), 0.0);
        EXPECT_EQ(curve.valueForProgress(1.0), 1.0);
        // It moves quickly at first, overshoots a little and never strays far.
        EXPECT_GT(curve.valueForProgress(0.3), 0.8);
        double highest = 0.0;
        for (int step = 0; step <= 1000; ++step) {
            const double value = curve.valueForProgress(step / 1000.0);
            highest = std::max(highest, value);
            EXPECT_GE(value, 0.0);
        }
        EXPECT_GT(highest, 1.0);
        EXPECT_LT(highest, 1.02);
        // From its settling time on it stays within the tolerance for good.
        const double settle = Spring::settlingTime(spring);
        // The fatal assertion ends the whole test at the first bad sample instead of reporting
        // thousands of them.
        for (double t = settle; t < settle * 4; t += 0.001) {
            ASSERT_LT(std::fabs(1.0 - Spring::position(spring, t)), 0.001) << t;
        }
        // Half way there the spring is still outside the tolerance, so a settling time that is far
        // too long fails here.
        EXPECT_GT(std::fabs(1.0 - Spring::position(spring, settle * 0.5)), 0.001);
    }
}

TEST(Spring, LongerResponseTakesLonger)
{
    const double panel = Spring::settlingTime(Spring::params(Spring::Kind::sheetsPanel));
    const double page = Spring::settlingTime(Spring::params(Spring::Kind::settingsPage));
    const double stepper = Spring::settlingTime(Spring::params(Spring::Kind::stepper));
    EXPECT_LT(page, panel);
    EXPECT_LT(panel, stepper);
    EXPECT_GT(page, 0.2);
    EXPECT_LT(stepper, 1.0);
    // Critically damped and degenerate springs still come to rest.
    EXPECT_GT(Spring::settlingTime({0.3, 1.0}), 0.0);
    // A response of zero counts as already arrived, and a negative time as not yet started.
    EXPECT_EQ(Spring::position({0.0, 0.85}, 0.1), 1.0);
    EXPECT_EQ(Spring::position({0.3, 0.85}, -1.0), 0.0);
}

TEST(Spring, AnimationsOffLandAtOnce)
{
    // The test harness runs with TAMSU_TEST_ANIMATIONS=off.
    qputenv("TAMSU_TEST_ANIMATIONS", "off");
    EXPECT_FALSE(Spring::animationsEnabled());
    QVariantAnimation animation;
    Spring::configure(animation, Spring::Kind::sheetsPanel);
    EXPECT_EQ(animation.duration(), 0);
    EXPECT_EQ(animation.easingCurve().type(), QEasingCurve::Custom);

    qputenv("TAMSU_TEST_ANIMATIONS", "on");
    // The same process sees the changed variable, so the answer must not be cached.
    EXPECT_TRUE(Spring::animationsEnabled());
    Spring::configure(animation, Spring::Kind::stepper);
    // The animation is reused, so configure must replace the earlier duration of 0.
    EXPECT_EQ(animation.duration(),
              std::lround(Spring::settlingTime(Spring::params(Spring::Kind::stepper)) * 1000));
    qputenv("TAMSU_TEST_ANIMATIONS", "off");
}

} // namespace
} // namespace tamsu::app
