/*
 * Reduces a certificate to one comparable text and compares two such texts. PEM text and Qt
 * certificate objects are both brought to DER first and hashed by the same function. One
 * certificate therefore gives the same fingerprint from its file as from a handshake, however its
 * PEM lines are wrapped.
 */
#include "core/security/fingerprint.h"

#include <QCryptographicHash>
#include <QSslCertificate>

#include "core/utils/crypto_util.h"

namespace wispline {

QString fingerprintOfDer(const QByteArray &der)
{
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toUpper());
}

QString fingerprintOfCertBytes(const QByteArray &pemBytes)
{
    QByteArray base64;
    const QStringList lines = QString::fromUtf8(pemBytes).split(u'\n');
    for (const QString &raw : lines) {
        // Trimming removes the carriage returns of CR LF line ends.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u"-----BEGIN") || line.startsWith(u"-----END"))
            continue;
        base64 += line.toLatin1();
    }
    // Strict decoding matters here: the lenient default skips invalid characters and would yield a
    // fingerprint of other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw CertificateFormatError("certificate PEM body is not valid base64");
    if (decoded.decoded.isEmpty())
        throw CertificateFormatError("certificate PEM holds no certificate");
    return fingerprintOfDer(decoded.decoded);
}

QString fingerprintOfCertificate(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    return fingerprintOfDer(certificate.toDer());
}

bool verifyFingerprintMatch(const QString &expected, const QString &actual)
{
    // Without this check, a fingerprint absent on both sides could count as a match.
    if (expected.isEmpty() || actual.isEmpty())
        return false;
    return constantTimeEquals(expected, actual);
}

} // namespace wispline
