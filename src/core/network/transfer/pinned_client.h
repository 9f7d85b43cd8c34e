#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/network/transfer/outgoing_request.h"
#include "core/network/transfer/peer_pin.h"
#include "core/utils/waker.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace wispline {

// One HTTPS request to a peer, on a client of its own, accepted only when the peer's
// certificate has the fingerprint the peer announced. No certificate authority is consulted:
// every handshake fails platform validation and is decided in sslErrors by the fingerprint.
// HTTP/2 is off, redirects and proxies are not followed, and the connection (TCP and TLS) must
// be made within the connect timeout; after that the answer may take as long as it takes.
class PinnedClient final : public OutgoingRequest {
    Q_OBJECT
public:
    struct Result {
        // The peer answered (any status); false when the request failed without an answer.
        bool answered = false;
        int status = 0;
        QByteArray body;
        QByteArray retryAfter; // the Retry-After field, if any
        // Why there is no answer (or why it was cut short).
        QString error;
        // The connection was refused, reset or closed before its handshake was done (and not by
        // our pin or a timeout): no byte of the request left, so sending it again repeats nothing.
        bool notConnected = false;
    };

    // A learning pin (a peer whose fingerprint is not known yet) accepts any certificate and keeps
    // its fingerprint, for the caller to compare with what the peer says about itself.
    PinnedClient(QSslConfiguration clientConfiguration, PeerPin pin, std::chrono::milliseconds connectTimeout,
                 QObject *parent = nullptr);
    // The fingerprint of the certificate the peer presented (empty before the handshake).
    QString presentedFingerprint() const { return m_pin.presented(); }
    ~PinnedClient() override;

    // Called once the handshake was accepted, with the announced and the presented fingerprint.
    std::function<void(const QString &expected, const QString &actual)> onPinned;

    QNetworkReply *post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields,
                        const QByteArray &body);
    QNetworkReply *get(const QUrl &url);
    // Waits until the request has ended.
    QCoro::Task<Result> finished();
    // Ends the request at once; finished() then reports `reason`.
    void abort(const QString &reason) override;

private:
    QNetworkReply *start(QNetworkReply *reply);
    QNetworkRequest makeRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields) const;

    QNetworkAccessManager *m_manager;
    QSslConfiguration m_configuration;
    PeerPin m_pin;
    std::chrono::milliseconds m_connectTimeout;
    QNetworkReply *m_reply = nullptr;
    QTimer m_connectTimer;
    Waker m_waker;
    bool m_done = false;
    bool m_encrypted = false;
    std::optional<QString> m_failure; // a reason of our own that replaces Qt's
};

} // namespace wispline
