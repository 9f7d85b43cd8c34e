#pragma once

#include <memory>

#include <QSslConfiguration>
#include <QString>

struct ssl_ctx_st; // OpenSSL's SSL_CTX

namespace wispline::http {

using TlsContextPtr = std::shared_ptr<ssl_ctx_st>;

enum class TlsRole { client, server };

// An OpenSSL context for the connections that run TLS themselves instead of through Qt: the
// device's certificate and key from `configuration`, TLS 1.2 or later, AES-128-GCM first (the
// cheapest per byte here), key exchange over X25519 or P-256 only, a peer's certificate list of
// at most 16 KiB, writes that may be partial and resumed from a moved buffer, no session
// resumption (every connection shows its certificate, so every pin check sees one).
// A server asks for the client's certificate without checking it against any authority; the
// caller compares fingerprints. A client sets its own verification.
// Null with the reason in *error when the context cannot be made.
TlsContextPtr makeTlsContext(TlsRole role, const QSslConfiguration &configuration, QString *error = nullptr);

// The oldest error of this thread's OpenSSL queue as text, and the queue emptied (Qt's own TLS
// shares the queue and must not find our leftovers there).
QString takeTlsError();

} // namespace wispline::http
