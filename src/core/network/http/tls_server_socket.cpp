#include "core/network/http/tls_server_socket.h"

#include <climits>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QSocketNotifier>

#include "core/network/http/socket_io.h"

namespace wispline::http {

TlsServerSocket::TlsServerSocket(qintptr descriptor, TlsContextPtr context, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_context(std::move(context))
{
    m_peerAddress = socket_io::peerAddress(m_fd);
    if (!m_context || !socket_io::makeNonBlocking(m_fd))
        return;
    socket_io::sendWithoutDelay(m_fd);
    m_ssl = SSL_new(m_context.get());
    if (m_ssl && SSL_set_fd(m_ssl, static_cast<int>(m_fd)) != 1) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    ERR_clear_error();
}

TlsServerSocket::~TlsServerSocket()
{
    closeDescriptor();
    if (m_ssl)
        SSL_free(m_ssl);
}

void TlsServerSocket::startServerEncryption()
{
    if (m_phase != Phase::idle)
        return;
    if (!m_ssl) {
        finish();
        return;
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TlsServerSocket::onReadable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TlsServerSocket::onWritable);
    m_phase = Phase::handshaking;
    handshake();
}

void TlsServerSocket::handshake()
{
    const int rc = SSL_accept(m_ssl);
    if (rc == 1) {
        m_phase = Phase::open;
        if (X509 *certificate = SSL_get1_peer_certificate(m_ssl)) {
            unsigned char *der = nullptr;
            const int length = i2d_X509(certificate, &der);
            if (length > 0) {
                m_peerCertificate = QSslCertificate(QByteArray(reinterpret_cast<const char *>(der), length), QSsl::Der);
                OPENSSL_free(der);
            }
            X509_free(certificate);
        }
        // The client may have sent its request right behind its last handshake message, and read
        // ahead may hold it already: the reader looks once in any case.
        postReadyRead();
        Q_EMIT encrypted();
        return;
    }
    waitOrFinish(rc);
}

bool TlsServerSocket::waitOrFinish(int rc)
{
    switch (SSL_get_error(m_ssl, rc)) {
    case SSL_ERROR_WANT_READ:
        watchRead();
        return true;
    case SSL_ERROR_WANT_WRITE:
        watchWrite();
        return true;
    default:
        // The peer's clean end, or a failure: either way nothing more comes.
        ERR_clear_error();
        finish();
        return false;
    }
}

void TlsServerSocket::watchRead()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(true);
}

void TlsServerSocket::watchWrite()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(true);
}

void TlsServerSocket::onReadable()
{
    m_readNotifier->setEnabled(false);
    if (m_phase == Phase::handshaking) {
        handshake();
        return;
    }
    if (m_writeWantsRead && (m_phase == Phase::open || m_phase == Phase::closing)) {
        m_writeWantsRead = false;
        flushOut();
    }
    if (m_phase != Phase::open)
        return;
    if (m_readyReadUnanswered) {
        lookWhileUnread();
        return;
    }
    // Still watched, so that a peer that leaves while the owner is busy elsewhere is noticed; the
    // next wake-up looks at what came.
    watchRead();
    m_readyReadUnanswered = true;
    Q_EMIT readyRead();
}

void TlsServerSocket::lookWhileUnread()
{
    // The owner was told and has not read yet. One record is taken into OpenSSL's buffer, and no
    // more: data waiting ends the watch until the owner reads (TCP holds the peer back), while the
    // peer's end or a broken connection ends the connection now, as the owner should hear.
    char byte;
    const int rc = SSL_peek(m_ssl, &byte, 1);
    if (rc <= 0)
        waitOrFinish(rc); // part of a record so far, or the end
}

void TlsServerSocket::onWritable()
{
    m_writeNotifier->setEnabled(false);
    if (m_phase == Phase::handshaking)
        handshake();
    else if (m_phase == Phase::open || m_phase == Phase::closing)
        flushOut();
}

qint64 TlsServerSocket::read(char *data, qint64 maxBytes)
{
    if (m_phase != Phase::open || maxBytes <= 0)
        return 0;
    m_readyReadUnanswered = false;
    qint64 got = 0;
    while (got < maxBytes) {
        const int rc = SSL_read(m_ssl, data + got, static_cast<int>(std::min<qint64>(maxBytes - got, INT_MAX)));
        if (rc > 0) {
            got += rc;
            continue;
        }
        // What arrived before an end has been handed out.
        waitOrFinish(rc);
        return got;
    }
    // Stopped by the caller's limit: what OpenSSL holds already would never wake the socket.
    if (SSL_has_pending(m_ssl))
        postReadyRead();
    return got;
}

void TlsServerSocket::postReadyRead()
{
    if (m_readyReadPosted)
        return;
    m_readyReadPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readyReadPosted = false;
            if (m_phase == Phase::open) {
                m_readyReadUnanswered = true;
                Q_EMIT readyRead();
            }
        },
        Qt::QueuedConnection);
}

bool TlsServerSocket::write(const QByteArray &data)
{
    if (m_phase != Phase::open)
        return false;
    if (m_outAt == m_out.size()) {
        m_out = data;
        m_outAt = 0;
    } else {
        m_out.append(data);
    }
    flushOut();
    return m_phase != Phase::closed;
}

void TlsServerSocket::flushOut()
{
    bool progressed = false;
    while (m_outAt < m_out.size()) {
        const int rc = SSL_write(m_ssl, m_out.constData() + m_outAt,
                                 static_cast<int>(std::min<qint64>(m_out.size() - m_outAt, INT_MAX)));
        if (rc > 0) {
            m_outAt += rc;
            progressed = true;
            continue;
        }
        m_writeWantsRead = SSL_get_error(m_ssl, rc) == SSL_ERROR_WANT_READ;
        if (!waitOrFinish(rc))
            return;
        break;
    }
    if (m_outAt == m_out.size()) {
        m_out.clear();
        m_outAt = 0;
    }
    if (progressed)
        QMetaObject::invokeMethod(this, &TlsServerSocket::bytesWritten, Qt::QueuedConnection);
    if (m_phase == Phase::closing && m_out.isEmpty()) {
        // Our end of the TLS session, then the connection; the peer's answer is not awaited.
        SSL_shutdown(m_ssl);
        ERR_clear_error();
        finish();
    }
}

void TlsServerSocket::disconnectFromHost()
{
    if (m_phase == Phase::closed || m_phase == Phase::closing)
        return;
    if (m_phase != Phase::open) {
        finish();
        return;
    }
    m_phase = Phase::closing;
    flushOut();
}

void TlsServerSocket::abort()
{
    if (m_phase == Phase::closed)
        return;
    m_phase = Phase::closed;
    m_out.clear();
    m_outAt = 0;
    closeDescriptor();
}

void TlsServerSocket::finish()
{
    if (m_phase == Phase::closed)
        return;
    m_phase = Phase::closed;
    closeDescriptor();
    QMetaObject::invokeMethod(this, &TlsServerSocket::disconnected, Qt::QueuedConnection);
}

void TlsServerSocket::closeDescriptor()
{
    // The notifiers may be the ones calling: they go later, and watch nothing from now on.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd == -1)
        return;
    socket_io::close(m_fd);
    m_fd = -1;
}

} // namespace wispline::http
