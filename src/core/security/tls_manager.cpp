/*
 * Obtains the device's certificate and private key, checks that they fit and hands them out in TLS
 * configurations. initialize looks for the key in the secure store, then in a key file, and makes
 * a new pair when the key or the certificate is absent. Either way the certificate is read back
 * from disk, so new and stored identities pass the same checks. The members are set after the last
 * check, and both configuration methods copy them, so initialize has to complete first. Pinned
 * fingerprints are recorded but not consulted here.
 */
#include "core/security/tls_manager.h"

#include <algorithm>

#include <QSslCipher>

#include <ctime>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslSocket>
#include <QStandardPaths>

#include "core/utils/scrambled_constant.h"

namespace wispline {

namespace {

Q_LOGGING_CATEGORY(lcTls, "wispline.security")

[[noreturn]] void fail(const QString &message)
{
    // Being noreturn, this lets initialize use a value right after its check. The text is passed
    // on as UTF-8, so non-ASCII paths survive.
    throw TlsIdentityError(message.toStdString());
}

} // namespace

TlsManager::TlsManager(QObject *parent) : TlsManager(QString(), nullptr, parent) {}

TlsManager::TlsManager(QString documentsDir, std::unique_ptr<SecureKeyStore> keyStore, QObject *parent)
    : QObject(parent), _documentsDir(std::move(documentsDir)), _keyStore(std::move(keyStore))
{
}

TlsManager::~TlsManager() = default;

const QString &TlsManager::_secureKeyAlias()
{
    // Decoded once, on first use; the static keeps the returned reference valid for later calls.
    static const QString alias = scrambled::secureKeyAlias.decode();
    return alias;
}

QString TlsManager::_getCertificatePath() const
{
    const QString documents = _documentsDir.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : _documentsDir;
    return QDir(documents).filePath(scrambled::certificateBaseName.decode());
}

SecureKeyStore &TlsManager::_getSecureStorage()
{
    // Made lazily inside the try blocks of _loadPrivateKey and _savePrivateKey, so an exception
    // from creating the store is handled like a failed read or write. _keyStore then stays null
    // and the next call tries again.
    if (!_keyStore)
        _keyStore = makePlatformSecureKeyStore();
    return *_keyStore;
}

std::optional<QString> TlsManager::_loadPrivateKey()
{
    try {
        const std::optional<QString> stored = _getSecureStorage().read(_secureKeyAlias());
        // An empty stored text counts as no key, and the search goes on to the key file.
        if (stored && !stored->isEmpty())
            return stored;
    } catch (const std::exception &e) {
        // The key file below, or else a new identity, stands in for an unusable store.
        qCDebug(lcTls) << "secure key store unreadable:" << e.what();
    }
    QFile keyFile(keyFilePath());
    if (!keyFile.exists() || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = keyFile.readAll();
    // readAll reports a failure only through error(); without this test a partly read key would be
    // taken for a whole one.
    if (keyFile.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

void TlsManager::_savePrivateKey(const QString &pem)
{
    try {
        _getSecureStorage().write(_secureKeyAlias(), pem);
    } catch (const std::exception &e) {
        // The key then serves this run only; the next start makes a new identity.
        qCDebug(lcTls) << "secure key store rejected the key:" << e.what();
    }
}

QString TlsManager::_randomSerial()
{
    quint64 serial = 0;
    // The first byte drawn ends up highest: six zeros, then 1 and 2, give 1 * 256 + 2 = 258. The
    // value is unsigned, so the serial is non-negative as buildSelfSignedCertificate requires.
    for (int i = 0; i < 8; ++i)
        serial = (serial << 8) | QRandomGenerator::system()->bounded(256u);
    return QString::number(serial);
}

QCoro::Task<CertificateAndKey> TlsManager::generateSelfSignedCert()
{
    const QString name = scrambled::certificateSubjectName.decode();
    const QString country = scrambled::certificateCountry.decode();
    // Nothing is awaited, so the RSA key is generated on the calling thread, which is busy until
    // it is done.
    co_return buildSelfSignedCertificate(name, country, _randomSerial(), std::time(nullptr));
}

QCoro::Task<> TlsManager::initialize()
{
    if (_initialized)
        co_return;

    const QString certPath = certificateFilePath();
    std::optional<QString> keyPem = _loadPrivateKey();

    // Key and certificate are of use only as a pair, so the loss of either replaces both.
    if (!keyPem || !QFile::exists(certPath)) {
        const CertificateAndKey identity = co_await generateSelfSignedCert();
        const QString dir = QFileInfo(certPath).absolutePath();
        if (!QDir().mkpath(dir))
            fail(QStringLiteral("cannot create %1").arg(dir));
        // QSaveFile writes to a temporary file and commit puts it in place, so an interrupted
        // write leaves no half certificate. The certificate goes first: if this fails, the key in
        // the store has not been touched.
        QSaveFile out(certPath);
        const QByteArray bytes = identity.certPem.toUtf8();
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            fail(QStringLiteral("cannot write %1: %2").arg(certPath, out.errorString()));
        _savePrivateKey(identity.keyPem);
        // Taken from memory, not from the store, so this run works even when the store refused the
        // key.
        keyPem = identity.keyPem;
        // A key file still present belongs to the identity just replaced, not to the new
        // certificate.
        if (QFile::exists(keyFilePath()))
            QFile::remove(keyFilePath()); // a failure to delete is of no consequence
        qCDebug(lcTls) << "已生成新的 TLS 证书";
    }

    QFile in(certPath);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(certPath, in.errorString()));
    const QByteArray certBytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        fail(QStringLiteral("cannot read %1: %2").arg(certPath, in.errorString()));

    const QList<QSslCertificate> chain = QSslCertificate::fromData(certBytes, QSsl::Pem);
    const QByteArray keyBytes = keyPem->toUtf8();
    const QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (chain.isEmpty() || chain.first().isNull())
        fail(QStringLiteral("%1 holds no usable certificate").arg(certPath));
    // Refused here as a TLS context would refuse it, rather than at the first handshake.
    if (key.isNull() || !privateKeyMatchesCertificate(chain.first().toDer(), keyBytes))
        fail(QStringLiteral("the private key does not fit the certificate %1").arg(certPath));
    QString fingerprint;
    try {
        // A format error is turned into TlsIdentityError, so callers have one type to catch for an
        // unusable certificate.
        fingerprint = fingerprintOfCertBytes(certBytes);
    } catch (const CertificateFormatError &e) {
        fail(QStringLiteral("%1: %2").arg(certPath, QString::fromUtf8(e.what())));
    }

    // Nothing below throws on purpose or suspends, so other code sees either no identity or a
    // complete one.
    _chain = chain;
    _privateKey = key;
    _fingerprint = fingerprint;
    _initialized = true;
    qCDebug(lcTls) << "TLS 证书指纹:" << fingerprint;
}

namespace {
bool isAes128Gcm(const QSslCipher &cipher)
{
    const QString name = cipher.name();
    // TLS 1.3 suites are spelled with underscores and need the exact name; the TLS 1.2 ones look
    // like ECDHE-RSA-AES128-GCM-SHA256.
    return name == QLatin1String("TLS_AES_128_GCM_SHA256") || name.contains(QLatin1String("AES128-GCM"));
}

// AES-128-GCM first, the rest in the library's order: it is markedly cheaper than AES-256 per
// byte, and a transfer of gigabytes spends most of its CPU on the cipher.
void preferAes128Gcm(QSslConfiguration &config)
{
    QList<QSslCipher> ciphers = config.ciphers();
    // The partition has to be stable to keep the library's order within both groups: AES256-GCM,
    // AES128-GCM, CHACHA20 becomes AES128-GCM, AES256-GCM, CHACHA20.
    std::stable_partition(ciphers.begin(), ciphers.end(), isAes128Gcm);
    config.setCiphers(ciphers);
}
} // namespace

QSslConfiguration TlsManager::serverConfiguration() const
{
    // A copy of the process-wide default: the changes below do not reach other users of that
    // default.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(_chain);
    config.setPrivateKey(_privateKey);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    preferAes128Gcm(config);
    return config;
}

QSslConfiguration TlsManager::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(_chain);
    config.setPrivateKey(_privateKey);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    preferAes128Gcm(config);
    return config;
}

void TlsManager::addTrustedFingerprint(const QString &expected, const QString &actual)
{
    _pinned.insert(expected, actual);
}

} // namespace wispline
