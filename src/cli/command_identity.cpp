// wispline-cli identity: makes this device's TLS identity if it has none (the same certificate
// file and secure key store as the app, so HOME locates them) and prints this device's
// DeviceInfo as one line of JSON, with "address" added.
#include <cstdio>

#include <QSysInfo>

#include "cli/commands.h"
#include "core/network/device_identity.h"
#include "core/network/protocol/json_fields.h"
#include "core/security/tls_manager.h"

namespace wispline::cli {

QCoro::Task<int> runIdentity(QStringList args)
{
    if (!args.isEmpty())
        co_return -1;

    TlsManager tls;
    try {
        co_await tls.initialize();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wispline-cli: cannot make or load the TLS identity: %s\n", e.what());
        co_return 1;
    }

    // Until the settings store is available the alias is the computer's name.
    QString alias = QSysInfo::machineHostName();
    if (alias.isEmpty())
        alias = QStringLiteral("我的设备");

    DeviceIdentityService identity;
    const DeviceInfo device = co_await identity.initialize(alias, tls.fingerprint().value_or(QString()));
    Json json = device.toJson();
    json["address"] = json_fields::toStd(device.address);
    const QByteArray line = json_fields::dump(json) + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
    co_return 0;
}

} // namespace wispline::cli
