#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"

#include <QHostAddress>
#include <QLoggingCategory>

#include "core/network/http/request_parser.h"
#include "core/network/http/tls_server_socket.h"
#include "core/utils/display_text.h"

Q_LOGGING_CATEGORY(lcHttp, "wispline.http")

namespace wispline::http {

using namespace std::chrono;

QString addressText(const QHostAddress &address)
{
    if (address.isNull())
        return {};
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// ---------------------------------------------------------------- HttpRequest

HttpRequest::HttpRequest(HttpConnection *connection, HttpRequestHead head, QString remoteAddress,
                         QString peerFingerprint)
    : QObject(connection)
    , m_connection(connection)
    , m_head(std::move(head))
    , m_remoteAddress(std::move(remoteAddress))
    , m_peerFingerprint(std::move(peerFingerprint))
{
}

QCoro::Task<QByteArray> HttpRequest::readChunk()
{
    if (m_responded)
        throw HttpError("the body cannot be read after the answer");
    return m_connection->readChunk();
}

QCoro::Task<QByteArray> HttpRequest::readAll(qint64 limit)
{
    if (m_head.contentLength && *m_head.contentLength > static_cast<quint64>(limit))
        throw BodyTooLarge();
    QByteArray all;
    while (true) {
        const QByteArray chunk = co_await readChunk();
        if (chunk.isEmpty())
            break;
        if (all.size() + chunk.size() > limit)
            throw BodyTooLarge();
        all.append(chunk);
    }
    co_return all;
}

bool HttpRequest::bodyComplete() const
{
    return m_connection->m_parser && m_connection->messageDone() && m_connection->m_body.isEmpty();
}

QCoro::Task<bool> HttpRequest::respond(int status, const QByteArray &body, const QByteArray &contentType,
                                       const QList<std::pair<QByteArray, QByteArray>> &extraFields)
{
    if (m_responded)
        co_return false;
    m_responded = true;
    co_return co_await m_connection->respond(status, body, contentType, extraFields);
}

QCoro::Task<bool> HttpRequest::respondJson(int status, const QByteArray &json,
                                           const QList<std::pair<QByteArray, QByteArray>> &extraFields)
{
    return respond(status, json, QByteArrayLiteral("application/json; charset=utf-8"), extraFields);
}

QCoro::Task<bool> HttpRequest::respondHead(int status, qint64 contentLength, const QByteArray &contentType,
                                           const QList<std::pair<QByteArray, QByteArray>> &extraFields)
{
    if (m_responded || m_connection->m_state != HttpConnection::State::handling)
        co_return false;
    m_responded = true;
    m_connection->m_responded = true;
    const QByteArray head = m_connection->answerHead(status, contentLength, contentType, extraFields);
    if (!m_connection->m_socket->write(head))
        co_return false;
    co_return co_await m_connection->flush();
}

QCoro::Task<bool> HttpRequest::writeBody(const QByteArray &piece)
{
    return m_connection->writeBody(piece);
}

void HttpRequest::closeAfterAnswer()
{
    m_connection->m_closeAfterResponse = true;
}

void HttpRequest::setBodyDeadline(std::chrono::milliseconds deadline)
{
    m_connection->m_bodyDeadline.setRemainingTime(deadline);
}

void HttpRequest::setMinimumBodyRate(qint64 bytesPerSecond, std::chrono::milliseconds window)
{
    m_connection->m_minBodyRate = std::max<qint64>(bytesPerSecond, 0);
    m_connection->m_rateWindow = std::max(window, milliseconds(1));
    m_connection->m_rateWaited = milliseconds(0);
    m_connection->m_rateBytes = 0;
}

void HttpRequest::abort()
{
    m_connection->abort();
}

bool HttpRequest::isClosed() const
{
    return m_connection->m_state == HttpConnection::State::closed;
}

// ---------------------------------------------------------------- HttpConnection

HttpConnection::HttpConnection(TlsServerSocket *socket, RequestHandler handler, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_limits(limits)
{
    m_socket->setParent(this);
    m_remoteAddress = addressText(m_socket->peerAddress());
    m_headTimer.setSingleShot(true);
    m_lingerTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        // Nothing complete arrived in time (or a kept-alive connection sat idle).
        abort();
    });
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::lingering)
            closeGracefully();
        else
            abort(); // a graceful close that never finished
    });
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::start()
{
    // The socket is read only when asked: when the handler stops asking for body bytes the peer
    // is held back by TCP flow control instead of this process buffering the body.
    connect(m_socket, &TlsServerSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &TlsServerSocket::disconnected, this, &HttpConnection::onDisconnected);
    connect(m_socket, &TlsServerSocket::bytesWritten, &m_waker, &Waker::notify);
    if (!m_socket->isOpen()) {
        onDisconnected();
        return;
    }
    beginHead();
}

qint64 HttpConnection::readInput(qint64 maxBytes)
{
    if (maxBytes <= 0)
        return 0;
    const qsizetype old = m_in.size();
    m_in.resize(old + maxBytes);
    const qint64 got = m_socket->read(m_in.data() + old, maxBytes);
    m_in.resize(old + got);
    if (got > 0) {
        m_sinceInput.restart();
        m_rateBytes += got;
    }
    return got;
}

void HttpConnection::onReadyRead()
{
    switch (m_state) {
    case State::head:
        processHead();
        break;
    case State::handling:
        m_waker.notify();
        break;
    case State::lingering:
        lingerRead();
        break;
    case State::closing:
    case State::closed:
        break; // nothing more is read
    }
}

void HttpConnection::beginHead()
{
    m_state = State::head;
    m_parser = std::make_unique<RequestParser>(m_limits.maxHeadBytes);
    m_body.clear();
    m_lengthMode = true;
    m_bodyLeft = 0;
    m_continueSent = false;
    m_responded = false;
    m_closeAfterResponse = false;
    m_headTimer.start(m_limits.headTimeout);
    processHead();
}

void HttpConnection::processHead()
{
    // Gather bytes until the head is complete; the parser only takes the head whole.
    while (m_state == State::head) {
        if (!m_in.isEmpty()) {
            const qsizetype used = m_parser->feed(m_in, &m_body);
            m_in.remove(0, used);
            switch (m_parser->failure()) {
            case ParseFailure::none:
                break;
            case ParseFailure::malformed:
                rejectHead(400, "Bad Request");
                return;
            case ParseFailure::headTooLarge:
                rejectHead(431, "Request header too large");
                return;
            case ParseFailure::unsupportedEncoding:
                rejectHead(501, "Unsupported transfer encoding");
                return;
            }
            if (m_parser->headDone()) {
                beginRequest();
                return;
            }
            if (m_in.size() >= m_limits.maxHeadBytes) {
                rejectHead(431, "Request header too large");
                return;
            }
        }
        if (readInput(m_limits.maxHeadBytes + 1 - m_in.size()) == 0)
            return; // wait for more
    }
}

void HttpConnection::rejectHead(int status, const QByteArray &message)
{
    m_headTimer.stop();
    m_state = State::handling;
    m_handlerRunning = true; // keeps the connection while the answer goes out
    [](HttpConnection *self, int status, QByteArray message) -> QCoro::Task<> {
        self->m_closeAfterResponse = true;
        self->m_responded = true;
        co_await self->respond(status, jsonErrorBody(message.constData()), "application/json; charset=utf-8", {});
        self->m_handlerRunning = false;
        if (self->m_state == State::closed) {
            self->deleteWhenIdle();
            co_return;
        }
        // The rest of the input cannot be trusted: close without reading it.
        self->closeGracefully();
    }(this, status, message);
}

bool HttpConnection::messageDone() const
{
    return m_lengthMode ? m_bodyLeft == 0 : m_parser->messageDone();
}

bool HttpConnection::bodyMalformed() const
{
    return !m_lengthMode && m_parser->failure() != ParseFailure::none;
}

void HttpConnection::consumeInput()
{
    if (!m_lengthMode) {
        const qsizetype used = m_parser->feed(m_in, &m_body);
        m_in.remove(0, used);
        return;
    }
    // A body of known length needs no parsing: its bytes are handed on as they are, without a
    // copy when they are all body.
    const qsizetype n = static_cast<qsizetype>(std::min<quint64>(m_bodyLeft, static_cast<quint64>(m_in.size())));
    if (n == m_in.size() && m_body.isEmpty()) {
        m_body = std::move(m_in);
        m_in = QByteArray();
    } else {
        m_body.append(m_in.constData(), n);
        m_in.remove(0, n);
    }
    m_bodyLeft -= static_cast<quint64>(n);
}

void HttpConnection::beginRequest()
{
    m_headTimer.stop();
    m_state = State::handling;
    const HttpRequestHead &head = m_parser->head();
    m_lengthMode = !head.chunked;
    m_bodyLeft = head.chunked ? 0 : head.contentLength.value_or(0);
    m_sinceInput.restart();
    m_bodyDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    m_minBodyRate = 0;
    auto *request = new HttpRequest(this, m_parser->head(), m_remoteAddress, m_socket->peerFingerprint());
    m_request = request;
    m_handlerRunning = true;
    serve(request);
}

QCoro::Task<> HttpConnection::serve(HttpRequest *request)
{
    try {
        co_await m_handler(*request);
    } catch (const std::exception &e) {
        // A format error quotes what the peer sent: shown with its controls made visible.
        qCWarning(lcHttp).noquote() << "request handler failed:" << oneLineDisplayText(QString::fromUtf8(e.what()));
    }
    if (!request->m_responded && m_state == State::handling) {
        request->m_responded = true;
        co_await respond(500, jsonErrorBody("Internal Server Error"), "application/json; charset=utf-8", {});
    }
    m_handlerRunning = false;
    request->deleteLater();
    finishRequest();
}

void HttpConnection::finishRequest()
{
    switch (m_state) {
    case State::closed:
        deleteWhenIdle();
        return;
    case State::closing:
    case State::lingering:
        return;
    case State::head:
    case State::handling:
        break;
    }
    const bool bodyDone = messageDone() && m_body.isEmpty();
    if (bodyDone && !m_closeAfterResponse) {
        // Kept alive; a pipelined request may already be waiting in m_in.
        QTimer::singleShot(0, this, [this] {
            if (m_state == State::handling)
                beginHead();
        });
        return;
    }
    if (!bodyDone)
        startLinger();
    else
        closeGracefully();
}

void HttpConnection::startLinger()
{
    m_state = State::lingering;
    m_body.clear();
    m_lingerTimer.start(m_limits.lingerTimeout);
    lingerRead();
}

void HttpConnection::lingerRead()
{
    // Throw the rest of the body away; once it has ended the connection can close cleanly.
    while (m_state == State::lingering) {
        if (m_in.isEmpty() && readInput(m_limits.readChunkBytes) == 0)
            return;
        const qsizetype before = m_in.size();
        consumeInput();
        const bool progressed = m_in.size() != before || !m_body.isEmpty();
        m_body.clear();
        if (messageDone() || bodyMalformed() || (!progressed && m_in.size() > m_limits.maxHeadBytes)) {
            closeGracefully();
            return;
        }
        if (!progressed && readInput(m_limits.readChunkBytes) == 0)
            return;
    }
}

void HttpConnection::closeGracefully()
{
    if (m_state == State::closed || m_state == State::closing)
        return;
    m_state = State::closing;
    m_headTimer.stop();
    m_lingerTimer.start(m_limits.lingerTimeout); // abort if the close does not finish
    m_socket->disconnectFromHost(); // disconnected() follows
}

void HttpConnection::abort()
{
    if (m_state == State::closed)
        return;
    m_socket->abort();
    onDisconnected();
}

void HttpConnection::onDisconnected()
{
    if (m_state == State::closed)
        return;
    m_state = State::closed;
    m_headTimer.stop();
    m_lingerTimer.stop();
    m_waker.notify();
    if (m_request && m_handlerRunning)
        Q_EMIT m_request->closed();
    deleteWhenIdle();
}

void HttpConnection::deleteWhenIdle()
{
    if (!m_handlerRunning)
        deleteLater();
}

QCoro::Task<QByteArray> HttpConnection::readChunk()
{
    if (m_state != State::handling && m_state != State::closed)
        throw HttpError("the request is over");
    const HttpRequestHead &head = m_parser->head();
    if (head.expectContinue && !m_continueSent && !m_responded && m_state == State::handling) {
        m_continueSent = true;
        m_socket->write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    while (true) {
        if (!m_body.isEmpty())
            co_return std::exchange(m_body, QByteArray());
        if (messageDone())
            co_return QByteArray();
        if (bodyMalformed())
            throw HttpError("malformed request body");
        if (m_bodyDeadline.hasExpired())
            throw HttpError("request body deadline passed");
        if (!m_in.isEmpty()) {
            consumeInput();
            if (!m_body.isEmpty() || messageDone() || bodyMalformed())
                continue;
            // A framing line (chunk size) is incomplete; it never legitimately gets this long.
            if (m_in.size() > m_limits.maxHeadBytes)
                throw HttpError("malformed request body");
        }
        if (m_state == State::closed)
            throw HttpError("connection closed");
        const qint64 want = m_lengthMode ? static_cast<qint64>(std::min<quint64>(m_bodyLeft, m_limits.readChunkBytes))
                                         : m_limits.readChunkBytes;
        if (readInput(want) > 0)
            continue;
        const auto stalledFor = milliseconds(m_sinceInput.elapsed());
        if (stalledFor >= m_limits.bodyStallTimeout)
            throw HttpError("request body stalled");
        auto wait = m_limits.bodyStallTimeout - stalledFor;
        if (!m_bodyDeadline.isForever())
            wait = std::min(wait, milliseconds(m_bodyDeadline.remainingTime()));
        if (m_minBodyRate > 0) {
            if (m_rateWaited >= m_rateWindow) {
                if (m_rateBytes < m_minBodyRate * m_rateWindow.count() / 1000)
                    throw HttpError("request body too slow");
                m_rateWaited = milliseconds(0);
                m_rateBytes = 0;
            }
            wait = std::min(wait, m_rateWindow - m_rateWaited);
        }
        QElapsedTimer waited;
        waited.start();
        co_await m_waker.wait(wait);
        m_rateWaited += milliseconds(waited.elapsed());
    }
}

QByteArray HttpConnection::answerHead(int status, qint64 contentLength, const QByteArray &contentType,
                                      const QList<std::pair<QByteArray, QByteArray>> &extraFields)
{
    // An answer sent before the body was read ends the connection: the rest of the body is
    // thrown away rather than read as the next request.
    if (!messageDone() || !m_parser->head().keepAlive)
        m_closeAfterResponse = true;
    // A handler may end the connection after its answer by saying so.
    QList<std::pair<QByteArray, QByteArray>> fields;
    for (const auto &field : extraFields) {
        if (field.first.compare("Connection", Qt::CaseInsensitive) == 0)
            m_closeAfterResponse = m_closeAfterResponse || field.second.compare("close", Qt::CaseInsensitive) == 0;
        else
            fields.append(field);
    }
    QByteArray out;
    out.reserve(256);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += m_closeAfterResponse ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto &field : std::as_const(fields))
        out += field.first + ": " + field.second + "\r\n";
    out += "\r\n";
    return out;
}

QCoro::Task<bool> HttpConnection::respond(int status, const QByteArray &body, const QByteArray &contentType,
                                          const QList<std::pair<QByteArray, QByteArray>> &extraFields)
{
    if (m_state != State::handling)
        co_return false;
    m_responded = true;
    QByteArray out = answerHead(status, body.size(), contentType, extraFields);
    out += body;
    if (!m_socket->write(out))
        co_return false;
    co_return co_await flush();
}

QCoro::Task<bool> HttpConnection::writeBody(const QByteArray &piece)
{
    if (m_state != State::handling || !m_responded) {
        abort();
        co_return false;
    }
    if (!m_socket->write(piece)) {
        abort();
        co_return false;
    }
    // One piece may stay queued while the next is read, so the socket never runs dry.
    co_return co_await flush(piece.size());
}

QCoro::Task<bool> HttpConnection::flush(qint64 queuedBytes)
{
    QElapsedTimer waited;
    waited.start();
    QPointer<HttpConnection> self(this);
    while (self && m_state != State::closed && m_socket->bytesToWrite() > queuedBytes) {
        const auto left = m_limits.writeTimeout - milliseconds(waited.elapsed());
        if (left <= milliseconds(0)) {
            abort();
            co_return false;
        }
        co_await m_waker.wait(left);
    }
    co_return self &&m_state != State::closed;
}

} // namespace wispline::http
