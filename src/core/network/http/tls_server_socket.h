#pragma once

#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include "core/network/http/tls_context.h"

class QSocketNotifier;

namespace wispline::http {

class TlsEngine;
enum class TlsStep;

// The server end of one TLS connection, run by OpenSSL straight on the accepted socket. Qt's own
// TLS socket reads through a 4 KiB loop and two extra buffers, which cost a receiver about a
// fifth of its CPU on a large upload; here the records are decrypted straight into the reader's
// buffer.
//
// Reading is pulled: after readyRead() the socket is only looked at until a record is waiting (or
// the peer has gone), and watched fully again once read() has taken everything there is. A reader
// that stops reading holds the peer back by TCP flow control, nothing is buffered beyond one burst
// of records, and a peer that leaves while nobody reads is still noticed.
// Nothing is read through OpenSSL while a write is unfinished: a record read then (a key update)
// may make OpenSSL write a record of its own in the middle of ours. Reading resumes once the
// write is out; a peer that leaves meanwhile fails the write.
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
    // The fingerprint of the certificate the client presented; empty when none was. Only the
    // fingerprint is kept: a certificate can be large, and nothing else of it is ever looked at.
    QString peerFingerprint() const { return m_peerFingerprint; }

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
    // Bytes of the handshake arrived from the peer (it is not silent).
    void handshakeInput();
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
    // After an OpenSSL call on the socket came to `step` (not done): watches for what it waits
    // for, or finishes when the connection has ended or failed (false).
    bool waitOrFinish(TlsStep step);
    bool writePending() const { return m_outAt < m_out.size(); }
    // Reading was held back or waited for the socket: the owner looks again.
    void resumeReading();
    void watchRead();
    void watchWrite();
    // The connection is over: closed, and disconnected() posted.
    void finish();
    void closeDescriptor();
    void postReadyRead();

    qintptr m_fd;
    TlsContextPtr m_context;
    std::unique_ptr<TlsEngine> m_engine;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    Phase m_phase = Phase::idle;
    QHostAddress m_peerAddress;
    QString m_peerFingerprint;
    QByteArray m_out;
    qsizetype m_outAt = 0;
    bool m_writeWantsRead = false; // the last write waits for the socket to be readable
    bool m_readWantsWrite = false; // the last read or look waits for the socket to be writable
    bool m_readHeldBack = false;   // read() was called while a write was unfinished
    bool m_readingPaused = false;  // a write waited for the socket, so nothing was read meanwhile
    bool m_readyReadPosted = false;
    bool m_readyReadUnanswered = false; // readyRead() sent, and read() not called since
};

} // namespace wispline::http
