/*
 * Makes throwaway self-signed identities by running the openssl program and loads them into Qt's
 * TLS types. get() is the way in: it calls make() once per common name and keeps the result.
 * Failure is not thrown but shows as an identity whose isValid() is false.
 */
#include "support/test_identity.h"

#include <map>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace wispline::test {

QSslConfiguration TestIdentity::serverConfiguration() const
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate);
    c.setPrivateKey(privateKey);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    return c;
}

static TestIdentity make(const QString &commonName)
{
    TestIdentity id;
    // The PEM files vanish with this directory on return; the identity keeps only what was loaded
    // into memory.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel); // quiet: stderr is dropped
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
         QStringLiteral("/CN=") + commonName, QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    // Also false if openssl could not be started, so a missing program gives an empty identity.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return id;
    QFile c(cert), k(key);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return id;
    id.certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    id.privateKey = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
    id.fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(id.certificate.toDer(), QCryptographicHash::Sha256).toHex().toUpper());
    return id;
}

const TestIdentity &TestIdentity::get(const QString &commonName)
{
    static std::map<QString, TestIdentity> cache;
    auto it = cache.find(commonName);
    // A failed identity is cached too and is not retried. Map nodes do not move, so references
    // handed out earlier stay valid as names are added.
    if (it == cache.end())
        it = cache.emplace(commonName, make(commonName)).first;
    return it->second;
}

} // namespace wispline::test
