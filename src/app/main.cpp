// Entry point: brings the services up in one fixed order (StartupSequence holds steps 3 to 13),
// hands the shutdown sequence to the tray as its exit hook, and shows the shell.
#include <cstdio>

#include <QApplication>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/single_instance.h"
#include "app/wispline_app.h"
#include "core/utils/allocator_tuning.h"
#include "core/utils/broken_pipe.h"
#include "core/providers/startup_sequence.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/tray_service.h"

using namespace wispline;

namespace {

// 2. The integrity self-check (package signature, debugger, emulator). Nothing to check on the
// desktop builds; kept as a step so its place in the order stays visible.
QCoro::Task<> runIntegrityCheck()
{
    co_return;
}

QCoro::Task<> startUp(SingleInstance &instance, StartupSequence &startup, MainWindow &window)
{
    // A second start brings the running window to the front and ends quietly.
    if (co_await instance.handOver()) {
        QCoreApplication::exit(0);
        co_return;
    }
    DesktopTrayService &tray = DesktopTrayService::instance();
    instance.listen();
    QObject::connect(&instance, &SingleInstance::activationRequested, &tray, [&tray] { tray.bringToFront(); });

    StartupHooks hooks;
    hooks.initializeTray = [&](bool closeToTray, bool minimizeToTray, bool chinese) {
        return tray.initialize(window, closeToTray, chinese, minimizeToTray);
    };
    try {
        co_await runIntegrityCheck();
        // 3-13. Store, registry, settings, tray and window, identity, discovery, transfer,
        // receive server.
        co_await startup.run(hooks);
    } catch (const std::exception &e) {
        // Start-up stops at the failing step; the interface is not shown.
        std::fprintf(stderr, "Wispline could not start: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    // 14. Quitting through the tray runs the shutdown sequence.
    tray.setExitHook([&startup] { return startup.shutdown(); });
    // 15. The shell, reading from the registry of step 5.
    auto *shell = new WisplineApp(startup.registry(), false, &window);
    shell->setReceiveServerError(startup.serverStartFailure());
    window.setCentralWidget(shell);
}

} // namespace

int main(int argc, char *argv[])
{
    // 1. Toolkit binding: platform services (paths, windows) are usable from here on.
    tuneAllocatorForTransfers();
    // It listens from start-up: a peer that hangs up early must cost that connection only.
    ignoreBrokenPipe();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wispline"));
    QApplication::setApplicationVersion(QStringLiteral(WISPLINE_VERSION));
    // The program ends through the tray's exit, never because its window was closed.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    // The services outlive the window, whose pages read them until they are deleted.
    StartupSequence startup;
    MainWindow window;
    QTimer::singleShot(0, &app, [&] { startUp(instance, startup, window); });
    return app.exec();
}
