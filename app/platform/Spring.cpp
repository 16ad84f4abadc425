// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Spring.h"

#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace tamsu::app::Spring {

namespace {

constexpr Params sheetsPanelSpring{0.28, 0.85};
constexpr Params settingsPageSpring{0.25, 0.85};
constexpr Params stepperSpring{0.5, 0.85};

constexpr double tolerance = 0.001; // of the full travel

// When an under-damped spring comes to rest: its distance from rest, e^(-ζωt)·|cos + ζω/ωd·sin|,
// stays below e^(-ζωt)/√(1 − ζ²), so the time where that bound meets the tolerance.
// A spring without oscillation creeps toward rest; it is stepped through in milliseconds.
double restTime(Params spring)
{
    if (!(spring.response > 0.0) || !(spring.damping > 0.0)) {
        return 0.0;
    }
    const double omega = 2.0 * std::numbers::pi / spring.response; // radians per second
    const double zeta = spring.damping;
    if (zeta < 1.0) {
        return std::log(1.0 / (tolerance * std::sqrt(1.0 - zeta * zeta))) / (zeta * omega);
    }
    double seconds = 0.0;
    while (seconds < 60.0 && 1.0 - position(spring, seconds) > tolerance) {
        seconds += 0.001;
    }
    return seconds;
}

template <const Params& spring> qreal ease(qreal progress)
{
    if (progress >= 1.0) {
        return 1.0;
    }
    if (progress <= 0.0) {
        return 0.0;
    }
    static const double length = settlingTime(spring);
    return position(spring, progress * length);
}

} // namespace

Params params(Kind kind)
{
    switch (kind) {
    case Kind::sheetsPanel: return sheetsPanelSpring;
    case Kind::settingsPage: return settingsPageSpring;
    case Kind::stepper: return stepperSpring;
    }
    return settingsPageSpring;
}

double position(Params spring, double seconds)
{
    if (seconds <= 0.0) {
        return 0.0;
    }
    if (!(spring.response > 0.0) || !(spring.damping > 0.0)) {
        return 1.0; // no spring: at rest at once
    }
    const double omega = 2.0 * std::numbers::pi / spring.response; // radians per second
    const double zeta = spring.damping;
    if (zeta >= 1.0) {
        // At or past critical damping there is no oscillation; taken as critical.
        return 1.0 - std::exp(-omega * seconds) * (1.0 + omega * seconds);
    }
    const double damped = omega * std::sqrt(1.0 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1.0 - decay * (std::cos(damped * seconds) +
                          zeta * omega / damped * std::sin(damped * seconds));
}

double settlingTime(Params spring)
{
    return restTime(spring);
}

int durationMs(Kind kind)
{
    if (!animationsEnabled()) {
        return 0;
    }
    return static_cast<int>(std::lround(settlingTime(params(kind)) * 1000.0));
}

QEasingCurve curve(Kind kind)
{
    QEasingCurve eased;
    switch (kind) {
    case Kind::sheetsPanel: eased.setCustomType(&ease<sheetsPanelSpring>); break;
    case Kind::settingsPage: eased.setCustomType(&ease<settingsPageSpring>); break;
    case Kind::stepper: eased.setCustomType(&ease<stepperSpring>); break;
    }
    return eased;
}

void configure(QVariantAnimation& animation, Kind kind)
{
    animation.setEasingCurve(curve(kind));
    animation.setDuration(durationMs(kind));
}

bool animationsEnabled()
{
    return qEnvironmentVariable("TAMSU_TEST_ANIMATIONS") != QLatin1String("off");
}

} // namespace tamsu::app::Spring
