#include "core/network/http/https_server.h"

#include <limits>

#include <QLoggingCategory>

#include "core/network/http/socket_accept.h"
#include "core/network/http/tcp_listener.h"
#include "core/network/http/tls_server_socket.h"

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace wispline::http {

HttpsServer::HttpsServer(QSslConfiguration configuration, RequestHandler handler, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_listener(
          new TcpListener([this](qintptr descriptor) { return accept(descriptor); }, limits.acceptRetryDelay, this))
    , m_handler(std::move(handler))
    , m_limits(limits)
{
    // A client certificate is asked for but neither required nor checked against any authority:
    // it only serves to compare fingerprints.
    QString error;
    m_tls = makeTlsContext(TlsRole::server, configuration, &error);
    if (!m_tls)
        qCWarning(lcHttp).noquote() << "HTTPS server without TLS, every connection is refused:" << error;
}

HttpsServer::~HttpsServer()
{
    const QList<TlsServerSocket *> handshaking = m_handshaking.keys();
    for (TlsServerSocket *socket : handshaking) {
        socket->disconnect(this);
        socket->abort();
    }
    // A connection whose handler still runs outlives the server until that handler has seen
    // the connection break; the others go at once.
    for (const QPointer<HttpConnection> &connection : std::as_const(m_connections)) {
        if (connection)
            connection->shutdown();
    }
}

bool HttpsServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_listener->listen(address, port))
        return true;
    if (error)
        *error = m_listener->errorString();
    return false;
}

void HttpsServer::close()
{
    m_listener->close();
}

bool HttpsServer::isListening() const
{
    return m_listener->isListening();
}

quint16 HttpsServer::serverPort() const
{
    return m_listener->serverPort();
}

bool HttpsServer::accept(qintptr descriptor)
{
    if (!m_tls) {
        closeDescriptor(descriptor);
        return true;
    }
    auto *socket = new TlsServerSocket(descriptor, m_tls, this);
    const QString address = addressText(socket->peerAddress());
    const PeerCount peer = m_peers.value(address);
    if (m_open >= m_limits.maxConnections || peer.open >= m_limits.maxConnectionsPerAddress) {
        // The newest goes: the peers already in keep their slots, and a flood from one address
        // costs the others nothing. Not logged: a flood would flood the log too.
        socket->abort();
        delete socket;
        return true;
    }
    makeRoomForHandshake(address);
    PeerCount &counted = m_peers[address];
    ++counted.open;
    ++counted.handshakes;
    ++m_open;

    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    const QDeadlineTimer deadline(m_limits.handshakeTimeout);
    m_handshaking.insert(socket, {address, ++m_accepted, deadline, timer});
    connect(timer, &QTimer::timeout, this, [this, socket] { dropHandshake(socket); });
    connect(socket, &TlsServerSocket::handshakeInput, this, [this, socket] { restartSilence(socket); });
    connect(socket, &TlsServerSocket::encrypted, this, [this, socket] { promote(socket); });
    connect(socket, &TlsServerSocket::disconnected, this, [this, socket] { dropHandshake(socket); });
    // OpenSSL holds at most one record of a handshake: a peer cannot make it buffer more.
    timer->start(std::min(m_limits.handshakeSilenceTimeout, m_limits.handshakeTimeout));
    socket->startServerEncryption();
    return true;
}

void HttpsServer::makeRoomForHandshake(const QString &address)
{
    QString from;
    if (m_peers.value(address).handshakes >= m_limits.maxHandshakesPerAddress) {
        from = address;
    } else if (m_handshaking.size() >= m_limits.maxHandshakes) {
        // The address holding the most handshakes gives way; of equals, the one holding the oldest.
        int most = 0;
        for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it)
            most = std::max(most, it->handshakes);
        quint64 oldest = std::numeric_limits<quint64>::max();
        for (const Handshake &h : std::as_const(m_handshaking)) {
            if (h.order < oldest && m_peers.value(h.address).handshakes == most) {
                oldest = h.order;
                from = h.address;
            }
        }
    } else {
        return;
    }
    TlsServerSocket *victim = nullptr;
    quint64 oldest = std::numeric_limits<quint64>::max();
    for (auto it = m_handshaking.cbegin(); it != m_handshaking.cend(); ++it) {
        if (it->address == from && it->order < oldest) {
            oldest = it->order;
            victim = it.key();
        }
    }
    if (victim)
        dropHandshake(victim);
}

void HttpsServer::restartSilence(TlsServerSocket *socket)
{
    const auto found = m_handshaking.constFind(socket);
    if (found == m_handshaking.cend())
        return;
    const auto left = std::chrono::milliseconds(found->deadline.remainingTime());
    found->timer->start(std::max(std::chrono::milliseconds(0), std::min(m_limits.handshakeSilenceTimeout, left)));
}

void HttpsServer::endHandshake(TlsServerSocket *socket)
{
    const auto found = m_handshaking.constFind(socket);
    if (found == m_handshaking.cend())
        return;
    found->timer->stop();
    found->timer->deleteLater();
    --m_peers[found->address].handshakes;
    m_handshaking.erase(found);
}

void HttpsServer::release(const QString &address)
{
    --m_open;
    const auto peer = m_peers.find(address);
    if (peer == m_peers.end())
        return;
    if (--peer->open <= 0)
        m_peers.erase(peer);
}

void HttpsServer::dropHandshake(TlsServerSocket *socket)
{
    const auto found = m_handshaking.constFind(socket);
    if (found == m_handshaking.cend())
        return;
    const QString address = found->address;
    endHandshake(socket);
    release(address);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void HttpsServer::promote(TlsServerSocket *socket)
{
    const auto found = m_handshaking.constFind(socket);
    if (found == m_handshaking.cend())
        return;
    const QString address = found->address;
    endHandshake(socket);
    socket->disconnect(this);
    // Closing the server leaves open connections running; each deletes itself once its socket has
    // closed and no handler runs on it, and its slot is free from then on.
    auto *connection = new HttpConnection(socket, m_handler, m_limits);
    connect(connection, &QObject::destroyed, this, [this, address] { release(address); });
    m_connections.removeIf([](const QPointer<HttpConnection> &c) { return c.isNull(); });
    m_connections.append(connection);
    connection->start();
}

} // namespace wispline::http
