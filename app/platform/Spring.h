// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEasingCurve>

class QVariantAnimation;

// Spring motion for animated changes: the step response of a damped spring, given as its
// response (the period of the undamped spring, in seconds) and its damping fraction.
namespace tamsu::app::Spring {

struct Params {
    double response; // seconds
    double damping;  // fraction of critical damping, (0, 1] here
};

// The springs in use, each with its own easing function.
enum class Kind {
    sheetsPanel,  // opening and closing the sheets panel
    settingsPage, // theme, material and appearance changes on the settings page
    stepper,      // the stepper's value
};

Params params(Kind kind);

// The spring's position at `seconds` after release from 0 toward 1; it overshoots slightly.
double position(Params spring, double seconds);

// Seconds until the spring stays within 0.1 % of its rest: the length of its animation.
double settlingTime(Params spring);

// settlingTime in whole milliseconds, 0 while animations are off.
int durationMs(Kind kind);

// An easing curve of the spring over its settling time: 0 at progress 0, exactly 1 at 1.
QEasingCurve curve(Kind kind);

// Applies the spring's curve and duration to an animation (duration 0 when animations are off,
// so the end value is set at once).
void configure(QVariantAnimation& animation, Kind kind);

// False when the environment has TAMSU_TEST_ANIMATIONS=off, which tests set so that every
// animated change lands at once.
bool animationsEnabled();

} // namespace tamsu::app::Spring
