#pragma once

#include <QString>
#include <QtGlobal>

#include "core/network/http/tls_context.h"

struct ssl_st; // OpenSSL's SSL

namespace wispline::http {

// What one OpenSSL call on a non-blocking socket came to.
enum class TlsStep {
    done,       // it did what was asked (bytes moved, handshake or shutdown finished)
    wantInput,  // call again once the socket is readable
    wantOutput, // call again once the socket is writable
    closed,     // the peer ended the TLS session cleanly
    failed,     // the connection broke or the peer broke the protocol; failure() says why
};

// OpenSSL driven without blocking, for both ends of a connection that runs TLS on its socket
// directly (the server's connections and the upload client). Every call empties this thread's
// error queue first, since a stale entry left there by another connection would turn a
// WANT_READ into a failure, and maps OpenSSL's answer to a TlsStep; nothing is left in the queue
// afterwards. The first failure is kept as text and logged once, at debug level.
class TlsEngine {
public:
    // Reads and writes `descriptor` (which stays the caller's to close). With writeBufferBytes,
    // records gather in a buffer of that size and leave in one system call when it is full or on
    // flush(), instead of one call per record. With readBufferBytes, the socket is read in bursts
    // of that size into a buffer that OpenSSL takes its records from, instead of two reads per
    // record. (OpenSSL's own read-ahead does the same but moves what is left of its buffer to the
    // front before every record: with a large buffer that copied each byte eight times.)
    // Check isValid() before use.
    TlsEngine(const TlsContextPtr &context, qintptr descriptor, TlsRole role, qint64 writeBufferBytes = 0,
              qint64 readBufferBytes = 0);
    ~TlsEngine();
    TlsEngine(const TlsEngine &) = delete;
    TlsEngine &operator=(const TlsEngine &) = delete;

    bool isValid() const { return m_ssl != nullptr; }
    ssl_st *ssl() const { return m_ssl; }

    // The handshake, from the role's side.
    TlsStep handshake();
    // Up to `size` bytes of application data into `data`; *got is what was taken.
    TlsStep read(char *data, qint64 size, int *got);
    // Looks for application data without taking it: done when some is ready. Processes records
    // that carry none (a ticket, a key update, the peer's close).
    TlsStep peek();
    // Hands up to `size` bytes to TLS; *written is what was taken. A wantOutput or wantInput means
    // the same bytes must be offered again.
    TlsStep write(const char *data, qint64 size, int *written);
    // Sends what the write buffer holds (done at once without one).
    TlsStep flush();
    // Sends our close of the session; the peer's is not awaited.
    TlsStep shutdown();
    // Bytes held inside OpenSSL or its read buffer (decrypted or not), which the socket will never
    // signal again.
    bool hasPending() const;
    bool handshakeDone() const;

    // Why the connection failed (OpenSSL's reason or the system's), empty while it has not.
    QString failure() const { return m_failure; }

private:
    // Maps a call's result; `rc` is what the call returned.
    TlsStep result(int rc);
    // Keeps the connection's first failure and logs it; later ones add nothing.
    void noteFailure(const QString &reason);

    ssl_st *m_ssl = nullptr;
    TlsRole m_role;
    QString m_failure;
};

} // namespace wispline::http
