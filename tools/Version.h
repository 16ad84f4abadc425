// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What --version prints, the same for the command-line tool and the application: the name,
// the version, the copyright and the licence, as GNU programs print them.

#include <string>
#include <string_view>

namespace tamsu {

inline std::string versionText(std::string_view program)
{
    return std::string(program) +
           " " TAMSU_VERSION "\n"
           "Copyright (C) 2026 The Tamsu developers\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace tamsu
