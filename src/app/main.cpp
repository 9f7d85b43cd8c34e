// Entry point: brings the services up in one fixed order (StartupSequence holds steps 3 to 13),
// shows the shell, and hands the shutdown sequence to whoever ends the program.
#include <cstdio>

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/wispline_app.h"
#include "core/providers/startup_sequence.h"

using namespace wispline;

namespace {

// 2. The integrity self-check (package signature, debugger, emulator). Nothing to check on the
// desktop builds; kept as a step so its place in the order stays visible.
QCoro::Task<> runIntegrityCheck()
{
    co_return;
}

QCoro::Task<> startUp(StartupSequence &startup, std::unique_ptr<WisplineApp> &shell)
{
    try {
        co_await runIntegrityCheck();
        // 3-13. Store, registry, settings, tray, identity, discovery, transfer, receive server.
        co_await startup.run();
    } catch (const std::exception &e) {
        // Start-up stops at the failing step; the interface is not shown.
        std::fprintf(stderr, "Wispline could not start: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    // 14. The shutdown sequence runs when the application is asked to quit (below).
    // 15. The shell, reading from the registry of step 5.
    shell = std::make_unique<WisplineApp>(startup.registry(), false);
    shell->show();
}

} // namespace

int main(int argc, char *argv[])
{
    // 1. Toolkit binding: platform services (paths, windows) are usable from here on.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wispline"));
    QApplication::setApplicationVersion(QStringLiteral(WISPLINE_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    StartupSequence startup;
    std::unique_ptr<WisplineApp> shell;
    QTimer::singleShot(0, &app, [&] { startUp(startup, shell); });

    // Closing the window quits for now: run the shutdown sequence, then leave the event loop.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, [&] {
        [](StartupSequence &s) -> QCoro::Task<> {
            co_await s.shutdown();
            QCoreApplication::quit();
        }(startup);
    });
    const int status = app.exec();
    shell.reset();
    return status;
}
