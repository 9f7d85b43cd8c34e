#include "core/network/transfer/pinned_upload_client.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslSocket>


#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;
namespace beasthttp = boost::beast::http;

namespace {
// An answer to an upload is a short JSON text; anything longer is not one of ours.
constexpr std::uint64_t answerBodyLimit = 64 * 1024;

bool isFieldSafe(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n');
}

// Closing then resets the connection instead of ending it: what is still queued is dropped and
// the peer sees a reset, never a clean end that could pass for a finished body.
void resetOnClose(qintptr descriptor)
{
    if (descriptor == -1)
        return;
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
#ifdef Q_OS_WIN
    ::setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&option),
                 sizeof option);
#else
    ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
#endif
}
} // namespace

struct PinnedUploadClient::AnswerParser {
    AnswerParser()
    {
        parser.body_limit(answerBodyLimit);
        parser.eager(true);
    }
    beasthttp::response_parser<beasthttp::string_body> parser;
    QByteArray input; // received bytes the parser has not taken yet
};

PinnedUploadClient::PinnedUploadClient(QSslConfiguration clientConfiguration, PeerPin pin,
                                       std::chrono::milliseconds connectTimeout, QObject *parent)
    : OutgoingRequest(parent), m_socket(new QSslSocket(this)), m_pin(std::move(pin)),
      m_connectTimeout(connectTimeout), m_parser(std::make_unique<AnswerParser>())
{
    // Peers are on the local network: a proxy from the environment must not be used.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setSslConfiguration(pinnedClientConfiguration(std::move(clientConfiguration)));

    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { abort(u"Connection timed out"_s); });
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, [this] { abort(stalledReason); });
    connect(m_socket, &QSslSocket::sslErrors, this, [this] { onSslErrors(); });
    connect(m_socket, &QSslSocket::encrypted, this, [this] { onEncrypted(); });
    connect(m_socket, &QSslSocket::readyRead, this, [this] { readAnswer(); });
    connect(m_socket, &QSslSocket::bytesWritten, this, [this] { onSocketProgress(); });
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { onSocketProgress(); });
    connect(m_socket, &QSslSocket::disconnected, this, [this] { onClosed(); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] { onClosed(); });
}

PinnedUploadClient::~PinnedUploadClient()
{
    m_finished = true;
    m_socket->disconnect(this);
    m_socket->abort();
}

qint64 PinnedUploadClient::pendingBytes() const
{
    return m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void PinnedUploadClient::onSocketProgress()
{
    // Bytes the socket took count as progress until the whole body is out.
    if (m_encrypted && !m_bodyOut && !m_finished)
        m_stallTimer.start(m_noProgressTimeout);
    m_waker.notify();
}

void PinnedUploadClient::onSslErrors()
{
    if (m_pin.acceptPeerOf(*m_socket)) {
        m_socket->ignoreSslErrors();
        if (onPinned)
            onPinned(m_pin.expected(), m_pin.presented());
        return;
    }
    qCDebug(lcTransfer).noquote() << u"证书指纹不匹配，拒绝连接: expected="_s + m_pin.expected()
                                         + u" actual="_s + m_pin.presented();
    // Not ignoring the errors fails the handshake; nothing of the request has been written.
    m_failure = PeerPin::mismatchReason;
}

void PinnedUploadClient::onEncrypted()
{
    m_connectTimer.stop();
    // Whatever validation said, a connection to another certificate is never used.
    if (!m_pin.accept(m_socket->peerCertificate())) {
        abort(PeerPin::mismatchReason);
        return;
    }
    m_encrypted = true;
    m_stallTimer.start(m_noProgressTimeout);
    m_waker.notify();
}

void PinnedUploadClient::readAnswer()
{
    if (m_finished)
        return;
    m_parser->input += m_socket->readAll();
    auto &parser = m_parser->parser;
    while (!parser.is_done() && !m_parser->input.isEmpty()) {
        boost::beast::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(m_parser->input.constData(), static_cast<std::size_t>(m_parser->input.size())),
            ec);
        m_parser->input.remove(0, static_cast<qsizetype>(used));
        if (ec == beasthttp::error::need_more)
            break;
        if (ec) {
            abort(u"Invalid answer from the peer: %1"_s.arg(QString::fromStdString(ec.message())));
            return;
        }
        if (used == 0)
            break;
    }
    if (parser.is_done())
        m_waker.notify();
}

void PinnedUploadClient::onClosed()
{
    if (m_closed || m_finished)
        return;
    m_connectTimer.stop();
    // What arrived before the close is still the answer.
    readAnswer();
    auto &parser = m_parser->parser;
    if (!parser.is_done() && parser.is_header_done()) {
        boost::beast::error_code ec; // an answer without a length ends with the connection
        parser.put_eof(ec);
    }
    m_closed = true;
    m_waker.notify();
}

void PinnedUploadClient::abort(const QString &reason)
{
    if (m_finished)
        return;
    if (!m_failure)
        m_failure = reason;
    m_connectTimer.stop();
    m_stallTimer.stop();
    resetOnClose(m_socket->socketDescriptor());
    m_socket->abort();
    m_waker.notify();
}

QCoro::Task<PinnedUploadClient::Result> PinnedUploadClient::post(QUrl url,
                                                                 QList<std::pair<QByteArray, QByteArray>> fields,
                                                                 QIODevice *body, qint64 length)
{
    const auto &parser = m_parser->parser;
    const auto ended = [&] { return m_failure || m_closed || parser.is_done(); };

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto &[name, value] : std::as_const(fields)) {
        if (!isFieldSafe(name) || !isFieldSafe(value))
            m_failure = u"Invalid header field %1"_s.arg(QString::fromLatin1(name));
        head += name + ": " + value + "\r\n";
    }
    head += "Connection: close\r\n\r\n";

    if (!m_failure) {
        m_connectTimer.start(m_connectTimeout);
        m_socket->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    }
    while (!m_encrypted && !ended())
        co_await m_waker.wait();

    if (!ended()) {
        m_socket->write(head);
        QByteArray piece;
        qint64 sent = 0;
        qint64 lastYield = 0;
        while (sent < length && !ended()) {
            // Read from disk only as fast as the connection takes it.
            if (pendingBytes() >= highWaterBytes) {
                co_await m_waker.wait();
                continue;
            }
            piece.resize(static_cast<qsizetype>(std::min(pieceBytes, length - sent)));
            const qint64 got = body->read(piece.data(), piece.size());
            if (got <= 0) {
                abort(body->errorString().isEmpty() ? u"Cannot read the upload body"_s : body->errorString());
                break;
            }
            // One write per piece: with the allocator tuned at start-up (main), the socket's buffers
            // are reused instead of mapped afresh, and fewer writes mean fewer wake-ups.
            m_socket->write(piece.constData(), got);
            m_socket->flush();
            sent += got;
            if (onBodyProgress)
                onBodyProgress(sent);
            // A socket that takes everything would otherwise keep this loop from ever returning
            // to the event loop, and a cancel would wait for the whole file.
            if (sent - lastYield >= yieldEveryBytes && !ended()) {
                lastYield = sent;
                co_await m_waker.wait(std::chrono::milliseconds(0));
            }
        }
        // The whole body is written (or the peer already answered): wait for the answer, for a
        // bounded time once the socket has passed all of it on.
        while (!ended()) {
            if (!m_bodyOut && pendingBytes() == 0) {
                m_bodyOut = true;
                m_stallTimer.start(m_answerTimeout);
            }
            co_await m_waker.wait();
        }
    }

    m_finished = true;
    m_connectTimer.stop();
    m_stallTimer.stop();
    Result result;
    if (!m_failure && parser.is_done()) {
        const auto &answer = parser.get();
        result.answered = true;
        result.status = static_cast<int>(answer.result_int());
        result.body = QByteArray(answer.body().data(), static_cast<qsizetype>(answer.body().size()));
        const auto retryAfter = answer[beasthttp::field::retry_after];
        result.retryAfter = QByteArray(retryAfter.data(), static_cast<qsizetype>(retryAfter.size()));
    } else if (m_failure) {
        result.error = *m_failure;
    } else if (m_socket->error() != QAbstractSocket::UnknownSocketError) {
        result.error = m_socket->errorString();
    } else {
        result.error = u"Connection closed before an answer"_s;
    }
    m_socket->abort();
    co_return result;
}

} // namespace wispline
