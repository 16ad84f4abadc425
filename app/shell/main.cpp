#include "app/platform/Signals.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/AppDelegate.h"
#include "platform/Dispatch.h"

#include <QApplication>
#include <QMetaObject>
#include <QSessionManager>

int main(int argc, char** argv)
{
    using namespace tamsu::app;
    // Before anything reads a setting.
    AppDelegate::migrateLegacyDefaults();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tamsu"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tamsu"));
    QApplication::setDesktopFileName(QStringLiteral("tamsu"));
    QApplication::setApplicationVersion(QStringLiteral(TAMSU_VERSION));
    // Closing the window keeps the application, so a second launch or the hot key shows it.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch (also the handler of a "tamsu:" address) hands over and ends.
    const QStringList arguments = QApplication::arguments().mid(1);
    if (SingleInstance::handOver(arguments)) {
        return 0;
    }
    SingleInstance instance;
    instance.listen();

    // Work finished on the engine's worker threads comes back through the event loop.
    tamsu::platform::setMainDispatcher([](tamsu::platform::Task task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::activate);

    // Every way the application ends saves the sheet the same way.
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &app, [&delegate] {
        delegate.applicationWillTerminate();
        QCoreApplication::quit();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::applicationWillTerminate);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    tamsu::platform::setMainDispatcher({});
    return status;
}
