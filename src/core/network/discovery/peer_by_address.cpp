/*
 * Reads a typed address and looks up the peer behind it. The one-text parse() splits at the colon
 * and leaves the checking to the two-field parse(). lookUpPeer() awaits the probe it was given,
 * then tests status, record and fingerprint in that order; the first test that fails names the
 * failure. probeAddress() supplies the real probe, and describePeerLookupFailure() words the
 * failure.
 */
#include "core/network/discovery/peer_by_address.h"

#include <QHostAddress>

#include "core/network/discovery/device_info_reader.h"
#include "core/network/protocol/constants.h"
#include "core/security/fingerprint.h"

namespace wispline {

namespace {
// Longer than any IPv4 address with a port: a pasted paragraph is not parsed.
constexpr qsizetype maxAddressTextLength = 64;

std::optional<QString> canonicalIpv4(const QString &text)
{
    // The protocol is tested too, because IPv4-mapped IPv6 text also contains three dots.
    QHostAddress host;
    // QHostAddress also reads "1", "1.2" and octal forms; a person means the dotted quad.
    if (text.count(u'.') != 3 || !host.setAddress(text) || host.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    const QString canonical = host.toString();
    // Neither the wildcard nor the broadcast address names a single peer.
    if (host.isNull() || host == QHostAddress(QHostAddress::AnyIPv4) || host == QHostAddress::Broadcast)
        return std::nullopt;
    return canonical;
}

std::optional<quint16> parsePort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    // Checked while the number is still wide: 70000 cast to quint16 would become 4464.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}
} // namespace

std::optional<PeerAddress> PeerAddress::parse(const QString &address, const QString &port)
{
    // Measured before trimming, so surrounding spaces count towards the limit.
    if (address.size() > maxAddressTextLength || port.size() > maxAddressTextLength)
        return std::nullopt;
    const std::optional<QString> ip = canonicalIpv4(address.trimmed());
    if (!ip)
        return std::nullopt;
    const QString portText = port.trimmed();
    if (portText.isEmpty())
        return PeerAddress{*ip, static_cast<quint16>(ProtocolConstants::port())};
    const std::optional<quint16> number = parsePort(portText);
    if (!number)
        return std::nullopt;
    return PeerAddress{*ip, *number};
}

std::optional<PeerAddress> PeerAddress::parse(const QString &text)
{
    if (text.size() > maxAddressTextLength)
        return std::nullopt;
    // IPv6 text is refused as a result of this split: what precedes its first colon is no dotted
    // quad.
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return parse(text, QString());
    const QString port = text.mid(colon + 1);
    // Refused here, because the two-field parse() would read an empty port as the protocol port.
    if (port.isEmpty())
        return std::nullopt;
    return parse(text.left(colon), port);
}

// Target and probe are taken by value and live in the coroutine's frame; the clock is a reference
// and must outlive the task.
QCoro::Task<PeerLookup> lookUpPeer(PeerAddress target, DetailedRegisterProbe probe, const Clock &clock)
{
    ProbeOutcome outcome;
    try {
        // A std::exception from the probe becomes a lookup result like the other failures, so
        // callers need no handler for it.
        outcome = co_await probe(target.address, target.port);
    } catch (const std::exception &) {
        co_return PeerLookup{std::nullopt, PeerLookupFailure::noAnswer};
    }
    if (!outcome.answer) {
        switch (outcome.failure) {
        case ProbeFailure::refused:
            co_return PeerLookup{std::nullopt, PeerLookupFailure::refused};
        // In both cases something was reached, so the result differs from silence.
        case ProbeFailure::notTls:
        case ProbeFailure::oversized:
            co_return PeerLookup{std::nullopt, PeerLookupFailure::notThisApp};
        // A probe that gives neither an answer nor a reason is treated as silence.
        case ProbeFailure::none:
        case ProbeFailure::noAnswer:
            break;
        }
        co_return PeerLookup{std::nullopt, PeerLookupFailure::noAnswer};
    }
    // An HTTP error status arrives as an answer too, so it is sorted out before the body is
    // parsed.
    if (outcome.answer->status != 200)
        co_return PeerLookup{std::nullopt, PeerLookupFailure::notThisApp};
    std::optional<DeviceInfo> device = readDeviceInfo(outcome.answer->body, target.address, clock);
    if (!device)
        co_return PeerLookup{std::nullopt, PeerLookupFailure::notThisApp};
    // The same rule as the subnet scan: a peer proves who it is by the certificate it presents.
    if (!verifyFingerprintMatch(outcome.answer->certificateFingerprint, device->fingerprint))
        co_return PeerLookup{std::nullopt, PeerLookupFailure::fingerprintMismatch};
    co_return PeerLookup{device->copyWithSeen(clock), PeerLookupFailure::none};
}

QCoro::Task<PeerLookup> probeAddress(PeerAddress target, const Clock &clock)
{
    // The lambda fits the probe function to a call with two arguments, leaving its limits at their
    // default.
    co_return co_await lookUpPeer(
        std::move(target), [](QString address, quint16 port) { return probeRegisterWithReason(std::move(address), port); },
        clock);
}

QString describePeerLookupFailure(PeerLookupFailure failure, const PeerAddress &target)
{
    const QString where = QStringLiteral("%1:%2").arg(target.address).arg(target.port);
    switch (failure) {
    case PeerLookupFailure::none:
        break;
    case PeerLookupFailure::noAnswer:
        return QStringLiteral("no answer from %1 (is it on this network, and does its firewall let TCP port %2 in?)")
            .arg(where)
            .arg(target.port);
    case PeerLookupFailure::refused:
        return QStringLiteral("%1 refused the connection (nothing listens on that port)").arg(where);
    case PeerLookupFailure::notThisApp:
        return QStringLiteral("%1 answered, but not as a Wispline device").arg(where);
    case PeerLookupFailure::fingerprintMismatch:
        return QStringLiteral("%1 states a fingerprint that is not its certificate's; not added").arg(where);
    }
    // Reached for none, which has nothing to describe.
    return QString();
}

} // namespace wispline
