#include "core/network/transfer/direct_tls_client.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTcpSocket>

#include "core/network/http/socket_io.h"
#include "core/network/http/socket_notifiers.h"
#include "core/network/http/tls_context.h"
#include "core/network/http/tls_engine.h"
#include "core/security/fingerprint.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;
namespace beasthttp = boost::beast::http;

namespace {
// An answer to an upload is a short JSON text; anything longer is not one of ours.
constexpr std::uint64_t answerBodyLimit = 64 * 1024;
// Encrypted answer bytes read in one go.
constexpr int answerReadBytes = 16 * 1024;
bool isFieldSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n');
}

// What the handshake's certificate check needs: the pin, and whether it refused.
struct PinState {
    PeerPin *pin = nullptr;
    bool refused = false;
    // The certificate the peer presented on this connection, for a later repin().
    QSslCertificate presented;
};

int verifyByPin(int, X509_STORE_CTX *store);
} // namespace

struct DirectTlsClient::Tls {
    http::TlsContextPtr ctx;
    std::unique_ptr<http::TlsEngine> engine;
    PinState pinState;
    // The answer to the request in flight; a new one for each request.
    std::optional<beasthttp::response_parser<beasthttp::string_body>> parser;
    QByteArray input; // answer bytes the parser has not taken yet
};

namespace {
int verifyByPin(int, X509_STORE_CTX *store)
{
    // Only the peer's own certificate counts; no authority is consulted.
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *tls = static_cast<PinState *>(SSL_get_app_data(ssl));
    X509 *certificate = X509_STORE_CTX_get_current_cert(store);
    if (!tls || !certificate)
        return 0;
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    tls->presented = QSslCertificate(bytes, QSsl::Der);
    if (tls->pin->accept(tls->presented))
        return 1;
    tls->refused = true;
    return 0;
}
} // namespace

DirectTlsClient::DirectTlsClient(http::TlsContextPtr context, PeerPin pin, std::chrono::milliseconds connectTimeout,
                                 QObject *parent)
    : OutgoingRequest(parent)
    , m_tcp(new QTcpSocket(this))
    , m_tls(std::make_unique<Tls>())
    , m_pin(std::move(pin))
    , m_connectTimeout(connectTimeout)
{
    m_tls->ctx = std::move(context);
    // Peers are on the local network: a proxy from the environment must not be used.
    m_tcp->setProxy(QNetworkProxy::NoProxy);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { abort(u"Connection timed out"_s); });
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this,
            [this] { abort(QStringLiteral("the receiver stopped responding")); });
    connect(m_tcp, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        m_waker.notify();
    });
    connect(m_tcp, &QTcpSocket::errorOccurred, this, [this] {
        if (!m_connected && !m_failure) {
            m_failure = m_tcp->errorString();
            m_notConnected = m_tcp->error() != QAbstractSocket::SocketTimeoutError;
        }
        m_waker.notify();
    });
}

DirectTlsClient::~DirectTlsClient()
{
    m_finished = true;
    closeConnection(true);
}

void DirectTlsClient::closeConnection(bool reset)
{
    http::dropSocketNotifiers(m_readNotifier, m_writeNotifier);
    if (m_fd != -1) {
        if (reset)
            socket_io::resetOnClose(m_fd);
        socket_io::close(m_fd);
        m_fd = -1;
    }
    m_tls->engine.reset();
    m_tcp->abort();
    m_connected = false;
    m_closed = false;
}

bool DirectTlsClient::connectionUsable()
{
    if (m_fd == -1 || !m_tls->engine || m_closed || !m_tls->engine->handshakeDone())
        return false;
    // Open, and nothing unasked-for waiting: a receiver that closes after each answer (or after
    // an idle while) has said so by now, and its close is read here rather than after our request.
    return m_tls->engine->peek() == http::TlsStep::wantInput;
}

void DirectTlsClient::abort(const QString &reason)
{
    if (m_finished)
        return;
    if (!m_failure) {
        m_failure = reason;
        m_aborted = true;
    }
    m_connectTimer.stop();
    m_stallTimer.stop();
    closeConnection(true);
    m_waker.notify();
}

bool DirectTlsClient::startTls()
{
    // Our own descriptor for the connection; Qt's socket lets go of it at once, so nothing of
    // Qt reads from it any more.
    m_fd = socket_io::duplicate(m_tcp->socketDescriptor());
    m_tcp->abort();
    if (m_fd == -1) {
        m_failure = u"Cannot take over the connection"_s;
        return false;
    }
    socket_io::sendWithoutDelay(m_fd);
    Tls &tls = *m_tls;
    // Records are written through a buffer as large as one of ours, so that a whole buffer of the
    // body leaves in one system call instead of one per 16 KiB record.
    tls.engine = std::make_unique<http::TlsEngine>(tls.ctx, m_fd, http::TlsRole::client, bufferBytes + recordSlack);
    if (!tls.engine->isValid()) {
        m_failure = u"Cannot set up TLS"_s;
        return false;
    }
    // The context is shared by every client of this device: the pin is this connection's.
    SSL_set_verify(tls.engine->ssl(), SSL_VERIFY_PEER, verifyByPin);
    tls.pinState.pin = &m_pin;
    tls.pinState.presented = QSslCertificate();
    SSL_set_app_data(tls.engine->ssl(), &tls.pinState);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
        // Readable: the answer (or the handshake) moves on; a stalled write waits for it too.
        readAnswer();
        m_waker.notify();
    });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        m_waker.notify();
    });
    return true;
}

DirectTlsClient::Step DirectTlsClient::stepOf(http::TlsStep step)
{
    switch (step) {
    case http::TlsStep::done:
        return Step::done;
    case http::TlsStep::wantInput:
        return Step::wantRead;
    case http::TlsStep::wantOutput:
        return Step::wantWrite;
    case http::TlsStep::closed:
    case http::TlsStep::failed:
        break;
    }
    return Step::failed;
}

DirectTlsClient::Step DirectTlsClient::handshake()
{
    const Step step = stepOf(m_tls->engine->handshake());
    if (step != Step::failed)
        return step;
    if (m_tls->pinState.refused) {
        // Refused by the pin inside the handshake: nothing of the request was written.
        qCDebug(lcTransfer).noquote() << u"证书指纹不匹配，拒绝连接: expected="_s + m_pin.expected() + u" actual="_s
                                             + m_pin.presented();
        m_failure = PeerPin::mismatchReason;
    } else {
        m_failure = m_tls->engine->failure().isEmpty() ? u"TLS handshake failed"_s : m_tls->engine->failure();
        // Refused or cut before any byte of the request left: sending again repeats nothing.
        m_notConnected = true;
    }
    return Step::failed;
}

DirectTlsClient::Step DirectTlsClient::flushRecords()
{
    return stepOf(m_tls->engine->flush());
}

DirectTlsClient::Step DirectTlsClient::write(const char *data, qint64 size, qint64 *written)
{
    *written = 0;
    // Records still buffered from the last call go first.
    if (const Step flushed = flushRecords(); flushed != Step::done)
        return flushed;
    if (size == 0)
        return Step::done;
    // TLS takes one record per call in partial-write mode: the records of the whole buffer gather
    // in the write buffer first, and leave together.
    http::TlsStep step = http::TlsStep::done;
    while (*written < size) {
        int n = 0;
        step = m_tls->engine->write(data + *written, size - *written, &n);
        if (step != http::TlsStep::done)
            break;
        *written += n;
    }
    if (*written > 0) {
        // Sent now if the socket takes it, else before anything else.
        flushRecords();
        return Step::done;
    }
    return stepOf(step);
}

void DirectTlsClient::waitFor(Step step)
{
    if (step == Step::wantWrite && m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void DirectTlsClient::readAnswer()
{
    if (m_finished || m_closed || !m_tls->engine || !m_tls->engine->handshakeDone())
        return;
    char buffer[answerReadBytes];
    while (true) {
        int n = 0;
        const http::TlsStep step = m_tls->engine->read(buffer, sizeof buffer, &n);
        if (step == http::TlsStep::done) {
            m_tls->input.append(buffer, n);
            m_answerBytes += n;
            continue;
        }
        if (step == http::TlsStep::wantInput || step == http::TlsStep::wantOutput)
            break;
        // Ended (cleanly or not): what arrived is all there is.
        m_closed = true;
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        break;
    }
    if (!m_tls->parser)
        return;
    auto &parser = *m_tls->parser;
    while (!parser.is_done() && !m_tls->input.isEmpty()) {
        boost::beast::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(m_tls->input.constData(), static_cast<std::size_t>(m_tls->input.size())), ec);
        m_tls->input.remove(0, static_cast<qsizetype>(used));
        if (ec == beasthttp::error::need_more)
            break;
        if (ec) {
            abort(u"Invalid answer from the peer: %1"_s.arg(QString::fromStdString(ec.message())));
            return;
        }
        if (used == 0)
            break;
    }
    if (m_closed && !parser.is_done() && parser.is_header_done()) {
        boost::beast::error_code ec; // an answer without a length ends with the connection
        parser.put_eof(ec);
    }
}

QCoro::Task<bool> DirectTlsClient::connectTo(QUrl url)
{
    // TCP by Qt, then TLS on our own descriptor; both within the connect timeout. Every new
    // connection is pinned in its own handshake.
    closeConnection(false);
    m_tls->pinState.refused = false;
    m_peer = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    m_connectTimer.start(m_connectTimeout);
    m_tcp->connectToHost(url.host(), static_cast<quint16>(url.port(443)));
    while (!m_connected && !m_failure)
        co_await m_waker.wait();
    if (!m_failure && startTls()) {
        while (!m_failure) {
            const Step step = handshake();
            if (step == Step::done || step == Step::failed)
                break;
            waitFor(step);
            co_await m_waker.wait();
        }
    }
    if (!m_failure) {
        m_connectTimer.stop();
        // Whatever the handshake said, a connection to another certificate is never used.
        if (!m_pin.admitsPresented())
            abort(PeerPin::mismatchReason);
        else if (!m_pin.isLearning() && onPinned)
            onPinned(m_pin.expected(), m_pin.presented());
    }
    co_return !m_failure;
}

bool DirectTlsClient::repin(PeerPin pin)
{
    m_pin = std::move(pin);
    const QSslCertificate &presented = m_tls->pinState.presented;
    if (m_fd == -1 || !m_tls->engine || presented.isNull() || !m_pin.accept(presented)) {
        closeConnection(false);
        return false;
    }
    if (!m_pin.isLearning() && onPinned)
        onPinned(m_pin.expected(), m_pin.presented());
    return true;
}

bool DirectTlsClient::requestEnded() const
{
    return m_failure || m_closed || m_tls->parser->is_done();
}

void DirectTlsClient::beginRequest(const Request &request)
{
    m_failure.reset();
    m_notConnected = false;
    m_finished = false;
    m_aborted = false;
    m_answerBytes = 0;
    m_bodyHandedOver = 0;
    m_bodyShown = 0;
    m_requestWritten.invalidate();
    m_tls->input.clear();
    m_tls->parser.emplace();
    m_tls->parser->body_limit(request.answerLimit);
    m_tls->parser->eager(true);
    for (const auto &[name, value] : request.fields) {
        if (!isFieldSafe(name) || !isFieldSafe(value))
            m_failure = u"Invalid header field %1"_s.arg(QString::fromLatin1(name));
    }
}

QByteArray DirectTlsClient::requestHead(const Request &request)
{
    const QUrl &url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // Kept alive: the next request goes on the same connection (HTTP/1.1's default).
    QByteArray head =
        request.method + ' ' + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto &[name, value] : request.fields)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

QCoro::Task<> DirectTlsClient::useOrMakeConnection(const QUrl &url, bool *reused)
{
    const QUrl peer = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    *reused = peer == m_peer && connectionUsable();
    if (!*reused)
        co_await connectTo(url);
}

bool DirectTlsClient::readBody(QIODevice *body, QByteArray &buffer, qsizetype offset, qint64 want, qint64 *got)
{
    buffer.resize(offset + static_cast<qsizetype>(want));
    *got = body ? body->read(buffer.data() + offset, want) : -1;
    if (*got <= 0) {
        const QString reason = body ? body->errorString() : QString();
        abort(reason.isEmpty() ? u"Cannot read the upload body"_s : reason);
        buffer.resize(offset);
        return false;
    }
    buffer.resize(offset + static_cast<qsizetype>(*got));
    return true;
}

void DirectTlsClient::noteWriteFailure()
{
    readAnswer();
    if (!m_tls->parser->is_done() && !m_failure)
        m_failure = u"Connection closed before an answer"_s;
}

QCoro::Task<> DirectTlsClient::writeRequest(QByteArray head, QIODevice *body, qint64 length)
{
    m_stallTimer.start(m_noProgressTimeout);
    // The head goes out with the first piece of the body, read from the device only as fast as the
    // connection takes it, straight into the buffer.
    QByteArray buffer;
    buffer.reserve(static_cast<qsizetype>(std::min(bufferBytes, length) + head.size()));
    buffer = head;
    qint64 at = 0;   // written of the buffer
    qint64 sent = 0; // body bytes handed to TLS
    qint64 bodyInBuffer = 0;
    if (length > 0 && !readBody(body, buffer, buffer.size(), std::min(bufferBytes, length), &bodyInBuffer))
        co_return;
    while (!requestEnded()) {
        if (at == buffer.size()) {
            if (sent >= length)
                break;
            if (!readBody(body, buffer, 0, std::min(bufferBytes, length - sent), &bodyInBuffer))
                break;
            at = 0;
        }
        qint64 written = 0;
        const Step step = write(buffer.constData() + at, buffer.size() - at, &written);
        if (step == Step::failed) {
            noteWriteFailure();
            break;
        }
        if (written == 0) {
            waitFor(step);
            co_await m_waker.wait();
            continue;
        }
        at += written;
        m_stallTimer.start(m_noProgressTimeout);
        if (at < buffer.size())
            continue;
        sent += bodyInBuffer;
        bodyInBuffer = 0;
        m_bodyHandedOver = sent;
        reportBodyProgress();
        // Back to the event loop after each buffer, so a cancel or a signal acts at once; a small
        // body goes straight on to its answer.
        if (sent < length)
            co_await m_waker.wait(std::chrono::milliseconds(0));
    }
}

QCoro::Task<> DirectTlsClient::flushRemaining()
{
    while (!requestEnded()) {
        const Step step = flushRecords();
        if (step == Step::done) {
            m_requestWritten.start();
            break;
        }
        if (step == Step::failed) {
            noteWriteFailure();
            break;
        }
        waitFor(step);
        co_await m_waker.wait();
    }
}

QCoro::Task<> DirectTlsClient::awaitAnswer(bool answerHeld)
{
    // The whole request is with the kernel (or the peer already answered). A held request waits
    // for as long as the peer keeps it; any other for a bounded time.
    if (answerHeld)
        m_stallTimer.stop();
    else if (!requestEnded())
        m_stallTimer.start(m_answerTimeout);
    while (!requestEnded()) {
        readAnswer();
        if (requestEnded())
            break;
        // The tail of a body still drains from the send buffer: its progress goes on showing.
        const bool draining = onBodyProgress && m_bodyShown < m_bodyHandedOver;
        co_await m_waker.wait(draining ? drainReportInterval : std::chrono::milliseconds(-1));
        if (draining)
            reportBodyProgress();
    }
}

void DirectTlsClient::reportBodyProgress()
{
    // Bytes handed to TLS are not bytes received: the kernel may hold megabytes of them. What
    // the peer has not acknowledged is not counted yet (the figure never goes back).
    const qint64 acknowledged = m_bodyHandedOver - socket_io::unacknowledgedBytes(m_fd);
    m_bodyShown = std::max(m_bodyShown, std::min(acknowledged, m_bodyHandedOver));
    if (onBodyProgress)
        onBodyProgress(m_bodyShown);
}

DirectTlsClient::Result DirectTlsClient::endRequest(bool reused, bool answerHeld)
{
    m_finished = true;
    m_connectTimer.stop();
    m_stallTimer.stop();
    const auto &parser = *m_tls->parser;
    Result result;
    if (!m_failure && parser.is_done()) {
        const auto &answer = parser.get();
        result.answered = true;
        result.status = static_cast<int>(answer.result_int());
        result.body = QByteArray(answer.body().data(), static_cast<qsizetype>(answer.body().size()));
        const auto retryAfter = answer[beasthttp::field::retry_after];
        result.retryAfter = QByteArray(retryAfter.data(), static_cast<qsizetype>(retryAfter.size()));
        if (!answer.keep_alive() || m_closed)
            closeConnection(false);
        else if (m_readNotifier)
            m_readNotifier->setEnabled(false); // looked at again when the next request starts
    } else {
        result.error = m_failure.value_or(u"Connection closed before an answer"_s);
        // A kept connection that the receiver had closed before this request reached it (no byte
        // of an answer came): the request was never handled, so it may be made again at once. A
        // held request the peer may have shown counts only when the close crossed it.
        const bool crossedIdleClose =
            reused && m_answerBytes == 0 && !m_aborted
            && (!answerHeld || !m_requestWritten.isValid() || m_requestWritten.elapsed() < staleCloseWindow.count());
        result.notConnected = m_notConnected || crossedIdleClose;
        closeConnection(true);
    }
    m_aborted = false;
    return result;
}

QCoro::Task<DirectTlsClient::Result> DirectTlsClient::send(Request request)
{
    beginRequest(request);
    const QByteArray head = requestHead(request);
    bool reused = false;
    if (!m_failure)
        co_await useOrMakeConnection(request.url, &reused);
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
    if (!requestEnded()) {
        co_await writeRequest(head, request.body, request.body ? request.length : 0);
        co_await flushRemaining();
        co_await awaitAnswer(request.answerHeld);
    }
    co_return endRequest(reused, request.answerHeld);
}

QCoro::Task<DirectTlsClient::Result> DirectTlsClient::post(QUrl url, QList<std::pair<QByteArray, QByteArray>> fields,
                                                           QIODevice *body, qint64 length)
{
    Request request;
    request.url = std::move(url);
    request.fields = std::move(fields);
    request.body = body;
    request.length = length;
    co_return co_await send(std::move(request));
}

} // namespace wispline
