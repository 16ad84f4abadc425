// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Beep.h"

#include <QApplication>

namespace tamsu::app::Beep {

namespace {

// Adds one to a plain process-wide counter before each system beep and reports the total.
int beeps = 0;

} // namespace

void beep()
{
    ++beeps;
    QApplication::beep();
}

int count()
{
    return beeps;
}

} // namespace tamsu::app::Beep
