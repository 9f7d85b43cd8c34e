#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "core/network/discovery/device_table.h"
#include "core/network/discovery/multicast_channel.h"
#include "core/network/discovery/peer_by_address.h"
#include "core/network/discovery/register_probe.h"
#include "core/network/network_interface_lister.h"
#include "core/network/protocol/models.h"
#include "core/utils/clock.h"

class QTimer;

namespace wispline {

// Keeps the table of peers visible on the local network and publishes it as lists. Peers are
// found by their multicast announcements (listened to from initialize until stop; this device
// announces itself only while scanning) and by an HTTPS probe of every address of the local
// /24 each time scanning starts. Entries age out when nothing refreshes them; while scanning,
// an entry nothing refreshed lately is asked again with the register probe, since a peer that
// is not scanning itself never announces. Failures are swallowed; only two messages, on
// standard output, report anything.
class DiscoveryService final : public QObject {
    Q_OBJECT
public:
    static inline constexpr Millis presenceInterval{1500};
    static inline constexpr Millis cleanupInterval{3000};
    static inline constexpr int maxAgeSeconds = 10;
    static inline constexpr int maxProbesInFlight = 50;
    // Peers added by address are probed again at each cleanup tick while scanning, since
    // nothing else refreshes them; a person adds a handful, the oldest goes first.
    static inline constexpr int maxPeersByAddress = 16;
    // While scanning, an entry unrefreshed for this long is probed again at the cleanup tick:
    // at most every other tick per peer (the receiver budgets 30 requests a minute per address),
    // and twice before it would age out, so one lost answer does not drop it.
    static inline constexpr Millis reprobeAge{4000};

    // What this instance takes part in; the app uses both ways, the command line can pick one.
    struct Options {
        bool multicast = true;  // listen to the group and announce while scanning
        bool subnetScan = true; // probe the /24 when scanning starts
        Millis presenceInterval = DiscoveryService::presenceInterval;
        Millis cleanupInterval = DiscoveryService::cleanupInterval;
    };

    // The collaborators; each left empty gets the real one.
    struct Dependencies {
        const Clock *clock = nullptr;
        std::unique_ptr<NetworkInterfaceLister> interfaces;
        std::unique_ptr<MulticastChannel> channel;
        RegisterProbe probe;
        DetailedRegisterProbe addressProbe; // adding a peer by address: says why it failed
        std::function<void(const QString &)> print; // the "[Discovery] " messages
    };

    explicit DiscoveryService(QObject *parent = nullptr);
    DiscoveryService(Dependencies dependencies, Options options, QObject *parent = nullptr);
    ~DiscoveryService() override;

    // Stores this device's record, opens the multicast socket and starts the cleanup tick.
    // Announces nothing and scans nothing.
    QCoro::Task<> initialize(DeviceInfo localDevice);
    // Announces now and every 1.5 s, and starts one subnet scan without waiting for it.
    void startScanning();
    // Stops announcing. A scan under way runs to its end.
    void stopScanning();
    // One pass over the local /24, at most 50 probes at a time.
    QCoro::Task<> performHttpScan();
    // Probes one address the way the subnet scan does and adds the peer that answers. While
    // scanning, such a peer is probed again (at its own port) whenever it is missing or stale.
    QCoro::Task<PeerLookup> addByAddress(PeerAddress target);
    // A subnet scan started by startScanning has run to its end (or was skipped).
    bool hasFinishedScan() const { return _scansFinished > 0; }
    // Stops everything, empties the table and publishes nothing more. Final.
    void stop();

    QList<DeviceInfo> devices() const { return _table.devices(); }
    const std::optional<DeviceInfo> &localDevice() const { return _localDevice; }
    // Takes effect at the next announcement and the next scan.
    void setLocalDevice(const DeviceInfo &device) { _localDevice = device; }
    bool isScanning() const;
    bool isStopped() const { return _stopped; }

Q_SIGNALS:
    // A copy of the table, in table order, delivered after the change that produced it.
    void devicesChanged(const QList<DeviceInfo> &devices);
    // A subnet scan started by startScanning ended (or was skipped for want of an address).
    void scanFinished();

private:
    void _bindUdpSocket();
    void _handleUdpMessage(const QByteArray &payload, const QString &sourceAddress);
    void _broadcastPresence();
    QCoro::Task<> _scanSingleIp(QString address, quint16 port);
    std::optional<QString> _resolveLanIp();
    static bool _isLanIp(const QString &address);
    void _addOrUpdateDevice(const DeviceInfo &device);
    QCoro::Task<> _runScan();
    QCoro::Task<> _refreshPeerByAddress(PeerAddress target);
    void _notifyListeners();
    void _startCleanupTimer();
    void _cleanup();
    // Probes again, one probe per address at a time, the peers nothing refreshed lately.
    void _reprobeStalePeers(TimePoint now);
    QCoro::Task<> _reprobe(QString address, quint16 port);
    // Re-reads the adapters: this machine's own addresses and the ones to announce on.
    // Keeps the previous view when the system cannot be asked.
    void _refreshInterfaces();
    bool _isOwnAddress(const QString &address) const;
    bool _isThisDevice(const DeviceInfo &device) const;

    const Clock &_clock;
    std::unique_ptr<NetworkInterfaceLister> _interfaces;
    std::unique_ptr<MulticastChannel> _channel;
    RegisterProbe _probe;
    DetailedRegisterProbe _addressProbe;
    std::function<void(const QString &)> _print;
    Options _options;

    QTimer *_presenceTimer;
    QTimer *_cleanupTimer;
    DeviceTable _table;
    std::optional<DeviceInfo> _localDevice;
    QStringList _ownAddresses;
    QStringList _multicastInterfaces;
    QList<PeerAddress> _peersByAddress;
    QStringList _refreshesInFlight; // addresses with a refresh probe under way
    int _scansFinished = 0;
    bool _stopped = false;
};

} // namespace wispline
