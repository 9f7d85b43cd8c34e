// The private-network harness itself: the suite runs with loopback only, and a LAN made from
// inside it connects its hosts to each other and to nothing else.
#include <QNetworkInterface>
#include <QTest>

#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline::test;

class TestLanHarness final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void suiteSeesOnlyLoopback()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            QVERIFY2(iface.flags().testFlag(QNetworkInterface::IsLoopBack), qPrintable(iface.name()));
        }
    }

    void lanHostsReachEachOtherOnly()
    {
        WISPLINE_REQUIRE_LAN();
        Lan lan(QStringLiteral("wlharness"), 2);
        QVERIFY(lan.isUp());
        QByteArray out;
        QCOMPARE(lan.run(1, {QStringLiteral("ip"), QStringLiteral("-br"), QStringLiteral("addr")}, &out), 0);
        QVERIFY2(out.contains("10.77.0.1/24"), out.constData());
        QCOMPARE(lan.run(1, {QStringLiteral("ping"), QStringLiteral("-c1"), QStringLiteral("-W2"),
                             QStringLiteral("10.77.0.2")}),
                 0);
        // The namespace the suite runs in has no route to the LAN.
        QVERIFY(QProcess::execute(QStringLiteral("ping"), {QStringLiteral("-c1"), QStringLiteral("-W1"),
                                                           QStringLiteral("10.77.0.2")})
                != 0);
    }
};

QTEST_GUILESS_MAIN(TestLanHarness)
#include "test_lan_harness.moc"
