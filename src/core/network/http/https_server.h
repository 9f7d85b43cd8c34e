#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>

#include "core/network/http/http_connection.h"

class QSslServer;

namespace wispline::http {

// An HTTPS/1.1 server: accepts encrypted connections and hands every request to the handler,
// one call per request. It asks each client for a certificate without requiring or validating
// one; the handler sees what was presented.
class HttpsServer final : public QObject {
    Q_OBJECT
public:
    HttpsServer(QSslConfiguration configuration, RequestHandler handler, HttpLimits limits = {},
                QObject *parent = nullptr);
    // Cuts every connection still open.
    ~HttpsServer() override;

    // False with the reason in *error when the address cannot be bound.
    bool listen(const QHostAddress &address, quint16 port, QString *error = nullptr);
    // Stops accepting; connections already open run their requests to the end.
    void close();
    bool isListening() const;
    quint16 serverPort() const;

private:
    void acceptPending();

    QSslServer *m_server;
    RequestHandler m_handler;
    HttpLimits m_limits;
    QList<QPointer<HttpConnection>> m_connections;
};

} // namespace wispline::http
