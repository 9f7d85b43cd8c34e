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

namespace wispline::http {
enum class TlsStep;
}

class QIODevice;
class QSocketNotifier;
class QTcpSocket;

namespace wispline {

// Uploads to a peer with TLS driven by OpenSSL straight on the socket: Qt makes the TCP
// connection, then each body goes from the file into one large buffer and through SSL_write to
// the kernel, with no copy through Qt's socket buffers and no notifier toggled per record. The
// peer is accepted on the terms of every other client: its certificate must have the announced
// fingerprint (decided inside each connection's handshake, before any byte of a request), no
// proxy, TCP and TLS up within the connect timeout. HTTP/1.1 kept alive: one post() after another
// goes on the same connection, which is made again when the peer has closed it (after an answer
// that said so, or silently); a complete answer that arrives before the whole body went out is the
// answer (an early refusal). One request at a time.
class DirectTlsUploadClient final : public OutgoingRequest {
    Q_OBJECT
public:
    using Result = PinnedClient::Result;

    DirectTlsUploadClient(QSslConfiguration clientConfiguration, PeerPin pin,
                          std::chrono::milliseconds connectTimeout, QObject *parent = nullptr);
    ~DirectTlsUploadClient() override;

    std::function<void(const QString &expected, const QString &actual)> onPinned;
    std::function<void(qint64 sent)> onBodyProgress;

    QCoro::Task<Result> post(QUrl url, QList<std::pair<QByteArray, QByteArray>> fields, QIODevice *body,
                             qint64 length);
    void abort(const QString &reason) override;
    void setStallTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_noProgressTimeout = noProgress;
        m_answerTimeout = answer;
    }

    // Body bytes read from the file and encrypted in one go.
    static inline constexpr qint64 bufferBytes = 256 * 1024;
    // Room for the record headers and tags that one buffer of body gains as it is encrypted.
    static inline constexpr qint64 recordSlack = 16 * 1024;

private:
    struct Tls;
    enum class Step { done, wantRead, wantWrite, failed };

    static Step stepOf(http::TlsStep step);
    // Makes a new connection (the old one closed first); false with m_failure set.
    QCoro::Task<bool> connectTo(QUrl url);
    // The connection of the last request is still open and may carry the next.
    bool connectionUsable();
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
    QSslConfiguration m_configuration;
    PeerPin m_pin;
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
    std::optional<QString> m_failure;
};

} // namespace wispline
