/*
 * Plays a TLS client with direct control over the socket, so that a connection can be broken off
 * at a chosen point. The constructor prepares the OpenSSL context; connectTo() or adopt() then
 * attaches a socket, and handshake() or sendHello() must come before any data is exchanged. Calls
 * that need a session give false or no bytes when m_ssl is null. The free functions at the end
 * build short hang-up scenarios from these steps and let the destructor close the socket.
 */
#include "support/raw_tls_peer.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QTest>

namespace wispline::test {

RawTlsPeer::RawTlsPeer() : RawTlsPeer(Options{}) {}

RawTlsPeer::RawTlsPeer(Options options) : m_options(std::move(options))
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(m_ctx, m_options.tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION);
    if (!m_options.groups.isEmpty())
        SSL_CTX_set1_groups_list(m_ctx, m_options.groups.constData());
    if (!m_options.certificatePem.isEmpty()) {
        BIO *certBio = BIO_new_mem_buf(m_options.certificatePem.constData(), int(m_options.certificatePem.size()));
        BIO *keyBio = BIO_new_mem_buf(m_options.keyPem.constData(), int(m_options.keyPem.size()));
        X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // The context takes its own references to the certificate and key, so the local ones are
        // freed either way. The BIOs only point into m_options, which outlives them.
        if (cert && key) {
            SSL_CTX_use_certificate(m_ctx, cert);
            SSL_CTX_use_PrivateKey(m_ctx, key);
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
    }
    // OpenSSL's error queue belongs to the thread, and a leftover entry would make a later
    // SSL_get_error() misjudge an unrelated call. The other methods clear it for the same reason.
    ERR_clear_error();
}

RawTlsPeer::~RawTlsPeer()
{
    hangUp();
    SSL_CTX_free(m_ctx);
}

void RawTlsPeer::adopt(int descriptor)
{
    m_fd = descriptor;
    timeval tv{};
    // Milliseconds are split into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(m_options.timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((m_options.timeout.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
}

bool RawTlsPeer::connectTo(quint16 port, const QString &from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return false;
    // Set before connect(), because on Linux the send timeout bounds the connection attempt as
    // well.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(m_options.timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((m_options.timeout.count() % 1000) * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The local port stays 0, so the kernel picks one; only the source address is fixed. If bind()
    // or connect() fails, m_fd keeps the descriptor until hangUp() closes it.
    if (!from.isEmpty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.toLatin1().constData(), &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
            return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    return true;
}

bool RawTlsPeer::sendHello()
{
    if (!m_ssl)
        return false;
    // The hello goes out and the answer is not awaited: a read timeout of zero would block, so
    // the socket is made non-blocking for this one call.
    timeval brief{0, 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &brief, sizeof brief);
    // With a 1 ms receive timeout this normally gives up waiting with SSL_ERROR_WANT_READ, which
    // counts as success here: true does not mean that the handshake is complete.
    const int rc = SSL_connect(m_ssl);
    ERR_clear_error();
    return rc == 1 || SSL_get_error(m_ssl, rc) == SSL_ERROR_WANT_READ || SSL_get_error(m_ssl, rc) == SSL_ERROR_SYSCALL;
}

bool RawTlsPeer::handshake()
{
    if (!m_ssl)
        return false;
    const bool ok = SSL_connect(m_ssl) == 1;
    ERR_clear_error();
    return ok;
}

bool RawTlsPeer::write(const QByteArray &bytes)
{
    // Loops until all bytes are handed over. Empty input on a live session writes nothing and
    // returns true.
    qint64 at = 0;
    while (m_ssl && at < bytes.size()) {
        const int n = SSL_write(m_ssl, bytes.constData() + at, int(bytes.size() - at));
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        at += n;
    }
    return m_ssl != nullptr;
}

QByteArray RawTlsPeer::read(qint64 size)
{
    QByteArray got;
    char buffer[64 * 1024];
    while (m_ssl && got.size() < size) {
        // SSL_read() gives at most one record's data, so with full records 40000 bytes arrive as
        // 16384, 16384 and 7232. The cap leaves anything past `size` for the next read; a short
        // result means that the connection failed, ended or timed out.
        const int n = SSL_read(m_ssl, buffer, int(std::min<qint64>(sizeof buffer, size - got.size())));
        if (n <= 0) {
            ERR_clear_error();
            break;
        }
        got.append(buffer, n);
    }
    return got;
}

bool RawTlsPeer::requestKeyUpdate()
{
    // This call only schedules the update and fails before TLS 1.3; SSL_do_handshake() below sends
    // it.
    if (!m_ssl || SSL_key_update(m_ssl, SSL_KEY_UPDATE_REQUESTED) != 1)
        return false;
    const bool ok = SSL_do_handshake(m_ssl) == 1;
    ERR_clear_error();
    return ok;
}

void RawTlsPeer::hangUp()
{
    // SSL_free() sends no close message and leaves the descriptor open, since SSL_set_fd() does
    // not pass on its ownership. Resetting both members makes a second call, such as the
    // destructor's, do nothing.
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void runBeside(const std::function<void()> &work)
{
    std::atomic<bool> done = false;
    std::thread thread([&] {
        work();
        done = true;
    });
    // Joining at once would block the event loop. The flag is set after `work` returns, so the
    // join is then brief, and the captured references outlive the thread.
    while (!done)
        QTest::qWait(2);
    thread.join();
}

void hangUpAfterHello(quint16 port)
{
    RawTlsPeer peer;
    if (peer.connectTo(port))
        peer.sendHello();
}

void hangUpAfterRequest(quint16 port, const QByteArray &request)
{
    RawTlsPeer peer;
    if (peer.connectTo(port) && peer.handshake())
        peer.write(request);
}

void hangUpAfterPipelined(quint16 port, const QByteArray &request, int count, std::chrono::milliseconds pause)
{
    RawTlsPeer peer;
    if (!peer.connectTo(port) || !peer.handshake())
        return;
    peer.write(request.repeated(count));
    // Gives the server time to start answering; nothing is read, so its answers pile up until the
    // destructor closes the socket.
    std::this_thread::sleep_for(pause);
}

} // namespace wispline::test
