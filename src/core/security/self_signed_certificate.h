#pragma once

#include <ctime>
#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace wispline {

// A failure to make, store, load or use this device's TLS identity.
class TlsIdentityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new identity: the certificate and its private key, both as PEM text.
struct CertificateAndKey {
    QString certPem; // CERTIFICATE, body lines joined by CR LF, no final line break
    QString keyPem;  // unencrypted PKCS#8 PRIVATE KEY, line feeds only, no final line break
};

// Generates an RSA-2048 key (e = 65537) from OpenSSL's generator, which seeds itself from the
// system's secure random source, and a self-signed X.509 v3 certificate for it: the given
// serial (decimal, non-negative), subject and issuer CN = O = name and C = country (each
// PrintableString when all ASCII, else UTF8String), UTCTime validity from notBefore for 3650
// days, sha256WithRSAEncryption, no extensions. Throws TlsIdentityError.
CertificateAndKey buildSelfSignedCertificate(const QString &name, const QString &country,
                                             const QString &serialDecimal, std::time_t notBefore);

// PEM text of DER bytes: BEGIN line, LF, base64 in lines of 64 joined by bodySeparator, LF,
// END line, no final line break.
QString pemEncode(const QString &label, const QByteArray &der, const QString &bodySeparator);

// What a TLS context checks when given a certificate and a private key: the key parses (PEM,
// no password) and is the private half of the certificate's public key.
bool privateKeyMatchesCertificate(const QByteArray &certificateDer, const QByteArray &keyPem);

inline constexpr int kCertificateValidityDays = 3650;

} // namespace wispline
