// wispline-cli: the headless front end over the same core and the same stores as the app
// (HOME locates them, so HOME=<dir> gives an independent instance).
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "core/utils/allocator_tuning.h"
#include "core/utils/broken_pipe.h"

using namespace Qt::StringLiterals;

namespace {

bool isHelp(const QString &arg)
{
    return arg == u"--help" || arg == u"-h";
}

QCoro::Task<int> dispatch(QStringList args)
{
    using namespace wispline::cli;
    if (args.isEmpty())
        co_return usageError(QString(), text(u"cliMissingArgument"_s, {{u"name"_s, u"COMMAND"_s}}));
    const QString command = args.takeFirst();
    if (isHelp(command) || command == u"help") {
        printOut(text(u"cliHelp"_s, {{u"version"_s, QCoreApplication::applicationVersion()}}));
        co_return 0;
    }
    if (command == u"--version" || command == u"-V") {
        printOut(u"wispline-cli "_s + QCoreApplication::applicationVersion());
        co_return 0;
    }
    using Runner = QCoro::Task<int> (*)(QStringList);
    const std::pair<QString, Runner> commands[] = {
        {u"identity"_s, &runIdentity}, {u"receive"_s, &runReceive}, {u"send"_s, &runSend}, {u"devices"_s, &runDevices},
        {u"share"_s, &runShare}};
    for (const auto &[name, run] : commands) {
        if (command != name)
            continue;
        if (std::any_of(args.cbegin(), args.cend(), isHelp)) {
            printOut(text(u"cliHelp"_s + name.at(0).toUpper() + name.mid(1)));
            co_return 0;
        }
        co_return co_await run(args);
    }
    co_return usageError(QString(), text(u"cliUnknownCommand"_s, {{u"name"_s, command}}));
}

} // namespace

int main(int argc, char *argv[])
{
    wispline::tuneAllocatorForTransfers();
    wispline::ignoreBrokenPipe();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Wispline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(WISPLINE_VERSION));
    // The core's debug lines are for developers, and would land in the middle of the progress
    // line; QT_LOGGING_RULES still turns them back on.
    QLoggingCategory::setFilterRules(QStringLiteral("wispline.*.debug=false"));

    int status = 0;
    QTimer::singleShot(0, &app, [&]() {
        // The command runs as a coroutine on the event loop; its result ends the process.
        [](int *status) -> QCoro::Task<> {
            const int result = co_await dispatch(QCoreApplication::arguments().mid(1));
            *status = result;
            QCoreApplication::exit(result);
        }(&status);
    });
    app.exec();
    return status;
}
