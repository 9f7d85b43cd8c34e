#pragma once

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/discovery/register_probe.h"
#include "core/network/protocol/models.h"
#include "core/utils/clock.h"

namespace wispline {

// Where a person says a peer is, when multicast cannot reach it.
struct PeerAddress {
    QString address; // dotted IPv4, in canonical form
    quint16 port = 0;

    // "ADDRESS" or "ADDRESS:PORT"; nothing unless the address is IPv4 and the port 1 to 65535.
    static std::optional<PeerAddress> parse(const QString &text);
    // The address field and the port field of a form; an empty port means the protocol port.
    static std::optional<PeerAddress> parse(const QString &address, const QString &port);
};

enum class PeerLookupFailure {
    none,
    noAnswer,            // unreachable or silent
    refused,             // nothing listens on that port
    notThisApp,          // answered, but not as a peer of ours
    fingerprintMismatch, // states a fingerprint its certificate does not have
};

struct PeerLookup {
    std::optional<DeviceInfo> device;
    PeerLookupFailure failure = PeerLookupFailure::none;
};

// Learns the peer at `target` with the register request the subnet scan sends, under the same
// rule: kept only when the fingerprint it states is the one of the certificate it presented.
QCoro::Task<PeerLookup> lookUpPeer(PeerAddress target, DetailedRegisterProbe probe,
                                   const Clock &clock = Clock::system());

// Learns the peer at `target` over the real register request: what adding a device by its
// address does, on the devices page and in `wispline-cli devices --add`.
QCoro::Task<PeerLookup> probeAddress(PeerAddress target, const Clock &clock = Clock::system());

// One English sentence for the command line.
QString describePeerLookupFailure(PeerLookupFailure failure, const PeerAddress &target);

} // namespace wispline
