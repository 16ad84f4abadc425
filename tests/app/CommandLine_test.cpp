// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::app {
namespace {

using CommandLine::Ask;

// Runs a table of argument lists through CommandLine::read and compares both fields of the
// returned request with the row's. The rows fix an order rule: reading goes from left to right and
// the first argument that decides wins, so "--help" before "--bogus" gives Ask::help, while the
// same two swapped give Ask::unknown with "--bogus". A list where nothing decides, the empty one
// included, gives Ask::start.
TEST(CommandLine, OurOptionsQtsOptionsAndTheRest)
{
    struct Case {
        // Holds no program name: the first element is already an argument. The views point at
        // string literals, so they stay valid for the whole test.
        std::vector<std::string_view> arguments;
        Ask ask;
        // Empty unless ask is Ask::unknown; then it is the whole argument as given, dashes and any
        // "=value" included, as in "-reverse=yes".
        std::string option; // the unknown one
    };

    // A value is the option's, whatever it looks like; after "--" nothing is an option. A flag
    // of Qt's takes no value, and a name Qt does not know is no option of Qt's.
    const Case cases[] = {
        {{},                                             Ask::start,   ""            },
        {{"tamsu://open"},                               Ask::start,   ""            },
        {{"TAMSU:x", "notes.txt", "-"},                  Ask::start,   ""            },
        {{"--help"},                                     Ask::help,    ""            },
        {{"-h"},                                         Ask::help,    ""            },
        {{"--version"},                                  Ask::version, ""            },
        {{"-v"},                                         Ask::version, ""            },
        {{"tamsu:x", "--version", "--help"},             Ask::version, ""            }, // the first
        {{"--help", "--bogus"},                          Ask::help,    ""            },
        {{"--bogus"},                                    Ask::unknown, "--bogus"     },
        {{"-x"},                                         Ask::unknown, "-x"          },
        {{"--helpme"},                                   Ask::unknown, "--helpme"    },
        {{"--bogus", "--help"},                          Ask::unknown, "--bogus"     },
        {{"-platform", "xcb", "-style", "fusion"},       Ask::start,   ""            },
        {{"--platform", "offscreen", "--reverse"},       Ask::start,   ""            },
        {{"-style=fusion", "--stylesheet=a.qss"},        Ask::start,   ""            },
        {{"-qmljsdebugger=port:1234", "-session", "s1"}, Ask::start,   ""            },
        {{"-display", ":1", "-geometry", "800x600+0+0"}, Ask::start,   ""            },
        {{"-name", "n", "-title", "t", "-cmap"},         Ask::start,   ""            },
        {{"-visual", "TrueColor", "-ncols", "16"},       Ask::start,   ""            },
        {{"-fn", "fixed", "-bg", "black"},               Ask::start,   ""            },
        {{"-xrm", "*x: y", "-iconic", "-sync"},          Ask::start,   ""            },
        {{"-title", "--bogus"},                          Ask::start,   ""            },
        {{"--", "--bogus", "--help"},                    Ask::start,   ""            },
        {{"-reverse=yes"},                               Ask::unknown, "-reverse=yes"},
        {{"-platforms", "xcb"},                          Ask::unknown, "-platforms"  },
    };
    for (const Case& c : cases) {
        std::string trace;
        for (std::string_view a : c.arguments) {
            // A string_view cannot be appended with + to a string here, hence the copy.
            trace += std::string(a) + " ";
        }
        // The rows have no names, so a failure is told by its arguments; the trace lasts until the
        // end of this pass of the loop.
        SCOPED_TRACE(trace);
        const CommandLine::Request request = CommandLine::read(c.arguments);
        // EXPECT rather than ASSERT: a wrong ask still lets the option and the remaining rows be
        // checked.
        EXPECT_EQ(request.ask, c.ask);
        // Compared for every row, so an option left filled in on a start, help or version request
        // fails too.
        EXPECT_EQ(request.option, c.option);
    }
}

} // namespace
} // namespace tamsu::app
