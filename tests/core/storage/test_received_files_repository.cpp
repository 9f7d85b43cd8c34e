// The received files: newest first, at most 100, removable by id, readable even when damaged.
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/kv/kv_collection.h"
#include "core/storage/received_files_repository.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace {

// Runs ReceivedFilesRepository over a real settings collection that init() creates in a new
// scratch directory for each test. Records come from file(), which places them a given number of
// seconds after this fixed moment, so the expected newest-first order is known. An added record
// shows in memory at once but may reach the collection later, so tests of the stored data flush,
// wait or let the repository go first. Some then reopen the collection to read what is really on
// disk.
const TimePoint t0 = TimePoint{} + seconds(1714566896);

// A larger second means a newer record, and the name also ends the saved path: file("id3", 3,
// "f3") is saved at /dl/Wispline/f3 and received at t0 + 3 s. Type and size are fixed because the
// order does not depend on them.
ReceivedFileRecord file(const QString &id, int second, const QString &name = u"a.txt"_s)
{
    return ReceivedFileRecord{id, name, u"text/plain"_s, 512, u"/dl/Wispline/"_s + name, t0 + seconds(second)};
}

QStringList names(const QList<ReceivedFileRecord> &records)
{
    QStringList out;
    for (const ReceivedFileRecord &r : records)
        out << r.fileName;
    return out;
}

} // namespace

class TestReceivedFilesRepository final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that it is destroyed first, while its directory still exists.
    std::unique_ptr<KvCollection> m_settings;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(test::scratchRoot() + u"/received-XXXXXX"_s);
        QVERIFY(m_dir->isValid());
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
    }
    void cleanup()
    {
        // The collection has to close its files before the directory is removed, as some systems
        // refuse to delete an open file.
        m_settings.reset();
        m_dir.reset();
    }

    void emptyStore()
    {
        ReceivedFilesRepository repo(*m_settings);
        QVERIFY(repo.records().isEmpty());
        QCOMPARE(repo.count(), 0);
    }

    void capAndOrder()
    {
        ReceivedFilesRepository repo(*m_settings);
        // One record more than the limit, each a second newer than the last, so exactly one has to
        // go.
        for (int i = 1; i <= 101; ++i)
            repo.addRecord(file(u"id%1"_s.arg(i), i, u"f%1"_s.arg(i)));
        const QList<ReceivedFileRecord> records = repo.records();
        QCOMPARE(repo.count(), 100);
        QCOMPARE(records.first().fileName, u"f101"_s);
        QCOMPARE(records.last().fileName, u"f2"_s); // f1, the oldest, dropped
    }

    void burstIsWrittenRarely()
    {
        constexpr int burst = 200;
        ReceivedFilesRepository repo(*m_settings);
        // The copy is taken before the first add, so the check in the loop passes only if copies
        // share the records still waiting to be written.
        const ReceivedFilesRepository reader = repo; // as the received files page holds one
        const auto fileSize = [this] { return QFileInfo(m_settings->path()).size(); };
        // Growth of the collection file summed over every step (compaction may shrink it).
        qint64 written = 0;
        for (int i = 1; i <= burst; ++i) {
            const qint64 before = fileSize();
            repo.addRecord(file(u"id%1"_s.arg(i), i, u"f%1"_s.arg(i)));
            written += std::max<qint64>(0, fileSize() - before);
            QCOMPARE(reader.records().first().fileName, u"f%1"_s.arg(i)); // seen at once
        }
        const qint64 beforeFlush = fileSize();
        QVERIFY(repo.flush()); // the end of the transfer
        // The flush writes the full list of 100 records, so this growth is the measure of what one
        // whole write costs.
        const qint64 oneList = fileSize() - beforeFlush;
        QVERIFY(oneList > 0);
        // All 200 adds together may write less than a twentieth of one list. If a list takes 20000
        // bytes, the burst must stay under 1000, so writing the full list even once during the
        // burst fails the test.
        QVERIFY2(written * 20 < oneList, qPrintable(u"%1 bytes written for %2 records; one list is %3 bytes"_s
                                                        .arg(written).arg(burst).arg(oneList)));
        // Reopening drops everything held in memory, so the records below can only come from the
        // file.
        m_settings.reset();
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
        const auto stored = ReceivedFilesRepository(*m_settings).records();
        QCOMPARE(stored.size(), ReceivedFilesRepository::maxRecords);
        QCOMPARE(stored.first().fileName, u"f%1"_s.arg(burst));
    }

    void heldRecordIsWrittenWithinTheInterval()
    {
        ReceivedFilesRepository repo(*m_settings);
        // The wait below runs the event loop, which a timed write needs, and allows three
        // intervals so that a slow machine does not fail the test.
        repo.addRecord(file(u"one"_s, 1));
        // Written by itself, without a flush: a crash loses at most the last interval.
        QTRY_VERIFY_WITH_TIMEOUT(m_settings->containsKey(u"received_files"_s),
                                 static_cast<int>(StoredListChanges::writeInterval.count()) * 3);
        QCOMPARE(ReceivedFilesRepository(*m_settings).count(), 1);
    }

    void removeById_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("both with that id") << u"same"_s << QStringList{u"other.txt"_s};
        // Times are 3 s, 2 s and 1 s for second, other and first, hence this order.
        QTest::newRow("absent id") << u"nothing"_s << QStringList{u"second.txt"_s, u"other.txt"_s, u"first.txt"_s};
    }
    void removeById()
    {
        QFETCH(QString, removed);
        QFETCH(QStringList, left);
        ReceivedFilesRepository repo(*m_settings);
        repo.addRecord(file(u"same"_s, 1, u"first.txt"_s));
        repo.addRecord(file(u"x"_s, 2, u"other.txt"_s));
        repo.addRecord(file(u"same"_s, 3, u"second.txt"_s)); // same id again: both kept
        QCOMPARE(repo.count(), 3);
        // Attached after the three adds, so the count covers the removal alone.
        QSignalSpy changed(repo.changes(), &StoredListChanges::changed);
        repo.removeRecord(removed);
        QCOMPARE(names(repo.records()), left);
        QCOMPARE(changed.count(), 1); // notified even when nothing matched
    }

    void readableSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"0 B"_s;
        QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("1024") << qint64(1024) << u"1.0 KB"_s;
        // The unit is chosen from the exact size before rounding: 1048575 / 1024 is 1023.999,
        // which prints as 1024.0 KB and does not move up to 1.0 MB. The row for 1073741823 shows
        // the same at the next step.
        QTest::newRow("1048575") << qint64(1048575) << u"1024.0 KB"_s;
        QTest::newRow("1048576") << qint64(1048576) << u"1.0 MB"_s;
        QTest::newRow("1073741823") << qint64(1073741823) << u"1024.0 MB"_s;
        QTest::newRow("1073741824") << qint64(1073741824) << u"1.0 GB"_s;
    }
    void readableSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        ReceivedFileRecord r = file(u"i"_s, 0);
        r.fileSize = bytes;
        QCOMPARE(r.readableSize(), text);
    }

    void storedForm()
    {
        // The size is 100 * 1024^3, too large for 32 bits, and the extra 5 microseconds show
        // whether the time keeps its full precision through the stored text.
        const ReceivedFileRecord r{u"f1"_s, u"big.bin"_s, u"application/octet-stream"_s, 107374182400LL,
                                   u"/dl/Wispline/big.bin"_s, t0 + microseconds(5)};
        // The temporary repository is gone at the end of this statement, and without any flush the
        // list must be in the collection by then.
        ReceivedFilesRepository(*m_settings).addRecord(r);
        const KvValue expected = KvList{KvMap{
            {u"id"_s, u"f1"_s},
            {u"fileName"_s, u"big.bin"_s},
            {u"fileType"_s, u"application/octet-stream"_s},
            {u"fileSize"_s, 107374182400LL},
            {u"savedPath"_s, u"/dl/Wispline/big.bin"_s},
            {u"receivedTime"_s, formatLocalIsoTime(r.receivedTime)},
        }};
        QCOMPARE(m_settings->get(u"received_files"_s), expected);
        m_settings.reset();
        m_settings = KvCollection::open(m_dir->path(), u"settings"_s);
        QCOMPARE(ReceivedFilesRepository(*m_settings).records(), QList<ReceivedFileRecord>{r});
    }

    // A received folder: its count after the fields every record has, so that a record without
    // one (every older record) stays a file; each file counted in replaces the folder's record.
    void aFolderRecordGrowsInPlace()
    {
        ReceivedFilesRepository repo(*m_settings);
        repo.addRecord(file(u"1"_s, 1, u"loose.txt"_s)); // the stored form of every older record
        ReceivedFileRecord folder{u"d"_s, u"Holiday"_s, u"inode/directory"_s, 100, u"/dl/Wispline/Holiday"_s,
                                  t0 + seconds(2), 1};
        repo.updateRecord(folder);
        folder.fileCount = 2;
        folder.fileSize = 150;
        folder.receivedTime = t0 + seconds(3);
        repo.updateRecord(folder);
        // The same id elsewhere is another record.
        ReceivedFileRecord other = folder;
        other.savedPath = u"/dl/Wispline/Holiday (1)"_s;
        repo.updateRecord(other);
        const QList<ReceivedFileRecord> records = repo.records();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1], folder);
        QVERIFY(records[1].isFolder());
        QVERIFY(!records[2].isFolder());
        QVERIFY(repo.flush());
        const KvMap stored = m_settings->get(u"received_files"_s).toList().value(1).toMap();
        QCOMPARE(stored.last(), (std::pair<KvValue, KvValue>{u"fileCount"_s, 2}));
        QCOMPARE(m_settings->get(u"received_files"_s).toList().value(2).toMap().size(), 6);
    }

    void damagedElements_data()
    {
        QTest::addColumn<KvValue>("bad");
        const auto with = [](const QString &key, const KvValue &value) {
            KvMap m = file(u"bad"_s, 5).toMap().toMap();
            for (auto &[k, v] : m)
                if (k.toString() == key)
                    v = value;
            return KvValue(m);
        };
        QTest::newRow("list instead of map") << KvValue(QStringList{u"x"_s});
        QTest::newRow("empty map") << KvValue(KvMap{});
        QTest::newRow("negative size") << with(u"fileSize"_s, KvValue(-1));
        QTest::newRow("size as double") << with(u"fileSize"_s, KvValue(1.5));
        QTest::newRow("path as number") << with(u"savedPath"_s, KvValue(3));
        QTest::newRow("bad time") << with(u"receivedTime"_s, KvValue(u"2024-02-30T00:00:00"_s));
        KvMap counted = file(u"bad"_s, 5).toMap().toMap();
        counted.append({u"fileCount"_s, u"many"_s});
        QTest::newRow("folder count as text") << KvValue(counted);
        counted.last().second = KvValue(-2);
        QTest::newRow("negative folder count") << KvValue(counted);
    }
    void damagedElements()
    {
        QFETCH(KvValue, bad);
        m_settings->put(u"received_files"_s, KvList{file(u"1"_s, 1, u"old"_s).toMap(), bad,
                                                    file(u"2"_s, 2, u"new"_s).toMap()});
        ReceivedFilesRepository repo(*m_settings);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"received_files"_s));
        QCOMPARE(names(repo.records()), (QStringList{u"new"_s, u"old"_s}));
    }
};

QTEST_GUILESS_MAIN(TestReceivedFilesRepository)
#include "test_received_files_repository.moc"
