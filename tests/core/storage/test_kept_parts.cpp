// The parts of interrupted uploads: found again only for the very same file of the same sender,
// their digest read from the disk, and removed by age, by the size cap and when half a pair. The
// records of interrupted folder transfers beside them: found for the same sender and folder name,
// swept by age, and left alone by the parts' sweep.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/storage/kept_folders.h"
#include "core/storage/kept_parts.h"
#include "core/utils/content_digest.h"
#include "support/test_env.h"

using namespace wispline;
using namespace std::chrono_literals;

namespace {

KeptParts::Key key(QString path = QStringLiteral("Trip/a.bin"), qint64 size = 1000)
{
    return KeptParts::Key{QStringLiteral("AB").repeated(32), std::move(path), size, 1'700'000'000'000};
}

QByteArray digestOf(const QByteArray &bytes)
{
    ContentDigest d;
    d.add(bytes);
    return d.result();
}

// Writes `bytes` into a new part for `k` as an upload would, and leaves it kept.
bool writePart(KeptParts &parts, const KeptParts::Key &k, const QByteArray &bytes)
{
    std::unique_ptr<QFile> f = parts.open(k, 0);
    if (!f || f->write(bytes) != bytes.size())
        return false;
    f->close();
    parts.keep(k);
    return true;
}

} // namespace

class TestKeptParts final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString folder() const { return m_dir->filePath(QStringLiteral("kept")); }
    int filesIn() const { return int(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size()); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(test::scratchRoot() + QStringLiteral("/kept-XXXXXX"));
        QVERIFY(m_dir->isValid());
    }

    // Only the same sender's same path, size and time finds the part; the digest is that of the
    // bytes on disk now, so bytes changed there are noticed.
    void heldOnlyForTheSameFile_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<bool>("found");
        const KeptParts::Key k = key();
        QTest::newRow("same") << k.senderFingerprint << k.path << k.size << k.modified << true;
        QTest::newRow("other sender") << QStringLiteral("CD").repeated(32) << k.path << k.size << k.modified << false;
        QTest::newRow("other path") << k.senderFingerprint << QStringLiteral("Trip/b.bin") << k.size << k.modified
                                    << false;
        QTest::newRow("other size") << k.senderFingerprint << k.path << k.size + 1 << k.modified << false;
        QTest::newRow("other time") << k.senderFingerprint << k.path << k.size << k.modified + 1 << false;
    }
    void heldOnlyForTheSameFile()
    {
        QFETCH(QString, fingerprint);
        QFETCH(QString, path);
        QFETCH(qint64, size);
        QFETCH(qint64, modified);
        QFETCH(bool, found);
        ManualClock clock;
        KeptParts parts(folder(), clock);
        const QByteArray bytes(400, 'x');
        QVERIFY(writePart(parts, key(), bytes));
        const std::optional<KeptParts::Held> held = parts.held({fingerprint, path, size, modified});
        QCOMPARE(held.has_value(), found);
        if (!found)
            return;
        QCOMPARE(held->bytes, 400);
        QCOMPARE(held->digest, digestOf(bytes));
        // A byte changed on disk changes what is announced.
        QFile f(parts.partPath(key()));
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(10);
        f.write("y");
        f.close();
        QVERIFY(parts.held(key())->digest != digestOf(bytes));
    }

    // Continuing needs the part to be exactly the offered length; starting afresh replaces it.
    void openContinuesOnlyAnExactPrefix()
    {
        ManualClock clock;
        KeptParts parts(folder(), clock);
        QVERIFY(writePart(parts, key(), QByteArray(400, 'x')));
        QVERIFY(!parts.open(key(), 399));
        std::unique_ptr<QFile> more = parts.open(key(), 400);
        QVERIFY(more);
        QCOMPARE(more->write("abc"), 3);
        more->close();
        QCOMPARE(parts.held(key())->bytes, 403);
        QVERIFY(parts.open(key(), 0));
        QVERIFY(!parts.held(key())); // empty again
        // A part as long as the file is not a prefix of it.
        QVERIFY(writePart(parts, key(QStringLiteral("x"), 3), QByteArray("abc")));
        QVERIFY(!parts.held(key(QStringLiteral("x"), 3)));
    }

    // Each case: parts kept at these ages (hours before now) and sizes, which the sweep leaves.
    void sweepRemovesExpiredAndOverTheCap_data()
    {
        QTest::addColumn<QList<int>>("agesHours");
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QList<bool>>("left");
        const qint64 small = 10;
        const qint64 half = KeptParts::maxTotalBytes / 2;
        QTest::newRow("fresh stay") << QList<int>{0, 23} << QList<qint64>{small, small} << QList<bool>{true, true};
        QTest::newRow("past 24 hours go") << QList<int>{25, 1} << QList<qint64>{small, small}
                                          << QList<bool>{false, true};
        QTest::newRow("oldest go over the cap") << QList<int>{3, 2, 1} << QList<qint64>{half, half, small}
                                                << QList<bool>{false, true, true};
    }
    void sweepRemovesExpiredAndOverTheCap()
    {
        QFETCH(QList<int>, agesHours);
        QFETCH(QList<qint64>, sizes);
        QFETCH(QList<bool>, left);
        ManualClock clock;
        const TimePoint now = clock.now();
        KeptParts parts(folder(), clock);
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            clock.set(now - std::chrono::hours(agesHours.at(i)));
            const KeptParts::Key k = key(QString::number(i), sizes.at(i) + 1);
            std::unique_ptr<QFile> f = parts.open(k, 0);
            QVERIFY(f && f->resize(sizes.at(i))); // sparse: the cap counts lengths
        }
        clock.set(now);
        parts.sweep();
        for (qsizetype i = 0; i < sizes.size(); ++i)
            QCOMPARE(QFile::exists(parts.partPath(key(QString::number(i), sizes.at(i) + 1))), left.at(i));
        QCOMPARE(filesIn(), 2 * int(left.count(true)));
        // A day later nothing is left.
        clock.set(now + KeptParts::maxAge + 1s);
        parts.sweep();
        QCOMPARE(filesIn(), 0);
    }

    // A part in use is never removed; half a pair and strangers' files are.
    void sweepSparesPartsInUseAndClearsStrays()
    {
        ManualClock clock;
        KeptParts parts(folder(), clock);
        QVERIFY(writePart(parts, key(QStringLiteral("a")), "aa"));
        QVERIFY(writePart(parts, key(QStringLiteral("b")), "bb"));
        QVERIFY(QFile::remove(QString(parts.partPath(key(QStringLiteral("b")))).replace(QStringLiteral(".part"),
                                                                                          QStringLiteral(".json"))));
        QFile stray(folder() + QStringLiteral("/stray.tmp"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        clock.advance(KeptParts::maxAge + 1h);
        parts.sweep({KeptParts::idOf(key(QStringLiteral("a")))});
        QVERIFY(QFile::exists(parts.partPath(key(QStringLiteral("a")))));
        QCOMPARE(filesIn(), 2);
        parts.removeAll();
        QCOMPARE(filesIn(), 0);
    }

    void folderRecordsFoundAndSweptByAge()
    {
        ManualClock clock;
        const TimePoint now = clock.now();
        KeptParts parts(folder(), clock);
        KeptFolders folders(folder(), clock);
        const KeptFolders::Key k{QStringLiteral("AB").repeated(32), QStringLiteral("Album")};
        QVERIFY(folders.begin(k, QStringLiteral("/saved/Album"),
                              {{QStringLiteral("Album/a"), 10, 5, QStringLiteral("a")}}));
        folders.add(k, {QStringLiteral("Album/sub/b"), 20, 6, QStringLiteral("sub/b (1)")});
        QFile record(folder() + u'/' + KeptFolders::idOf(k) + KeptFolders::ending);
        QVERIFY(record.open(QIODevice::Append));
        record.write("{\"path\":\"Album/c\",\"si"); // a line cut by a crash
        record.close();
        const std::optional<KeptFolders::Record> found = folders.find(k);
        QVERIFY(found);
        QCOMPARE(found->folder, QStringLiteral("/saved/Album"));
        QCOMPARE(found->whole.keys().size(), 2);
        QCOMPARE(found->whole.value(QStringLiteral("Album/sub/b")).saved, QStringLiteral("sub/b (1)"));
        QCOMPARE(found->whole.value(QStringLiteral("Album/a")).modified, 5);
        QVERIFY(!folders.find({QStringLiteral("CD").repeated(32), QStringLiteral("Album")}));
        QVERIFY(!folders.find({k.senderFingerprint, QStringLiteral("Album (1)")}));
        // The parts' sweep leaves it to its own.
        parts.sweep();
        QCOMPARE(filesIn(), 1);
        clock.set(now + KeptParts::maxAge - 1h);
        QCOMPARE(folders.sweep({}, false), 0);
        clock.set(now + KeptParts::maxAge + 1s);
        QCOMPARE(folders.sweep({KeptFolders::idOf(k)}, false), 0); // in use
        QCOMPARE(folders.sweep({}, false), 1);
        QCOMPARE(filesIn(), 0);
        // Keeping turned off: all go, fresh or not.
        QVERIFY(folders.begin(k, QStringLiteral("/saved/Album")));
        QCOMPARE(folders.sweep({}, true), 1);
        QVERIFY(!folders.find(k));
    }
};

QTEST_GUILESS_MAIN(TestKeptParts)
#include "test_kept_parts.moc"
