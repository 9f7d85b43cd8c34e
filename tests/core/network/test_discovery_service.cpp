// The discovery service over a fake multicast channel, a fixed adapter list, scripted probe
// answers and a clock that moves only when told to. No real socket is opened.
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "core/network/discovery/multicast_channel.h"
#include "core/network/discovery_service.h"
#include "core/network/network_interface_lister.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/utils/scrambled_constant.h"

using namespace wispline;
using namespace std::chrono_literals;

namespace {

// Stands in for the socket by recording each request, so a test can read what the service asked
// for. It keeps no rule of its own: send() and receive() work whether or not the channel is open,
// which lets a test deliver a datagram after close() and prove that the service itself ignores it.
class FakeChannel final : public MulticastChannel {
public:
    struct Sent {
        QByteArray datagram;
        QStringList interfaces;
    };
    bool open(const QHostAddress &g, quint16 p, const QStringList &names) override
    {
        group = g;
        port = p;
        joined = names;
        opened = true;
        return true;
    }
    // Replaces the list that open() stored, so joined shows the latest request, whichever of the
    // two calls made it.
    void joinInterfaces(const QStringList &names) override { joined = names; }
    void send(const QByteArray &datagram, const QStringList &names) override { sent.append({datagram, names}); }
    void close() override { opened = false; }
    bool isOpen() const override { return opened; }

    // Emits on the caller's stack. Tests read devices() right after this call, so the service has
    // to handle a datagram before the emit returns.
    void receive(const QByteArray &payload, const QString &source) { Q_EMIT datagramReceived(payload, source); }

    QHostAddress group;
    quint16 port = 0;
    QStringList joined;
    QList<Sent> sent;
    bool opened = false;
};

// The up argument drives both IsUp and IsRunning, so an adapter made with false has neither flag.
NetworkInterfaceEntry adapter(const QString &name, QList<QHostAddress> addresses, bool up = true, bool multicast = true,
                              bool loopback = false)
{
    using F = QNetworkInterface::InterfaceFlag;
    QNetworkInterface::InterfaceFlags flags;
    flags.setFlag(F::IsUp, up)
        .setFlag(F::IsRunning, up)
        .setFlag(F::CanMulticast, multicast)
        .setFlag(F::IsLoopBack, loopback);
    return NetworkInterfaceEntry{name, flags, std::move(addresses)};
}

// The adapters the test says the machine has; changeable while the service runs.
class FakeLister final : public NetworkInterfaceLister {
public:
    explicit FakeLister(QList<NetworkInterfaceEntry> entries, bool fails)
        : entries(std::move(entries))
        , fails(fails)
    {
    }
    QList<NetworkInterfaceEntry> interfaces() const override
    {
        // Checked on each call. The exception text matters: scanWithoutUsableAddress expects it at
        // the end of the printed failure line.
        if (fails)
            throw std::runtime_error("netlink unavailable");
        return entries;
    }
    QList<NetworkInterfaceEntry> entries;
    bool fails;
};

// One adapter for each case the service must tell apart: loopback, a LAN adapter with IPv4 and
// link-local IPv6, a tunnel, one that is down, one without multicast and one with IPv6 only. Tests
// name these addresses directly, so changing one here changes their expectations.
QList<NetworkInterfaceEntry> homeAdapters()
{
    return {adapter(QStringLiteral("lo"), {QHostAddress(QStringLiteral("127.0.0.1"))}, true, true, true),
            adapter(QStringLiteral("eth0"),
                    {QHostAddress(QStringLiteral("192.168.1.7")), QHostAddress(QStringLiteral("fe80::1"))}),
            adapter(QStringLiteral("tun0"), {QHostAddress(QStringLiteral("10.8.0.2"))}),
            adapter(QStringLiteral("eth1"), {QHostAddress(QStringLiteral("192.168.50.2"))}, false),
            adapter(QStringLiteral("wg0"), {QHostAddress(QStringLiteral("10.9.0.1"))}, true, false),
            adapter(QStringLiteral("v6only"), {QHostAddress(QStringLiteral("2001:db8::5"))})};
}

DeviceInfo device(const QString &alias, const QString &fingerprint, const QString &address = {})
{
    DeviceInfo d;
    d.alias = alias;
    d.modelName = QStringLiteral("PC-") + alias;
    d.deviceType = DeviceType::desktop;
    d.fingerprint = fingerprint;
    d.address = address;
    return d;
}

// The device is built without an address. Tests expect the listed entry to carry the source given
// to receive() instead.
QByteArray announcement(const QString &alias, const QString &fingerprint)
{
    return json_fields::dump(device(alias, fingerprint).toJson());
}

const QString kOwnFingerprint = QString(64, u'A');
// Upper case is significant: the lower-case row of probeAnswerDecides depends on toLower() giving
// a different string.
const QString kPeerFingerprint = QString(64, u'B');

// Scripted register answers; every call is logged with how many probes had finished by then.
struct ProbeScript {
    // An address with no entry here behaves as a host that gives no answer.
    QHash<QString, ProbeAnswer> answers;
    std::function<Millis(const QString &)> delay = [](const QString &) { return Millis(0); };
    QStringList started;
    // Runs parallel to started and ports: index i in all three describes the same call.
    QList<int> finishedAtStart;
    QList<quint16> ports;
    int finished = 0;
    int inFlight = 0;
    int maxInFlight = 0;

    RegisterProbe probe()
    {
        // This lambda only forwards and is not a coroutine itself. The state that must survive a
        // suspension is passed to run() by value, so it lives in that coroutine's frame and not in
        // the lambda object.
        return [this](QString address, quint16 port) -> QCoro::Task<std::optional<ProbeAnswer>> {
            return run(this, std::move(address), port);
        };
    }

    // Takes the address by value because it is read again after the suspension. The script behind
    // self is only pointed to and must outlive every probe in flight, which the Fixture destructor
    // waits for.
    static QCoro::Task<std::optional<ProbeAnswer>> run(ProbeScript *self, QString address, quint16 port)
    {
        self->started.append(address);
        self->finishedAtStart.append(self->finished);
        self->ports.append(port);
        // The increment comes first, so the peak includes the probe that is just starting.
        self->maxInFlight = std::max(self->maxInFlight, ++self->inFlight);
        QTimer timer;
        timer.setSingleShot(true);
        // Even a delay of 0 ms goes through the event loop, so no probe completes inside the call
        // that started it.
        timer.start(self->delay(address));
        co_await timer;
        --self->inFlight;
        ++self->finished;
        // Looked up after the wait, so the answer is the one scripted when the probe ends, not
        // when it began. The counters are already updated, so a host that stays silent counts as
        // finished too.
        const auto it = self->answers.constFind(address);
        if (it == self->answers.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
};

// The argument order differs from the aggregate's, which is status, body, certificate.
ProbeAnswer answerWith(const QString &certificate, const QByteArray &body, int status = 200)
{
    return ProbeAnswer{status, body, certificate};
}

struct Fixture {
    explicit Fixture(QList<NetworkInterfaceEntry> adapters = homeAdapters(), DiscoveryService::Options options = {},
                     bool listingFails = false)
    {
        auto lister = std::make_unique<FakeLister>(std::move(adapters), listingFails);
        // The raw pointers are taken before ownership moves into the dependencies. Tests use them
        // until the end, also after stop(), so both fakes have to live as long as the service.
        interfaces = lister.get();
        auto fake = std::make_unique<FakeChannel>();
        channel = fake.get();
        DiscoveryService::Dependencies deps;
        deps.clock = &clock;
        deps.interfaces = std::move(lister);
        deps.channel = std::move(fake);
        deps.probe = script.probe();
        deps.print = [this](const QString &line) { printed.append(line); };
        service = std::make_unique<DiscoveryService>(std::move(deps), options);
    }

    // Probes still waiting refer to the script; let them end before it goes.
    ~Fixture()
    {
        // Stopping first keeps a scan from starting another group while the loop below drains the
        // current one.
        service->stop();
        // Bounds the wait, so a probe that never ends cannot hang the whole test run.
        QDeadlineTimer deadline(5000);
        while (script.inFlight > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // The default is eth0's IPv4 address, so a scan covers 192.168.1.x unless a test passes
    // another address.
    void initialize(const QString &localAddress = QStringLiteral("192.168.1.7"))
    {
        DeviceInfo self = device(QStringLiteral("me"), kOwnFingerprint, localAddress);
        QCoro::waitFor(service->initialize(self));
    }

    // Returns when the whole scan is done. waitFor spins an event loop meanwhile, so timers and
    // queued signals are delivered during the call.
    void runScan() { QCoro::waitFor(service->performHttpScan()); }

    // Keeps table order, so a comparison with a list checks positions as well as content.
    QStringList addresses() const
    {
        QStringList result;
        for (const DeviceInfo &d : service->devices())
            result.append(d.address);
        return result;
    }

    // The clock, the script and the printed lines are declared before the service and so destroyed
    // after it. The service holds a pointer to the clock and callbacks into the other two, so the
    // order of these members matters.
    ManualClock clock;
    FakeLister *interfaces = nullptr;
    ProbeScript script;
    QStringList printed;
    FakeChannel *channel = nullptr;
    std::unique_ptr<DiscoveryService> service;
};

const QString kSkipMessage =
    QStringLiteral("[Discovery] 无法获取本机局域网 IP，跳过 HTTP 扫描（发送方将无法发现接收方）");

} // namespace

class TestDiscoveryService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listensOnTheGroupAndAnnouncesOnEveryMulticastAdapter()
    {
        // The short interval lets the periodic announcements arrive within the default QTRY
        // timeout.
        Fixture f(homeAdapters(), DiscoveryService::Options{.presenceInterval = 20ms});
        f.initialize();
        QVERIFY(f.channel->opened);
        QCOMPARE(f.channel->group, QHostAddress(ProtocolConstants::multicastAddress()));
        QCOMPARE(f.channel->port, ProtocolConstants::port());
        // The other four drop out: lo is loopback, eth1 is down, wg0 cannot multicast and v6only
        // has no IPv4 address.
        const QStringList multicastAdapters{QStringLiteral("eth0"), QStringLiteral("tun0")};
        QCOMPARE(f.channel->joined, multicastAdapters);
        QVERIFY(f.channel->sent.isEmpty()); // initialize alone announces nothing

        f.service->startScanning();
        QCOMPARE(f.channel->sent.size(), 1); // at once
        QCOMPARE(f.channel->sent[0].interfaces, multicastAdapters);
        const Json sent = json_fields::parse(f.channel->sent[0].datagram);
        QCOMPARE(json_fields::dump(sent), json_fields::dump(f.service->localDevice()->toJson()));
        QTRY_VERIFY(f.channel->sent.size() >= 3); // and periodically
    }

    void ownDatagramsDropped_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<bool>("added");
        const QString peer = kPeerFingerprint;
        QTest::newRow("this device's address") << QStringLiteral("192.168.1.7") << peer << false;
        QTest::newRow("another adapter of this machine") << QStringLiteral("10.8.0.2") << peer << false;
        QTest::newRow("an adapter that is down") << QStringLiteral("192.168.50.2") << peer << false;
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << peer << false;
        // An adapter the listing does not show (another namespace's, a bridge's) echoing us.
        QTest::newRow("this device's fingerprint from an unknown address")
            << QStringLiteral("192.168.1.30") << kOwnFingerprint << false;
        QTest::newRow("this device's fingerprint from 0.0.0.0") << QStringLiteral("0.0.0.0") << kOwnFingerprint << false;
        QTest::newRow("a peer") << QStringLiteral("192.168.1.20") << peer << true;
        QTest::newRow("a peer without fingerprint") << QStringLiteral("192.168.1.21") << QString() << true;
    }
    void ownDatagramsDropped()
    {
        QFETCH(QString, source);
        QFETCH(QString, fingerprint);
        QFETCH(bool, added);
        Fixture f;
        f.initialize();
        f.channel->receive(announcement(QStringLiteral("twin"), fingerprint), source);
        QCOMPARE(f.addresses(), added ? QStringList{source} : QStringList{});
        if (added) {
            QCOMPARE(f.service->devices()[0].alias, QStringLiteral("twin"));
            QCOMPARE(f.service->devices()[0].lastSeen, f.clock.now());
        }
    }

    void scanSkipsThisDevice()
    {
        Fixture f;
        f.initialize();
        // Our own server answers the probe of an address the adapters do not list.
        f.script.answers.insert(QStringLiteral("192.168.1.30"),
                                answerWith(kOwnFingerprint, announcement(QStringLiteral("me"), kOwnFingerprint)));
        f.script.answers.insert(QStringLiteral("192.168.1.20"),
                                answerWith(kPeerFingerprint, announcement(QStringLiteral("peer"), kPeerFingerprint)));
        f.runScan();
        QCOMPARE(f.addresses(), QStringList{QStringLiteral("192.168.1.20")});
    }

    void ownAddressesFollowTheAdapters()
    {
        Fixture f;
        f.initialize();
        // A VPN comes up after start-up; its address is ours from the next refresh on.
        auto adapters = homeAdapters();
        adapters.append(adapter(QStringLiteral("tun1"), {QHostAddress(QStringLiteral("172.20.0.9"))}));
        f.interfaces->entries = adapters;
        f.service->startScanning();
        QVERIFY(f.channel->joined.contains(QStringLiteral("tun1")));
        f.channel->receive(announcement(QStringLiteral("echo"), kPeerFingerprint), QStringLiteral("172.20.0.9"));
        QVERIFY(f.service->devices().isEmpty());
    }

    void malformedDatagramsDropped_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"alias\":\"\xff\xfe\"}");
        // 0xE4 opens a three-byte sequence, but the closing quote comes where the third byte
        // should be.
        QTest::newRow("truncated UTF-8") << QByteArray("{\"alias\":\"\xe4\xb8\"}");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("empty") << QByteArray();
        // The object inside would be acceptable alone; the top level has to be an object.
        QTest::newRow("array") << QByteArray("[{\"alias\":\"x\"}]");
        QTest::newRow("string") << QByteArray("\"x\"");
        // From here on the JSON is well formed, but one field has a wrong type or range. The whole
        // datagram is refused, not just that field.
        QTest::newRow("number alias") << QByteArray("{\"alias\":5}");
        QTest::newRow("text port") << QByteArray("{\"port\":\"53317\"}");
        // A port has 16 bits, so 65535 is the highest value that fits.
        QTest::newRow("port out of range") << QByteArray("{\"port\":70000}");
        QTest::newRow("object fingerprint") << QByteArray("{\"fingerprint\":{}}");
        QTest::newRow("boolean deviceType") << QByteArray("{\"deviceType\":true}");
    }
    void malformedDatagramsDropped()
    {
        QFETCH(QByteArray, payload);
        Fixture f;
        f.initialize();
        QSignalSpy published(f.service.get(), &DiscoveryService::devicesChanged);
        f.channel->receive(payload, QStringLiteral("192.168.1.20"));
        QVERIFY(f.service->devices().isEmpty());
        // Nothing broke: the next good datagram is taken.
        f.channel->receive(announcement(QStringLiteral("ok"), kPeerFingerprint), QStringLiteral("192.168.1.21"));
        QCOMPARE(f.addresses(), QStringList{QStringLiteral("192.168.1.21")});
        // Publications are queued, so the spy is still empty here and wait() catches the good
        // datagram's. A count of 1 then shows that the malformed one published nothing.
        QVERIFY(published.wait());
        QCOMPARE(published.size(), 1);
    }

    void oneEntryPerAddressLatestWins()
    {
        Fixture f;
        f.initialize();
        QSignalSpy published(f.service.get(), &DiscoveryService::devicesChanged);
        f.channel->receive(announcement(QStringLiteral("first"), kPeerFingerprint), QStringLiteral("192.168.1.20"));
        // Same fingerprint as the entry before, yet a second entry: the table is keyed by address,
        // not by fingerprint.
        f.channel->receive(announcement(QStringLiteral("other"), kPeerFingerprint), QStringLiteral("192.168.1.30"));
        f.clock.advance(2s);
        // Another device (other fingerprint) now announcing from the first address replaces it in place.
        f.channel->receive(announcement(QStringLiteral("second"), QString(64, u'C')), QStringLiteral("192.168.1.20"));
        const QList<DeviceInfo> list = f.service->devices();
        QCOMPARE(f.addresses(), (QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.30")}));
        QCOMPARE(list[0].alias, QStringLiteral("second"));
        QCOMPARE(list[0].fingerprint, QString(64, u'C'));
        QCOMPARE(list[0].lastSeen, f.clock.now());

        // Listeners get a copy per change, after the change, in table order.
        QTRY_COMPARE(published.size(), 3);
        const auto last = published.last().at(0).value<QList<DeviceInfo>>();
        QCOMPARE(last, list);
        // By the time this was delivered the table held two entries. A size of 1 shows that the
        // copy was taken at the moment of the change, not at delivery.
        QCOMPARE(published.first().at(0).value<QList<DeviceInfo>>().size(), 1);
    }

    // An entry goes at the first tick that finds it at least 11 s old. Refreshed right at a tick,
    // it is 3, 6, 9 and then 12 s old, so it goes at 12 s. Refreshed 1 s after a tick, it is 2, 5,
    // 8 and 11 s old and goes at 11 s. Refreshed at 2999 ms, it is still listed at 9.001 s and
    // goes at 12.001 s.
    void entriesAgeOutElevenToFourteenSecondsAfterTheLastRefresh_data()
    {
        QTest::addColumn<int>("refreshAfterTickMs");
        QTest::newRow("right at a tick") << 0;
        QTest::newRow("0.5 s after a tick") << 500;
        QTest::newRow("1 s after a tick") << 1000;
        QTest::newRow("just before the next tick") << 2999;
    }
    void entriesAgeOutElevenToFourteenSecondsAfterTheLastRefresh()
    {
        QFETCH(int, refreshAfterTickMs);
        // The real tick runs every 20 ms; each one stands for one 3 s tick of the clock.
        Fixture f(homeAdapters(), DiscoveryService::Options{.cleanupInterval = 20ms});
        f.initialize();
        const TimePoint tick0 = f.clock.now();
        f.clock.set(tick0 + Millis(refreshAfterTickMs));
        const TimePoint refreshed = f.clock.now();
        f.channel->receive(announcement(QStringLiteral("peer"), kPeerFingerprint), QStringLiteral("192.168.1.20"));
        // Puts the clock at the next tick before any cleanup is processed, so the first one sees
        // an age of 3 s less the offset.
        f.clock.set(tick0 + DiscoveryService::cleanupInterval);

        std::optional<Millis> goneAfter;
        int ticks = 0;
        bool sawAddition = false;
        // Drives the clock from the publications: each tick publishes after its cleanup, and the
        // handler then moves the clock on for the next tick. The age must be read before the
        // advance, or it would come out 3 s too high.
        QMetaObject::Connection c =
            connect(f.service.get(), &DiscoveryService::devicesChanged, this, [&](const QList<DeviceInfo> &list) {
                if (!sawAddition) { // the publication of the refresh itself
                    sawAddition = true;
                    return;
                }
                ++ticks;
                // Ticks go on publishing empty lists afterwards; only the first one gives the time
                // of removal.
                if (list.isEmpty() && !goneAfter)
                    goneAfter = std::chrono::duration_cast<Millis>(f.clock.now() - refreshed);
                f.clock.advance(DiscoveryService::cleanupInterval);
            });
        QTRY_VERIFY(goneAfter.has_value());
        // The handler refers to local variables declared after the fixture, which are destroyed
        // before the service is.
        disconnect(c);
        QVERIFY2(*goneAfter >= 11s && *goneAfter <= 14s, qPrintable(QString::number(goneAfter->count())));
        QVERIFY(ticks >= 4); // every tick publishes, also when nothing was removed
    }

    // A peer that does not scan itself never announces: the devices page found it once, by the
    // subnet scan or by one announcement, and only the register probe can tell it is still there.
    void quietPeersStayListedWhileScanning_data()
    {
        QTest::addColumn<bool>("foundByScan");
        QTest::addColumn<bool>("keepScanning");
        QTest::addColumn<bool>("answering");
        QTest::newRow("found by the scan, answering") << true << true << true;
        QTest::newRow("announced once, answering") << false << true << true;
        QTest::newRow("found by the scan, then gone") << true << true << false;
        QTest::newRow("announced once, never answering") << false << true << false;
        QTest::newRow("answering, but scanning stopped") << true << false << true;
    }
    void quietPeersStayListedWhileScanning()
    {
        QFETCH(bool, foundByScan);
        QFETCH(bool, keepScanning);
        QFETCH(bool, answering);
        const QString peer = QStringLiteral("192.168.1.20");
        constexpr quint16 announcedPort = 53999;
        // An interval of an hour keeps periodic announcements out of the test, while cleanup runs
        // every 20 ms of real time.
        Fixture f(homeAdapters(), DiscoveryService::Options{.presenceInterval = 1h, .cleanupInterval = 20ms});
        f.initialize();
        DeviceInfo record = device(QStringLiteral("quiet"), kPeerFingerprint);
        record.port = announcedPort;
        const QByteArray body = json_fields::dump(record.toJson());
        if (foundByScan)
            f.script.answers.insert(peer, answerWith(kPeerFingerprint, body));
        f.service->startScanning();
        // The script has no answer for the peer at this point, so the scan cannot be what lists it
        // in these rows.
        if (!foundByScan)
            f.channel->receive(body, peer);
        QTRY_VERIFY(f.service->hasFinishedScan());
        QCOMPARE(f.addresses(), QStringList{peer});
        if (!keepScanning)
            f.service->stopScanning();
        // Switched only after the scan has finished, so from here on the script affects repeated
        // probes alone.
        if (answering)
            f.script.answers.insert(peer, answerWith(kPeerFingerprint, body));
        else
            f.script.answers.remove(peer);
        // Leaves the subnet scan's own probes out of the counts below.
        const qsizetype probesBefore = f.script.started.size();

        // Two minutes of cleanup ticks, each one seeing the clock a tick further on.
        TimePoint lastSeen = f.service->devices()[0].lastSeen;
        std::optional<Millis> goneAfter;
        for (int tick = 0; tick < 40 && !goneAfter; ++tick) {
            // An answer still on its way would otherwise be stamped with the advanced clock.
            QVERIFY(QTest::qWaitFor([&] { return f.script.inFlight == 0; }));
            // Without this flush, the new spy could catch an earlier publication and wait() would
            // return before the tick had run.
            QCoreApplication::sendPostedEvents(); // publications of earlier answers
            QSignalSpy published(f.service.get(), &DiscoveryService::devicesChanged);
            f.clock.advance(DiscoveryService::cleanupInterval);
            QVERIFY(published.wait());
            // The tick may have started a probe; its answer has to be in before the list is read,
            // or lastSeen would be out of date.
            QVERIFY(QTest::qWaitFor([&] { return f.script.inFlight == 0; }));
            const QList<DeviceInfo> listed = f.service->devices();
            // Measured from the last refresh seen while the entry was listed, not from the start
            // of the loop.
            if (listed.isEmpty())
                goneAfter = std::chrono::duration_cast<Millis>(f.clock.now() - lastSeen);
            else
                lastSeen = listed[0].lastSeen;
        }

        const QStringList reprobes = f.script.started.mid(probesBefore);
        if (keepScanning && answering) {
            QVERIFY(!goneAfter);
            // Asked again at most every other tick, at the port it gave.
            QVERIFY2(reprobes.size() >= 10 && reprobes.size() <= 20, qPrintable(QString::number(reprobes.size())));
            QVERIFY(std::all_of(reprobes.cbegin(), reprobes.cend(), [&](const QString &a) { return a == peer; }));
            const QList<quint16> ports = f.script.ports.mid(probesBefore);
            QVERIFY(std::all_of(ports.cbegin(), ports.cend(), [](quint16 p) { return p == announcedPort; }));
        } else {
            QVERIFY(goneAfter);
            // With nothing refreshing the entry, its age is 3, 6, 9 and then 12 s in successive
            // rounds, so it is gone in the fourth.
            QVERIFY2(*goneAfter > 10s && *goneAfter <= 14s, qPrintable(QString::number(goneAfter->count())));
            if (!keepScanning)
                QVERIFY(reprobes.isEmpty());
        }
    }

    void tableAgeThresholdIsWholeSeconds()
    {
        DeviceTable table;
        const TimePoint t0 = ManualClock().now();
        DeviceInfo d = device(QStringLiteral("p"), kPeerFingerprint, QStringLiteral("10.0.0.2"));
        d.lastSeen = t0;
        table.addOrUpdate(d);
        // The age is cut to whole seconds and must exceed the limit: 10999 ms counts as 10 and
        // stays, 11 s goes. The return value is the number of entries removed.
        QCOMPARE(table.removeOlderThan(t0 + 10999ms, 10), 0);
        QCOMPARE(table.removeOlderThan(t0 + 11s, 10), 1);
    }

    void tableIsBounded()
    {
        DeviceTable table;
        for (int i = 0; i < DeviceTable::maxEntries + 5; ++i)
            table.addOrUpdate(
                device(QStringLiteral("d"), kPeerFingerprint, QStringLiteral("10.%1.%2.1").arg(i / 256).arg(i % 256)));
        QCOMPARE(table.size(), DeviceTable::maxEntries);
        // Known addresses are still refreshed in place; the five first seen made room.
        table.addOrUpdate(device(QStringLiteral("new"), kPeerFingerprint, QStringLiteral("10.0.5.1")));
        QCOMPARE(table.size(), DeviceTable::maxEntries);
        QCOMPARE(table.devices()[0].alias, QStringLiteral("new"));
    }

    void scanProbesTheSubnetInGroupsOfFifty()
    {
        Fixture f;
        f.initialize(QStringLiteral("192.168.1.7"));
        // Uneven answer times: a group ends only when its slowest probe has.
        f.script.delay = [](const QString &a) { return Millis(a.section(u'.', 3).toInt() % 7); };
        f.runScan();

        QStringList expected;
        // The last octet runs to 255 inclusive, and the device's own 7 is left out, which makes
        // 254 probes.
        for (int host = 1; host <= 255; ++host) {
            if (host != 7)
                expected.append(QStringLiteral("192.168.1.%1").arg(host));
        }
        QCOMPARE(f.script.started, expected);
        QCOMPARE(f.script.maxInFlight, DiscoveryService::maxProbesInFlight);
        for (qsizetype i = 0; i < f.script.started.size(); ++i) {
            // Probe i belongs to group i / 50, which starts once every earlier probe has finished.
            const int group = static_cast<int>(i) / DiscoveryService::maxProbesInFlight;
            // Probe 120 is in group 2 and must see exactly 100 finished. A sliding window that
            // refilled free slots would fail here, although its peak would also be 50. The last
            // group holds only 4 probes.
            QCOMPARE(f.script.finishedAtStart[i], group * DiscoveryService::maxProbesInFlight);
        }
        QVERIFY(std::all_of(f.script.ports.cbegin(), f.script.ports.cend(),
                            [](quint16 p) { return p == ProtocolConstants::port(); }));
        QVERIFY(f.printed.isEmpty());
    }

    void probeAnswerDecides_data()
    {
        const QString fp = kPeerFingerprint;
        const QByteArray body = announcement(QStringLiteral("peer"), fp);
        QTest::addColumn<ProbeAnswer>("answer");
        QTest::addColumn<bool>("kept");
        QTest::newRow("fingerprint matches certificate") << answerWith(fp, body) << true;
        QTest::newRow("fingerprint of another certificate") << answerWith(QString(64, u'D'), body) << false;
        QTest::newRow("no certificate recorded") << answerWith(QString(), body) << false;
        QTest::newRow("empty fingerprint in answer")
            << answerWith(fp, announcement(QStringLiteral("peer"), QString())) << false;
        // The two strings are equal here, so equality alone is not enough: an empty fingerprint is
        // never accepted.
        QTest::newRow("both empty") << answerWith(QString(), announcement(QStringLiteral("peer"), QString())) << false;
        // The comparison is exact, with no folding of case.
        QTest::newRow("lower-case rendering") << answerWith(fp.toLower(), body) << false;
        QTest::newRow("status 404") << answerWith(fp, body, 404) << false;
        // The body is a good one, so success codes in general do not count; 200 does.
        QTest::newRow("status 204") << answerWith(fp, body, 204) << false;
        QTest::newRow("array body") << answerWith(fp, QByteArray("[]")) << false;
        QTest::newRow("not JSON") << answerWith(fp, QByteArray("<html>")) << false;
        QTest::newRow("wrong types") << answerWith(fp, QByteArray("{\"fingerprint\":7}")) << false;
    }
    void probeAnswerDecides()
    {
        QFETCH(ProbeAnswer, answer);
        QFETCH(bool, kept);
        Fixture f;
        f.initialize();
        f.script.answers.insert(QStringLiteral("192.168.1.20"), answer);
        f.runScan();
        QCOMPARE(f.addresses(), kept ? QStringList{QStringLiteral("192.168.1.20")} : QStringList{});
        if (kept) {
            QCOMPARE(f.service->devices()[0].alias, QStringLiteral("peer"));
            QCOMPARE(f.service->devices()[0].lastSeen, f.clock.now());
        }
    }

    void scanWithoutUsableAddress_data()
    {
        // The rows that use this address expect no probe at all, so the service must not take it
        // as a subnet to scan.
        const QString defaultIp = scrambled::defaultIp.decode();
        QTest::addColumn<QString>("localAddress");
        QTest::addColumn<QList<NetworkInterfaceEntry>>("adapters");
        QTest::addColumn<bool>("listingFails");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("firstTarget");
        QTest::newRow("no adapters") << defaultIp << QList<NetworkInterfaceEntry>{} << false
                                     << QStringList{kSkipMessage} << QString();
        // The order is part of the check: first the failure with the lister's own text, then the
        // skip message.
        QTest::newRow("adapters cannot be listed")
            << defaultIp << QList<NetworkInterfaceEntry>{} << true
            << QStringList{QStringLiteral("[Discovery] 获取本机网络接口失败: netlink unavailable"), kSkipMessage}
            << QString();
        // Unlike an empty list, an adapter without IPv4 ends the scan silently: no probe and no
        // message.
        QTest::newRow("only IPv6") << defaultIp
                                   << QList<NetworkInterfaceEntry>{adapter(
                                          QStringLiteral("eth0"), {QHostAddress(QStringLiteral("2001:db8::5"))})}
                                   << false << QStringList{} << QString();
        QTest::newRow("public record address, LAN adapter")
            << QStringLiteral("203.0.113.9")
            << QList<NetworkInterfaceEntry>{adapter(QStringLiteral("eth0"), {QHostAddress(QStringLiteral("10.1.2.3"))})}
            << false << QStringList{} << QStringLiteral("10.1.2.1");
    }
    void scanWithoutUsableAddress()
    {
        QFETCH(QString, localAddress);
        QFETCH(QList<NetworkInterfaceEntry>, adapters);
        QFETCH(bool, listingFails);
        QFETCH(QStringList, messages);
        QFETCH(QString, firstTarget);
        Fixture f(adapters, {}, listingFails);
        f.initialize(localAddress);
        f.runScan();
        QCOMPARE(f.printed, messages);
        // value(0) yields an empty string when no probe was started, which is what an empty
        // firstTarget stands for.
        QCOMPARE(f.script.started.value(0), firstTarget);
    }

    void stopScanningLetsARunningScanFinish()
    {
        Fixture f(homeAdapters(), DiscoveryService::Options{.presenceInterval = 10ms});
        f.initialize();
        // Six groups of at least 30 ms each keep the scan running long after stopScanning, leaving
        // time for many 10 ms presence ticks if that timer were still active.
        f.script.delay = [](const QString &) { return Millis(30); };
        f.script.answers.insert(QStringLiteral("192.168.1.20"),
                                answerWith(kPeerFingerprint, announcement(QStringLiteral("late"), kPeerFingerprint)));
        f.service->startScanning();
        QVERIFY(f.service->isScanning());
        f.service->stopScanning();
        QVERIFY(!f.service->isScanning());
        const qsizetype announced = f.channel->sent.size();
        // Host 20 is in the first group, whose probes end only after scanning was stopped, so a
        // late answer is still taken.
        QTRY_COMPARE(f.addresses(), QStringList{QStringLiteral("192.168.1.20")});
        QTRY_COMPARE(f.script.finished, 254);
        QCOMPARE(f.channel->sent.size(), announced); // no announcement after stopScanning
    }

    void nothingPublishedAfterStop()
    {
        Fixture f(homeAdapters(), DiscoveryService::Options{.presenceInterval = 10ms, .cleanupInterval = 10ms});
        f.initialize();
        f.script.delay = [](const QString &) { return Millis(20); };
        f.script.answers.insert(QStringLiteral("192.168.1.20"),
                                answerWith(kPeerFingerprint, announcement(QStringLiteral("late"), kPeerFingerprint)));
        QSignalSpy published(f.service.get(), &DiscoveryService::devicesChanged);
        f.service->startScanning();
        // Changes the table at once but only queues the publication, so stop() has one pending
        // that it must suppress.
        f.channel->receive(announcement(QStringLiteral("a"), kPeerFingerprint), QStringLiteral("192.168.1.30"));
        QCOMPARE(f.service->devices().size(), 1); // its publication is still queued
        f.service->stop();
        QVERIFY(f.service->devices().isEmpty());
        QVERIFY(!f.channel->opened);
        QVERIFY(!f.service->isScanning());
        // The fake still emits although it is closed, so dropping this datagram is up to the
        // service.
        f.channel->receive(announcement(QStringLiteral("b"), kPeerFingerprint), QStringLiteral("192.168.1.31"));
        QTest::qWait(150); // several cleanup and presence intervals, and the first probe group
        // Covers the publication queued before stop(), the late answer from host 20 and the
        // cleanup ticks, which would publish even without a change.
        QCOMPARE(published.size(), 0);
        QVERIFY(f.service->devices().isEmpty());
        QCOMPARE(f.script.started.size(), 50); // no new probe group after stop
    }
};

// Runs with a QCoreApplication and no GUI; the timers and queued signals used here need its event
// loop.
QTEST_GUILESS_MAIN(TestDiscoveryService)
#include "test_discovery_service.moc"
