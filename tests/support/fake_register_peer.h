#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

namespace wispline::test {

// A peer on the protocol's HTTPS port that misbehaves on purpose, for probing tests.
class FakeRegisterPeer final : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        answer,  // completes TLS and answers every request with `status` and `body`
        silent,  // completes TLS, then never answers
        tcpOnly, // accepts the TCP connection, never starts TLS
    };

    FakeRegisterPeer(Mode mode, QSslCertificate certificate, QSslKey key, int status = 200, QByteArray body = {},
                     QObject *parent = nullptr);
    ~FakeRegisterPeer() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;
    int connectionsSeen() const { return m_connections; }
    // Added to the answer's header block, each line ending in CR LF.
    void setExtraHeaders(QByteArray headers) { m_extraHeaders = std::move(headers); }

private:
    void accept();

    Mode m_mode;
    QSslCertificate m_certificate;
    QSslKey m_key;
    int m_status;
    QByteArray m_body;
    QByteArray m_extraHeaders;
    QTcpServer *m_server;
    int m_connections = 0;
};

} // namespace wispline::test
