#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/security/fingerprint.h"
#include "core/security/secure_key_store.h"
#include "core/security/self_signed_certificate.h"

namespace wispline {

// This device's TLS identity: a self-signed certificate in the user's documents directory and
// its private key in the secure key store, made on first start and kept across runs. Also
// holds the fingerprints pinned during this run.
class TlsManager final : public QObject {
    Q_OBJECT
public:
    // The real places: the user's documents directory and the platform's secure key store.
    explicit TlsManager(QObject *parent = nullptr);
    // documentsDir empty: the user's documents directory. keyStore null: the platform's store,
    // made on first use.
    TlsManager(QString documentsDir, std::unique_ptr<SecureKeyStore> keyStore, QObject *parent = nullptr);
    ~TlsManager() override;

    // Loads the identity, or makes a new one when the key or the certificate file is missing.
    // Returns at once after a success. Throws TlsIdentityError; then nothing is set and a later
    // call starts again.
    QCoro::Task<> initialize();
    bool isInitialized() const { return _initialized; }

    // Absent until initialize has completed.
    std::optional<QString> fingerprint() const { return _fingerprint; }
    // Null until initialize has completed.
    QSslCertificate certificate() const { return _chain.isEmpty() ? QSslCertificate() : _chain.first(); }
    QList<QSslCertificate> certificateChain() const { return _chain; }
    QSslKey privateKey() const { return _privateKey; }
    // Both configurations carry no identity before initialize has completed.
    // For the receive server: this identity, TLS 1.2 or later, and a client certificate asked
    // for but neither required nor validated (the offer's fingerprint decides).
    QSslConfiguration serverConfiguration() const;
    // For outgoing connections: this identity as the client certificate, TLS 1.2 or later.
    // Verification stays on: every peer certificate is self-signed and fails it, and the
    // caller decides in sslErrors by pinning (fingerprintOfCertificate, verifyFingerprintMatch).
    QSslConfiguration clientConfiguration() const;

    // A new identity with the fixed subject texts and a fresh serial.
    static QCoro::Task<CertificateAndKey> generateSelfSignedCert();
    // 8 bytes from the system's secure random source, big-endian, as decimal text.
    static QString _randomSerial();

    // Records actual under expected for this run (replacing an earlier entry); never persisted.
    void addTrustedFingerprint(const QString &expected, const QString &actual);
    const QHash<QString, QString> &pinnedFingerprints() const { return _pinned; }

    // The files of the identity: the base path with "_cert.pem" / "_key.pem" appended.
    QString certificateFilePath() const { return _getCertificatePath() + QStringLiteral("_cert.pem"); }
    QString keyFilePath() const { return _getCertificatePath() + QStringLiteral("_key.pem"); }

private:
    QString _getCertificatePath() const;
    std::optional<QString> _loadPrivateKey();
    void _savePrivateKey(const QString &pem);
    SecureKeyStore &_getSecureStorage();
    static const QString &_secureKeyAlias();

    QString _documentsDir;
    std::unique_ptr<SecureKeyStore> _keyStore;
    bool _initialized = false;
    std::optional<QString> _fingerprint;
    QList<QSslCertificate> _chain;
    QSslKey _privateKey;
    QHash<QString, QString> _pinned;
};

} // namespace wispline
