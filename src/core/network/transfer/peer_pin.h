#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QSslCertificate;
class QSslSocket;

namespace wispline {

// The one decision about a peer's certificate, shared by every client that talks to a peer
// (register, offer, upload, probe): no authority is consulted, a peer is accepted when its
// certificate has the fingerprint it announced. A learning pin (a register request to a peer not
// known yet) accepts any certificate and keeps its fingerprint for the caller to compare with
// what the peer says about itself.
class PeerPin {
public:
    static PeerPin expecting(QString fingerprint) { return PeerPin(std::move(fingerprint), false); }
    static PeerPin learning() { return PeerPin(QString(), true); }

    // Decides about the certificate presented in a handshake and records its fingerprint. A
    // learning pin accepts any certificate, but never a second one other than the first.
    bool accept(const QSslCertificate &presented);
    // The same for a socket's peer: its certificate, else the first of its chain.
    bool acceptPeerOf(const QSslSocket &socket);

    // The certificate seen last passes this pin (checked again once a handshake is done, whatever
    // the handshake's own callback said).
    bool admitsPresented() const;

    bool isLearning() const { return m_learning; }
    const QString &expected() const { return m_expected; }
    // The fingerprint of the certificate seen last (empty before any).
    const QString &presented() const { return m_presented; }

    static inline const QString mismatchReason =
        QStringLiteral("Certificate fingerprint does not match the announced fingerprint");

private:
    PeerPin(QString expected, bool learning) : m_expected(std::move(expected)), m_learning(learning) {}

    QString m_expected;
    QString m_presented;
    bool m_learning = false;
};

// A client TLS configuration that leaves every peer certificate to the pin: no authority is
// trusted, so each handshake fails validation and reaches the fingerprint decision.
QSslConfiguration pinnedClientConfiguration(QSslConfiguration base);

// https://host:port/path of a peer, built the one way every client uses.
QUrl peerUrl(const QString &host, quint16 port, const QString &path);

} // namespace wispline
