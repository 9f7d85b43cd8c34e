#pragma once

#include <optional>

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace wispline {

// One network adapter as discovery needs to know it.
struct NetworkInterfaceEntry {
    QString name;
    bool isUp = false;
    bool isLoopback = false;
    bool canMulticast = false;
    QList<QHostAddress> addresses; // in the order the system reports them
};

// The machine's network adapters. A platform facility: the real one asks the system, tests
// hand in a fixed list. list() may throw std::exception when the system cannot be asked.
class NetworkInterfaceLister {
public:
    virtual ~NetworkInterfaceLister() = default;
    virtual QList<NetworkInterfaceEntry> list() const = 0;

    static const NetworkInterfaceLister &system();
};

class FixedInterfaceLister final : public NetworkInterfaceLister {
public:
    explicit FixedInterfaceLister(QList<NetworkInterfaceEntry> entries = {}) : m_entries(std::move(entries)) {}
    QList<NetworkInterfaceEntry> list() const override { return m_entries; }
    void set(QList<NetworkInterfaceEntry> entries) { m_entries = std::move(entries); }

private:
    QList<NetworkInterfaceEntry> m_entries;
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
