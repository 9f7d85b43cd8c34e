// wispline-cli: the headless front end over the same core and the same stores as the app
// (HOME locates them, so HOME=<dir> gives an independent instance).
#include <cstdio>

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "cli/commands.h"

namespace {

const char *const kUsage =
    "usage: wispline-cli identity\n"
    "       wispline-cli receive [--yes] [--once] [--alias NAME] [--pin PIN]\n"
    "       wispline-cli send --to HOST[:PORT] [--fingerprint FP] [--pin PIN] FILE...\n"
    "       wispline-cli devices [--seconds N] [--via multicast|probe|both]\n";

QCoro::Task<int> dispatch(QStringList args)
{
    using namespace wispline::cli;
    if (args.isEmpty())
        co_return -1;
    const QString command = args.takeFirst();
    if (command == u"identity")
        co_return co_await runIdentity(args);
    if (command == u"receive")
        co_return co_await runReceive(args);
    if (command == u"send")
        co_return co_await runSend(args);
    if (command == u"devices")
        co_return co_await runDevices(args);
    co_return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wispline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WISPLINE_VERSION));

    int status = 0;
    QTimer::singleShot(0, &app, [&]() {
        // The command runs as a coroutine on the event loop; its result ends the process.
        [](int *status) -> QCoro::Task<> {
            int result = co_await dispatch(QCoreApplication::arguments().mid(1));
            if (result < 0) {
                std::fputs(kUsage, stderr);
                result = 2;
            }
            *status = result;
            QCoreApplication::exit(result);
        }(&status);
    });
    app.exec();
    return status;
}
