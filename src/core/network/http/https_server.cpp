#include "core/network/http/https_server.h"

#include <QSslServer>
#include <QSslSocket>

namespace wispline::http {

HttpsServer::HttpsServer(QSslConfiguration configuration, RequestHandler handler, HttpLimits limits,
                         QObject *parent)
    : QObject(parent), m_server(new QSslServer(this)), m_handler(std::move(handler)), m_limits(limits)
{
    // A client certificate is asked for but neither required nor checked against any authority:
    // it only serves to compare fingerprints.
    configuration.setPeerVerifyMode(QSslSocket::QueryPeer);
    m_server->setSslConfiguration(configuration);
    connect(m_server, &QSslServer::sslErrors, this,
            [](QSslSocket *socket, const QList<QSslError> &) { socket->ignoreSslErrors(); });
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::acceptPending);
}

HttpsServer::~HttpsServer()
{
    // A connection whose handler still runs outlives the server until that handler has seen
    // the connection break; the others go at once.
    for (const QPointer<HttpConnection> &connection : std::as_const(m_connections)) {
        if (connection)
            connection->shutdown();
    }
}

bool HttpsServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_server->listen(address, port))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

void HttpsServer::close()
{
    m_server->close();
}

bool HttpsServer::isListening() const
{
    return m_server->isListening();
}

quint16 HttpsServer::serverPort() const
{
    return m_server->serverPort();
}

void HttpsServer::acceptPending()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        // Closing the server leaves open connections running; each deletes itself once its
        // socket has closed and no handler runs on it.
        auto *connection = new HttpConnection(socket, m_handler, m_limits);
        m_connections.removeIf([](const QPointer<HttpConnection> &c) { return c.isNull(); });
        m_connections.append(connection);
        connection->start();
    }
}

} // namespace wispline::http
