// Transfer task: derived progress, file name, speed and remaining-time texts over a moved clock.
#include <QTest>

#include "core/network/protocol/transfer_task.h"

using namespace wispline;
using namespace std::chrono_literals;

namespace {
// One string serves as both id and file name, so a test can tell from the name which file was
// picked. The remaining fields keep their defaults.
FileInfo file(const char *name, qint64 size)
{
    FileInfo f;
    f.id = QString::fromLatin1(name);
    f.fileName = QString::fromLatin1(name);
    f.fileSize = size;
    return f;
}
} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Checks that depend on time use a ManualClock, so no test waits.
class TestTransferTask final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected progress is (done + current) divided by the sum of all sizes. In "half" that is
    // (100 + 0) / 200 = 0.5.
    void progressAndName_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("name");
        QTest::newRow("no files") << QList<qint64>{} << qint64(0) << qint64(0) << qint64(0) << 0.0 << QString();
        // The sizes add up to 0 although 50 bytes are counted, so progress must be 0.0 and not the
        // result of a division by zero.
        QTest::newRow("empty file") << QList<qint64>{0} << qint64(0) << qint64(0) << qint64(50) << 0.0
                                    << QStringLiteral("f0");
        QTest::newRow("half") << QList<qint64>{100, 100} << qint64(1) << qint64(100) << qint64(0) << 0.5
                              << QStringLiteral("f1");
        // 150 of 100 bytes would be 1.5, and the expected value stops at 1.0.
        QTest::newRow("overrun capped") << QList<qint64>{100} << qint64(0) << qint64(0) << qint64(150) << 1.0
                                        << QStringLiteral("f0");
        // Index 2 is one past the last of two files, and the name must fall back to the last one,
        // "f1".
        QTest::newRow("index past end") << QList<qint64>{10, 20} << qint64(2) << qint64(30) << qint64(0) << 1.0
                                        << QStringLiteral("f1");
    }
    void progressAndName()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(qint64, index);
        QFETCH(qint64, done);
        QFETCH(qint64, current);
        QFETCH(double, progress);
        QFETCH(QString, name);
        QList<FileInfo> files;
        // The qPrintable pointer is valid only until the end of the statement, which is enough
        // because file() copies the text into QStrings.
        for (int i = 0; i < sizes.size(); ++i)
            files << file(qPrintable(QStringLiteral("f%1").arg(i)), sizes[i]);
        TransferTask t(QStringLiteral("1"), DeviceInfo{}, files, TransferDirection::send);
        t.currentFileIndex = index;
        t.totalBytesSent = done;
        t.currentFileBytesSent = current;
        // QCOMPARE allows doubles a relative tolerance, so an expected 0.0 still demands exactly
        // zero.
        QCOMPARE(t.progress(), progress);
        QCOMPARE(t.currentFileName(), name);
    }

    // Speed is bytes moved over elapsed time, with units in steps of 1024. Remaining time is the
    // bytes left over that speed, in whole seconds below a minute and in minutes with one decimal
    // above.
    void speedAndRemaining_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("moved");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("just started") << qint64(1000) << qint64(0) << qint64(0) << QStringLiteral("0 MB/s")
                                      << QStringLiteral("计算中...");
        QTest::newRow("no time yet") << qint64(1000) << qint64(10) << qint64(0) << QStringLiteral("0 MB/s")
                                     << QStringLiteral("计算中...");
        QTest::newRow("500 B/s") << qint64(2000) << qint64(1000) << qint64(2000) << QStringLiteral("500 B/s")
                                 << QStringLiteral("2秒");
        QTest::newRow("1 MB/s") << qint64(2 * 1048576) << qint64(1048576) << qint64(1000)
                                << QStringLiteral("1.0 MB/s") << QStringLiteral("1秒");
        // 98464 bytes left at 1536 B/s take about 64.1 s, which is 1.07 minutes and shows as 1.1.
        QTest::newRow("KB/s") << qint64(100000) << qint64(1536) << qint64(1000) << QStringLiteral("1.5 KB/s")
                              << QStringLiteral("1.1分钟");
        // 100 B/s with 9000 bytes left: 90 s -> 1.5 minutes.
        QTest::newRow("90 seconds") << qint64(10000) << qint64(1000) << qint64(10000) << QStringLiteral("100 B/s")
                                    << QStringLiteral("1.5分钟");
        // 100 B/s with 5990 left: 59.9 s -> 59 seconds.
        QTest::newRow("59.9 seconds") << qint64(6990) << qint64(1000) << qint64(10000)
                                      << QStringLiteral("100 B/s") << QStringLiteral("59秒");
        // 1000 is below 1024, so the speed stays in B/s. With nothing left the text is zero
        // seconds, not the placeholder.
        QTest::newRow("done") << qint64(1000) << qint64(1000) << qint64(1000) << QStringLiteral("1000 B/s")
                              << QStringLiteral("0秒");
        // Without a total there is nothing to estimate from, so the placeholder stays even though
        // a speed is known.
        QTest::newRow("no declared bytes") << qint64(0) << qint64(10) << qint64(1000) << QStringLiteral("10 B/s")
                                           << QStringLiteral("计算中...");
    }
    void speedAndRemaining()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, moved);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, speed);
        QFETCH(QString, remaining);
        ManualClock clock;
        // The task must be built before the clock advances, because elapsed time counts from its
        // creation.
        TransferTask t(QStringLiteral("1"), DeviceInfo{}, {file("a", total)}, TransferDirection::receive, clock);
        t.currentFileBytesSent = moved;
        clock.advance(std::chrono::milliseconds(elapsedMs));
        QCOMPARE(t.speedText(clock), speed);
        QCOMPARE(t.remainingText(clock), remaining);
    }

    // The final pointer check relies on QList's implicit sharing: a non-const access such as
    // live.files[0] after a snapshot would detach the list and fail it.
    void snapshotsAreImmutableCopies()
    {
        TransferTask live(QStringLiteral("7"), DeviceInfo{}, {file("a", 10)}, TransferDirection::send);
        TransferTaskSnapshot first = snapshotOf(live);
        live.status = TransferStatus::transferring;
        live.currentFileBytesSent = 5;
        TransferTaskSnapshot second = snapshotOf(live);
        QVERIFY(first != second);
        QCOMPARE(first->status, TransferStatus::pending);
        QCOMPARE(first->currentFileBytesSent, qint64(0));
        QCOMPARE(second->currentFileBytesSent, qint64(5));
        // The file list is shared with the live task, not duplicated.
        QVERIFY(first->files.constData() == live.files.constData());
    }

    // The clock stands still between the first two calls, so the second id is the previous one
    // plus 1. After 10 ms the id is 123 + 10 = 133 in its last digits, not 134: the extra step
    // does not carry over once the clock has passed it.
    void idIsCreationMillis()
    {
        ManualClock clock(TimePoint{} + std::chrono::milliseconds(1700000000123));
        QCOMPARE(newTransferTaskId(clock), QStringLiteral("1700000000123"));
        // Two tasks in the same millisecond still get different ids.
        QCOMPARE(newTransferTaskId(clock), QStringLiteral("1700000000124"));
        clock.advance(std::chrono::milliseconds(10));
        QCOMPARE(newTransferTaskId(clock), QStringLiteral("1700000000133"));
    }
};

QTEST_GUILESS_MAIN(TestTransferTask)
#include "test_transfer_task.moc"
