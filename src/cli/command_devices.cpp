// wispline-cli devices: looks for peers for a while and prints each one found as one JSON line
// (its DeviceInfo with "address" added), the first time its address is seen.
//   --via multicast  listens to the group and announces this device every 1.5 s
//   --via probe      probes the /24 once (ends early when the probe has covered it)
//   --via both       both (the default)
//   --add ADDRESS[:PORT]  probes that one address the way the subnet scan does (for networks that
//                    drop multicast) and prints the peer's line, or why it is not one (exit 1)
#include <cstdio>

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/discovery_runner.h"
#include "core/network/discovery/peer_by_address.h"
#include "core/network/protocol/json_fields.h"
#include "core/providers/startup_sequence.h"
#include "core/utils/display_text.h"

namespace wispline::cli {

namespace {
enum class Via { multicast, probe, both };

struct DevicesArgs {
    int seconds = 5;
    Via via = Via::both;
    std::optional<PeerAddress> add;
};

// The arguments, or the usage problem naming the argument that is wrong.
std::optional<DevicesArgs> parseArgs(const QStringList &args, QString *problem)
{
    using namespace Qt::StringLiterals;
    DevicesArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg != u"--seconds" && arg != u"--via" && arg != u"--add") {
            *problem = text(arg.startsWith(u'-') ? u"cliUnknownOption"_s : u"cliUnexpectedArgument"_s, {{u"name"_s, arg}});
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *problem = text(u"cliMissingValue"_s, {{u"name"_s, arg}});
            return std::nullopt;
        }
        const QString &value = args[++i];
        const auto bad = [&] {
            *problem = text(u"cliBadValue"_s, {{u"name"_s, arg}, {u"value"_s, value}});
            return std::nullopt;
        };
        if (arg == u"--seconds") {
            bool ok = false;
            parsed.seconds = value.toInt(&ok);
            if (!ok || parsed.seconds < 1 || parsed.seconds > 24 * 3600)
                return bad();
        } else if (arg == u"--add") {
            parsed.add = PeerAddress::parse(value);
            if (!parsed.add)
                return bad();
        } else if (value == u"multicast") {
            parsed.via = Via::multicast;
        } else if (value == u"probe") {
            parsed.via = Via::probe;
        } else if (value == u"both") {
            parsed.via = Via::both;
        } else {
            return bad();
        }
    }
    return parsed;
}

// JSON text that is safe on a terminal: the writer already escapes C0 controls, and every other
// hidden control (DEL, C1, direction marks) inside a string is written as a \u escape too, so
// the line still reads back as the same JSON.
QByteArray terminalSafeJson(const Json &json)
{
    const QString text = QString::fromUtf8(json_fields::dump(json));
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isHiddenControl(c.unicode()))
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

void printDevice(const DeviceInfo &device)
{
    Json json = device.toJson();
    json["address"] = json_fields::toStd(device.address);
    const QByteArray line = terminalSafeJson(json) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// Ends the wait early once the scan has gone over every address.
QCoro::Task<> endWaitWhenDone(QCoro::Task<> scan, QPointer<QTimer> wait)
{
    co_await scan;
    if (wait)
        wait->start(0);
}
} // namespace

QCoro::Task<int> runDevices(QStringList args)
{
    QString problem;
    const std::optional<DevicesArgs> parsed = parseArgs(args, &problem);
    if (!parsed)
        co_return usageError(QStringLiteral("devices"), problem);

    if (parsed->add) {
        // No identity needed: the register request is answered to anyone.
        const PeerLookup lookup = co_await probeAddress(*parsed->add);
        if (!lookup.device) {
            std::fprintf(stderr, "wispline-cli: %s\n",
                         describePeerLookupFailure(lookup.failure, *parsed->add).toUtf8().constData());
            co_return 1;
        }
        printDevice(*lookup.device);
        co_return 0;
    }

    // Announcing needs this device's own record: the app's start-up up to it (store, settings
    // for the alias, TLS identity for the fingerprint).
    DeviceInfo self;
    {
        StartupSequence::Options startupOptions;
        startupOptions.startNetworkServices = false;
        StartupSequence startup(startupOptions);
        try {
            co_await startup.run();
        } catch (const std::exception &e) {
            printErr(QStringLiteral("wispline-cli: ")
                     + text(QStringLiteral("cliCannotMakeIdentity"), {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
            co_return 1;
        }
        self = startup.deviceInfo();
        co_await startup.shutdown();
    }

    DiscoveryService::Options options;
    options.multicast = parsed->via != Via::probe;
    options.subnetScan = parsed->via != Via::multicast;
    std::unique_ptr<DiscoveryService> discovery = makeCliDiscovery(options);

    QSet<QString> printed;
    const auto printNew = [&printed](const QList<DeviceInfo> &devices) {
        for (const DeviceInfo &d : devices) {
            if (!printed.contains(d.address)) {
                printed.insert(d.address);
                printDevice(d);
            }
        }
    };
    QObject context;
    QObject::connect(discovery.get(), &DiscoveryService::devicesChanged, &context, printNew);

    co_await discovery->initialize(self);
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(std::chrono::seconds(parsed->seconds));
    if (parsed->via == Via::probe)
        endWaitWhenDone(discovery->performHttpScan(), &wait);
    else
        discovery->startScanning();
    co_await wait;

    // A find whose publication is still queued belongs to this run too.
    printNew(discovery->devices());
    discovery->stop();
    co_return 0;
}

} // namespace wispline::cli
