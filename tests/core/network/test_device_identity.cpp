// This device's DeviceInfo and the choice of the address that peers should use, over fixed
// interface lists (no real interface is read).
#include <QTest>

#include "core/network/device_identity.h"
#include "core/network/protocol/constants.h"

using namespace wispline;

namespace {

// "name=addr,addr; name=addr" in enumeration order; a name ending in "(loopback)" marks a
// loopback interface.
QList<NetworkInterfaceEntry> parseInterfaces(const QString &table)
{
    QList<NetworkInterfaceEntry> result;
    // Empty parts are skipped, so an empty table gives an empty list rather than one nameless
    // interface.
    for (QString item : table.split(u';', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        // Each item needs its '=', even when no address follows, because the name and the
        // addresses are cut at this position.
        const qsizetype eq = item.indexOf(u'=');
        NetworkInterfaceEntry entry;
        entry.name = item.left(eq);
        // All interfaces count as up and running, so the choice depends only on the loopback flag,
        // the addresses and their order.
        entry.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
        if (entry.name.endsWith(u"(loopback)"))
            entry.flags |= QNetworkInterface::IsLoopBack;
        for (const QString &text : item.mid(eq + 1).split(u',', Qt::SkipEmptyParts)) {
            const QHostAddress address(text);
            Q_ASSERT(!address.isNull());
            entry.addresses.append(address);
        }
        result.append(entry);
    }
    return result;
}

// The fields are public so that a test can change what the next listing returns, even after the
// service has taken ownership.
class FakeLister final : public NetworkInterfaceLister {
public:
    QList<NetworkInterfaceEntry> list;
    bool fail = false;
    QList<NetworkInterfaceEntry> interfaces() const override
    {
        // Stands for a system call that fails; the service is expected to absorb the exception and
        // use its default address.
        if (fail)
            throw std::runtime_error("listing failed");
        return list;
    }
};

class FakeName final : public DeviceNameReader {
public:
    QString name;
    QString computerName() const override { return name; }
};

} // namespace

class TestDeviceIdentity final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chooseAddress_data()
    {
        QTest::addColumn<QString>("interfaces"); // "name=addr,addr; name=..."
        QTest::addColumn<QString>("expected"); // empty: nothing found

        // Both addresses count as LAN, so enumeration order decides, even in favour of a virtual
        // adapter.
        QTest::newRow("virtual 172.20 before Wi-Fi") << "vEthernet=172.20.0.1; wlan0=192.168.1.5"
                                                     << "172.20.0.1";
        QTest::newRow("only a public IPv4") << "eth0=203.0.113.7" << "203.0.113.7";
        QTest::newRow("only global IPv6") << "eth0=2001:db8::1,2001:db8::2; eth1=2001:db8::3"
                                          << "2001:db8::1";
        QTest::newRow("no interfaces") << "" << "";
        QTest::newRow("loopback interface only") << "lo(loopback)=127.0.0.1,::1" << "";
        QTest::newRow("172.217 outside the private range") << "eth0=2001:db8::1,172.217.0.1"
                                                           << "172.217.0.1";
        // Rank goes before order: the LAN address wins although a public one is listed first.
        QTest::newRow("private after public on one interface") << "eth0=8.8.8.8,10.0.0.2" << "10.0.0.2";
        QTest::newRow("prefixes of equal rank") << "a=10.1.2.3; b=192.168.0.2" << "10.1.2.3";
        // 192.169 and 100.64 resemble LAN prefixes but earn no preference, so the first address is
        // taken.
        QTest::newRow("near misses are not LAN") << "a=192.169.0.1,100.64.0.1; b=2001:db8::9"
                                                 << "192.169.0.1";
        QTest::newRow("link-local left out") << "eth0=169.254.3.4,fe80::1,2001:db8::5" << "2001:db8::5";
        QTest::newRow("only link-local") << "eth0=169.254.3.4,fe80::1" << "";
        QTest::newRow("loopback address elsewhere") << "eth0=127.0.0.2,::1,203.0.113.9" << "203.0.113.9";
        QTest::newRow("LAN address on a loopback interface")
            << "lo(loopback)=10.9.9.9; eth0=203.0.113.9" << "203.0.113.9";
        QTest::newRow("interface without addresses") << "tun0=; eth0=10.0.0.7" << "10.0.0.7";
    }

    void chooseAddress()
    {
        QFETCH(QString, interfaces);
        QFETCH(QString, expected);
        const std::optional<QString> chosen = DeviceIdentityService::chooseLocalIp(parseInterfaces(interfaces));
        // Finding no address reads as the empty string, which is how the rows express it.
        QCOMPARE(chosen.value_or(QString()), expected);
    }

    void isLanIp_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("lan");
        QTest::newRow("192.168.") << "192.168.7.1" << true;
        QTest::newRow("10.") << "10.0.0.1" << true;
        QTest::newRow("172. private") << "172.31.255.1" << true;
        // Everything that begins with "172." counts as LAN, which is wider than the private range.
        QTest::newRow("172. public, not narrowed") << "172.217.0.1" << true;
        QTest::newRow("100.") << "100.1.1.1" << false;
        QTest::newRow("192.169.") << "192.169.1.1" << false;
        // Unique local IPv6 addresses are private too, but the test for LAN accepts IPv4 alone.
        QTest::newRow("IPv6") << "fd00::10" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isLanIp()
    {
        QFETCH(QString, address);
        QFETCH(bool, lan);
        QCOMPARE(DeviceIdentityService::isLanIp(address), lan);
    }

    void initialize_data()
    {
        QTest::addColumn<QString>("interfaces"); // "name=addr,addr; name=..."
        QTest::addColumn<bool>("listingFails");
        QTest::addColumn<QString>("computerName");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("address");

        // 32 times two digits gives 64 characters, the length of a SHA-256 digest in hex.
        const QString fp = QStringLiteral("0A").repeated(32);
        QTest::newRow("LAN address") << "eth0=192.168.1.5" << false << "desk.example.lan" << fp
                                     << "192.168.1.5";
        QTest::newRow("empty fingerprint") << "eth0=10.0.0.3" << false << "desk" << "" << "10.0.0.3";
        QTest::newRow("no computer name") << "eth0=10.0.0.3" << false << "" << fp << "10.0.0.3";
        QTest::newRow("no network") << "" << false << "desk" << fp << DeviceIdentityService::defaultIp();
        // The list holds a usable address, but the exception comes before it is returned, so the
        // default is expected and not 10.0.0.3.
        QTest::newRow("listing fails") << "eth0=10.0.0.3" << true << "desk" << fp
                                       << DeviceIdentityService::defaultIp();
    }

    void initialize()
    {
        QFETCH(QString, interfaces);
        QFETCH(bool, listingFails);
        QFETCH(QString, computerName);
        QFETCH(QString, fingerprint);
        QFETCH(QString, address);

        auto lister = std::make_unique<FakeLister>();
        lister->list = parseInterfaces(interfaces);
        lister->fail = listingFails;
        auto name = std::make_unique<FakeName>();
        name->name = computerName;
        // Declared before the service so that it is destroyed after it.
        ManualClock clock;
        DeviceIdentityService service(std::move(lister), std::move(name), clock);
        // There is no record until initialize() has run, so callers must check before they
        // dereference it.
        QVERIFY(!service.localDevice());

        // The call is a coroutine; waitFor runs the event loop until it has finished and hands
        // back its result.
        const DeviceInfo device = QCoro::waitFor(service.initialize(QStringLiteral("我的设备"), fingerprint));
        QCOMPARE(device.alias, QStringLiteral("我的设备"));
        QCOMPARE(device.modelName, computerName);
        QCOMPARE(device.deviceType, DeviceType::desktop);
        QCOMPARE(device.fingerprint, fingerprint);
        QCOMPARE(device.port, int(ProtocolConstants::port()));
        QCOMPARE(device.protocolVersion, QStringLiteral("2.0"));
        QCOMPARE(device.address, address);
        // The manual clock moves only when told to, so the times can be compared exactly.
        QCOMPARE(device.lastSeen, clock.now());
        // The record that is returned is also the one the service keeps.
        QCOMPARE(service.localDevice(), device);
        QCOMPARE(device.toJson()["deviceType"].get<std::string>(), std::string("desktop"));
    }

    // A new alias gives a fresh record: new alias, same fingerprint, address and lastSeen
    // looked up again; the earlier record stays as it was.
    void aliasChange()
    {
        auto lister = std::make_unique<FakeLister>();
        // Taken before the move below; it stays valid because the service owns the lister from
        // then on and outlives each use here.
        FakeLister *interfaces = lister.get();
        interfaces->list = parseInterfaces(QStringLiteral("eth0=192.168.1.5"));
        ManualClock clock;
        DeviceIdentityService service(std::move(lister), std::make_unique<FakeName>(), clock);
        const QString fp = QStringLiteral("FF").repeated(32);

        const DeviceInfo first = QCoro::waitFor(service.initialize(QStringLiteral("old"), fp));
        // The network changes between the two calls, so an address kept from the first one would
        // show.
        interfaces->list = parseInterfaces(QStringLiteral("eth0=10.0.0.8"));
        clock.advance(std::chrono::seconds(42));
        // The fingerprint comes from the stored record, as a caller that changes just the alias
        // would pass it.
        const DeviceInfo second =
            QCoro::waitFor(service.initialize(QStringLiteral("new"), service.localDevice()->fingerprint));

        QCOMPARE(second.alias, QStringLiteral("new"));
        QCOMPARE(second.fingerprint, fp);
        QCOMPARE(second.address, QStringLiteral("10.0.0.8"));
        QCOMPARE(second.lastSeen, first.lastSeen + std::chrono::seconds(42));
        // The first result is a copy of its own, so replacing the stored record leaves it alone.
        QCOMPARE(first.alias, QStringLiteral("old"));
        QCOMPARE(first.address, QStringLiteral("192.168.1.5"));
        QCOMPARE(service.localDevice(), second);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
