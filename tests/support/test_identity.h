#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace wispline::test {

// A self-signed certificate and key made with the openssl command line, for tests that need a
// TLS identity without the product's own identity code.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey privateKey;
    QString fingerprint; // SHA-256 of the DER, 64 upper-case hex digits

    bool isValid() const { return !certificate.isNull() && !privateKey.isNull(); }
    // Server side: this identity, TLS 1.2 or later.
    QSslConfiguration serverConfiguration() const;

    // Cached per common name for the life of the process (key generation is slow).
    static const TestIdentity &get(const QString &commonName);
};

} // namespace wispline::test
