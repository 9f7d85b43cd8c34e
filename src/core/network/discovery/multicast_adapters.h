#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/network_interface_lister.h"

namespace wispline {

// Text of an address as the device table keys it: IPv4 in dotted form (also when the system
// reports it IPv4-mapped), IPv6 without scope.
QString addressText(const QHostAddress &address);

// Every address of every adapter, loopback and adapters that are down included: any datagram
// from one of them was sent by this machine.
QStringList ownAddresses(const QList<NetworkInterfaceEntry> &interfaces);

// The adapters the group is joined on and announcements go out of: up and running,
// multicast-capable, not loopback, with an IPv4 address.
QStringList multicastInterfaceNames(const QList<NetworkInterfaceEntry> &interfaces);

} // namespace wispline
