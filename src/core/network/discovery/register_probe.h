#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/utils/clock.h"

namespace wispline {

// What one HTTPS register request to a peer brought back.
struct ProbeAnswer {
    int status = 0;
    QByteArray body;
    // Fingerprint of the certificate the peer presented, recorded while deciding about it;
    // empty when no certificate was seen.
    QString certificateFingerprint;
};

// Sends the register request to address:port; nothing when no answer arrived (refused,
// unreachable, timed out, TLS failure, oversized answer). Never throws.
using RegisterProbe = std::function<QCoro::Task<std::optional<ProbeAnswer>>(QString address, quint16 port)>;

// Why a probe brought no answer, so that a person adding a peer by hand can be told what to check.
enum class ProbeFailure {
    none,     // an answer arrived
    refused,  // nothing listens on that port
    noAnswer, // unreachable, or silent until the deadline
    notTls,   // something answered, but not with TLS (or the handshake failed)
    oversized,
};

struct ProbeOutcome {
    std::optional<ProbeAnswer> answer;
    ProbeFailure failure = ProbeFailure::none;
};

// The register request with the reason for a missing answer. Never throws.
using DetailedRegisterProbe = std::function<QCoro::Task<ProbeOutcome>(QString address, quint16 port)>;

struct RegisterProbeLimits {
    // TCP connection and TLS handshake.
    Millis connectTimeout{5000};
    // From the completed handshake to the end of the answer: a peer that accepts and then
    // stays silent must not hold up the scan.
    Millis answerTimeout{5000};
    // A DeviceInfo is a few hundred bytes.
    qint64 maxBodyBytes = 64 * 1024;
};

// The real probe: its own HTTPS client (HTTP/2, proxies and redirects off) that accepts any
// certificate after recording its fingerprint, and is torn down as soon as the probe ends.
QCoro::Task<std::optional<ProbeAnswer>> probeRegisterOverHttps(QString address, quint16 port,
                                                               RegisterProbeLimits limits = {});
// The same probe, saying why no answer came.
QCoro::Task<ProbeOutcome> probeRegisterWithReason(QString address, quint16 port, RegisterProbeLimits limits = {});

} // namespace wispline
