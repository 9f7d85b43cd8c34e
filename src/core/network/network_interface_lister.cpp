/*
 * Copies Qt's snapshot of the network interfaces into plain entries, including those that are down
 * or loopback.
 */
#include "core/network/network_interface_lister.h"

namespace wispline {

QList<NetworkInterfaceEntry> SystemNetworkInterfaceLister::interfaces() const
{
    QList<NetworkInterfaceEntry> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceEntry entry;
        entry.name = iface.name();
        entry.flags = iface.flags();
        // Only the IP is kept; netmask and broadcast are dropped.
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            entry.addresses.append(address.ip());
        result.append(std::move(entry));
    }
    return result;
}

} // namespace wispline
