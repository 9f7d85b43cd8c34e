// This device's TLS identity: made once, kept across starts, remade when a half is lost, and
// the certificate exactly as peers expect it (checked field by field with OpenSSL).
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCipher>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "core/security/tls_manager.h"
#include "core/utils/scrambled_constant.h"
#include "support/fake_secure_key_store.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;

namespace {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T *p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Pkcs8Ptr = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;

// Runs initialize and returns the text of what it threw, or an empty text on success.
QString initializeError(TlsManager &manager)
{
    return QCoro::waitFor([](TlsManager &m) -> QCoro::Task<QString> {
        try {
            co_await m.initialize();
            co_return QString();
        } catch (const std::exception &e) {
            co_return QStringLiteral("threw: ") + QString::fromUtf8(e.what());
        }
    }(manager));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The DER between the PEM armour, decoded by OpenSSL rather than by the code under test.
X509Ptr parseCertificatePem(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return cert;
}

QByteArray derOf(X509 *cert)
{
    unsigned char *out = nullptr;
    const int size = i2d_X509(cert, &out);
    QByteArray der(reinterpret_cast<const char *>(out), size);
    OPENSSL_free(out);
    return der;
}

QString opensslSha256Hex(const QByteArray &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex().toUpper());
}

QString keyAlias()
{
    return scrambled::secureKeyAlias.decode();
}

// A temporary home: documents and the real file-backed key store under one directory.
struct Home {
    QTemporaryDir dir{scratchRoot() + QStringLiteral("/tls-XXXXXX")};
    QString documents() const { return dir.path() + QStringLiteral("/Documents"); }
    QString storePath() const { return dir.path() + QStringLiteral("/data/Wispline/wispline_tls.json"); }
    std::unique_ptr<TlsManager> manager() const
    {
        return std::make_unique<TlsManager>(documents(), makePlatformSecureKeyStore(storePath()));
    }
    std::optional<QString> storedKey() const { return makePlatformSecureKeyStore(storePath())->read(keyAlias()); }
};

// Validates the shape of a PEM text: armour lines, 64-character body lines, the separator.
void verifyPemShape(const QString &pem, const QString &label, const QString &separator)
{
    const QString begin = QStringLiteral("-----BEGIN %1-----\n").arg(label);
    const QString end = QStringLiteral("\n-----END %1-----").arg(label);
    QVERIFY2(pem.startsWith(begin), qPrintable(pem.left(40)));
    QVERIFY2(pem.endsWith(end), qPrintable(pem.right(40))); // no final line break
    const QString body = pem.mid(begin.size(), pem.size() - begin.size() - end.size());
    const QStringList lines = body.split(separator);
    QVERIFY(lines.size() > 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        QVERIFY2(i + 1 == lines.size() ? (line.size() > 0 && line.size() <= 64) : line.size() == 64,
                 qPrintable(line));
        QVERIFY2(!line.contains(u'\r') && !line.contains(u'\n'), qPrintable(line));
    }
}

} // namespace

class TestTlsManager final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstAndSecondStart()
    {
        Home home;
        QVERIFY(!QDir(home.documents()).exists());
        auto first = home.manager();
        QVERIFY(!first->fingerprint());
        QCOMPARE(initializeError(*first), QString());

        const QString fp = first->fingerprint().value_or(QString());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(fp).hasMatch(), qPrintable(fp));
        QCOMPARE(first->certificateFilePath(), home.documents() + QStringLiteral("/wispline_tls_cert.pem"));
        const QByteArray certBytes = readFile(first->certificateFilePath());
        X509Ptr cert = parseCertificatePem(certBytes);
        QVERIFY(cert);
        QCOMPARE(fp, opensslSha256Hex(derOf(cert.get())));
        QCOMPARE(first->certificate().toDer(), derOf(cert.get()));
        const std::optional<QString> storedKey = home.storedKey();
        QVERIFY(storedKey && storedKey->startsWith(u"-----BEGIN PRIVATE KEY-----\n"));
        QVERIFY(!QFile::exists(first->keyFilePath()));
        QVERIFY(first->pinnedFingerprints().isEmpty());

        // Once initialised, the identity is fixed for the run.
        QVERIFY(QFile::remove(first->certificateFilePath()));
        QCOMPARE(initializeError(*first), QString());
        QCOMPARE(first->fingerprint(), fp);
        writeFile(first->certificateFilePath(), certBytes);

        auto second = home.manager();
        QCOMPARE(initializeError(*second), QString());
        QCOMPARE(second->fingerprint(), fp);
        QCOMPARE(home.storedKey(), storedKey);
        QCOMPARE(readFile(second->certificateFilePath()), certBytes);
        QVERIFY(!QFile::exists(second->keyFilePath()));
    }

    // What was lost between two starts, and what the second start must make of it.
    void losingHalfOfTheIdentity_data()
    {
        QTest::addColumn<bool>("removeCertificate");
        QTest::addColumn<QString>("store");   // keep, clear (no key item), empty (empty text), corrupt
        QTest::addColumn<bool>("keyFile");    // the old key written to the key file
        QTest::addColumn<bool>("sameIdentity");
        QTest::addColumn<bool>("keyFileAfter");
        QTest::addColumn<QString>("storeAfter"); // old, new, none

        QTest::newRow("certificate deleted") << true << "keep" << false << false << false << "new";
        QTest::newRow("key only in key file") << false << "clear" << true << true << true << "none";
        QTest::newRow("key file, certificate missing") << true << "clear" << true << false << false << "new";
        QTest::newRow("empty stored key, key file") << false << "empty" << true << true << true << "empty";
        QTest::newRow("store unreadable, key file") << false << "corrupt" << true << true << true << "corrupt";
        QTest::newRow("store unreadable, no key file") << false << "corrupt" << false << false << false << "new";
        QTest::newRow("no key anywhere") << false << "clear" << false << false << false << "new";
        QTest::newRow("stored key wins over key file") << false << "keep" << true << true << true << "old";
    }

    void losingHalfOfTheIdentity()
    {
        QFETCH(bool, removeCertificate);
        QFETCH(QString, store);
        QFETCH(bool, keyFile);
        QFETCH(bool, sameIdentity);
        QFETCH(bool, keyFileAfter);
        QFETCH(QString, storeAfter);

        Home home;
        auto first = home.manager();
        QCOMPARE(initializeError(*first), QString());
        const QString oldFp = *first->fingerprint();
        const QString oldKey = *home.storedKey();

        if (removeCertificate)
            QVERIFY(QFile::remove(first->certificateFilePath()));
        if (store == u"clear")
            writeFile(home.storePath(), "{}");
        else if (store == u"empty")
            writeFile(home.storePath(), QByteArray("{\"") + keyAlias().toUtf8() + "\":\"\"}");
        else if (store == u"corrupt")
            writeFile(home.storePath(), "{\"truncated");
        if (keyFile)
            writeFile(first->keyFilePath(), oldKey.toUtf8());
        const QByteArray storeBefore = readFile(home.storePath());

        auto second = home.manager();
        QCOMPARE(initializeError(*second), QString());
        QCOMPARE(*second->fingerprint() == oldFp, sameIdentity);
        QCOMPARE(second->fingerprint(), fingerprintOfCertBytes(readFile(second->certificateFilePath())));
        QCOMPARE(QFile::exists(second->keyFilePath()), keyFileAfter);

        if (storeAfter == u"none") {
            QCOMPARE(home.storedKey(), std::nullopt);
        } else if (storeAfter == u"old") {
            QCOMPARE(home.storedKey(), oldKey);
        } else if (storeAfter == u"new") {
            const std::optional<QString> key = home.storedKey();
            QVERIFY(key && *key != oldKey);
            QVERIFY(privateKeyMatchesCertificate(second->certificate().toDer(), key->toUtf8()));
        } else {
            QCOMPARE(readFile(home.storePath()), storeBefore); // untouched
        }
        // Whatever was chosen, the key in use fits the certificate in use.
        QVERIFY(!second->privateKey().isNull());
        QVERIFY(privateKeyMatchesCertificate(second->certificate().toDer(), second->privateKey().toPem()));
    }

    void storeRejectingWrites()
    {
        Home home;
        auto state = std::make_shared<FakeSecureKeyStore::State>();
        state->failWrites = true;
        TlsManager first(home.documents(), std::make_unique<FakeSecureKeyStore>(state));
        QCOMPARE(initializeError(first), QString());
        QVERIFY(first.fingerprint());
        QVERIFY(!first.serverConfiguration().localCertificate().isNull());
        QVERIFY(!first.serverConfiguration().privateKey().isNull());
        QVERIFY(state->items.isEmpty());

        TlsManager second(home.documents(), std::make_unique<FakeSecureKeyStore>(state));
        QCOMPARE(initializeError(second), QString());
        QVERIFY(second.fingerprint());
        QVERIFY(*second.fingerprint() != *first.fingerprint());
    }

    void initializeFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("documents path is a file") << "documents-file";
        QTest::newRow("certificate file unparsable") << "garbage-certificate";
        QTest::newRow("stored key not a key") << "garbage-key";
        QTest::newRow("stored key of another certificate") << "foreign-key";
    }

    // A failure leaves nothing set; once the cause is gone a later call succeeds.
    void initializeFailures()
    {
        QFETCH(QString, setup);
        Home home;
        auto state = std::make_shared<FakeSecureKeyStore::State>();
        std::unique_ptr<TlsManager> manager;
        QByteArray goodCert;
        QString goodKey;

        if (setup == u"documents-file") {
            QVERIFY(QDir().mkpath(home.dir.path()));
            writeFile(home.documents(), "not a directory");
        } else {
            TlsManager earlier(home.documents(), std::make_unique<FakeSecureKeyStore>(state));
            QCOMPARE(initializeError(earlier), QString());
            goodCert = readFile(earlier.certificateFilePath());
            goodKey = state->items.value(keyAlias());
            if (setup == u"garbage-certificate") {
                writeFile(earlier.certificateFilePath(), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----");
            } else if (setup == u"garbage-key") {
                state->items.insert(keyAlias(), QStringLiteral("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----"));
            } else {
                const CertificateAndKey other = QCoro::waitFor(TlsManager::generateSelfSignedCert());
                state->items.insert(keyAlias(), other.keyPem);
            }
        }

        manager = std::make_unique<TlsManager>(home.documents(), std::make_unique<FakeSecureKeyStore>(state));
        QVERIFY(initializeError(*manager).startsWith(u"threw: "));
        QVERIFY(!manager->isInitialized());
        QVERIFY(!manager->fingerprint());
        QVERIFY(manager->certificate().isNull());
        QVERIFY(manager->privateKey().isNull());

        if (setup == u"documents-file") {
            QVERIFY(QFile::remove(home.documents()));
        } else {
            writeFile(manager->certificateFilePath(), goodCert);
            state->items.insert(keyAlias(), goodKey);
        }
        QCOMPARE(initializeError(*manager), QString());
        QVERIFY(manager->isInitialized());
        if (!goodCert.isEmpty())
            QCOMPARE(manager->fingerprint(), fingerprintOfCertBytes(goodCert));
    }

    void certificateFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("serial"); // empty: a new identity as initialize makes it
        QTest::addColumn<int>("stringType");

        QTest::newRow("new identity") << scrambled::certificateSubjectName.decode()
                                      << scrambled::certificateCountry.decode() << QString()
                                      << int(V_ASN1_PRINTABLESTRING);
        QTest::newRow("serial with top bit set") << QStringLiteral("Wispline") << QStringLiteral("CN")
                                                 << QStringLiteral("18446744073709551615")
                                                 << int(V_ASN1_PRINTABLESTRING);
        QTest::newRow("serial zero") << QStringLiteral("Wispline") << QStringLiteral("CN") << QStringLiteral("0")
                                     << int(V_ASN1_PRINTABLESTRING);
        QTest::newRow("non-ASCII name") << QStringLiteral("羽渡") << QStringLiteral("CN")
                                        << QStringLiteral("9223372036854775808") << int(V_ASN1_UTF8STRING);
    }

    void certificateFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, country);
        QFETCH(QString, serial);
        QFETCH(int, stringType);

        const std::time_t before = std::time(nullptr);
        const CertificateAndKey identity =
            serial.isEmpty() ? QCoro::waitFor(TlsManager::generateSelfSignedCert())
                             : buildSelfSignedCertificate(name, country, serial, before);
        const std::time_t after = std::time(nullptr);

        verifyPemShape(identity.certPem, QStringLiteral("CERTIFICATE"), QStringLiteral("\r\n"));
        verifyPemShape(identity.keyPem, QStringLiteral("PRIVATE KEY"), QStringLiteral("\n"));

        X509Ptr cert = parseCertificatePem(identity.certPem.toLatin1());
        QVERIFY(cert);
        QCOMPARE(X509_get_version(cert.get()), long(X509_VERSION_3));

        // Serial: a positive INTEGER of at most 64 bits, the drawn value when given.
        const ASN1_INTEGER *serialNumber = X509_get0_serialNumber(cert.get());
        QCOMPARE(ASN1_STRING_type(serialNumber), V_ASN1_INTEGER);
        BignumPtr serialBn(ASN1_INTEGER_to_BN(serialNumber, nullptr));
        QVERIFY(!BN_is_negative(serialBn.get()));
        QVERIFY(BN_num_bits(serialBn.get()) <= 64);
        if (!serial.isEmpty()) {
            char *decimal = BN_bn2dec(serialBn.get());
            QCOMPARE(QString::fromLatin1(decimal), serial);
            OPENSSL_free(decimal);
        }

        // sha256WithRSAEncryption with NULL parameters, inside and outside the signed part.
        const X509_ALGOR *algorithms[2] = {X509_get0_tbs_sigalg(cert.get()), nullptr};
        X509_get0_signature(nullptr, &algorithms[1], cert.get());
        for (const X509_ALGOR *algorithm : algorithms) {
            const ASN1_OBJECT *oid = nullptr;
            int parameterType = 0;
            const void *parameter = nullptr;
            X509_ALGOR_get0(&oid, &parameterType, &parameter, algorithm);
            QCOMPARE(OBJ_obj2nid(oid), NID_sha256WithRSAEncryption);
            QCOMPARE(parameterType, V_ASN1_NULL);
        }

        // Subject CN, O, C in that order with the expected string type; issuer the same.
        const X509_NAME *subject = X509_get_subject_name(cert.get());
        QCOMPARE(X509_NAME_entry_count(subject), 3);
        const int nids[3] = {NID_commonName, NID_organizationName, NID_countryName};
        const QString values[3] = {name, name, country};
        for (int i = 0; i < 3; ++i) {
            const X509_NAME_ENTRY *entry = X509_NAME_get_entry(subject, i);
            QCOMPARE(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), nids[i]);
            const ASN1_STRING *data = X509_NAME_ENTRY_get_data(entry);
            QCOMPARE(ASN1_STRING_type(data), i == 2 ? int(V_ASN1_PRINTABLESTRING) : stringType);
            QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(data)),
                                       ASN1_STRING_length(data)),
                     values[i]);
        }
        QCOMPARE(X509_NAME_cmp(X509_get_issuer_name(cert.get()), subject), 0);

        // UTCTime from now for exactly 3650 days.
        const ASN1_TIME *notBefore = X509_get0_notBefore(cert.get());
        const ASN1_TIME *notAfter = X509_get0_notAfter(cert.get());
        QCOMPARE(ASN1_STRING_type(notBefore), V_ASN1_UTCTIME);
        QCOMPARE(ASN1_STRING_type(notAfter), V_ASN1_UTCTIME);
        int days = -1;
        int seconds = -1;
        QVERIFY(ASN1_TIME_diff(&days, &seconds, notBefore, notAfter));
        QCOMPARE(days, 3650);
        QCOMPARE(seconds, 0);
        std::time_t justBefore = before - 1;
        std::time_t latest = after;
        QCOMPARE(X509_cmp_time(notBefore, &justBefore), 1);
        QCOMPARE(X509_cmp_time(notBefore, &latest), -1);

        // RSA-2048, e = 65537, which signed the certificate; no extensions.
        EVP_PKEY *publicKey = X509_get0_pubkey(cert.get());
        QCOMPARE(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_RSA);
        QCOMPARE(EVP_PKEY_get_bits(publicKey), 2048);
        BIGNUM *exponent = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(publicKey, "e", &exponent));
        BignumPtr exponentOwner(exponent);
        QCOMPARE(BN_get_word(exponent), static_cast<BN_ULONG>(65537));
        QCOMPARE(X509_verify(cert.get(), publicKey), 1);
        QCOMPARE(X509_get_ext_count(cert.get()), 0);

        // The key: unencrypted PKCS#8 holding the private half of that public key.
        QString keyBody = identity.keyPem;
        keyBody.remove(QStringLiteral("-----BEGIN PRIVATE KEY-----")).remove(QStringLiteral("-----END PRIVATE KEY-----"));
        const QByteArray keyDer = QByteArray::fromBase64(keyBody.remove(u'\n').toLatin1());
        const auto *in = reinterpret_cast<const unsigned char *>(keyDer.constData());
        Pkcs8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &in, static_cast<long>(keyDer.size())));
        QVERIFY(info);
        PkeyPtr privateKey(EVP_PKCS82PKEY(info.get()));
        QVERIFY(privateKey);
        QCOMPARE(X509_check_private_key(cert.get(), privateKey.get()), 1);
    }

    void randomSerial()
    {
        // 64 draws: each a plain decimal of a 64-bit value; the top bit turns up (all draws
        // below 2^63 has probability 2^-64).
        bool topBitSeen = false;
        QSet<QString> seen;
        for (int i = 0; i < 64; ++i) {
            const QString serial = TlsManager::_randomSerial();
            bool ok = false;
            const quint64 value = serial.toULongLong(&ok);
            QVERIFY2(ok && QString::number(value) == serial, qPrintable(serial));
            topBitSeen = topBitSeen || (value >> 63) != 0;
            seen.insert(serial);
        }
        QVERIFY(topBitSeen);
        QCOMPARE(seen.size(), 64);
    }

    // A real handshake on loopback: the server configuration asks for the client certificate,
    // the client configuration presents it, and pinning decides on the client side.
    void pinnedHandshake_data()
    {
        QTest::addColumn<bool>("pinServer"); // false: the client pins a wrong fingerprint
        QTest::newRow("announced fingerprint") << true;
        QTest::newRow("another fingerprint") << false;
    }

    void pinnedHandshake()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(bool, pinServer);
        Home serverHome;
        Home clientHome;
        auto server = serverHome.manager();
        auto client = clientHome.manager();
        QCOMPARE(initializeError(*server), QString());
        QCOMPARE(initializeError(*client), QString());
        const QString announced = pinServer ? *server->fingerprint() : *client->fingerprint();

        QSslServer sslServer;
        sslServer.setSslConfiguration(server->serverConfiguration());
        QVERIFY(sslServer.listen(QHostAddress::LocalHost, 0));
        QSignalSpy accepted(&sslServer, &QTcpServer::pendingConnectionAvailable);

        QSslSocket socket;
        socket.setSslConfiguration(client->clientConfiguration());
        QString presented;
        connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &) {
            presented = fingerprintOfCertificate(socket.peerCertificate());
            if (verifyFingerprintMatch(announced, presented)) {
                client->addTrustedFingerprint(announced, presented);
                socket.ignoreSslErrors();
            }
        });
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        QSignalSpy failed(&socket, &QAbstractSocket::errorOccurred);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), sslServer.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(encrypted.size() + failed.size() > 0, 10000);

        // What the handshake presented is the certificate file's DER, hashed by OpenSSL.
        QCOMPARE(presented, opensslSha256Hex(derOf(parseCertificatePem(readFile(server->certificateFilePath())).get())));
        QCOMPARE(presented, *server->fingerprint());
        if (!pinServer) {
            QCOMPARE(encrypted.size(), 0);
            QVERIFY(client->pinnedFingerprints().isEmpty());
            return;
        }
        QCOMPARE(encrypted.size(), 1);
        QCOMPARE(client->pinnedFingerprints().value(announced), presented);
        QTRY_VERIFY_WITH_TIMEOUT(accepted.size() > 0, 10000);
        auto *serverSide = qobject_cast<QSslSocket *>(sslServer.nextPendingConnection());
        QVERIFY(serverSide);
        // The server saw the client's own certificate, though it never required one.
        QCOMPARE(fingerprintOfCertificate(serverSide->peerCertificate()), *client->fingerprint());
        QVERIFY(serverSide->sessionProtocol() == QSsl::TlsV1_2 || serverSide->sessionProtocol() == QSsl::TlsV1_3);
        serverSide->deleteLater();
    }
    // Both configurations put AES-128-GCM first: it costs markedly less CPU per byte than
    // AES-256-GCM, which OpenSSL would otherwise pick. The server's order wins over a client
    // that prefers another cipher.
    void handshakeNegotiatesAes128Gcm_data()
    {
        QTest::addColumn<bool>("ourClient");
        QTest::addColumn<bool>("tls12");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("our client, TLS 1.3") << true << false << QStringLiteral("TLS_AES_128_GCM_SHA256");
        QTest::newRow("our client, TLS 1.2") << true << true << QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256");
        QTest::newRow("a default client") << false << false << QStringLiteral("TLS_AES_128_GCM_SHA256");
    }

    void handshakeNegotiatesAes128Gcm()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(bool, ourClient);
        QFETCH(bool, tls12);
        QFETCH(QString, cipher);
        Home serverHome;
        Home clientHome;
        auto server = serverHome.manager();
        auto client = clientHome.manager();
        QCOMPARE(initializeError(*server), QString());
        QCOMPARE(initializeError(*client), QString());

        QSslServer sslServer;
        sslServer.setSslConfiguration(server->serverConfiguration());
        QVERIFY(sslServer.listen(QHostAddress::LocalHost, 0));

        QSslConfiguration configuration =
            ourClient ? client->clientConfiguration() : QSslConfiguration::defaultConfiguration();
        if (tls12)
            configuration.setProtocol(QSsl::TlsV1_2);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSslSocket socket;
        socket.setSslConfiguration(configuration);
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        QSignalSpy failed(&socket, &QAbstractSocket::errorOccurred);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), sslServer.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(encrypted.size() + failed.size() > 0, 10000);
        QCOMPARE(encrypted.size(), 1);
        QCOMPARE(socket.sessionCipher().name(), cipher);
    }
};

QTEST_GUILESS_MAIN(TestTlsManager)
#include "test_tls_manager.moc"
