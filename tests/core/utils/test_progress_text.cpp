// The progress figures the CLI and the pages share.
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
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("secondsLeft"); // -1: unknown
        QTest::newRow("nothing yet") << 0LL << 1000LL << 0LL << false << 0LL << 0 << 0.0 << -1LL;
        QTest::newRow("too early for a speed") << 500LL << 1000LL << 100LL << false << 0LL << 50 << 0.0 << -1LL;
        QTest::newRow("half in a second") << 500LL << 1000LL << 1000LL << false << 0LL << 50 << 500.0 << 1LL;
        QTest::newRow("left rounds up") << 100LL << 1000LL << 1000LL << false << 0LL << 10 << 100.0 << 9LL;
        // Every byte written, no answer yet: not done.
        QTest::newRow("all sent, unconfirmed") << 1000LL << 1000LL << 2000LL << false << 0LL << 99 << 500.0 << 0LL;
        QTest::newRow("confirmed") << 1000LL << 1000LL << 2000LL << true << 0LL << 100 << 500.0 << 0LL;
        QTest::newRow("empty files confirmed") << 0LL << 0LL << 5LL << true << 0LL << 100 << 0.0 << 0LL;
        // A start the receiver held counts as done, but not as moved.
        QTest::newRow("resumed past a held half") << 750LL << 1000LL << 1000LL << false << 500LL << 75 << 250.0 << 1LL;
        QTest::newRow("empty files unconfirmed") << 0LL << 0LL << 5LL << false << 0LL << 0 << 0.0 << -1LL;
    }
    void figures()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, confirmed);
        QFETCH(qint64, skipped);
        const TransferFigures f = TransferFigures::of(done, total, elapsedMs, confirmed, skipped);
        QTEST(f.percent, "percent");
        QTEST(f.bytesPerSecond, "speed");
        QTEST(f.secondsLeft.value_or(-1), "secondsLeft");
    }

};

QTEST_GUILESS_MAIN(TestProgressText)
#include "test_progress_text.moc"
