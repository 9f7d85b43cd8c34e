// Learning a peer from an address: what a person may type, and each way a probe ends, against
// real peers on loopback (inside the harness's namespace).
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <ctime>
#include <qcoro/qcorotask.h>

#include "core/network/discovery/peer_by_address.h"
#include "core/network/discovery_service.h"
#include "core/security/self_signed_certificate.h"
#include "support/fake_register_peer.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using Mode = FakeRegisterPeer::Mode;
using namespace Qt::StringLiterals;

namespace {
// Holds the two halves of one TLS identity together: the fake peer needs a certificate and the
// private key that belongs to it.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

const Identity &identity()
{
    // Built on the first call and kept until the process ends, so the data rows that start a fake
    // peer share one key pair and the returned reference stays valid.
    static const Identity value = [] {
        const CertificateAndKey made = buildSelfSignedCertificate(QStringLiteral("lookup-test"), QStringLiteral("CN"),
                                                                  QStringLiteral("1"), std::time(nullptr));
        // Both PEM texts must come from the same `made` value, since a key from another call would
        // not match the certificate.
        return Identity{QSslCertificate(made.certPem.toUtf8(), QSsl::Pem), QSslKey(made.keyPem.toUtf8(), QSsl::Rsa)};
    }();
    return value;
}

const QHostAddress kLoopback(QHostAddress::LocalHost);

DetailedRegisterProbe realProbe()
{
    return [](QString address, quint16 port) { return probeRegisterWithReason(std::move(address), port); };
}

PeerLookup lookUp(quint16 port)
{
    // waitFor spins an event loop until the coroutine finishes, so sockets served by this thread
    // keep working while the test appears to block.
    return QCoro::waitFor(lookUpPeer(PeerAddress{QStringLiteral("127.0.0.1"), port}, realProbe()));
}

// A port nobody listens on: taken, then given back.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(kLoopback, 0);
    // Port 0 above let the system choose a free port. The number has to be read before close(),
    // because a server that is not listening reports 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}
} // namespace

// The slots ending in _data fill the rows that the slot of the same name then runs through one by
// one. Peers are built inside each test, so the tests share nothing but the certificate from
// identity().
class TestPeerByAddress final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsesWhatAPersonTypes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port"); // 0: refused
        // With no port typed, the parser has to supply 53317 itself.
        QTest::newRow("address alone") << u"192.168.1.20"_s << u"192.168.1.20"_s << 53317;
        QTest::newRow("with port") << u"10.0.0.5:8080"_s << u"10.0.0.5"_s << 8080;
        QTest::newRow("spaces around") << u" 10.0.0.5 "_s << u"10.0.0.5"_s << 53317;
        // A colon with nothing after it is refused; it does not fall back to the default port.
        QTest::newRow("empty port") << u"10.0.0.5:"_s << QString() << 0;
        QTest::newRow("port 0") << u"10.0.0.5:0"_s << QString() << 0;
        // One past the largest 16-bit port: cut down to quint16, 65536 would become 0.
        QTest::newRow("port too big") << u"10.0.0.5:65536"_s << QString() << 0;
        QTest::newRow("port not a number") << u"10.0.0.5:http"_s << QString() << 0;
        QTest::newRow("short form") << u"10.1"_s << QString() << 0;
        QTest::newRow("octet too big") << u"10.0.0.256"_s << QString() << 0;
        QTest::newRow("host name") << u"example.lan"_s << QString() << 0;
        QTest::newRow("IPv6") << u"::1"_s << QString() << 0;
        // This and the broadcast address are well-formed IPv4, but neither names a single host to
        // probe.
        QTest::newRow("any address") << u"0.0.0.0"_s << QString() << 0;
        QTest::newRow("broadcast") << u"255.255.255.255"_s << QString() << 0;
        QTest::newRow("pasted paragraph") << QString(200, u'1') << QString() << 0;
    }
    void parsesWhatAPersonTypes()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        const std::optional<PeerAddress> parsed = PeerAddress::parse(text);
        // The port column doubles as the verdict: 8080 means a value must come back, 0 means none
        // may.
        QCOMPARE(parsed.has_value(), port != 0);
        if (parsed) {
            QCOMPARE(parsed->address, address);
            QCOMPARE(int(parsed->port), port);
        }
    }

    void learnsARealReceiver()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        TransferNode node(QStringLiteral("receiver"), QStringLiteral("Desk"));
        QVERIFY(node.startServer());
        const PeerLookup lookup = lookUp(quint16(node.peer().port));
        QCOMPARE(lookup.failure, PeerLookupFailure::none);
        QVERIFY(lookup.device.has_value());
        QCOMPARE(lookup.device->alias, u"Desk"_s);
        QCOMPARE(lookup.device->fingerprint, node.fingerprint());
        QCOMPARE(lookup.device->address, u"127.0.0.1"_s);
        QVERIFY(lookup.device->isOnline());
    }

    void saysWhyAnAddressIsNoPeer_data()
    {
        // Kept as int so that -1 can stand beside the values of Mode; the test casts it back only
        // when it is not negative.
        QTest::addColumn<int>("mode"); // -1: nothing listens
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        // A fingerprint of plausible length that differs from that of the certificate the fake
        // peer presents.
        const QByteArray other = QByteArray("{\"alias\":\"x\",\"fingerprint\":\"") + QByteArray(64, 'A') + "\"}";
        QTest::newRow("refused") << -1 << 0 << QByteArray() << int(PeerLookupFailure::refused);
        QTest::newRow("states another fingerprint")
            << int(Mode::answer) << 200 << other << int(PeerLookupFailure::fingerprintMismatch);
        // A record without a fingerprint counts as a mismatch, not as a foreign server.
        QTest::newRow("states no fingerprint")
            << int(Mode::answer) << 200 << QByteArray("{\"alias\":\"x\"}") << int(PeerLookupFailure::fingerprintMismatch);
        QTest::newRow("another web server") << int(Mode::answer) << 404 << QByteArray("not found")
                                            << int(PeerLookupFailure::notThisApp);
        // Valid JSON sent with status 200, but an array where an object is expected.
        QTest::newRow("not a device record")
            << int(Mode::answer) << 200 << QByteArray("[1,2]") << int(PeerLookupFailure::notThisApp);
    }
    void saysWhyAnAddressIsNoPeer()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        // Declared outside the if below so that the peer is still listening when the lookup runs.
        std::unique_ptr<FakeRegisterPeer> peer;
        quint16 port = closedPort();
        if (mode >= 0) {
            peer = std::make_unique<FakeRegisterPeer>(Mode(mode), identity().certificate, identity().key, status, body);
            QVERIFY(peer->listen(kLoopback, 0));
            port = peer->port();
        }
        const PeerLookup lookup = lookUp(port);
        QVERIFY(!lookup.device);
        QCOMPARE(int(lookup.failure), failure);
        // Each failure in the table must also have a text to show to the person who typed the
        // address.
        QVERIFY(!describePeerLookupFailure(lookup.failure, PeerAddress{u"127.0.0.1"_s, port}).isEmpty());
    }

    // The table gets the peer, and keeps it while scanning though nothing else refreshes it.
    void discoveryAddsAndKeepsThePeer()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        TransferNode node(QStringLiteral("receiver"), QStringLiteral("Desk"));
        QVERIFY(node.startServer());
        // Declared before the service, which gets a pointer to it, and so destroyed after it.
        ManualClock clock;
        DiscoveryService::Dependencies deps;
        deps.clock = &clock;
        deps.print = [](const QString &) {};
        DiscoveryService::Options options;
        // With multicast and the subnet scan both off, addByAddress is what brings the peer into
        // the table.
        options.multicast = false;
        options.subnetScan = false;
        // Short enough for many cleanup ticks to pass within the five seconds QTRY_VERIFY waits by
        // default.
        options.cleanupInterval = std::chrono::milliseconds(50);
        DiscoveryService discovery(std::move(deps), options);
        QCoro::waitFor(discovery.initialize(DeviceInfo{}));
        discovery.startScanning();
        QSignalSpy lists(&discovery, &DiscoveryService::devicesChanged);

        const PeerLookup lookup =
            QCoro::waitFor(discovery.addByAddress(PeerAddress{u"127.0.0.1"_s, quint16(node.peer().port)}));
        QVERIFY(lookup.device);
        QCOMPARE(discovery.devices().size(), 1);
        QCOMPARE(discovery.devices().first().fingerprint, node.fingerprint());
        // wait() counts only signals emitted after it is called, so devicesChanged must still
        // arrive once the lookup has returned.
        QVERIFY(lists.wait());

        // Well past the age limit: without the re-probe at the cleanup ticks it would be gone.
        clock.advance(std::chrono::seconds(DiscoveryService::maxAgeSeconds + 5));
        // The clock moves only when advanced by hand, so the times can be compared exactly. A
        // lastSeen equal to the new time proves a probe after the jump; a non-empty list alone
        // could just mean that no cleanup had run yet.
        QTRY_VERIFY(!discovery.devices().isEmpty() && discovery.devices().first().lastSeen == clock.now());
        discovery.stop();
    }
};

QTEST_GUILESS_MAIN(TestPeerByAddress)
#include "test_peer_by_address.moc"
