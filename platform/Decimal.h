// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Decimal rounding of doubles on their decimal digits. A double such as 2.675 is stored as
// 2.67499999999999982236431605997495353221893310546875; a user who typed 2.675 means the five
// characters, so rounding works on the shortest text that reads back to the same double and
// never on binary tricks such as round(x * 100) / 100.
namespace tamsu::platform {

enum class Rounding {
    halfAwayFromZero, // to the nearest, halves away from zero (2.5 to 3, -2.5 to -3)
    halfEven,         // to the nearest, halves to the even neighbour (2.5 to 2, 3.5 to 4)
    awayFromZero,     // to the neighbour of larger magnitude (1.21 to 1.3, -1.21 to -1.3)
    towardZero,       // to the neighbour of smaller magnitude (1.29 to 1.2, -1.29 to -1.2)
};

// x rounded to `places` digits after the decimal point (a negative count rounds to tens,
// hundreds ...), read back as the nearest double. Non-finite x comes back unchanged; a result
// beyond the double range is infinite; a zero result is +0.
double roundDecimal(double x, int64_t places, Rounding mode);

} // namespace tamsu::platform
