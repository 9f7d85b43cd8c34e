/*
 * Picks the adapters for discovery and puts their addresses into text. addressText() gives each
 * address one form, so the result of ownAddresses() can be compared with a datagram's source as
 * plain strings.
 */
#include "core/network/discovery/multicast_adapters.h"

#include <algorithm>

namespace wispline {

namespace {
bool isIPv4(const QHostAddress &address)
{
    bool ok = false;
    // Also succeeds for IPv4-mapped IPv6, so an adapter with such an address passes as IPv4.
    address.toIPv4Address(&ok);
    return ok;
}
} // namespace

QString addressText(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(v4).toString();
    // A scope has meaning on this host alone and would give one address several texts.
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain.toString();
}

QStringList ownAddresses(const QList<NetworkInterfaceEntry> &interfaces)
{
    QStringList result;
    for (const auto &iface : interfaces) {
        for (const QHostAddress &a : iface.addresses)
            result.append(addressText(a));
    }
    return result;
}

QStringList multicastInterfaceNames(const QList<NetworkInterfaceEntry> &interfaces)
{
    using F = QNetworkInterface::InterfaceFlag;
    QStringList result;
    for (const auto &iface : interfaces) {
        if (!iface.flags.testFlag(F::IsUp) || !iface.flags.testFlag(F::IsRunning) || iface.flags.testFlag(F::IsLoopBack)
            || !iface.flags.testFlag(F::CanMulticast))
            continue;
        if (std::any_of(iface.addresses.cbegin(), iface.addresses.cend(), isIPv4))
            result.append(iface.name);
    }
    return result;
}

} // namespace wispline
