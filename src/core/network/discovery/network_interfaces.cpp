/*
 * Takes a snapshot of the system's interfaces and answers questions about it. interfaces() copies
 * Qt's data into plain entries; the free functions work on such a list alone, so one snapshot can
 * serve them all. The LAN test and the own-address list both rely on the text form that
 * addressText() gives.
 */
#include "core/network/discovery/network_interfaces.h"

#include <algorithm>

#include <QNetworkInterface>

namespace wispline {

QList<NetworkInterfaceEntry> SystemNetworkInterfaceLister::interfaces() const
{
    QList<NetworkInterfaceEntry> result;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        NetworkInterfaceEntry entry{iface.name(), iface.flags(), {}};
        const auto addressEntries = iface.addressEntries();
        for (const QNetworkAddressEntry &a : addressEntries)
            entry.addresses.append(a.ip());
        result.append(entry);
    }
    return result;
}

namespace {
bool isIPv4(const QHostAddress &address)
{
    bool ok = false;
    // The flag decides, not the number: the all-zero IPv4 address converts to 0 and is still IPv4.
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
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain.toString();
}

bool isLanAddressText(const QString &address)
{
    // The closing dots matter: without its dot, "10" would also match an address starting with
    // "100.".
    return address.startsWith(u"192.168.") || address.startsWith(u"10.") || address.startsWith(u"172.");
}

std::optional<QString> pickLocalAddress(const QList<NetworkInterfaceEntry> &interfaces)
{
    // Two passes let a LAN address on a later interface win over another kind on an earlier one:
    // with a "100." address first and a "192.168." address second, the second is returned.
    const auto candidate = [](const QHostAddress &a) { return !a.isLoopback() && !a.isLinkLocal(); };
    for (const auto &iface : interfaces) {
        for (const QHostAddress &a : iface.addresses) {
            if (candidate(a) && isLanAddressText(addressText(a)))
                return addressText(a);
        }
    }
    for (const auto &iface : interfaces) {
        for (const QHostAddress &a : iface.addresses) {
            if (candidate(a))
                return addressText(a);
        }
    }
    return std::nullopt;
}

QStringList ownAddresses(const QList<NetworkInterfaceEntry> &interfaces)
{
    QStringList result;
    for (const auto &iface : interfaces) {
        // Duplicates stay: equal link-local addresses on two adapters give equal texts once the
        // scope is dropped.
        for (const QHostAddress &a : iface.addresses)
            result.append(addressText(a));
    }
    return result;
}

QStringList multicastInterfaceNames(const QList<NetworkInterfaceEntry> &interfaces)
{
    QStringList result;
    for (const auto &iface : interfaces) {
        using F = QNetworkInterface::InterfaceFlag;
        // An adapter can be enabled (IsUp) without being operational (IsRunning), so both are
        // required.
        if (!iface.flags.testFlag(F::IsUp) || !iface.flags.testFlag(F::IsRunning)
            || iface.flags.testFlag(F::IsLoopBack) || !iface.flags.testFlag(F::CanMulticast))
            continue;
        if (std::any_of(iface.addresses.cbegin(), iface.addresses.cend(), isIPv4))
            result.append(iface.name);
    }
    return result;
}

} // namespace wispline
