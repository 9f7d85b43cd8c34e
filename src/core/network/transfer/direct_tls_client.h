#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/network/http/tls_context.h"
#include "core/network/transfer/outgoing_request.h"
#include "core/network/transfer/peer_pin.h"
#include "core/utils/waker.h"

namespace wispline::http {
enum class TlsStep;
}

class QIODevice;
class QSocketNotifier;
class QTcpSocket;

namespace wispline {

// Every request to a peer (register, offer, upload, cancel notice), with TLS driven by OpenSSL
// straight on the socket: Qt makes the TCP connection, then each body goes from its device into
// one large buffer and through SSL_write to the kernel, with no copy through Qt's socket buffers,
// no thread and no notifier toggled per record. The peer is accepted by its PeerPin: its
// certificate must have the announced fingerprint (decided inside each connection's handshake,
// before any byte of a request), no proxy, TCP and TLS up within the connect timeout. HTTP/1.1
// kept alive: one request after another goes on the same connection, which is made again when the
// peer has closed it (after an answer that said so, or silently); a complete answer that arrives
// before the whole body went out is the answer (an early refusal). One request at a time.
class DirectTlsClient final : public OutgoingRequest {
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
        // No byte of the request reached a peer that handled it (the connection was refused,
        // reset or closed before its handshake was done, or a kept connection turned out closed):
        // sending it again repeats nothing.
        bool notConnected = false;
    };

    struct Request {
        QByteArray method = "POST";
        QUrl url;
        // Header fields as sent (a body's Content-Length among them).
        QList<std::pair<QByteArray, QByteArray>> fields;
        // `length` bytes of body read from `body`; none for a request without one.
        QIODevice *body = nullptr;
        qint64 length = 0;
        // The peer answers when its user has decided (an offer): no bound on the wait for the
        // answer here, the caller bounds it. Otherwise the client's answer timeout holds.
        bool answerHeld = false;
        // The longest answer body taken: an upload's answer is a short JSON text, an offer's
        // lists every accepted file.
        std::uint64_t answerLimit = 64 * 1024;
    };

    // `context` carries this device's identity, presented when a peer asks for a certificate.
    DirectTlsClient(http::TlsContextPtr context, PeerPin pin, std::chrono::milliseconds connectTimeout,
                    QObject *parent = nullptr);
    ~DirectTlsClient() override;

    // Called once a handshake was accepted by a pin that expects a fingerprint, with the announced
    // and the presented fingerprint.
    std::function<void(const QString &expected, const QString &actual)> onPinned;
    std::function<void(qint64 sent)> onBodyProgress;

    QCoro::Task<Result> send(Request request);
    // An upload: `length` bytes of `body` posted to `url`.
    QCoro::Task<Result> post(QUrl url, QList<std::pair<QByteArray, QByteArray>> fields, QIODevice *body, qint64 length);
    void abort(const QString &reason) override;
    void setStallTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_noProgressTimeout = noProgress;
        m_answerTimeout = answer;
    }

    // The connection of the last request is open, idle, and may carry the next one.
    bool connectionUsable();
    // The peer this client's connection goes to (host and port of its last request).
    const QUrl &peer() const { return m_peer; }
    // Puts the client under `pin` for its next requests. An open connection stays only when the
    // certificate it was made with passes `pin` (PeerPin decides, as in a handshake); false, with
    // the connection closed, when it does not.
    bool repin(PeerPin pin);
    // The fingerprint of the certificate the peer presented (empty before any handshake).
    QString presentedFingerprint() const { return m_pin.presented(); }

    // Body bytes read from the file and encrypted in one go.
    static inline constexpr qint64 bufferBytes = 256 * 1024;
    // Room for the record headers and tags that one buffer of body gains as it is encrypted.
    static inline constexpr qint64 recordSlack = 16 * 1024;
    // A kept connection that ends with no byte of an answer this soon after the whole request went
    // out was closed by the peer before the request reached it (an idle close crossing it). Later,
    // a held request (an offer) may have been seen, and is not sent again.
    static inline constexpr std::chrono::milliseconds staleCloseWindow{500};

private:
    struct Tls;
    enum class Step { done, wantRead, wantWrite, failed };

    static Step stepOf(http::TlsStep step);
    // The steps of one request, in order.
    void beginRequest(const Request &request);
    static QByteArray requestHead(const Request &request);
    QCoro::Task<> useOrMakeConnection(const QUrl &url, bool *reused);
    QCoro::Task<> writeRequest(QByteArray head, QIODevice *body, qint64 length);
    QCoro::Task<> flushRemaining();
    QCoro::Task<> awaitAnswer(bool answerHeld);
    Result endRequest(bool reused, bool answerHeld);
    // Reads `want` body bytes from `body` into `buffer` after its first `offset` bytes; false with
    // the request aborted when the device gives none.
    bool readBody(QIODevice *body, QByteArray &buffer, qsizetype offset, qint64 want, qint64 *got);
    // After a write that failed: the peer may have answered and closed (a refusal), and that
    // answer counts.
    void noteWriteFailure();
    bool requestEnded() const;

    // Makes a new connection (the old one closed first); false with m_failure set.
    QCoro::Task<bool> connectTo(QUrl url);
    bool startTls();
    Step handshake();
    Step write(const char *data, qint64 size, qint64 *written);
    void readAnswer();
    // Writes out the records the write buffer holds.
    Step flushRecords();
    void waitFor(Step step);
    void closeConnection(bool reset);

    QTcpSocket *m_tcp;
    std::unique_ptr<Tls> m_tls;
    PeerPin m_pin;
    QUrl m_peer;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_noProgressTimeout{60'000};
    std::chrono::milliseconds m_answerTimeout{60'000};
    QTimer m_connectTimer;
    QTimer m_stallTimer;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    qintptr m_fd = -1;
    Waker m_waker;
    bool m_connected = false;
    bool m_closed = false; // the peer ended the connection
    bool m_finished = false;
    bool m_notConnected = false; // failed before the handshake was done, and not by the pin
    bool m_aborted = false;      // the request in flight was cut by abort()
    qint64 m_answerBytes = 0;    // of the answer to the request in flight
    // Since the whole request went out (invalid while it has not).
    QElapsedTimer m_requestWritten;
    std::optional<QString> m_failure;
};

} // namespace wispline
