// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/Editor.h"
#include "app/platform/FirstPaint.h"
#include "app/platform/QtDispatch.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandLine.h"
#include "tools/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace {

// Prints the wall-clock time, the resident memory and the processor time used, then quits.
void reportStartupAndQuit()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long rss = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            std::sscanf(line, "VmRSS: %ld kB", &rss);
        }
        std::fclose(status);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    std::printf("painted_ns=%lld rss_kb=%ld cpu_ms=%ld\n",
                static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, rss, cpuMs);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

std::string helpText(int argc, char** argv)
{
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tamsu-app"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAMSU_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tamsu, a notepad calculator: type free-form lines and each line's result "
                       "appears beside it.\nA second start brings the running window forward.\n"
                       "Qt's own options, such as -platform NAME, are taken too."));
    // Not Qt's help option: it also offers --help-all, the help with Qt's own options, which
    // only QCommandLineParser::process can print.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help and exits.")));
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("address"),
                                 QStringLiteral("A tamsu: address; it brings the window forward."),
                                 QStringLiteral("[address]"));
    return parser.helpText().toStdString();
}

// --help and --version print and end the process before anything else happens, and so does
// an unknown option: no display is needed, no setting is read, and a running instance is not
// asked to come forward. The arguments are looked at first, so that an ordinary start creates
// no extra application object.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    using namespace tamsu::app;
    const CommandLine::Request request = CommandLine::read(arguments);
    switch (request.ask) {
    case CommandLine::Ask::start: return std::nullopt;
    case CommandLine::Ask::unknown:
        std::fprintf(stderr,
                     "tamsu-app: unknown option %s\nTry 'tamsu-app --help' for more information.\n",
                     request.option.c_str());
        return 2;
    case CommandLine::Ask::version:
        // The same text as the command-line tool's: one package, one version.
        std::fputs(tamsu::versionText("tamsu").c_str(), stdout);
        break;
    case CommandLine::Ask::help: std::fputs(helpText(argc, argv).c_str(), stdout); break;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tamsu::app;
    if (const std::optional<int> status = answerCommandLine(argc, argv)) {
        return *status;
    }
    // Before anything reads a setting.
    AppDelegate::migrateLegacyDefaults();
    // What the launcher gave for bringing a window forward, before Qt takes it.
    Launch launch = Launch::fromEnvironment();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsu"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamsu"));
    QApplication::setDesktopFileName(QStringLiteral("tamsu"));
    QApplication::setApplicationVersion(QStringLiteral(TAMSU_VERSION));
    // The panel, the task switcher and the window's title bar show the icon of the user's
    // theme, else the one built in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("tamsu"), QIcon(QStringLiteral(":/tamsu/tamsu.svg"))));
    // Closing the window keeps the application, so a second launch or the hot key shows it.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch (also the handler of a "tamsu:" address) hands over and ends.
    launch.arguments = QApplication::arguments().mid(1);
    const bool alone = !qEnvironmentVariableIsEmpty("TAMSU_SCREENSHOT") ||
                       !qEnvironmentVariableIsEmpty("TAMSU_STARTUP_PROBE");
    if (!alone && SingleInstance::handOver(launch)) {
        return 0;
    }
    SingleInstance instance;
    if (!alone && instance.listen(launch) == SingleInstance::Outcome::otherInstance) {
        return 0;
    }

    // Work finished on the engine's worker threads comes back through the event loop, until
    // the delegate and the application are gone.
    QtDispatch dispatch;

    if (!qEnvironmentVariableIsEmpty("TAMSU_STARTUP_TRACE")) {
        AppDelegate::setProbe([](const QString& step) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::fprintf(stderr, "%lld %s\n",
                         static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                         qPrintable(step));
        });
    }
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::activate);

    // Every way the application ends saves the sheet the same way.
    delegate.watchTermination();

    delegate.applicationDidFinishLaunching();

    // TAMSU_SCREENSHOT=FILE: once the window has painted, save what the screen shows of it and
    // quit (scripts/run.sh on a machine without a display).
    const QString screenshot = qEnvironmentVariable("TAMSU_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(1500, &delegate, [&delegate, screenshot] {
            QWidget* window = delegate.window();
            QScreen* screen = window->screen();
            const QPixmap shot = screen ? screen->grabWindow(window->winId()) : window->grab();
            const bool saved = !shot.isNull() && shot.save(screenshot, "PNG");
            std::fprintf(stderr,
                         saved ? "tamsu: window saved to %s\n" : "tamsu: could not save %s\n",
                         qPrintable(screenshot));
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    // TAMSU_STARTUP_PROBE=1: at the first paint of the sheet, print the wall-clock time and the
    // resident memory and quit (bench/app-cold-start.sh).
    if (!qEnvironmentVariableIsEmpty("TAMSU_STARTUP_PROBE")) {
        QObject::connect(new FirstPaint(delegate.editor()->viewport(), std::chrono::seconds(60)),
                         &FirstPaint::painted, &delegate, reportStartupAndQuit);
    }
    const int status = QApplication::exec();
    // Edits that reached no disk are a failure, also when the user chose to quit anyway.
    return status != 0 ? status : delegate.endedWithLostEdits() ? 1 : 0;
}
