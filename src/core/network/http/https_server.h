#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QTimer>

#include "core/network/http/http_connection.h"
#include "core/network/http/tls_context.h"

namespace wispline::http {

class TcpListener;
class TlsServerSocket;

// An HTTPS/1.1 server: accepts encrypted connections and hands every request to the handler,
// one call per request. TLS runs on OpenSSL directly (TlsServerSocket), with the certificate and
// key of the configuration. It asks each client for a certificate without requiring or validating
// one; the handler sees what was presented. The TLS handshakes are its own: each is timed (as a
// whole and for silence), and the caps of HttpLimits on handshakes and connections (per address
// and overall) are applied as each connection is accepted.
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
    struct PeerCount {
        int handshakes = 0;
        int open = 0; // handshakes included
    };
    struct Handshake {
        QString address;
        quint64 order = 0; // when it was accepted, counted
        QDeadlineTimer deadline; // the whole handshake's
        QTimer *timer = nullptr; // fires at the deadline or when the peer has been silent too long
    };

    // Takes the descriptor; false when no socket could be made of it.
    bool accept(qintptr descriptor);
    // The handshake of `socket` ended (either way): its slot is free again.
    void endHandshake(TlsServerSocket *socket);
    // An open connection from `address` has gone.
    void release(const QString &address);
    void dropHandshake(TlsServerSocket *socket);
    // Makes room for one more handshake from `address` when a handshake cap is full.
    void makeRoomForHandshake(const QString &address);
    // The peer sent part of its handshake: its silence is counted afresh.
    void restartSilence(TlsServerSocket *socket);
    void promote(TlsServerSocket *socket);

    TlsContextPtr m_tls; // null when the configuration holds no usable identity
    TcpListener *m_listener;
    RequestHandler m_handler;
    HttpLimits m_limits;
    QHash<TlsServerSocket *, Handshake> m_handshaking;
    QHash<QString, PeerCount> m_peers;
    int m_open = 0;
    quint64 m_accepted = 0;
    QList<QPointer<HttpConnection>> m_connections;
};

} // namespace wispline::http
