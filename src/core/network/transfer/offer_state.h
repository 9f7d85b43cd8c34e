#pragma once

#include <QPointer>
#include <QString>

#include "core/network/http/http_connection.h"
#include "core/network/transfer/receive_server.h"
#include "core/network/protocol/models.h"
#include "core/utils/waker.h"

namespace wispline {

class ReceiveServer;

// What one held offer needs until it is answered: the request to answer, where it came from, and
// the wake-up of the handler that holds the request open. Shared by every copy of its
// ReceiveRequest and by that handler.
class OfferState {
public:
    QPointer<ReceiveServer> server;
    QPointer<http::HttpRequest> request;
    QString address;
    // The fingerprint of the certificate the offer's connection presented (empty: none).
    QString peerFingerprint;
    QList<FileInfo> files;
    QStringList emptyFolders;
    bool pinRequired = false;
    // Answered, or withdrawn because the sender went away first.
    bool answered = false;
    // The answer has been written (or has failed); the handler may let the request go.
    bool released = false;
    Waker waker;
};

} // namespace wispline
