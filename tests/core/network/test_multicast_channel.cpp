// The real datagram channel, on the loopback-only namespace of the test harness: two sockets
// share one port, join the group, and hear each other. The port is not the protocol's, so
// that no other test running alongside can be heard.
#include <QSignalSpy>
#include <QTest>

#include "core/network/discovery/multicast_channel.h"
#include "core/network/protocol/constants.h"
#include "support/test_env.h"

using namespace wispline;

class TestMulticastChannel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void twoChannelsOnOnePortHearEachOther_data()
    {
        QTest::addColumn<QStringList>("interfaces");
        QTest::newRow("default route") << QStringList{};
        QTest::newRow("named interface") << QStringList{QStringLiteral("lo")};
    }
    void twoChannelsOnOnePortHearEachOther()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QStringList, interfaces);
        const QHostAddress group(ProtocolConstants::multicastAddress());
        const quint16 port = ProtocolConstants::port() + 83;
        UdpMulticastChannel a;
        UdpMulticastChannel b;
        QVERIFY(a.open(group, port, interfaces));
        QVERIFY(b.open(group, port, interfaces)); // address reuse
        QSignalSpy heard(&b, &MulticastChannel::datagramReceived);

        a.send(QByteArray("{\"alias\":\"a\"}"), interfaces);
        QVERIFY(heard.wait(3000));
        QCOMPARE(heard.first().at(0).toByteArray(), QByteArray("{\"alias\":\"a\"}"));
        // Sent out of a named interface, the datagram carries that interface's address. (By the
        // default route of the harness's namespace the kernel leaves the source unspecified.)
        if (!interfaces.isEmpty())
            QCOMPARE(heard.first().at(1).toString(), QStringLiteral("127.0.0.1"));

        b.close();
        QVERIFY(!b.isOpen());
        a.send(QByteArray("{}"), interfaces);
        QTest::qWait(200);
        QCOMPARE(heard.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMulticastChannel)
#include "test_multicast_channel.moc"
