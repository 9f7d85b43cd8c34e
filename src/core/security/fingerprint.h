#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QString>

class QSslCertificate;

namespace wispline {

// A certificate text that does not hold a certificate in PEM form.
class CertificateFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fingerprint of a certificate: SHA-256 of its DER encoding as 64 upper-case hexadecimal
// digits, no separators. This is the form peers announce and the trusted list stores.

// From the bytes of a PEM file: every line trimmed, blank and BEGIN/END lines dropped, the rest
// base64-decoded to the DER. Throws CertificateFormatError when no DER comes out.
QString fingerprintOfCertBytes(const QByteArray &pemBytes);
// From a certificate presented in a TLS handshake; the empty text for a null certificate, so
// that verifyFingerprintMatch refuses it.
QString fingerprintOfCertificate(const QSslCertificate &certificate);
// SHA-256 of DER bytes in the fingerprint form.
QString fingerprintOfDer(const QByteArray &der);
// False if either text is empty; otherwise constantTimeEquals.
bool verifyFingerprintMatch(const QString &expected, const QString &actual);

} // namespace wispline
