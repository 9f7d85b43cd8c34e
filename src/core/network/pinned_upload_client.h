#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/network/outgoing_request.h"
#include "core/network/pinned_client.h"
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

    PinnedUploadClient(QSslConfiguration clientConfiguration, QString expectedFingerprint,
                       std::chrono::milliseconds connectTimeout, QObject *parent = nullptr);
    ~PinnedUploadClient() override;

    // Called once the handshake was accepted, with the announced and the presented fingerprint.
    std::function<void(const QString &expected, const QString &actual)> onPinned;
    // Called after each piece of the body was handed to the socket, with the body bytes so far.
    std::function<void(qint64 sent)> onBodyProgress;

    // POSTs `length` bytes read from `body` (not owned; it must stay open until this returns)
    // with the given header fields, and waits for the answer.
    QCoro::Task<Result> post(QUrl url, QList<std::pair<QByteArray, QByteArray>> fields, QIODevice *body,
                             qint64 length);
    // Ends the request at once; post() then reports `reason`.
    void abort(const QString &reason) override;

    static inline constexpr qint64 pieceBytes = 256 * 1024;
    // Body bytes waiting in the socket (plain and encrypted) before writing pauses.
    static inline constexpr qint64 highWaterBytes = 1024 * 1024;

private:
    struct AnswerParser;

    void onSslErrors();
    void onEncrypted();
    void readAnswer();
    void onClosed();
    qint64 pendingBytes() const;

    QSslSocket *m_socket;
    QString m_expectedFingerprint;
    std::chrono::milliseconds m_connectTimeout;
    QTimer m_connectTimer;
    Waker m_waker;
    std::unique_ptr<AnswerParser> m_parser;
    bool m_encrypted = false;
    bool m_closed = false;
    bool m_finished = false;
    std::optional<QString> m_failure; // a reason of our own that replaces the socket's
};

} // namespace wispline
