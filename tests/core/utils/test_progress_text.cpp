// The progress figures and texts the CLI and the pages share.
#include <QTest>

#include "core/utils/progress_text.h"

using namespace wispline;
using namespace Qt::StringLiterals;

class TestProgressText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("secondsLeft"); // -1: unknown
        QTest::newRow("nothing yet") << 0LL << 1000LL << 0LL << false << 0 << 0.0 << -1LL;
        QTest::newRow("too early for a speed") << 500LL << 1000LL << 100LL << false << 50 << 0.0 << -1LL;
        QTest::newRow("half in a second") << 500LL << 1000LL << 1000LL << false << 50 << 500.0 << 1LL;
        QTest::newRow("left rounds up") << 100LL << 1000LL << 1000LL << false << 10 << 100.0 << 9LL;
        // Every byte written, no answer yet: not done.
        QTest::newRow("all sent, unconfirmed") << 1000LL << 1000LL << 2000LL << false << 99 << 500.0 << 0LL;
        QTest::newRow("confirmed") << 1000LL << 1000LL << 2000LL << true << 100 << 500.0 << 0LL;
        QTest::newRow("empty files confirmed") << 0LL << 0LL << 5LL << true << 100 << 0.0 << 0LL;
        QTest::newRow("empty files unconfirmed") << 0LL << 0LL << 5LL << false << 0 << 0.0 << -1LL;
    }
    void figures()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, confirmed);
        const TransferFigures f = TransferFigures::of(done, total, elapsedMs, confirmed);
        QTEST(f.percent, "percent");
        QTEST(f.bytesPerSecond, "speed");
        QTEST(f.secondsLeft.value_or(-1), "secondsLeft");
    }

    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << byteSizeText(999) << u"999 B"_s;
        QTest::newRow("one KB") << byteSizeText(1024) << u"1.0 KB"_s;
        QTest::newRow("MB") << byteSizeText(9 * 1024 * 1024 + 3) << u"9.0 MB"_s;
        QTest::newRow("GB two decimals") << byteSizeText(1536LL * 1024 * 1024) << u"1.50 GB"_s;
        QTest::newRow("negative") << byteSizeText(-5) << u"0 B"_s;
        QTest::newRow("rate") << byteRateText(1.5 * 1024 * 1024) << u"1.5 MB/s"_s;
        QTest::newRow("no rate") << byteRateText(0) << u"-"_s;
        QTest::newRow("seconds") << durationText(5) << u"0:05"_s;
        QTest::newRow("minutes") << durationText(754) << u"12:34"_s;
        QTest::newRow("hours") << durationText(3723) << u"1:02:03"_s;
        QTest::newRow("unknown") << durationText(std::nullopt) << u"-"_s;
    }
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(TestProgressText)
#include "test_progress_text.moc"
