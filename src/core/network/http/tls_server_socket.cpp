#include "core/network/http/tls_server_socket.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QSocketNotifier>

#include "core/network/http/socket_io.h"
#include "core/network/http/socket_notifiers.h"
#include "core/network/http/tls_engine.h"
#include "core/security/fingerprint.h"

namespace wispline::http {

namespace {
// The socket is read in bursts of this size (the read buffer a connection had under Qt): one
// system call for sixteen full records.
constexpr qint64 readBurstBytes = 256 * 1024;

QString fingerprintOfPeer(ssl_st *ssl)
{
    X509 *certificate = SSL_get0_peer_certificate(ssl);
    if (!certificate)
        return {};
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    const QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return fingerprintOfDer(bytes);
}
} // namespace

TlsServerSocket::TlsServerSocket(qintptr descriptor, TlsContextPtr context, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_context(std::move(context))
{
    m_peerAddress = socket_io::peerAddress(m_fd);
    if (!m_context || !socket_io::makeNonBlocking(m_fd))
        return;
    socket_io::sendWithoutDelay(m_fd);
    auto engine = std::make_unique<TlsEngine>(m_context, m_fd, TlsRole::server, 0, readBurstBytes);
    if (engine->isValid())
        m_engine = std::move(engine);
}

TlsServerSocket::~TlsServerSocket()
{
    closeDescriptor();
}

void TlsServerSocket::startServerEncryption()
{
    if (m_phase != Phase::idle)
        return;
    if (!m_engine) {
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
    const TlsStep step = m_engine->handshake();
    if (step != TlsStep::done) {
        waitOrFinish(step);
        return;
    }
    m_phase = Phase::open;
    m_peerFingerprint = fingerprintOfPeer(m_engine->ssl());
    // The client may have sent its request right behind its last handshake message, and read
    // ahead may hold it already: the reader looks once in any case.
    postReadyRead();
    Q_EMIT encrypted();
}

bool TlsServerSocket::waitOrFinish(TlsStep step)
{
    switch (step) {
    case TlsStep::wantInput:
        watchRead();
        return true;
    case TlsStep::wantOutput:
        watchWrite();
        return true;
    case TlsStep::done:
        return true;
    case TlsStep::closed:
    case TlsStep::failed:
        break;
    }
    // The peer's clean end, or a failure: either way nothing more comes.
    finish();
    return false;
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
        Q_EMIT handshakeInput();
        if (m_phase == Phase::handshaking)
            handshake();
        return;
    }
    if (m_writeWantsRead && (m_phase == Phase::open || m_phase == Phase::closing)) {
        m_writeWantsRead = false;
        flushOut();
    }
    // While a write is unfinished nothing is read; the end of the write resumes reading.
    if (m_phase != Phase::open || writePending())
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
    const TlsStep step = m_engine->peek();
    if (step == TlsStep::done)
        return;
    if (step == TlsStep::wantOutput)
        m_readWantsWrite = true;
    waitOrFinish(step);
}

void TlsServerSocket::onWritable()
{
    m_writeNotifier->setEnabled(false);
    if (m_phase == Phase::handshaking) {
        handshake();
        return;
    }
    if (m_phase == Phase::open || m_phase == Phase::closing)
        flushOut();
    if (m_readWantsWrite && m_phase == Phase::open && !writePending()) {
        // A read that had to send a record of its own (a key update's answer, an alert) goes on.
        m_readWantsWrite = false;
        postReadyRead();
        watchRead();
    }
}

qint64 TlsServerSocket::read(char *data, qint64 maxBytes)
{
    if (m_phase != Phase::open || maxBytes <= 0)
        return 0;
    if (writePending()) {
        m_readHeldBack = true;
        return 0;
    }
    m_readyReadUnanswered = false;
    qint64 got = 0;
    while (got < maxBytes) {
        int n = 0;
        const TlsStep step = m_engine->read(data + got, maxBytes - got, &n);
        if (step == TlsStep::done) {
            got += n;
            continue;
        }
        // What arrived before an end has been handed out.
        if (step == TlsStep::wantOutput)
            m_readWantsWrite = true;
        waitOrFinish(step);
        return got;
    }
    // Stopped by the caller's limit: what OpenSSL holds already would never wake the socket.
    if (m_engine->hasPending())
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

void TlsServerSocket::resumeReading()
{
    if (m_phase != Phase::open)
        return;
    if (m_readHeldBack) {
        m_readHeldBack = false;
        postReadyRead();
    }
    if (m_readyReadUnanswered)
        lookWhileUnread();
    else
        watchRead();
}

bool TlsServerSocket::write(const QByteArray &data)
{
    if (m_phase != Phase::open)
        return false;
    if (!writePending()) {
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
    while (writePending()) {
        int written = 0;
        const TlsStep step = m_engine->write(m_out.constData() + m_outAt, m_out.size() - m_outAt, &written);
        if (step == TlsStep::done) {
            m_outAt += written;
            progressed = true;
            continue;
        }
        m_writeWantsRead = step == TlsStep::wantInput;
        if (!waitOrFinish(step))
            return;
        m_readingPaused = true;
        break;
    }
    if (progressed)
        QMetaObject::invokeMethod(this, &TlsServerSocket::bytesWritten, Qt::QueuedConnection);
    if (writePending())
        return;
    m_out.clear();
    m_outAt = 0;
    if (m_phase == Phase::closing) {
        // Our end of the TLS session, then the connection; the peer's answer is not awaited.
        m_engine->shutdown();
        finish();
        return;
    }
    if (std::exchange(m_readingPaused, false))
        resumeReading();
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
    dropSocketNotifiers(m_readNotifier, m_writeNotifier);
    if (m_fd == -1)
        return;
    socket_io::close(m_fd);
    m_fd = -1;
}

} // namespace wispline::http
