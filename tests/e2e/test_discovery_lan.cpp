// Discovery between real processes on a private LAN: `wispline-cli receive` on some hosts,
// `wispline-cli devices` on host 1, real multicast and real HTTPS probes. The same binary run
// as "--fake-peer MODE" is a misbehaving peer on the protocol port (FakeRegisterPeer):
//   impostor  answers the register request with a fingerprint that is not its certificate's
//   honest    the same server answering with its own fingerprint (the impostor's control)
//   silent    completes the TLS handshake and then never answers
// "--idle-receiver DOCUMENTS" is the app's start-up with nothing open (serving, listening to the
// group, announcing nothing); "--watch SECONDS" scans as the devices page does and prints each
// list it is given as "MS ADDRESS,ADDRESS...".
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

#include "core/network/discovery_service.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/models.h"
#include "core/security/fingerprint.h"
#include "core/providers/startup_sequence.h"
#include "core/security/self_signed_certificate.h"
#include "support/fake_register_peer.h"
#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;

namespace {

// ---- the fake peer (runs on a LAN host, in its own process) ----

int runFakePeer(const QString &mode)
{
    const CertificateAndKey identity = buildSelfSignedCertificate(QStringLiteral("fake"), QStringLiteral("CN"),
                                                                  QStringLiteral("7"), std::time(nullptr));
    const CertificateAndKey other = buildSelfSignedCertificate(QStringLiteral("other"), QStringLiteral("CN"),
                                                               QStringLiteral("8"), std::time(nullptr));
    // The impostor claims the fingerprint of another certificate; the control, with the same
    // server, its own.
    const bool honest = mode == u"honest";
    DeviceInfo claimed;
    claimed.alias = honest ? QStringLiteral("control") : QStringLiteral("impostor");
    claimed.deviceType = DeviceType::desktop;
    claimed.fingerprint = fingerprintOfCertBytes((honest ? identity : other).certPem.toUtf8());

    FakeRegisterPeer peer(mode == u"silent" ? FakeRegisterPeer::Mode::silent : FakeRegisterPeer::Mode::answer,
                          QSslCertificate(identity.certPem.toUtf8(), QSsl::Pem),
                          QSslKey(identity.keyPem.toUtf8(), QSsl::Rsa), 200, json_fields::dump(claimed.toJson()));
    if (!peer.listen(QHostAddress::AnyIPv4, ProtocolConstants::port())) {
        std::fprintf(stderr, "fake peer: cannot listen: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    return QCoreApplication::exec();
}

int runIdleReceiver(const QString &documents)
{
    StartupSequence::Options options;
    options.documentsDir = documents;
    StartupSequence startup(options);
    bool started = false;
    [](StartupSequence &s, bool *done) -> QCoro::Task<> {
        try {
            co_await s.run();
            *done = true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "idle receiver: start-up failed: %s\n", e.what());
        }
    }(startup, &started);
    if (!QTest::qWaitFor([&] { return started; }, 60000) || startup.serverStartError())
        return 1;
    return QCoreApplication::exec();
}

int runWatcher(int seconds)
{
    DiscoveryService discovery;
    DeviceInfo self;
    self.alias = QStringLiteral("watcher");
    self.fingerprint = QString(64, u'E');
    QElapsedTimer since;
    since.start();
    QObject::connect(&discovery, &DiscoveryService::devicesChanged, [&since](const QList<DeviceInfo> &devices) {
        QStringList addresses;
        for (const DeviceInfo &d : devices)
            addresses.append(d.address);
        std::printf("%lld %s\n", static_cast<long long>(since.elapsed()), qPrintable(addresses.join(u',')));
        std::fflush(stdout);
    });
    QCoro::waitFor(discovery.initialize(self));
    discovery.startScanning();
    QTest::qWait(seconds * 1000);
    discovery.stop();
    return 0;
}

// ---- helpers for the test itself ----

QString selfPath()
{
    return QCoreApplication::applicationFilePath();
}

struct Found {
    QString alias;
    QString fingerprint;
};

// The JSON lines of `devices`, by address. Anything else on the output fails the test.
QHash<QString, Found> parseDevices(const QByteArray &out, bool *clean)
{
    QHash<QString, Found> found;
    *clean = true;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty() || !o.contains(QStringLiteral("address"))) {
            *clean = false;
            continue;
        }
        found.insert(
            o.value(QStringLiteral("address")).toString(),
            Found{o.value(QStringLiteral("alias")).toString(), o.value(QStringLiteral("fingerprint")).toString()});
    }
    return found;
}

class DiscoveryLan {
public:
    DiscoveryLan(const QString &name, int hosts)
        : lan(name, hosts)
    {
    }

    QString home(int host) { return dir.filePath(QStringLiteral("home%1").arg(host)); }
    QStringList env(int host) { return {QStringLiteral("HOME=") + home(host)}; }

    // Makes the host's TLS identity (under its own HOME) and returns its fingerprint.
    QString makeIdentity(int host)
    {
        QDir().mkpath(home(host));
        QByteArray out;
        if (lan.run(host, {cliPath(), QStringLiteral("identity")}, &out, nullptr, 60000, env(host)) != 0)
            return {};
        return QJsonDocument::fromJson(out.trimmed()).object().value(QStringLiteral("fingerprint")).toString();
    }

    // The identity is made first, so the receiver is up at once; returns its fingerprint.
    QString startReceiver(int host, const QString &alias)
    {
        const QString fingerprint = makeIdentity(host);
        if (fingerprint.isEmpty())
            return {};
        lan.start(host, {cliPath(), QStringLiteral("receive"), QStringLiteral("--alias"), alias}, env(host));
        return fingerprint;
    }

    void startFakePeer(int host, const QString &mode)
    {
        lan.start(host, {selfPath(), QStringLiteral("--fake-peer"), mode});
    }

    // True once something accepts connections on the protocol port of the host.
    bool waitUntilListening(int host, int timeoutMs = 20000)
    {
        const QString probe =
            QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(lan.address(host)).arg(ProtocolConstants::port());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (lan.run(1, {QStringLiteral("bash"), QStringLiteral("-c"), probe}, nullptr, nullptr, 5000) == 0)
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    // Runs `devices` on host 1 and returns its exit code, output, and how long it took.
    int devices(const QStringList &args, QByteArray *out, qint64 *elapsedMs, int timeoutMs)
    {
        QDir().mkpath(home(1));
        QByteArray err;
        QElapsedTimer t;
        t.start();
        const int code =
            lan.run(1, QStringList{cliPath(), QStringLiteral("devices")} + args, out, &err, timeoutMs, env(1));
        *elapsedMs = t.elapsed();
        if (!err.isEmpty())
            qInfo().noquote() << "devices stderr:" << QString::fromUtf8(err).trimmed();
        return code;
    }

    QTemporaryDir dir{scratchRoot() + QStringLiteral("/discovery-lan-XXXXXX")};
    Lan lan;
};

} // namespace

class TestDiscoveryLan final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void multicastFindsTheReceivers()
    {
        WISPLINE_REQUIRE_LAN();
        DiscoveryLan net(QStringLiteral("wldiscm"), 3);
        QVERIFY(net.lan.isUp());
        QVERIFY(!net.makeIdentity(1).isEmpty()); // so that its run is not slowed by making one
        const QString fp2 = net.startReceiver(2, QStringLiteral("书房"));
        const QString fp3 = net.startReceiver(3, QStringLiteral("Kitchen PC"));
        QVERIFY(!fp2.isEmpty() && !fp3.isEmpty());
        QVERIFY(net.waitUntilListening(2) && net.waitUntilListening(3));

        QByteArray out;
        qint64 elapsed = 0;
        QCOMPARE(net.devices({QStringLiteral("--via"), QStringLiteral("multicast"), QStringLiteral("--seconds"),
                              QStringLiteral("5")},
                             &out, &elapsed, 30000),
                 0);
        bool clean = false;
        const auto found = parseDevices(out, &clean);
        QVERIFY2(clean, out.constData());
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.value(net.lan.address(2)).alias, QStringLiteral("书房"));
        QCOMPARE(found.value(net.lan.address(2)).fingerprint, fp2);
        QCOMPARE(found.value(net.lan.address(3)).alias, QStringLiteral("Kitchen PC"));
        QCOMPARE(found.value(net.lan.address(3)).fingerprint, fp3);
    }

    void probeFindsTheReceiversAndNoImpostorWithinTheBound()
    {
        WISPLINE_REQUIRE_LAN();
        DiscoveryLan net(QStringLiteral("wldiscp"), 6);
        QVERIFY(net.lan.isUp());
        const QString fp2 = net.startReceiver(2, QStringLiteral("书房"));
        const QString fp3 = net.startReceiver(3, QStringLiteral("Kitchen PC"));
        QVERIFY(!fp2.isEmpty() && !fp3.isEmpty());
        QVERIFY(!net.makeIdentity(1).isEmpty());
        net.startFakePeer(4, QStringLiteral("impostor"));
        net.startFakePeer(5, QStringLiteral("silent"));
        net.startFakePeer(6, QStringLiteral("honest"));
        for (int host = 2; host <= 6; ++host)
            QVERIFY2(net.waitUntilListening(host), qPrintable(net.lan.address(host)));

        QByteArray out;
        qint64 elapsed = 0;
        // --seconds far beyond the bound: `devices --via probe` ends when the scan has ended,
        // so the time taken is the scan's.
        QCOMPARE(net.devices({QStringLiteral("--via"), QStringLiteral("probe"), QStringLiteral("--seconds"),
                              QStringLiteral("120")},
                             &out, &elapsed, 150000),
                 0);
        qInfo("scan of 10.77.0.0/24 with 5 peers, one silent: %.1f s", double(elapsed) / 1000.0);
        bool clean = false;
        const auto found = parseDevices(out, &clean);
        QVERIFY2(clean, out.constData());
        QCOMPARE(found.value(net.lan.address(2)).alias, QStringLiteral("书房"));
        QCOMPARE(found.value(net.lan.address(2)).fingerprint, fp2);
        QCOMPARE(found.value(net.lan.address(3)).alias, QStringLiteral("Kitchen PC"));
        QCOMPARE(found.value(net.lan.address(3)).fingerprint, fp3);
        QCOMPARE(found.value(net.lan.address(6)).alias, QStringLiteral("control"));
        QVERIFY2(!found.contains(net.lan.address(4)), "the impostor was listed");
        QCOMPARE(found.size(), 3);
        // Six groups of at most 50, each bounded by the 5 s connect timeout, plus the 5 s
        // allowed for an answer after connecting: the silent host must not hold the scan longer.
        QVERIFY2(elapsed < 45000, qPrintable(QString::number(elapsed)));
    }

    // A receiver sitting on its home page announces nothing; the subnet scan finds it once, and
    // it must stay listed for as long as the search runs (it used to drop out after 11 to 14 s).
    void idleReceiverStaysListedWhileScanning()
    {
        WISPLINE_REQUIRE_LAN();
        DiscoveryLan net(QStringLiteral("wldisci"), 2);
        QVERIFY(net.lan.isUp());
        QVERIFY(!net.makeIdentity(2).isEmpty());
        net.lan.start(2, {selfPath(), QStringLiteral("--idle-receiver"), net.home(2) + QStringLiteral("/Documents")},
                      net.env(2));
        QVERIFY(net.waitUntilListening(2));

        QByteArray out, err;
        const int watchSeconds = 35;
        QCOMPARE(net.lan.run(1, {selfPath(), QStringLiteral("--watch"), QString::number(watchSeconds)}, &out, &err,
                             (watchSeconds + 30) * 1000, net.env(1)),
                 0);
        const QString peer = net.lan.address(2);
        std::optional<qint64> firstSeen;
        qint64 lastList = 0;
        for (const QByteArray &bytes : out.split('\n')) {
            if (bytes.isEmpty())
                continue;
            const QString line = QString::fromUtf8(bytes);
            const qint64 at = line.section(u' ', 0, 0).toLongLong();
            const bool listed = line.section(u' ', 1).split(u',').contains(peer);
            if (listed && !firstSeen)
                firstSeen = at;
            QVERIFY2(!firstSeen || listed,
                     qPrintable(QStringLiteral("dropped at %1 ms:\n").arg(at) + QString::fromUtf8(out)));
            lastList = at;
        }
        QVERIFY2(firstSeen && *firstSeen < 10000, out.constData());
        QVERIFY2(lastList > (watchSeconds - 4) * 1000, out.constData()); // lists came until the end
    }

    void fullScanOfAQuietSubnetTakesAtMostAboutSixConnectTimeouts()
    {
        WISPLINE_REQUIRE_LAN();
        DiscoveryLan net(QStringLiteral("wldiscq"), 2);
        QVERIFY(net.lan.isUp());
        QVERIFY(!net.startReceiver(2, QStringLiteral("peer")).isEmpty());
        QVERIFY(net.waitUntilListening(2));
        QVERIFY(!net.makeIdentity(1).isEmpty());

        QByteArray out;
        qint64 elapsed = 0;
        QCOMPARE(net.devices({QStringLiteral("--via"), QStringLiteral("probe"), QStringLiteral("--seconds"),
                              QStringLiteral("120")},
                             &out, &elapsed, 150000),
                 0);
        qInfo("full scan of 10.77.0.0/24 with one peer: %.1f s", double(elapsed) / 1000.0);
        bool clean = false;
        QVERIFY(parseDevices(out, &clean).contains(net.lan.address(2)));
        QVERIFY2(elapsed < 36000, qPrintable(QString::number(elapsed)));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--fake-peer") == 0)
        return runFakePeer(QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && qstrcmp(argv[1], "--idle-receiver") == 0)
        return runIdleReceiver(QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && qstrcmp(argv[1], "--watch") == 0)
        return runWatcher(QByteArray(argv[2]).toInt());
    TestDiscoveryLan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_discovery_lan.moc"
