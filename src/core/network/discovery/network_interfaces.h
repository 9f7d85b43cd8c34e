#pragma once

#include <optional>

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

namespace wispline {

// One network interface as the system reports it.
struct NetworkInterfaceEntry {
    QString name;
    QNetworkInterface::InterfaceFlags flags;
    QList<QHostAddress> addresses; // IPv4 and IPv6, in the system's order
};

// The machine's network interfaces; a test double gives fixed lists.
class NetworkInterfaceLister {
public:
    virtual ~NetworkInterfaceLister() = default;
    // Every interface in the order the system reports them. May throw.
    virtual QList<NetworkInterfaceEntry> interfaces() const = 0;
};

// The real list, from QNetworkInterface.
class SystemNetworkInterfaceLister final : public NetworkInterfaceLister {
public:
    QList<NetworkInterfaceEntry> interfaces() const override;
};

// Text of an address as peers and the device table use it: IPv4 in dotted form (also when the
// system reports it IPv4-mapped), IPv6 without scope.
QString addressText(const QHostAddress &address);

// "192.168.", "10." or "172." (the last deliberately not narrowed to 172.16/12).
bool isLanAddressText(const QString &address);

// The address this device is reached under: the first non-loopback address, in enumeration
// order, with a LAN prefix; failing that the first non-loopback address of either family.
// Link-local addresses never count.
std::optional<QString> pickLocalAddress(const QList<NetworkInterfaceEntry> &interfaces);

// Every address of every adapter, loopback included: the sources this machine sends from.
QStringList ownAddresses(const QList<NetworkInterfaceEntry> &interfaces);

// The adapters announcements go out of: up, multicast-capable, not loopback, with an IPv4 address.
QStringList multicastInterfaceNames(const QList<NetworkInterfaceEntry> &interfaces);

} // namespace wispline
