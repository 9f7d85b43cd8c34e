#include "core/network/discovery_service.h"

#include <cstdio>
#include <algorithm>
#include <exception>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "core/network/device_identity.h"
#include "core/network/discovery/device_info_reader.h"
#include "core/network/discovery/discovery_logging.h"
#include "core/network/discovery/multicast_adapters.h"
#include "core/network/discovery/multicast_channel.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/security/fingerprint.h"
#include "core/utils/crypto_util.h"

namespace wispline {

namespace {
void printToStandardOutput(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

DiscoveryService::DiscoveryService(QObject *parent)
    : DiscoveryService(Dependencies{}, Options{}, parent)
{
}

DiscoveryService::DiscoveryService(Dependencies dependencies, Options options, QObject *parent)
    : QObject(parent)
    , _clock(dependencies.clock ? *dependencies.clock : Clock::system())
    , _interfaces(std::move(dependencies.interfaces))
    , _channel(std::move(dependencies.channel))
    , _probe(std::move(dependencies.probe))
    , _addressProbe(std::move(dependencies.addressProbe))
    , _print(std::move(dependencies.print))
    , _options(options)
    , _presenceTimer(new QTimer(this))
    , _cleanupTimer(new QTimer(this))
{
    if (!_interfaces)
        _interfaces = std::make_unique<SystemNetworkInterfaceLister>();
    if (!_channel)
        _channel = std::make_unique<UdpMulticastChannel>();
    if (!_probe)
        _probe = [](QString address, quint16 port) { return probeRegisterOverHttps(std::move(address), port); };
    if (!_addressProbe)
        _addressProbe = [](QString address, quint16 port) {
            return probeRegisterWithReason(std::move(address), port);
        };
    if (!_print)
        _print = printToStandardOutput;
    _presenceTimer->setInterval(_options.presenceInterval);
    _cleanupTimer->setInterval(_options.cleanupInterval);
    connect(_presenceTimer, &QTimer::timeout, this, &DiscoveryService::_broadcastPresence);
    connect(_cleanupTimer, &QTimer::timeout, this, &DiscoveryService::_cleanup);
    connect(_channel.get(), &MulticastChannel::datagramReceived, this, &DiscoveryService::_handleUdpMessage);
}

DiscoveryService::~DiscoveryService() = default;

QCoro::Task<> DiscoveryService::initialize(DeviceInfo localDevice)
{
    _localDevice = std::move(localDevice);
    if (_stopped)
        co_return;
    if (_options.multicast)
        _bindUdpSocket();
    _startCleanupTimer();
    co_return;
}

void DiscoveryService::_bindUdpSocket()
{
    _refreshInterfaces();
    QHostAddress group(ProtocolConstants::multicastAddress());
    if (!_channel->open(group, ProtocolConstants::port(), _multicastInterfaces))
        qCDebug(lcDiscovery) << "no multicast socket: announcements neither sent nor received";
}

void DiscoveryService::_handleUdpMessage(const QByteArray &payload, const QString &sourceAddress)
{
    if (_stopped)
        return;
    std::optional<DeviceInfo> device = readDeviceInfo(payload, sourceAddress, _clock);
    if (!device)
        return;
    // Our own announcements come back through multicast loopback, from whichever adapter
    // sent them.
    if ((_localDevice && sourceAddress == _localDevice->address) || _isOwnAddress(sourceAddress))
        return;
    _addOrUpdateDevice(*device);
}

void DiscoveryService::_broadcastPresence()
{
    if (!_localDevice || !_channel->isOpen())
        return;
    _refreshInterfaces();
    _channel->joinInterfaces(_multicastInterfaces);
    _channel->send(json_fields::dump(_localDevice->toJson()), _multicastInterfaces);
}

void DiscoveryService::startScanning()
{
    if (_stopped)
        return;
    _presenceTimer->stop();
    _presenceTimer->start();
    _broadcastPresence();
    if (_options.subnetScan)
        _runScan(); // runs on by itself; the returned task is not awaited
}

void DiscoveryService::stopScanning()
{
    _presenceTimer->stop();
}

bool DiscoveryService::isScanning() const
{
    return _presenceTimer->isActive();
}

std::optional<QString> DiscoveryService::_resolveLanIp()
{
    if (_localDevice && !_localDevice->address.isEmpty() && _localDevice->address != DeviceIdentityService::defaultIp()
        && _isLanIp(_localDevice->address))
        return _localDevice->address;
    try {
        return DeviceIdentityService::chooseLocalIp(_interfaces->interfaces());
    } catch (const std::exception &e) {
        _print(QStringLiteral("[Discovery] 获取本机网络接口失败: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

bool DiscoveryService::_isLanIp(const QString &address)
{
    return DeviceIdentityService::isLanIp(address);
}

QCoro::Task<> DiscoveryService::performHttpScan()
{
    if (_stopped)
        co_return;
    QPointer<DiscoveryService> self(this);
    const std::optional<QString> local = _resolveLanIp();
    if (!local) {
        _print(QStringLiteral("[Discovery] 无法获取本机局域网 IP，跳过 HTTP 扫描（发送方将无法发现接收方）"));
        co_return;
    }
    const qsizetype dot = local->lastIndexOf(u'.');
    if (dot < 0)
        co_return; // IPv6: no /24 to walk
    const QString prefix = local->left(dot + 1);

    std::vector<QCoro::Task<>> pending;
    for (int host = 1; host <= 255; ++host) {
        if (pending.size() == static_cast<std::size_t>(maxProbesInFlight)) {
            for (auto &probe : pending)
                co_await probe;
            pending.clear();
            // A stopped service has nowhere to put results.
            if (!self || self->_stopped)
                co_return;
        }
        const QString target = prefix + QString::number(host);
        if (target == *local)
            continue;
        pending.push_back(_scanSingleIp(target, ProtocolConstants::port()));
    }
    for (auto &probe : pending)
        co_await probe;
}

QCoro::Task<> DiscoveryService::_scanSingleIp(QString address, quint16 port)
{
    QPointer<DiscoveryService> self(this);
    // A copy: the probe's coroutine must not depend on this service staying alive.
    const RegisterProbe probe = _probe;
    std::optional<ProbeAnswer> answer;
    try {
        answer = co_await probe(address, port);
    } catch (const std::exception &e) {
        qCDebug(lcDiscovery) << "probe of" << address << "failed:" << e.what();
        co_return;
    }
    if (!self || !answer || answer->status != 200)
        co_return;
    const std::optional<DeviceInfo> device = readDeviceInfo(answer->body, address, _clock);
    // The scan cannot know a fingerprint in advance; a peer is kept only when the fingerprint
    // it states is the one of the certificate it presented.
    if (!device || !verifyFingerprintMatch(answer->certificateFingerprint, device->fingerprint))
        co_return;
    _addOrUpdateDevice(*device);
}

QCoro::Task<> DiscoveryService::_runScan()
{
    QPointer<DiscoveryService> self(this);
    co_await performHttpScan();
    if (!self || self->_stopped)
        co_return;
    ++self->_scansFinished;
    Q_EMIT self->scanFinished();
}

QCoro::Task<PeerLookup> DiscoveryService::addByAddress(PeerAddress target)
{
    QPointer<DiscoveryService> self(this);
    const DetailedRegisterProbe probe = _addressProbe;
    const Clock &clock = _clock;
    PeerLookup lookup = co_await lookUpPeer(target, probe, clock);
    if (!self || self->_stopped || !lookup.device)
        co_return lookup;
    for (qsizetype i = 0; i < self->_peersByAddress.size(); ++i) {
        const PeerAddress &known = self->_peersByAddress[i];
        if (known.address == target.address) {
            self->_peersByAddress.removeAt(i);
            break;
        }
    }
    if (self->_peersByAddress.size() >= maxPeersByAddress)
        self->_peersByAddress.removeFirst();
    self->_peersByAddress.append(target);
    self->_addOrUpdateDevice(*lookup.device);
    co_return lookup;
}

QCoro::Task<> DiscoveryService::_refreshPeerByAddress(PeerAddress target)
{
    QPointer<DiscoveryService> self(this);
    _refreshesInFlight.append(target.address);
    const DetailedRegisterProbe probe = _addressProbe;
    const PeerLookup lookup = co_await lookUpPeer(target, probe, _clock);
    if (!self)
        co_return;
    self->_refreshesInFlight.removeOne(target.address);
    if (lookup.device)
        self->_addOrUpdateDevice(*lookup.device);
}

void DiscoveryService::_addOrUpdateDevice(const DeviceInfo &device)
{
    if (_stopped || _isThisDevice(device))
        return;
    _table.addOrUpdate(device.copyWithSeen(_clock));
    _notifyListeners();
}

void DiscoveryService::_notifyListeners()
{
    if (_stopped)
        return;
    // Delivered from the event loop, so a listener never runs inside a table change.
    QMetaObject::invokeMethod(
        this,
        [this, list = _table.devices()]() {
            if (!_stopped)
                Q_EMIT devicesChanged(list);
        },
        Qt::QueuedConnection);
}

void DiscoveryService::_startCleanupTimer()
{
    _cleanupTimer->start();
}

void DiscoveryService::_cleanup()
{
    const TimePoint now = _clock.now();
    _table.removeOlderThan(now, maxAgeSeconds);
    _refreshInterfaces();
    if (isScanning())
        _reprobeStalePeers(now);
    _notifyListeners();
}

void DiscoveryService::_reprobeStalePeers(TimePoint now)
{
    // One probe per peer at a time: a slow peer is not asked again before it answered.
    const auto stale = [&](const DeviceInfo &d) { return now - d.lastSeen >= reprobeAge; };
    const QList<DeviceInfo> listed = _table.devices();
    // Peers added by address: also when they dropped out, since nothing else would find them.
    for (const PeerAddress &peer : std::as_const(_peersByAddress)) {
        if (_refreshesInFlight.contains(peer.address))
            continue;
        const auto entry = std::find_if(listed.cbegin(), listed.cend(),
                                        [&](const DeviceInfo &d) { return d.address == peer.address; });
        if (entry == listed.cend() || stale(*entry))
            _refreshPeerByAddress(peer);
    }
    for (const DeviceInfo &d : listed) {
        if (_refreshesInFlight.size() >= maxProbesInFlight)
            break;
        if (!stale(d) || _refreshesInFlight.contains(d.address))
            continue;
        const quint16 port = d.port > 0 ? static_cast<quint16>(d.port) : ProtocolConstants::port();
        _reprobe(d.address, port);
    }
}

QCoro::Task<> DiscoveryService::_reprobe(QString address, quint16 port)
{
    QPointer<DiscoveryService> self(this);
    _refreshesInFlight.append(address);
    co_await _scanSingleIp(address, port);
    if (self)
        self->_refreshesInFlight.removeOne(address);
}

void DiscoveryService::stop()
{
    stopScanning();
    _cleanupTimer->stop();
    _channel->close();
    _table.clear();
    _stopped = true;
}

void DiscoveryService::_refreshInterfaces()
{
    try {
        const QList<NetworkInterfaceEntry> interfaces = _interfaces->interfaces();
        _ownAddresses = ownAddresses(interfaces);
        _multicastInterfaces = multicastInterfaceNames(interfaces);
    } catch (const std::exception &e) {
        qCDebug(lcDiscovery) << "listing the network adapters failed:" << e.what();
    }
}

bool DiscoveryService::_isThisDevice(const DeviceInfo &device) const
{
    // An adapter the address check does not know (a namespace's, a bridge's) can still bring
    // our own announcement or register answer back; the certificate's fingerprint is ours alone.
    return _localDevice && !_localDevice->fingerprint.isEmpty() && device.fingerprint == _localDevice->fingerprint;
}

bool DiscoveryService::_isOwnAddress(const QString &address) const
{
    return _ownAddresses.contains(address);
}

} // namespace wispline
