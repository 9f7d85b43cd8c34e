#pragma once

#include <memory>

#include <QList>
#include <QMetaType>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"

namespace wispline {

class OfferState;

// An offer of files waiting for the user's answer. Copies share the one offer: answering any
// copy answers it, and only the first answer counts.
class ReceiveRequest {
public:
    ReceiveRequest() = default;
    // A request raised for the offer held by the receive server.
    explicit ReceiveRequest(std::shared_ptr<OfferState> offer) : m_offer(std::move(offer)) {}

    // The offering device as it described itself, with the connection's remote address.
    DeviceInfo sender;
    // The offered files, in the order of the offer.
    QList<FileInfo> files;
    // The empty folders inside the offered folders (relative paths like the files').
    QStringList emptyFolders;
    // PIN protection was on when the offer arrived: every upload must carry the PIN.
    bool pinRequired = false;
    // The offer's connection presented a client certificate whose fingerprint is the one the
    // sender declares for itself.
    bool senderVerified = false;
    // Offered by a web browser through a share's page: the user answers it, never the
    // automatic acceptance, whatever the settings.
    bool fromBrowser = false;

    // Sends the answer to the sender. Accepting maps the files to the offer's upload session;
    // declining ends the session. Completes once the answer has been written or has failed;
    // never throws. A second answer does nothing.
    QCoro::Task<> respond(bool accepted) const;
    // True once the offer has been answered (through any copy).
    bool isAnswered() const;
    bool isValid() const { return static_cast<bool>(m_offer); }
    // Whether two values stand for the same offer.
    bool isSameOffer(const ReceiveRequest &other) const { return m_offer == other.m_offer; }

    const std::shared_ptr<OfferState> &offerState() const { return m_offer; }

private:
    std::shared_ptr<OfferState> m_offer;
};

} // namespace wispline

Q_DECLARE_METATYPE(wispline::ReceiveRequest)
