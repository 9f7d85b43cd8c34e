/*
 * Accepts connections on a plain TCP or a TLS server, counts them, and either sends one canned
 * HTTP response or leaves the client waiting. The constructor picks the server from the mode,
 * listen() opens it, and accept() handles whatever is pending. Everything runs on signals, so the
 * thread's event loop must be running for a client to be served.
 */
#include "support/fake_register_peer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

namespace wispline::test {

FakeRegisterPeer::FakeRegisterPeer(Mode mode, QSslCertificate certificate, QSslKey key, int status, QByteArray body,
                                   QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_certificate(std::move(certificate))
    , m_key(std::move(key))
    , m_status(status)
    , m_body(std::move(body))
{
    if (m_mode == Mode::tcpOnly) {
        m_server = new QTcpServer(this);
    } else {
        auto *server = new QSslServer(this);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(m_certificate);
        tls.setPrivateKey(m_key);
        // Clients are not asked for a certificate of their own.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        m_server = server;
    }
    // QSslServer offers a connection once its handshake is done; QTcpServer at once.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &FakeRegisterPeer::accept);
}

FakeRegisterPeer::~FakeRegisterPeer() = default;

bool FakeRegisterPeer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

quint16 FakeRegisterPeer::port() const
{
    return m_server->serverPort();
}

QString FakeRegisterPeer::errorString() const
{
    return m_server->errorString();
}

void FakeRegisterPeer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Counted before the mode is looked at, so connections that never get an answer are
        // included.
        ++m_connections;
        if (m_mode != Mode::answer)
            continue; // held open by the server, never answered
        const QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status)
                                    + " Fake\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                      "Content-Length: "
                                    + QByteArray::number(m_body.size()) + "\r\n" + m_extraHeaders + "\r\n" + m_body;
        const auto answer = [socket, response]() {
            // Peeking leaves a partial request in the buffer, so a header block split over two
            // reads is found whole on the second.
            if (!socket->peek(65536).contains("\r\n\r\n"))
                return;
            // Emptying the buffer removes the blank line just found, so a later readyRead does not
            // send the response again.
            socket->readAll();
            socket->write(response);
            socket->disconnectFromHost();
        };
        connect(socket, &QIODevice::readyRead, socket, answer);
        answer(); // the request may have arrived with the end of the handshake
    }
}

} // namespace wispline::test
