// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

// What the application's arguments ask for, read before anything starts. Our own options are
// -h/--help and -v/--version; the options of Qt and its X11 platform (-platform NAME,
// -style NAME, -display HOST:N...), in their one- and two-dash forms, are Qt's to take; an
// argument that does not start with "-" (a "tamsu:" address, a file) or comes after "--" is
// no option. Anything else that starts with "-" is an unknown option, which is an error, as
// for GNU programs. The arguments are read in order and the first question or error decides.
namespace tamsu::app::CommandLine {

enum class Ask {
    start,   // nothing asked: the application starts
    help,    // -h or --help
    version, // -v or --version
    unknown, // an option neither ours nor Qt's
};

struct Request {
    Ask ask = Ask::start;
    std::string option; // the unknown option as given
};

// `arguments` without the program's name.
Request read(std::span<const std::string_view> arguments);

} // namespace tamsu::app::CommandLine
