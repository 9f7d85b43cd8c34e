/*
 * Runs one TLS connection over a non-blocking descriptor and turns OpenSSL's results into steps:
 * done, wait for input or output, closed or failed. Reading and writing have separate BIO chains,
 * each with an optional buffer, so written bytes may sit in memory until flush(). OpenSSL's error
 * queue and errno are shared by the whole thread, so operations clear both first and judge them
 * straight afterwards. The operations use m_ssl unchecked and need a constructor that got as far
 * as setting it.
 */
#include "core/network/http/tls_engine.h"

#include <cerrno>
#include <climits>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QLoggingCategory>

#include "core/network/http/socket_io.h"

Q_LOGGING_CATEGORY(lcTls, "wispline.tls")

namespace wispline::http {

using namespace Qt::StringLiterals;

namespace {
// OpenSSL takes int lengths. A request for 3 GiB becomes 2147483647 bytes, and the caller learns
// the real count from the result.
int clampToInt(qint64 size)
{
    return static_cast<int>(std::min<qint64>(size, INT_MAX));
}
} // namespace

TlsEngine::TlsEngine(const TlsContextPtr &context, qintptr descriptor, TlsRole role, qint64 writeBufferBytes,
                     qint64 readBufferBytes)
    : m_role(role)
{
    ERR_clear_error();
    if (!context)
        return;
    SSL *ssl = SSL_new(context.get());
    BIO *readBio = socket_io::newSocketBio(descriptor);
    BIO *writeBio = socket_io::newSocketBio(descriptor);
    BIO *readBuffer = readBufferBytes > 0 ? BIO_new(BIO_f_buffer()) : nullptr;
    BIO *writeBuffer = writeBufferBytes > 0 ? BIO_new(BIO_f_buffer()) : nullptr;
    // A size of 0 or less asks for no buffer, so a null buffer BIO is a failure only when one was
    // wanted.
    const bool ok = ssl && readBio && writeBio && (readBufferBytes <= 0 || readBuffer)
                    && (writeBufferBytes <= 0 || writeBuffer)
                    && (!readBuffer || BIO_set_read_buffer_size(readBuffer, static_cast<long>(readBufferBytes)) == 1)
                    && (!writeBuffer || BIO_set_write_buffer_size(writeBuffer, static_cast<long>(writeBufferBytes)) == 1);
    // Nothing is chained or owned by the SSL yet, so the pieces are freed one by one; these free
    // functions accept null.
    if (!ok) {
        BIO_free(readBio);
        BIO_free(writeBio);
        BIO_free(readBuffer);
        BIO_free(writeBuffer);
        SSL_free(ssl);
        ERR_clear_error();
        return;
    }
    // BIO_push() returns the buffer as the head of its chain. The SSL takes over both chains, and
    // SSL_free() releases them with it.
    SSL_set_bio(ssl, readBuffer ? BIO_push(readBuffer, readBio) : readBio,
                writeBuffer ? BIO_push(writeBuffer, writeBio) : writeBio);
    m_ssl = ssl;
}

TlsEngine::~TlsEngine()
{
    if (m_ssl)
        SSL_free(m_ssl);
}

// Has to follow the failed call directly, since SSL_get_error() looks at the error queue and the
// SSL's state as well as `rc`.
TlsStep TlsEngine::result(int rc)
{
    const int error = SSL_get_error(m_ssl, rc);
    // Saved before the text and logging calls below can change it.
    const int systemError = errno;
    TlsStep step = TlsStep::failed;
    switch (error) {
    case SSL_ERROR_NONE:
        step = TlsStep::done;
        break;
    case SSL_ERROR_WANT_READ:
        step = TlsStep::wantInput;
        break;
    case SSL_ERROR_WANT_WRITE:
        step = TlsStep::wantOutput;
        break;
    case SSL_ERROR_ZERO_RETURN:
        step = TlsStep::closed;
        break;
    default:
        break;
    }
    // The queue gives the most exact reason, then errno. The operations set errno to 0 beforehand,
    // so a 0 here means the system reported no error either.
    if (step == TlsStep::failed && m_failure.isEmpty()) {
        if (const unsigned long code = ERR_peek_error()) {
            char text[256];
            ERR_error_string_n(code, text, sizeof text);
            noteFailure(QString::fromLatin1(text));
        } else if (error == SSL_ERROR_SYSCALL && systemError != 0) {
            noteFailure(qt_error_string(systemError));
        } else {
            noteFailure(u"the connection ended in the middle of a record"_s);
        }
    }
    ERR_clear_error();
    return step;
}

// The first reason is kept, as later failures tend to be consequences of it.
void TlsEngine::noteFailure(const QString &reason)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    qCDebug(lcTls).noquote() << (m_role == TlsRole::server ? u"TLS server connection failed: "_s
                                                           : u"TLS client connection failed: "_s)
                                    + m_failure;
}

TlsStep TlsEngine::handshake()
{
    // An old entry in the queue would make SSL_get_error() report a failure where the handshake
    // only has to wait.
    ERR_clear_error();
    errno = 0;
    const int rc = m_role == TlsRole::server ? SSL_accept(m_ssl) : SSL_connect(m_ssl);
    return rc == 1 ? TlsStep::done : result(rc);
}

TlsStep TlsEngine::read(char *data, qint64 size, int *got)
{
    *got = 0;
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_read(m_ssl, data, clampToInt(size));
    if (rc > 0) {
        *got = rc;
        return TlsStep::done;
    }
    return result(rc);
}

// The byte stays in OpenSSL, so the next read() still delivers it.
TlsStep TlsEngine::peek()
{
    char byte;
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_peek(m_ssl, &byte, 1);
    return rc > 0 ? TlsStep::done : result(rc);
}

TlsStep TlsEngine::write(const char *data, qint64 size, int *written)
{
    *written = 0;
    // SSL_write() signals success only by a count above 0, so an empty write is settled here.
    if (size <= 0)
        return TlsStep::done;
    ERR_clear_error();
    errno = 0;
    // After a wait, the next call must offer the same bytes again; contexts from makeTlsContext()
    // allow them to have moved in memory.
    const int rc = SSL_write(m_ssl, data, clampToInt(size));
    if (rc > 0) {
        *written = rc;
        return TlsStep::done;
    }
    return result(rc);
}

TlsStep TlsEngine::flush()
{
    // Looks for records that write() has reported as written but the buffer still holds. Without a
    // buffer the count is 0.
    BIO *bio = SSL_get_wbio(m_ssl);
    if (BIO_wpending(bio) == 0)
        return TlsStep::done;
    ERR_clear_error();
    errno = 0;
    if (BIO_flush(bio) == 1)
        return TlsStep::done;
    // The buffer takes over the retry flags of the socket BIO below it, which tells a full socket
    // from a broken one.
    if (BIO_should_retry(bio))
        return TlsStep::wantOutput;
    const int systemError = errno;
    noteFailure(systemError != 0 ? qt_error_string(systemError) : u"the connection broke"_s);
    ERR_clear_error();
    return TlsStep::failed;
}

TlsStep TlsEngine::shutdown()
{
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_shutdown(m_ssl);
    if (rc >= 0) {
        ERR_clear_error();
        return TlsStep::done; // 0: ours is sent, the peer's not awaited
    }
    return result(rc);
}

// Bytes already taken off the socket no longer make it readable, so a caller waiting on the
// descriptor alone would miss them. They may be an incomplete record, so read() can still answer
// wantInput.
bool TlsEngine::hasPending() const
{
    return SSL_has_pending(m_ssl) == 1 || BIO_pending(SSL_get_rbio(m_ssl)) > 0;
}

bool TlsEngine::handshakeDone() const
{
    return SSL_is_init_finished(m_ssl) == 1;
}

} // namespace wispline::http
