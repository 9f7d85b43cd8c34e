// The lock protocol both platforms share: what each try at a collection's lock file leads to.
#include <QTest>

#include "core/storage/kv/kv_lock_attempt.h"

using namespace wispline;

// Checks decideKvLockAttempt as a table: a row gives the outcome of one try, the number of that
// try and the system's error text, then the step and message expected back. QtTest calls decide()
// once per row of decide_data(), and QFETCH finds values by column name and type, so both methods
// have to change together. The path passed in decide() is fixed, since the expected messages spell
// it out.
class TestKvLockAttempt final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decide_data()
    {
        using Step = KvLockDecision::Step;
        QTest::addColumn<KvLockAttempt>("result");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<Step>("step");
        QTest::addColumn<QString>("error");
        const QString busy = QStringLiteral(
            "/s/settings.lock is locked: the collection is already open elsewhere, in another process or another store.");
        QTest::newRow("held") << KvLockAttempt::held << 0 << QString() << Step::keep << QString();
        // The attempt number must not matter once the lock is held, so a late success is kept just
        // like a first one.
        QTest::newRow("held after a replaced file") << KvLockAttempt::held << 3 << QString() << Step::keep << QString();
        QTest::newRow("busy") << KvLockAttempt::busy << 0 << QString() << Step::fail << busy;
        QTest::newRow("busy is never retried") << KvLockAttempt::busy << 1 << QString() << Step::fail << busy;
        QTest::newRow("replaced: try again") << KvLockAttempt::replaced << 0 << QString() << Step::retry << QString();
        // Attempts count from zero, so maxKvLockAttempts - 2 still leaves one try. The row after
        // it uses the last index, maxKvLockAttempts - 1, and together they pin the limit exactly.
        QTest::newRow("replaced, last but one try")
            << KvLockAttempt::replaced << maxKvLockAttempts - 2 << QString() << Step::retry << QString();
        QTest::newRow("replaced on the last try")
            << KvLockAttempt::replaced << maxKvLockAttempts - 1 << QString() << Step::fail
            << QStringLiteral("Cannot lock /s/settings.lock: the file keeps being replaced.");
        // The system's own words, not a bare number.
        QTest::newRow("cannot open") << KvLockAttempt::openFailed << 0 << QStringLiteral("Access is denied. (error 5)")
                                     << Step::fail
                                     << QStringLiteral("Cannot open lock file /s/settings.lock: Access is denied. (error 5)");
        QTest::newRow("cannot lock") << KvLockAttempt::lockFailed << 0 << QStringLiteral("Bad file descriptor")
                                     << Step::fail << QStringLiteral("Cannot lock /s/settings.lock: Bad file descriptor");
    }
    void decide()
    {
        QFETCH(KvLockAttempt, result);
        QFETCH(int, attempt);
        QFETCH(QString, systemText);
        QFETCH(KvLockDecision::Step, step);
        QFETCH(QString, error);
        const KvLockDecision decision = decideKvLockAttempt(QStringLiteral("/s/settings.lock"), result, attempt, systemText);
        QCOMPARE(decision.step, step);
        QCOMPARE(decision.error, error);
    }
};

QTEST_GUILESS_MAIN(TestKvLockAttempt)
#include "test_kv_lock_attempt.moc"
