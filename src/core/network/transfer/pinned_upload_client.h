#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/network/transfer/outgoing_request.h"
#include "core/network/transfer/peer_pin.h"
#include "core/network/transfer/pinned_client.h"
#include "core/utils/waker.h"

class QIODevice;
class QSslSocket;

namespace wispline {

// One upload to a peer on a TLS socket of its own, written from this thread: the body goes
// from the file to the socket a large piece at a time, with no hand-over to another thread.
// The peer is accepted on the same terms as PinnedClient: its certificate must have the
// announced fingerprint (decided in sslErrors, nothing is written before), no proxy, and TCP and
// TLS must be up within the connect timeout. HTTP/1.1, one request, `Connection: close`.
// A receiver may answer before it has the whole body (a refusal) and close: a complete answer is
// the answer even when writing the rest failed.
class PinnedUploadClient final : public OutgoingRequest {
    Q_OBJECT
public:
    using Result = PinnedClient::Result;

    PinnedUploadClient(QSslConfiguration clientConfiguration, PeerPin pin, std::chrono::milliseconds connectTimeout,
                       QObject *parent = nullptr);
    ~PinnedUploadClient() override;

    // Called once the handshake was accepted, with the announced and the presented fingerprint.
    std::function<void(const QString &expected, const QString &actual)> onPinned;
    // Called after each piece of the body was handed to the socket, with the body bytes so far.
    std::function<void(qint64 sent)> onBodyProgress;

    // POSTs `length` bytes read from `body` (not owned; it must stay open until this returns)
    // with the given header fields, and waits for the answer.
    QCoro::Task<Result> post(QUrl url, QList<std::pair<QByteArray, QByteArray>> fields, QIODevice *body,
                             qint64 length);
    // Ends the request at once and resets the connection, so the peer sees the body cut off
    // rather than ended; post() then reports `reason`.
    void abort(const QString &reason) override;

    // Once connected: how long the socket may take none of the body, and how long the answer may
    // take once the whole body is out. Either ends the request with `stalledReason`.
    void setStallTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_noProgressTimeout = noProgress;
        m_answerTimeout = answer;
    }
    static inline const QString stalledReason = QStringLiteral("the receiver stopped responding");

    static inline constexpr qint64 pieceBytes = 256 * 1024;
    // Body bytes waiting in the socket (plain and encrypted) before writing pauses.
    static inline constexpr qint64 highWaterBytes = 1024 * 1024;
    // Body bytes written between two returns to the event loop, so a cancel or a signal is seen
    // at once even while the socket takes everything.
    static inline constexpr qint64 yieldEveryBytes = pieceBytes;

private:
    struct AnswerParser;

    void onSslErrors();
    void onEncrypted();
    void readAnswer();
    void onClosed();
    qint64 pendingBytes() const;
    void onSocketProgress();

    QSslSocket *m_socket;
    PeerPin m_pin;
    std::chrono::milliseconds m_connectTimeout;
    QTimer m_connectTimer;
    QTimer m_stallTimer; // the no-progress limit while writing, then the answer limit
    std::chrono::milliseconds m_noProgressTimeout{60'000};
    std::chrono::milliseconds m_answerTimeout{60'000};
    bool m_bodyOut = false;
    Waker m_waker;
    std::unique_ptr<AnswerParser> m_parser;
    bool m_encrypted = false;
    bool m_closed = false;
    bool m_finished = false;
    std::optional<QString> m_failure; // a reason of our own that replaces the socket's
};

} // namespace wispline
