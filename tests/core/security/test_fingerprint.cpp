// Fingerprints of certificates, from PEM file bytes and from handshake certificates, and the
// pinning comparison that never accepts an empty side.
#include <openssl/sha.h>

#include <QSslCertificate>
#include <QTest>

#include "core/security/fingerprint.h"
#include "core/security/self_signed_certificate.h"
#include "core/utils/crypto_util.h"

using namespace wispline;

class TestFingerprint final : public QObject {
    Q_OBJECT

    CertificateAndKey m_identity;
    QByteArray m_der;
    QString m_expected;

private Q_SLOTS:
    void initTestCase()
    {
        m_identity = buildSelfSignedCertificate(QStringLiteral("Wispline"), QStringLiteral("CN"),
                                                QStringLiteral("42"), std::time(nullptr));
        m_der = QSslCertificate(m_identity.certPem.toLatin1(), QSsl::Pem).toDer();
        QVERIFY(!m_der.isEmpty());
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(m_der.constData()), static_cast<size_t>(m_der.size()), digest);
        m_expected = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex().toUpper());
    }

    void fromPemBytes_data()
    {
        QTest::addColumn<QByteArray>("pem");
        const QByteArray written = m_identity.certPem.toLatin1(); // CR LF inside the body only
        QByteArray lf = written;
        lf.replace("\r\n", "\n");
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        QTest::newRow("as written") << written;
        QTest::newRow("line feeds") << lf;
        QTest::newRow("CR LF everywhere, final break") << crlf + "\r\n";
        QTest::newRow("blank lines around") << "\n\r\n  \n" + lf + "\n\n\n";
        QTest::newRow("indented lines") << QByteArray(lf).replace("\n", "\n   \t");
        QTest::newRow("one base64 line") << "-----BEGIN CERTIFICATE-----\n" + m_der.toBase64()
                                                + "\n-----END CERTIFICATE-----\n";
    }

    void fromPemBytes()
    {
        QFETCH(QByteArray, pem);
        QCOMPARE(fingerprintOfCertBytes(pem), m_expected);
        // The handshake form of the same certificate gives the same text.
        QCOMPARE(fingerprintOfCertificate(QSslCertificate(m_der, QSsl::Der)), m_expected);
    }

    void notACertificate_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("armour only") << QByteArray("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----");
        QTest::newRow("not base64") << QByteArray("-----BEGIN CERTIFICATE-----\nMII*AAAA\n-----END CERTIFICATE-----");
        QTest::newRow("non-ASCII") << QByteArray("-----BEGIN CERTIFICATE-----\nMIIé\n-----END CERTIFICATE-----");
    }

    void notACertificate()
    {
        QFETCH(QByteArray, pem);
        QVERIFY_THROWS_EXCEPTION(CertificateFormatError, fingerprintOfCertBytes(pem));
    }

    void nullCertificateHasNoFingerprint()
    {
        QCOMPARE(fingerprintOfCertificate(QSslCertificate()), QString());
        QVERIFY(!verifyFingerprintMatch(m_expected, fingerprintOfCertificate(QSslCertificate())));
    }

    void verifyMatch_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<bool>("match");
        const QString fp = QStringLiteral("AB12").repeated(16);
        QTest::newRow("equal") << fp << fp << true;
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("expected empty") << QString() << fp << false;
        QTest::newRow("actual empty") << fp << QString() << false;
        QTest::newRow("lower case rendering") << fp << fp.toLower() << false;
        QTest::newRow("last digit differs") << fp << fp.left(63) + u'5' << false;
        QTest::newRow("prefix") << fp << fp.left(63) << false;
    }

    void verifyMatch()
    {
        QFETCH(QString, expected);
        QFETCH(QString, actual);
        QFETCH(bool, match);
        QCOMPARE(verifyFingerprintMatch(expected, actual), match);
    }

    // The comparison underneath, on its own: empty texts are equal there.
    void constantTimeEquals_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("two empty texts") << QString() << QString() << true;
        QTest::newRow("equal") << QStringLiteral("羽渡 7F") << QStringLiteral("羽渡 7F") << true;
        QTest::newRow("different length") << QStringLiteral("ABC") << QStringLiteral("ABCD") << false;
        QTest::newRow("case differs") << QStringLiteral("7F") << QStringLiteral("7f") << false;
        QTest::newRow("first unit differs") << QStringLiteral("X234") << QStringLiteral("1234") << false;
    }

    void constantTimeEquals()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(wispline::constantTimeEquals(a, b), equal);
        QCOMPARE(wispline::constantTimeEquals(b, a), equal);
    }
};

QTEST_GUILESS_MAIN(TestFingerprint)
#include "test_fingerprint.moc"
