// The recent devices: newest first, one per address, at most 20, readable even when damaged.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/device_history.h"
#include "core/storage/kv/kv_collection.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

const TimePoint t0 = TimePoint{} + seconds(1714566896);

DeviceRecord device(const QString &ip, int second, const QString &alias = u"A"_s)
{
    return DeviceRecord{ip, 53317, u"2.0"_s, DeviceType::desktop, alias, u"PC"_s, u"FP"_s, t0 + seconds(second)};
}

QStringList ips(const QList<DeviceRecord> &records)
{
    QStringList out;
    for (const DeviceRecord &r : records)
        out << r.ip;
    return out;
}

KvMap goodMap()
{
    return device(u"10.0.0.9"_s, 0).toMap().toMap();
}

// goodMap() with one field replaced (or removed when `value` is absent).
KvValue withField(const QString &key, std::optional<KvValue> value)
{
    KvMap out;
    for (const auto &[k, v] : goodMap()) {
        if (k.toString() != key)
            out.append({k, v});
        else if (value)
            out.append({k, *value});
    }
    return out;
}

} // namespace

class TestDeviceHistory final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KvCollection> m_settings;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(test::scratchRoot() + u"/history-XXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
    }
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    void emptyStore() { QVERIFY(DeviceHistoryRepository(*m_settings).records().isEmpty()); }

    // Each add is "ip@second"; the result is the ips as records() lists them.
    void addRecord_data()
    {
        QTest::addColumn<QStringList>("adds");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("newest first") << QStringList{u"a@1"_s, u"b@2"_s, u"c@3"_s} << QStringList{u"c"_s, u"b"_s, u"a"_s};
        QTest::newRow("same ip replaced and first")
            << QStringList{u"a@1"_s, u"b@2"_s, u"a@3"_s} << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("read order is by time")
            << QStringList{u"a@5"_s, u"b@1"_s} << QStringList{u"a"_s, u"b"_s};
        QStringList many, kept;
        for (int i = 1; i <= 21; ++i) {
            many << u"d%1@%1"_s.arg(i);
            kept.prepend(u"d%1"_s.arg(i));
        }
        kept.removeLast(); // d1, the oldest
        QTest::newRow("21st drops the oldest") << many << kept;
        QStringList rest = kept;
        rest.removeOne(u"d5"_s);
        QTest::newRow("re-adding a kept one drops nothing") << (many + QStringList{u"d5@30"_s})
                                                            << (QStringList{u"d5"_s} + rest);
    }
    void addRecord()
    {
        QFETCH(QStringList, adds);
        QFETCH(QStringList, expected);
        DeviceHistoryRepository repo(*m_settings);
        for (const QString &add : adds)
            repo.addRecord(device(add.section(u'@', 0, 0), add.section(u'@', 1).toInt()));
        QCOMPARE(ips(repo.records()), expected);
        QCOMPARE(ips(DeviceHistoryRepository(*m_settings).records()), expected); // any view
    }

    void replacedWhateverTheAlias()
    {
        DeviceHistoryRepository repo(*m_settings);
        repo.addRecord(device(u"10.0.0.1"_s, 1, u"Old"_s));
        DeviceRecord renamed = device(u"10.0.0.1"_s, 2, u"New"_s);
        renamed.fingerprint = u"OTHER"_s;
        repo.addRecord(renamed);
        QCOMPARE(repo.records(), QList<DeviceRecord>{renamed});
    }

    // The stored list: tag 10 of tag 11 maps with the fields in order and the time as local text.
    void storedForm()
    {
        DeviceRecord r = device(u"10.0.0.7"_s, 0);
        r.lastSeen += microseconds(789012);
        DeviceHistoryRepository(*m_settings).addRecord(r);
        const KvValue expected = KvList{KvMap{
            {u"ip"_s, u"10.0.0.7"_s},
            {u"port"_s, 53317},
            {u"protocolVersion"_s, u"2.0"_s},
            {u"deviceType"_s, u"desktop"_s},
            {u"alias"_s, u"A"_s},
            {u"modelName"_s, u"PC"_s},
            {u"fingerprint"_s, u"FP"_s},
            {u"lastSeen"_s, formatLocalIsoTime(r.lastSeen)},
        }};
        QCOMPARE(m_settings->get(u"device_history"_s), expected);
        QVERIFY(formatLocalIsoTime(r.lastSeen).endsWith(u".789012"));

        QFile file(m_settings->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // key kind 1, length 14, the key, tag 10, one element, tag 11, eight pairs, tag 4 "ip"
        const QByteArray frameStart = QByteArray("\x01\x0e" "device_history" "\x0a\x01\x00\x00\x00\x0b\x08\x00\x00\x00"
                                                 "\x04\x02\x00\x00\x00ip", 32);
        QVERIFY(file.readAll().contains(frameStart));

        m_settings.reset();
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
        QCOMPARE(DeviceHistoryRepository(*m_settings).records(), QList<DeviceRecord>{r}); // lastSeen equal
    }

    void deviceInfo()
    {
        DeviceInfo info;
        info.alias = u"Phone"_s;
        info.modelName = u"Pixel"_s;
        info.deviceType = DeviceType::web;
        info.fingerprint = u"ABCD"_s;
        info.port = 4000;
        info.protocolVersion = u"1.0"_s;
        info.address = u"192.168.1.20"_s;
        info.lastSeen = t0;
        const DeviceRecord r = DeviceRecord::fromDeviceInfo(info, t0);
        QCOMPARE(r.ip, u"192.168.1.20"_s);
        QCOMPARE(r.toDeviceInfo(), info);
    }

    // A damaged element is left out; the rest stay readable, and the next add keeps them.
    void damagedElements_data()
    {
        QTest::addColumn<KvValue>("bad");
        QTest::newRow("text instead of map") << KvValue(u"garbage"_s);
        QTest::newRow("null") << KvValue();
        QTest::newRow("missing ip") << withField(u"ip"_s, std::nullopt);
        QTest::newRow("port as text") << withField(u"port"_s, KvValue(u"53317"_s));
        QTest::newRow("port out of range") << withField(u"port"_s, KvValue(70000));
        QTest::newRow("unknown device type") << withField(u"deviceType"_s, KvValue(u"toaster"_s));
        QTest::newRow("time does not parse") << withField(u"lastSeen"_s, KvValue(u"yesterday"_s));
        QTest::newRow("time as number") << withField(u"lastSeen"_s, KvValue(1714566896));
        QTest::newRow("alias as bool") << withField(u"alias"_s, KvValue(true));
    }
    void damagedElements()
    {
        QFETCH(KvValue, bad);
        m_settings->put(u"device_history"_s, KvList{device(u"a"_s, 2).toMap(), bad, device(u"b"_s, 1).toMap()});
        DeviceHistoryRepository repo(*m_settings);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"device_history"_s));
        QCOMPARE(ips(repo.records()), (QStringList{u"a"_s, u"b"_s}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"device_history"_s));
        repo.addRecord(device(u"c"_s, 3));
        QCOMPARE(ips(repo.records()), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    }

    void notAList()
    {
        m_settings->put(u"device_history"_s, KvValue(u"not a list"_s));
        DeviceHistoryRepository repo(*m_settings);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"device_history"_s));
        QVERIFY(repo.records().isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"device_history"_s));
        repo.addRecord(device(u"a"_s, 1));
        QCOMPARE(ips(repo.records()), QStringList{u"a"_s});
    }
};

QTEST_GUILESS_MAIN(TestDeviceHistory)
#include "test_device_history.moc"
