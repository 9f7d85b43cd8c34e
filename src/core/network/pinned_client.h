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

#include "core/network/outgoing_request.h"
#include "core/utils/waker.h"

class QIODevice;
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
    };

    PinnedClient(QSslConfiguration clientConfiguration, QString expectedFingerprint,
                 std::chrono::milliseconds connectTimeout, QObject *parent = nullptr);
    // A client for a peer whose fingerprint is not known yet (the register request of a probe):
    // any certificate is accepted and its fingerprint kept, for the caller to compare with what
    // the peer says about itself.
    static PinnedClient *learning(QSslConfiguration clientConfiguration, std::chrono::milliseconds connectTimeout,
                                  QObject *parent = nullptr);
    // The fingerprint of the certificate the peer presented (empty before the handshake).
    QString presentedFingerprint() const { return m_presentedFingerprint; }
    ~PinnedClient() override;

    // Called once the handshake was accepted, with the announced and the presented fingerprint.
    std::function<void(const QString &expected, const QString &actual)> onPinned;

    // Starts a POST. `body` (not owned) is read as the request goes; it must stay open until
    // finished() has completed.
    QNetworkReply *post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields, QIODevice *body);
    QNetworkReply *post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields,
                        const QByteArray &body);
    QNetworkReply *get(const QUrl &url);
    // Waits until the request has ended.
    QCoro::Task<Result> finished();
    // Ends the request at once; finished() then reports `reason`.
    void abort(const QString &reason) override;
    QNetworkReply *reply() const { return m_reply; }

private:
    QNetworkReply *start(QNetworkReply *reply);
    QNetworkRequest makeRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields) const;
    bool pinMatches(QString *actual) const;

    QNetworkAccessManager *m_manager;
    QSslConfiguration m_configuration;
    QString m_expectedFingerprint;
    std::chrono::milliseconds m_connectTimeout;
    QNetworkReply *m_reply = nullptr;
    QTimer m_connectTimer;
    Waker m_waker;
    bool m_done = false;
    bool m_learning = false;
    QString m_presentedFingerprint;
    std::optional<QString> m_failure; // a reason of our own that replaces Qt's
};

} // namespace wispline
