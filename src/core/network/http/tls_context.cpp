#include "core/network/http/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QSslCertificate>
#include <QSslKey>

namespace wispline::http {

using namespace Qt::StringLiterals;

namespace {
// The TLS 1.3 suites in our order of preference, and the TLS 1.2 ones (forward-secret AEAD only).
constexpr const char *tls13Suites = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char *tls12Ciphers =
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-CHACHA20-POLY1305";
// The key exchanges offered and accepted: both cost either side about a millisecond. Left open,
// a client could ask for finite-field groups whose exchange costs the server a hundred times more
// than it costs the client.
constexpr const char *keyExchangeGroups = "X25519:P-256";
// The most a peer's certificate list may take: ours is about a kilobyte, and a large one costs
// memory on every connection before anyone has looked at it.
constexpr long maxPeerCertificateListBytes = 16 * 1024;

// Any certificate the client presents is taken; the server's caller judges it by fingerprint.
int acceptAnyClientCertificate(int, X509_STORE_CTX *)
{
    return 1;
}

// Loads the device's certificate chain and key; false when the configuration holds none that
// OpenSSL takes.
bool useIdentity(SSL_CTX *ctx, const QSslConfiguration &configuration)
{
    const QList<QSslCertificate> chain = configuration.localCertificateChain();
    const QSslKey key = configuration.privateKey();
    if (chain.isEmpty() || key.isNull())
        return false;
    bool ok = true;
    for (qsizetype i = 0; i < chain.size() && ok; ++i) {
        const QByteArray der = chain.at(i).toDer();
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        X509 *x509 = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        if (!x509)
            return false;
        // The first is the device's own; any others are sent along as its chain.
        ok = i == 0 ? SSL_CTX_use_certificate(ctx, x509) == 1 : SSL_CTX_add1_chain_cert(ctx, x509) == 1;
        X509_free(x509);
    }
    const QByteArray pem = key.toPem();
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY *pkey = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    ok = ok && pkey && SSL_CTX_use_PrivateKey(ctx, pkey) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    if (pkey)
        EVP_PKEY_free(pkey);
    if (bio)
        BIO_free(bio);
    return ok;
}
} // namespace

QString takeTlsError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return u"TLS error"_s;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

TlsContextPtr makeTlsContext(TlsRole role, const QSslConfiguration &configuration, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        ERR_clear_error();
        return TlsContextPtr();
    };
    SSL_CTX *raw = SSL_CTX_new(role == TlsRole::server ? TLS_server_method() : TLS_client_method());
    if (!raw)
        return fail(takeTlsError());
    TlsContextPtr ctx(raw, SSL_CTX_free);
    if (SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION) != 1 || SSL_CTX_set_ciphersuites(raw, tls13Suites) != 1
        || SSL_CTX_set_cipher_list(raw, tls12Ciphers) != 1 || SSL_CTX_set1_groups_list(raw, keyExchangeGroups) != 1)
        return fail(takeTlsError());
    SSL_CTX_set_max_cert_list(raw, maxPeerCertificateListBytes);
    SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(raw, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    if (role == TlsRole::server) {
        // Our order wins, so AES-128-GCM is used whenever the client offers it.
        SSL_CTX_set_options(raw, SSL_OP_CIPHER_SERVER_PREFERENCE);
        // One ticket still goes out after each handshake, although with the cache off it can never
        // resume a session: it carries the ACK a client's request waits for (Nagle's algorithm
        // holds a request written right behind the client's last handshake message until then).
        SSL_CTX_set_num_tickets(raw, 1);
        SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, acceptAnyClientCertificate);
        if (!useIdentity(raw, configuration))
            return fail(u"No usable certificate and key for the server"_s);
    } else if (!configuration.localCertificateChain().isEmpty()) {
        // The device's certificate, as every other client presents it; a client without one
        // still connects.
        useIdentity(raw, configuration);
    }
    ERR_clear_error();
    return ctx;
}

} // namespace wispline::http
