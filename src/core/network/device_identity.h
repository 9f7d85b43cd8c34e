#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/device_name_reader.h"
#include "core/network/network_interface_lister.h"
#include "core/network/protocol/models.h"
#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"

namespace wispline {

// Builds the DeviceInfo that describes this device to peers: alias, computer name, kind,
// fingerprint, protocol port and version, and the local address under which peers reach it.
class DeviceIdentityService final : public QObject {
    Q_OBJECT
public:
    // Null facilities mean the real ones (QNetworkInterface, the system's host name).
    explicit DeviceIdentityService(std::unique_ptr<NetworkInterfaceLister> lister = nullptr,
                                   std::unique_ptr<DeviceNameReader> nameReader = nullptr,
                                   const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~DeviceIdentityService() override;

    // A fresh record every call (fresh address lookup, fresh lastSeen), kept as localDevice
    // and announced with localDeviceChanged.
    QCoro::Task<DeviceInfo> initialize(QString alias, QString fingerprint);
    const std::optional<DeviceInfo> &localDevice() const { return _localDevice; }
    // From now on a new alias in the settings rebuilds the record with the same fingerprint;
    // discovery and the transfer service take it from localDeviceChanged.
    void followSettings(const SettingsRepoNotifier &settings);

    // The address peers should use, or nothing; any failure of the lookup gives nothing. The
    // discovery service resolves its own address the same way.
    QCoro::Task<std::optional<QString>> _getLocalIpFromInterfaces() const;

    // The two-pass choice over an interface list: loopback interfaces and link-local addresses
    // are left out (the platform's defaults); then the first address beginning with
    // "192.168.", "10." or "172." (equal rank, "172." not narrowed), else the first address of
    // either family; loopback addresses never.
    static std::optional<QString> chooseLocalIp(const QList<NetworkInterfaceEntry> &interfaces);
    // True if the text begins with "192.168.", "10." or "172.".
    static bool isLanIp(const QString &address);
    // The fallback address when no interface gives one; decoded once.
    static const QString &defaultIp();

Q_SIGNALS:
    // This device's new record: what discovery announces and the transfer service answers with.
    void localDeviceChanged(const wispline::DeviceInfo &device);

private:
    std::unique_ptr<NetworkInterfaceLister> _lister;
    std::unique_ptr<DeviceNameReader> _nameReader;
    const Clock &_clock;
    std::optional<DeviceInfo> _localDevice;
};

} // namespace wispline
