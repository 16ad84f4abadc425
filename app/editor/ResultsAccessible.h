// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tamsu::app {

// Gives the results column to assistive tools (AT-SPI through Qt): the overlay is a list whose
// items are the results of the lines in view, each named by its result and described by its
// line. Installed once, before the first overlay asks for an interface.
void installResultsAccessibility();

} // namespace tamsu::app
