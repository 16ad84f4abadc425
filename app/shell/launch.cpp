// SPDX-License-Identifier: GPL-3.0-or-later
// tamsu-app: starts the application with the C library's memory in huge pages.
//
// The kernel gives memory a page at a time as it is first touched, and on a virtual machine each
// small page costs microseconds: copying a text of a hundred megabytes into fresh memory took a
// third of a second, where huge pages make it a fiftieth, and a keystroke in a sheet of millions
// of lines went from a third of a second to a thirtieth. The C library reads this setting from the
// environment once, as a program starts, and starting the whole application twice to set it
// costs tens of milliseconds, so this small program sets it and runs the application in its
// place (same process, same arguments), from ../libexec/tamsu/ beside its own folder.
//
// Huge pages back the heap, which grows in steps of whole huge pages; a block the C library
// maps on its own is rarely aligned to them and is touched a small page at a time. By default
// that is every block from 128 KiB on, such as the result and record lists of a sheet of ten
// thousand lines: opening one took some 1,700 page faults more than an empty sheet, about 12 us
// each here. Blocks up to 32 MiB (the most the library would raise its own threshold to) come
// from the heap instead; larger ones are still mapped apart, and those are aligned well enough.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

int main(int, char** argv)
{
    // A setting already in the environment stays as it is.
    constexpr std::pair<std::string_view, std::string_view> settings[] = {
        {"glibc.malloc.hugetlb",        "1"       },
        {"glibc.malloc.mmap_threshold", "33554432"},
    };
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::string value = tunables ? tunables : "";
    for (const auto& [name, setting] : settings) {
        if (value.find(name) == std::string::npos) {
            value += (value.empty() ? "" : ":") + std::string(name) + "=" + std::string(setting);
        }
    }
    ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::fprintf(stderr, "tamsu-app: cannot find where it is installed\n");
        return 127;
    }
    std::string program(self, static_cast<size_t>(length));
    program.erase(program.rfind('/') + 1);
    program += "../libexec/tamsu/tamsu-app";
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "tamsu-app: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
