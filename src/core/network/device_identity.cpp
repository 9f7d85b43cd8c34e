#include "core/network/device_identity.h"

#include <QLoggingCategory>
#include <QPointer>

#include "core/network/protocol/constants.h"
#include "core/utils/scrambled_constant.h"

namespace wispline {

namespace {

Q_LOGGING_CATEGORY(lcIdentity, "wispline.identity")

} // namespace

// The service owns the lister and the name reader, but only refers to the clock, which must
// outlive it.
DeviceIdentityService::DeviceIdentityService(std::unique_ptr<NetworkInterfaceLister> lister,
                                             std::unique_ptr<DeviceNameReader> nameReader, const Clock &clock,
                                             QObject *parent)
    : QObject(parent),
      _lister(lister ? std::move(lister) : std::make_unique<SystemNetworkInterfaceLister>()),
      _nameReader(nameReader ? std::move(nameReader) : std::make_unique<SystemDeviceNameReader>()),
      _clock(clock)
{
}

DeviceIdentityService::~DeviceIdentityService() = default;

const QString &DeviceIdentityService::defaultIp()
{
    static const QString address = scrambled::defaultIp.decode();
    return address;
}

bool DeviceIdentityService::isLanIp(const QString &address)
{
    // The dot closes each prefix: "10." does not match an address that starts with 100.
    return address.startsWith(u"192.168.") || address.startsWith(u"10.") || address.startsWith(u"172.");
}

std::optional<QString> DeviceIdentityService::chooseLocalIp(const QList<NetworkInterfaceEntry> &interfaces)
{
    // The candidates in enumeration order, as the platform lists them by default.
    QList<QHostAddress> candidates;
    for (const NetworkInterfaceEntry &iface : interfaces) {
        if (iface.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QHostAddress &address : iface.addresses) {
            if (!address.isNull() && !address.isLoopback() && !address.isLinkLocal())
                candidates.append(address);
        }
    }
    // A preferred prefix beats list order: a 10. address listed after a public one is still
    // chosen. IPv6 text has none of these prefixes, so it can win only in the fallback below.
    for (const QHostAddress &address : candidates) {
        const QString text = address.toString();
        if (isLanIp(text))
            return text;
    }
    if (!candidates.isEmpty())
        return candidates.first().toString();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceIdentityService::_getLocalIpFromInterfaces() const
{
    // A lister that throws is treated like one that finds no address, so initialize() still
    // completes.
    try {
        co_return chooseLocalIp(_lister->interfaces());
    } catch (const std::exception &e) {
        qCDebug(lcIdentity) << "获取本机 IP 失败:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<DeviceInfo> DeviceIdentityService::initialize(QString alias, QString fingerprint)
{
    DeviceInfo device;
    device.alias = std::move(alias);
    device.modelName = _nameReader->computerName();
    device.deviceType = DeviceType::desktop;
    device.fingerprint = std::move(fingerprint);
    device.port = ProtocolConstants::port();
    device.protocolVersion = QStringLiteral("2.0");
    // Started by itself when the alias changes: the service may be gone when the lookup ends.
    QPointer<DeviceIdentityService> self(this);
    device.address = (co_await _getLocalIpFromInterfaces()).value_or(defaultIp());
    if (!self)
        co_return device;
    device.lastSeen = _clock.now();
    _localDevice = device;
    Q_EMIT localDeviceChanged(device);
    co_return device;
}

void DeviceIdentityService::followSettings(const SettingsRepoNotifier &settings)
{
    connect(&settings, &SettingsRepoNotifier::changed, this, [this, &settings](SettingsRepoNotifier::Key key) {
        if (key != SettingsRepoNotifier::Key::deviceAlias)
            return;
        // Runs on by itself; the fingerprint is kept (empty before there is a record).
        initialize(settings.state().deviceAlias(), _localDevice ? _localDevice->fingerprint : QString());
    });
}

} // namespace wispline
