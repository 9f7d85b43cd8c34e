#include "support/raw_https_client.h"

#include <limits>

#include <QDeadlineTimer>
#include <QTest>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace wispline::test {

std::optional<QByteArray> RawResponse::field(QByteArrayView name) const
{
    // The first match wins; nullopt means absent, which differs from a field with an empty value.
    for (const auto &f : fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    }
    return std::nullopt;
}

RawHttpsClient::RawHttpsClient(const TestIdentity *clientIdentity)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (clientIdentity) {
        m_socket.setLocalCertificate(clientIdentity->certificate);
        m_socket.setPrivateKey(clientIdentity->privateKey);
    }
}

bool RawHttpsClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    QDeadlineTimer deadline(timeoutMs);
    // Polling with qWait keeps the event loop running, so a server in this same thread can do its
    // half of the handshake. A refused connection ends the loop early.
    while (!m_socket.isEncrypted() && !deadline.hasExpired() && m_socket.state() != QAbstractSocket::UnconnectedState)
        QTest::qWait(5);
    return m_socket.isEncrypted();
}

std::optional<RawResponse> RawHttpsClient::readResponse(int timeoutMs)
{
    namespace http = boost::beast::http;
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        m_in += m_socket.readAll();
        if (!m_in.isEmpty()) {
            // A fresh parser starts from the first byte of m_in in each round, so a partial answer
            // needs no saved parser state. Eager mode makes the one put() go on into the body, and
            // the raised limit lets large bodies through.
            http::response_parser<http::string_body> parser;
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            parser.eager(true);
            boost::beast::error_code ec;
            const std::size_t used =
                parser.put(boost::asio::const_buffer(m_in.constData(), static_cast<std::size_t>(m_in.size())), ec);
            if (!ec && parser.is_done()) {
                m_in.remove(0, static_cast<qsizetype>(used));
                RawResponse r;
                const auto &message = parser.get();
                r.status = static_cast<int>(message.result_int());
                for (const auto &f : message)
                    r.fields.append({QByteArray(f.name_string().data(), qsizetype(f.name_string().size())),
                                     QByteArray(f.value().data(), qsizetype(f.value().size()))});
                r.body = QByteArray::fromStdString(message.body());
                return r;
            }
            // need_more only means that the header is still incomplete; other errors cannot be
            // mended by more input.
            if (ec && ec != http::error::need_more)
                return std::nullopt;
        }
        if (deadline.hasExpired() || m_socket.state() == QAbstractSocket::UnconnectedState) {
            // Decrypted bytes may still be waiting when the peer has closed, so they get one more
            // pass before giving up.
            if (m_socket.bytesAvailable() > 0)
                continue;
            return std::nullopt;
        }
        QTest::qWait(2);
    }
}

bool RawHttpsClient::waitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        // Input is thrown away here, not added to m_in, so a later readResponse() will not see it.
        m_socket.readAll();
        QTest::qWait(5);
    }
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

} // namespace wispline::test
