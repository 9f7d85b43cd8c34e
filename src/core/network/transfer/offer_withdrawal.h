#pragma once

#include <optional>

#include <QPointer>
#include <QString>

#include "core/network/transfer/outgoing_request.h"

namespace wispline {

// Lets the sender of an offer take it back while it waits for the receiver's answer (the
// waiting dialog's cancel, or the sender's own bound on the wait). The request in flight is cut,
// so the receiver sees its sender leave and withdraws the offer on its side, as the written
// protocol has it; an offer between two attempts (a busy receiver, a reconnection) is not sent
// again. One withdrawal serves one offer.
class OfferWithdrawal {
public:
    // Cuts the offer with `reason`, which the offer's answer then carries as a refusal.
    void withdraw(const QString &reason)
    {
        if (m_reason)
            return;
        m_reason = reason;
        if (inFlight)
            inFlight->abort(reason);
    }
    bool isWithdrawn() const { return m_reason.has_value(); }
    const std::optional<QString> &reason() const { return m_reason; }

    // The offer's request while it is being sent (SendContext::offer keeps it here).
    QPointer<OutgoingRequest> inFlight;

private:
    std::optional<QString> m_reason;
};

} // namespace wispline
