// wispline-cli identity: makes this device's TLS identity if it has none (the same certificate
// file and secure key store as the app, so HOME locates them) and prints this device's
// DeviceInfo as one line of JSON, with "address" added.
#include <cstdio>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "core/network/protocol/json_fields.h"
#include "core/providers/startup_sequence.h"

namespace wispline::cli {

QCoro::Task<int> runIdentity(QStringList args)
{
    using namespace Qt::StringLiterals;
    if (!args.isEmpty())
        co_return usageError(u"identity"_s, text(u"cliUnexpectedArgument"_s, {{u"name"_s, args.first()}}));

    // The app's own start-up up to this device's record: store, settings (the alias), identity.
    StartupSequence::Options options;
    options.startNetworkServices = false;
    StartupSequence startup(options);
    try {
        co_await startup.run();
    } catch (const std::exception &e) {
        printErr(u"wispline-cli: "_s + text(u"cliCannotMakeIdentity"_s, {{u"error"_s, QString::fromUtf8(e.what())}}));
        co_return 1;
    }
    const DeviceInfo device = startup.deviceInfo();
    co_await startup.shutdown();
    Json json = device.toJson();
    json["address"] = json_fields::toStd(device.address);
    const QByteArray line = json_fields::dump(json) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    co_return 0;
}

} // namespace wispline::cli
