// A read-only open beside the holder of a collection: it sees the holder's data and leaves every
// file of the store exactly as it was, even where a normal open would repair or compact.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/kv/kv_collection.h"
#include "core/storage/kv/kv_error.h"
#include "core/storage/stored_list.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Every file of the directory with its bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            files.insert(name, f.readAll());
    }
    return files;
}

} // namespace

class TestKvReadOnly final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldStoreStaysByteIdentical_data()
    {
        QTest::addColumn<bool>("damagedTail");
        QTest::addColumn<bool>("manyDeadFrames");
        QTest::newRow("clean") << false << false;
        QTest::newRow("damaged tail (a normal open repairs it)") << true << false;
        QTest::newRow("dead frames (a write would compact)") << false << true;
    }
    void heldStoreStaysByteIdentical()
    {
        QFETCH(bool, damagedTail);
        QFETCH(bool, manyDeadFrames);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto holder = KvCollection::open(dir.path(), u"settings"_s);
        QVERIFY(holder->put(u"alias"_s, u"Desk"_s));
        if (manyDeadFrames)
            for (int i = 0; i < 200; ++i)
                QVERIFY(holder->put(u"counter"_s, qint64(i)));
        if (damagedTail) {
            QFile f(holder->path());
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(37, '\xee')); // half a frame, as a crash mid-append leaves it
        }
        const auto before = snapshot(dir.path());

        // A normal open is refused while the holder has the lock...
        QVERIFY_THROWS_EXCEPTION(KvLockedError, KvCollection::open(dir.path(), u"settings"_s));
        // ...and a read-only one reads, refuses every change and touches nothing.
        auto reader = KvCollection::openReadOnly(dir.path(), u"settings"_s);
        QVERIFY(reader->isReadOnly());
        QCOMPARE(reader->get(u"alias"_s).toString(), u"Desk"_s);
        QCOMPARE(reader->recoveredFromDamage(), damagedTail);
        QVERIFY(!reader->put(u"alias"_s, u"Other"_s));
        QVERIFY(!reader->put(u"counter"_s, qint64(-1)));
        QVERIFY(!reader->remove(u"alias"_s));
        QVERIFY(!reader->compact());
        StoredListChanges changes;
        changes.writeLater(*reader, u"device_history"_s, KvList{});
        QVERIFY(!changes.flush());
        reader->close();
        reader.reset();
        QCOMPARE(snapshot(dir.path()), before);

        // The holder goes on as if nobody had looked.
        QVERIFY(holder->put(u"alias"_s, u"Desk 2"_s));
        QCOMPARE(holder->get(u"alias"_s).toString(), u"Desk 2"_s);
    }

    void absentCollectionReadsEmptyAndCreatesNothing()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(u"not-yet"_s);
        auto reader = KvCollection::openReadOnly(missing, u"settings"_s);
        QCOMPARE(reader->length(), 0);
        QVERIFY(!reader->put(u"a"_s, u"b"_s));
        QVERIFY(!QFileInfo::exists(missing));
    }
};

QTEST_GUILESS_MAIN(TestKvReadOnly)
#include "test_kv_read_only.moc"
