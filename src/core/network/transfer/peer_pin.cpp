#include "core/network/transfer/peer_pin.h"

#include <QSslCertificate>
#include <QSslEllipticCurve>
#include <QSslSocket>

#include "core/security/fingerprint.h"

namespace wispline {

using namespace Qt::StringLiterals;

bool PeerPin::accept(const QSslCertificate &presented)
{
    const QString actual = fingerprintOfCertificate(presented);
    if (actual.isEmpty())
        return false;
    if (m_learning) {
        // One connection, one certificate: a renegotiated other one is not the peer learnt.
        if (!m_presented.isEmpty() && m_presented != actual)
            return false;
        m_presented = actual;
        return true;
    }
    m_presented = actual;
    return verifyFingerprintMatch(m_expected, actual);
}

bool PeerPin::admitsPresented() const
{
    if (m_presented.isEmpty())
        return false;
    return m_learning || verifyFingerprintMatch(m_expected, m_presented);
}

bool PeerPin::acceptPeerOf(const QSslSocket &socket)
{
    QSslCertificate certificate = socket.peerCertificate();
    if (certificate.isNull() && !socket.peerCertificateChain().isEmpty())
        certificate = socket.peerCertificateChain().constFirst();
    return accept(certificate);
}

QSslConfiguration pinnedClientConfiguration(QSslConfiguration base)
{
    base.setCaCertificates({});
    base.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The key exchanges the receiver accepts, and no others offered (the direct TLS context of
    // the upload client has the same list).
    base.setEllipticCurves({QSslEllipticCurve::fromShortName(u"X25519"_s),
                            QSslEllipticCurve::fromShortName(u"prime256v1"_s)});
    return base;
}

QUrl peerUrl(const QString &host, quint16 port, const QString &path)
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    return url;
}

} // namespace wispline
