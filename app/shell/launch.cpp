// tamsu-app: starts the application with the C library's memory in huge pages.
//
// The kernel gives memory a page at a time as it is first touched, and on a virtual machine each
// small page costs microseconds: copying a text of a hundred megabytes into fresh memory took a
// third of a second, where huge pages make it a fiftieth, and a keystroke in a sheet of millions
// of lines went from a third of a second to a thirtieth. The C library reads this setting from the
// environment once, as a program starts, and starting the whole application twice to set it
// costs tens of milliseconds, so this small program sets it and runs the application in its
// place (same process, same arguments), from ../libexec/tamsu/ beside its own folder.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <string>
#include <string_view>
#include <unistd.h>

int main(int, char** argv)
{
    constexpr std::string_view tunable = "glibc.malloc.hugetlb";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::string value = tunables ? tunables : "";
    if (value.find(tunable) == std::string::npos) {
        value += (value.empty() ? "" : ":") + std::string(tunable) + "=1";
        ::setenv("GLIBC_TUNABLES", value.c_str(), 1);
    }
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
