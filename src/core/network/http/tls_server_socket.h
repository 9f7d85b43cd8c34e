#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslCertificate>

#include "core/network/http/tls_context.h"

class QSocketNotifier;
struct ssl_st; // OpenSSL's SSL

namespace wispline::http {

// The server end of one TLS connection, run by OpenSSL straight on the accepted socket. Qt's own
// TLS socket reads through a 4 KiB loop and two extra buffers, which cost a receiver about a
// fifth of its CPU on a large upload; here the records are decrypted straight into the reader's
// buffer.
//
// Reading is pulled: after readyRead() the socket is only looked at until a record is waiting (or
// the peer has gone), and watched fully again once read() has taken everything there is. A reader
// that stops reading holds the peer back by TCP flow control, nothing is buffered beyond one burst
// of records, and a peer that leaves while nobody reads is still noticed.
// disconnected() is always sent from the event loop, never from inside a call of the owner.
class TlsServerSocket final : public QObject {
    Q_OBJECT
public:
    // Takes `descriptor`, an accepted connection, and closes it in the end.
    TlsServerSocket(qintptr descriptor, TlsContextPtr context, QObject *parent = nullptr);
    ~TlsServerSocket() override;

    QHostAddress peerAddress() const { return m_peerAddress; }
    // Starts the handshake; encrypted() or disconnected() follows.
    void startServerEncryption();
    // True from the end of the handshake until the connection is closed.
    bool isOpen() const { return m_phase == Phase::open; }
    bool isClosed() const { return m_phase == Phase::closed; }
    // The certificate the client presented; null when none was.
    QSslCertificate peerCertificate() const { return m_peerCertificate; }

    // Up to maxBytes of what has arrived, decrypted into `data`; 0 when nothing is ready yet.
    qint64 read(char *data, qint64 maxBytes);
    // Queues `data` and sends what the socket takes at once; false once the connection is closed.
    bool write(const QByteArray &data);
    // Queued and not yet taken by the socket.
    qint64 bytesToWrite() const { return m_out.size() - m_outAt; }
    // Ends the connection once the queued bytes are sent; disconnected() follows.
    void disconnectFromHost();
    // Cuts the connection at once; what is queued is dropped. Sends no signal.
    void abort();

Q_SIGNALS:
    void encrypted();
    void readyRead();
    void bytesWritten();
    // The handshake failed, the peer ended or broke the connection, or disconnectFromHost() has
    // finished.
    void disconnected();

private:
    enum class Phase { idle, handshaking, open, closing, closed };

    void handshake();
    void onReadable();
    void onWritable();
    void lookWhileUnread();
    void flushOut();
    // After an OpenSSL call on the socket returned `rc` (not a success): watches for what it
    // waits for, or finishes when the connection has ended or failed (false).
    bool waitOrFinish(int rc);
    void watchRead();
    void watchWrite();
    // The connection is over: closed, and disconnected() posted.
    void finish();
    void closeDescriptor();
    void postReadyRead();

    qintptr m_fd;
    TlsContextPtr m_context;
    ssl_st *m_ssl = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    Phase m_phase = Phase::idle;
    QHostAddress m_peerAddress;
    QSslCertificate m_peerCertificate;
    QByteArray m_out;
    qsizetype m_outAt = 0;
    bool m_writeWantsRead = false; // the last write waits for the socket to be readable
    bool m_readyReadPosted = false;
    bool m_readyReadUnanswered = false; // readyRead() sent, and read() not called since
};

} // namespace wispline::http
