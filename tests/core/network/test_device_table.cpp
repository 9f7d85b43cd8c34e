// The table of visible peers: bounded, and when full it makes room for a newcomer by dropping
// the entry seen longest ago, keeping the order and the address index in step.
#include <QTest>

#include "core/network/discovery/device_table.h"

using namespace wispline;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

const TimePoint t0 = ManualClock().now();

QString addressOf(qsizetype i)
{
    return u"10.1.%1.%2"_s.arg(i / 256).arg(i % 256);
}

DeviceInfo seen(const QString &address, TimePoint at, const QString &alias = u"spoof"_s)
{
    DeviceInfo d;
    d.alias = alias;
    d.address = address;
    d.lastSeen = at;
    return d;
}

QStringList addresses(const DeviceTable &table)
{
    QStringList out;
    for (const DeviceInfo &d : table.devices())
        out << d.address;
    return out;
}

} // namespace

class TestDeviceTable final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A full table of sources that keep refreshing, all but one: a newcomer takes the place of
    // the one not seen since, wherever it stood, and everything else keeps its place.
    void newcomerReplacesTheLongestUnseen_data()
    {
        QTest::addColumn<qsizetype>("stale");
        QTest::newRow("first") << qsizetype(0);
        QTest::newRow("middle") << DeviceTable::maxEntries / 2;
        QTest::newRow("last") << DeviceTable::maxEntries - 1;
    }
    void newcomerReplacesTheLongestUnseen()
    {
        QFETCH(qsizetype, stale);
        DeviceTable table;
        QStringList expected;
        for (qsizetype i = 0; i < DeviceTable::maxEntries; ++i) {
            table.addOrUpdate(seen(addressOf(i), t0));
            expected << addressOf(i);
        }
        for (qsizetype i = 0; i < DeviceTable::maxEntries; ++i) {
            if (i != stale)
                table.addOrUpdate(seen(addressOf(i), t0 + 1s + std::chrono::milliseconds(i)));
        }
        QCOMPARE(addresses(table), expected); // refreshes replace in place

        table.addOrUpdate(seen(u"192.168.1.20"_s, t0 + 5s, u"newcomer"_s));
        expected.removeAt(stale);
        expected << u"192.168.1.20"_s;
        QCOMPARE(table.size(), DeviceTable::maxEntries);
        QCOMPARE(addresses(table), expected);
        QCOMPARE(table.devices().last().alias, u"newcomer"_s);

        // The index follows the shifted entries: each update lands on its own entry.
        QList<qsizetype> updated;
        for (qsizetype i : {qsizetype(0), stale + 1, DeviceTable::maxEntries - 1}) {
            if (i == stale || i >= DeviceTable::maxEntries)
                continue;
            table.addOrUpdate(seen(addressOf(i), t0 + 6s, u"updated"_s));
            updated << i;
            QCOMPARE(table.devices().at(expected.indexOf(addressOf(i))).alias, u"updated"_s);
        }
        table.addOrUpdate(seen(u"192.168.1.20"_s, t0 + 6s, u"again"_s));
        QCOMPARE(table.devices().last().alias, u"again"_s);
        QCOMPARE(addresses(table), expected);

        // The next newcomer drops the longest unseen of the rest: the earliest refresh.
        qsizetype oldest = 0;
        while (oldest == stale || updated.contains(oldest))
            ++oldest;
        table.addOrUpdate(seen(u"192.168.1.21"_s, t0 + 7s));
        expected.removeOne(addressOf(oldest));
        expected << u"192.168.1.21"_s;
        QCOMPARE(addresses(table), expected);
    }

    // Equally old entries leave in the order they came.
    void equalAgesLeaveInTableOrder()
    {
        DeviceTable table;
        for (qsizetype i = 0; i < DeviceTable::maxEntries + 3; ++i)
            table.addOrUpdate(seen(addressOf(i), t0));
        QCOMPARE(table.size(), DeviceTable::maxEntries);
        QCOMPARE(table.devices().first().address, addressOf(3));
        QCOMPARE(table.devices().last().address, addressOf(DeviceTable::maxEntries + 2));
    }
};

QTEST_GUILESS_MAIN(TestDeviceTable)
#include "test_device_table.moc"
