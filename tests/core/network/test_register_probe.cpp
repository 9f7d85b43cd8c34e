// The real HTTPS probe against peers on loopback (inside the harness's namespace): what it
// records of the certificate, and how long a peer that does not answer can hold it.
#include <QElapsedTimer>
#include <QTest>
#include <ctime>
#include <qcoro/qcorotask.h>

#include "core/network/discovery/register_probe.h"
#include "core/security/fingerprint.h"
#include "core/security/self_signed_certificate.h"
#include "support/fake_register_peer.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;
using namespace std::chrono_literals;
using Mode = FakeRegisterPeer::Mode;

namespace {
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

const Identity &identity()
{
    // Built once on first use and shared by the tests, since making a key pair is slow. Sharing
    // matters for the result too: the fingerprint check compares against the very certificate the
    // peer presents.
    static const Identity value = [] {
        const CertificateAndKey made = buildSelfSignedCertificate(QStringLiteral("probe-test"), QStringLiteral("CN"),
                                                                  QStringLiteral("1"), std::time(nullptr));
        return Identity{QSslCertificate(made.certPem.toUtf8(), QSsl::Pem), QSslKey(made.keyPem.toUtf8(), QSsl::Rsa)};
    }();
    return value;
}

const QHostAddress kLoopback(QHostAddress::LocalHost);
const RegisterProbeLimits kShortLimits{1000ms, 300ms, 64 * 1024};
} // namespace

class TestRegisterProbe final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersCarryStatusBodyAndCertificate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headers");
        QTest::newRow("200") << 200 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray();
        // Following the redirect would lead to a port where nothing listens, so getting the 302
        // itself back shows that the probe stops at the first answer.
        QTest::newRow("redirect not followed") << 302 << QByteArray("Location: https://127.0.0.1:9/elsewhere\r\n");
    }
    void answersCarryStatusBodyAndCertificate()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(int, status);
        QFETCH(QByteArray, headers);
        const QByteArray body("{\"alias\":\"peer\"}");
        FakeRegisterPeer peer(Mode::answer, identity().certificate, identity().key, status, body);
        peer.setExtraHeaders(headers);
        // Port 0 lets the system pick a free port, which is why the probe asks peer.port() for the
        // real one.
        QVERIFY2(peer.listen(kLoopback, 0), qPrintable(peer.errorString()));

        const auto answer = QCoro::waitFor(probeRegisterOverHttps(QStringLiteral("127.0.0.1"), peer.port()));
        QVERIFY(answer.has_value());
        QCOMPARE(answer->status, status);
        QCOMPARE(answer->body, body);
        QCOMPARE(answer->certificateFingerprint, fingerprintOfCertificate(identity().certificate));
        // One connection means the probe neither retried nor opened a second one for the redirect.
        QCOMPARE(peer.connectionsSeen(), 1);
    }

    void noAnswerWithinTheBounds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("boundMs");
        // connect bound 1000 ms, answer bound 300 ms after the handshake
        QTest::newRow("silent after the handshake") << int(Mode::silent) << 900;
        // The handshake never finishes, so the 1000 ms connect bound has to end this one. The
        // other 600 ms are slack for a busy machine.
        QTest::newRow("never starts TLS") << int(Mode::tcpOnly) << 1600;
        // Mode -1 stands for no peer at all. The 500 ms lie below the connect bound, so a refused
        // connection must be reported at once instead of being waited out.
        QTest::newRow("nothing listening") << -1 << 500;
    }
    void noAnswerWithinTheBounds()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(int, mode);
        QFETCH(int, boundMs);
        // Declared outside the branch so that the peer lives until the probe has ended.
        std::unique_ptr<FakeRegisterPeer> peer;
        quint16 port = 9; // discard: nothing listens in the namespace
        if (mode >= 0) {
            peer = std::make_unique<FakeRegisterPeer>(Mode(mode), identity().certificate, identity().key);
            QVERIFY(peer->listen(kLoopback, 0));
            port = peer->port();
        }
        QElapsedTimer t;
        // Started after the peer is listening, so its setup does not count against the bound.
        t.start();
        const auto answer = QCoro::waitFor(probeRegisterOverHttps(QStringLiteral("127.0.0.1"), port, kShortLimits));
        QVERIFY(!answer.has_value());
        QVERIFY2(t.elapsed() < boundMs, qPrintable(QString::number(t.elapsed())));
    }

    void oversizedAnswerIsNoAnswer()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        // 102,400 bytes under an otherwise good 200, probed with the default limits: the size
        // alone must turn the answer into none.
        FakeRegisterPeer peer(Mode::answer, identity().certificate, identity().key, 200, QByteArray(100 * 1024, 'x'));
        QVERIFY(peer.listen(kLoopback, 0));
        const auto answer = QCoro::waitFor(probeRegisterOverHttps(QStringLiteral("127.0.0.1"), peer.port()));
        QVERIFY(!answer.has_value());
    }
};

// The tests need an event loop for QCoro::waitFor but no display, hence the main without a GUI.
QTEST_GUILESS_MAIN(TestRegisterProbe)
#include "test_register_probe.moc"
