#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QString>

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

} // namespace wispline
