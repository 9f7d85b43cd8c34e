#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "core/network/http/http_types.h"
#include "core/utils/waker.h"

class QHostAddress;

namespace wispline::http {

class HttpConnection;
class RequestParser;
class TlsServerSocket;

// A peer's IP address as text, an IPv4-mapped address in its IPv4 form ("" for none).
QString addressText(const QHostAddress &address);

// One request on a server connection, as its handler sees it. The body is pulled chunk by chunk
// with readChunk(); the socket is read only while the handler asks for body bytes, so a slow
// consumer slows the peer down instead of filling memory. Lives until its handler has ended;
// a handler that keeps a QPointer to it may find it gone afterwards.
class HttpRequest final : public QObject {
    Q_OBJECT
public:
    const HttpRequestHead &head() const { return m_head; }
    // The peer's IP address as text ("" when the connection has none).
    QString remoteAddress() const { return m_remoteAddress; }
    // The fingerprint of the client certificate presented in the handshake; empty when none was.
    QString peerFingerprint() const { return m_peerFingerprint; }

    // The next piece of the body as it arrives; an empty array once the body has ended.
    // Throws HttpError when the connection breaks, the body stalls or is malformed.
    QCoro::Task<QByteArray> readChunk();
    // The whole body; throws BodyTooLarge as soon as it grows past `limit` bytes.
    QCoro::Task<QByteArray> readAll(qint64 limit);
    bool bodyComplete() const;

    // Limits on how slowly the peer may send the body, for the handler to set before reading;
    // breaking one fails the read with HttpError, like a stall. Both hold from the call on.
    // The body must have ended within `deadline`: for small bodies, which no honest peer takes
    // long to send.
    void setBodyDeadline(std::chrono::milliseconds deadline);
    // At least bytesPerSecond x window bytes must arrive over every `window` of time spent
    // waiting for the peer: a large body may take long but cannot be trickled. Time the handler
    // spends on other things (writing to disk) does not count against the peer.
    void setMinimumBodyRate(qint64 bytesPerSecond, std::chrono::milliseconds window);

    // Sends the one answer of this request and waits until the socket has taken it. False when
    // an answer was already sent or the connection broke or timed out. An extra field
    // "Connection: close" ends the connection after the answer.
    QCoro::Task<bool> respond(int status, const QByteArray &body, const QByteArray &contentType,
                              const QList<std::pair<QByteArray, QByteArray>> &extraFields = {});
    QCoro::Task<bool> respondJson(int status, const QByteArray &json,
                                  const QList<std::pair<QByteArray, QByteArray>> &extraFields = {});
    bool hasResponded() const { return m_responded; }
    // Sends the head of an answer whose body of `contentLength` bytes follows through writeBody,
    // for bodies too large to hold in memory. False as for respond.
    QCoro::Task<bool> respondHead(int status, qint64 contentLength, const QByteArray &contentType,
                                  const QList<std::pair<QByteArray, QByteArray>> &extraFields = {});
    // Sends the next piece of that body, waiting while more than one piece is queued, so a slow
    // reader slows the source down. False when the connection broke or the reader stopped taking
    // bytes for the write timeout; the handler then stops (the connection is cut).
    QCoro::Task<bool> writeBody(const QByteArray &piece);
    // The connection ends after this request's answer instead of being kept alive.
    void closeAfterAnswer();

    // Cuts the connection at once; pending and later reads fail.
    void abort();
    bool isClosed() const;

Q_SIGNALS:
    // The connection went away while this request was active.
    void closed();

private:
    friend class HttpConnection;
    HttpRequest(HttpConnection *connection, HttpRequestHead head, QString remoteAddress, QString peerFingerprint);

    HttpConnection *m_connection;
    HttpRequestHead m_head;
    QString m_remoteAddress;
    QString m_peerFingerprint;
    bool m_responded = false;
};

using RequestHandler = std::function<QCoro::Task<>(HttpRequest &)>;

// The server side of one HTTP/1.1 connection over an encrypted socket (TlsServerSocket): reads request heads with
// Beast's incremental parser, runs the handler once per request, and keeps the connection alive
// between requests when both sides allow it. Deletes itself once the socket has closed and no
// handler runs.
class HttpConnection final : public QObject {
    Q_OBJECT
public:
    HttpConnection(TlsServerSocket *socket, RequestHandler handler, HttpLimits limits, QObject *parent = nullptr);
    ~HttpConnection() override;

    void start();
    // Cuts the connection; it deletes itself once no handler runs on it.
    void shutdown() { abort(); }

private:
    friend class HttpRequest;
    enum class State { head, handling, lingering, closing, closed };

    void onReadyRead();
    void onDisconnected();
    void beginHead();
    void processHead();
    void beginRequest();
    QCoro::Task<> serve(HttpRequest *request);
    void finishRequest();
    void startLinger();
    void lingerRead();
    void closeGracefully();
    void rejectHead(int status, const QByteArray &message);
    qint64 readInput(qint64 maxBytes);
    // The request's body has been read to its end (handed out or not).
    bool messageDone() const;
    bool bodyMalformed() const;
    // Moves what m_in holds of the body into m_body.
    void consumeInput();
    void deleteWhenIdle();

    QCoro::Task<QByteArray> readChunk();
    QCoro::Task<bool> respond(int status, const QByteArray &body, const QByteArray &contentType,
                              const QList<std::pair<QByteArray, QByteArray>> &extraFields);
    // The status line and fields of an answer with that body length.
    QByteArray answerHead(int status, qint64 contentLength, const QByteArray &contentType,
                          const QList<std::pair<QByteArray, QByteArray>> &extraFields);
    QCoro::Task<bool> writeBody(const QByteArray &piece);
    // Waits until at most `queuedBytes` wait to be sent.
    QCoro::Task<bool> flush(qint64 queuedBytes = 0);
    void abort();

    TlsServerSocket *m_socket;
    RequestHandler m_handler;
    HttpLimits m_limits;
    State m_state = State::head;
    std::unique_ptr<RequestParser> m_parser;
    QByteArray m_in;   // received, not yet parsed
    QByteArray m_body; // parsed body bytes not yet handed to the handler
    // A body framed by Content-Length (or none) is counted here; a chunked one goes through
    // the parser.
    bool m_lengthMode = true;
    quint64 m_bodyLeft = 0;
    // Wakes the handler waiting for input or for its answer to drain.
    Waker m_waker;
    QTimer m_headTimer;
    QTimer m_lingerTimer;
    QElapsedTimer m_sinceInput;
    // The handler's limits on a slow body (see HttpRequest).
    QDeadlineTimer m_bodyDeadline{QDeadlineTimer::Forever};
    qint64 m_minBodyRate = 0;
    std::chrono::milliseconds m_rateWindow{0};
    std::chrono::milliseconds m_rateWaited{0}; // spent waiting for the peer in this window
    qint64 m_rateBytes = 0;                    // received in this window
    QPointer<HttpRequest> m_request;
    bool m_handlerRunning = false;
    bool m_continueSent = false;
    bool m_responded = false;
    bool m_closeAfterResponse = false;
    QString m_remoteAddress;
};

} // namespace wispline::http
