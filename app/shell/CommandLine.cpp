// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/CommandLine.h"

#include <algorithm>

namespace tamsu::app::CommandLine {

namespace {

struct QtOption {
    std::string_view name; // without its dash
    bool value;            // takes the next argument (or "=VALUE") as its value
};

// What QGuiApplication, QApplication and the xcb platform read, and the X toolkit's standard
// options that X11 users give every program.
constexpr QtOption qtOptions[] = {
    {"platform",           true },
    {"platformpluginpath", true },
    {"platformtheme",      true },
    {"plugin",             true },
    {"qmljsdebugger",      true },
    {"qwindowgeometry",    true },
    {"qwindowicon",        true },
    {"qwindowtitle",       true },
    {"reverse",            false},
    {"session",            true },
    {"style",              true },
    {"stylesheet",         true },
    {"widgetcount",        false},
    {"testability",        false},
    {"display",            true },
    {"geometry",           true },
    {"title",              true },
    {"icon",               true },
    {"name",               true },
    {"class",              true },
    {"visual",             true },
    {"ncols",              true },
    {"cmap",               false},
    {"im",                 true },
    {"inputstyle",         true },
    {"nograb",             false},
    {"dograb",             false},
    {"sync",               false},
    {"synchronous",        false},
    {"fn",                 true },
    {"font",               true },
    {"bg",                 true },
    {"background",         true },
    {"fg",                 true },
    {"foreground",         true },
    {"btn",                true },
    {"button",             true },
    {"bd",                 true },
    {"bordercolor",        true },
    {"bw",                 true },
    {"borderwidth",        true },
    {"xrm",                true },
    {"xnllanguage",        true },
    {"selectionTimeout",   true },
    {"iconic",             false},
    {"rv",                 false},
};

// Finds the table entry for `argument`, or returns null when Qt would not take it. The argument
// must start with a dash and have at least two characters, as `read` ensures, because the prefix
// is removed without a further check.
const QtOption* qtOption(std::string_view argument)
{
    // Qt reads "--style" as "-style", and the options with a value also as "-style=NAME".
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    // Without "=" find returns npos and substr takes the whole argument, so equal sizes below mean
    // that no value was attached.
    const std::string_view name = argument.substr(0, argument.find('='));
    const auto* found = std::find_if(std::begin(qtOptions), std::end(qtOptions),
                                     [&](const QtOption& o) { return o.name == name; });
    // "-style=fusion" is accepted, since `style` takes a value; "-sync=1" is refused, since `sync`
    // takes none.
    if (found == std::end(qtOptions) || (name.size() != argument.size() && !found->value)) {
        return nullptr;
    }
    return found;
}

} // namespace

Request read(std::span<const std::string_view> arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            break;
        }
        // A lone "-" and an empty argument are no options either; the size test also guards the
        // index after it.
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        // Compared whole, so "--help=x" matches neither here nor in the table and comes back as
        // unknown.
        if (argument == "-h" || argument == "--help") {
            return {Ask::help, {}};
        }
        if (argument == "-v" || argument == "--version") {
            return {Ask::version, {}};
        }
        const QtOption* option = qtOption(argument);
        if (!option) {
            // Copied into a string, so the request does not depend on the caller's views.
            return {Ask::unknown, std::string(argument)};
        }
        // In "-title -h" the "-h" is the title and asks for nothing, while "-title=x" carries its
        // value and skips nothing. An option at the very end without its value just ends the loop.
        if (option->value && argument.find('=') == std::string_view::npos) {
            ++i; // its value, whatever it looks like
        }
    }
    // The default request: Ask::start with an empty option.
    return {};
}

} // namespace tamsu::app::CommandLine
