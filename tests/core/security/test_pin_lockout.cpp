#include <QTest>

#include "core/security/pin_lockout.h"

using namespace wispline;
using namespace std::chrono_literals;

class TestPinLockout final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void locksAtTheLimitForItsDuration()
    {
        ManualClock clock;
        PinLockout lockout(clock);
        const QString guesser = QStringLiteral("10.0.0.9");
        for (int i = 1; i < PinLockout::maxWrongPinsPerAddress; ++i) {
            lockout.recordWrongPin(guesser);
            clock.advance(1s);
        }
        QCOMPARE(lockout.lockedFor(guesser), Micros{0});
        lockout.recordWrongPin(guesser);
        QCOMPARE(lockout.lockedFor(guesser), PinLockout::lockoutDuration);
        QCOMPARE(lockout.lockedFor(QStringLiteral("10.0.0.8")), Micros{0}); // others carry on
        // What it refuses does not extend it.
        clock.advance(5min);
        lockout.recordWrongPin(guesser);
        QCOMPARE(lockout.lockedFor(guesser), PinLockout::lockoutDuration - Micros(5min));
        clock.advance(5min);
        QCOMPARE(lockout.lockedFor(guesser), Micros{0});
        // A fresh count afterwards.
        lockout.recordWrongPin(guesser);
        QCOMPARE(lockout.lockedFor(guesser), Micros{0});
    }

    void slowMistakesNeverLock()
    {
        ManualClock clock;
        PinLockout lockout(clock);
        const QString person = QStringLiteral("10.0.0.7");
        // One wrong PIN a minute never has fifteen within ten minutes.
        for (int i = 0; i < 60; ++i) {
            lockout.recordWrongPin(person);
            QCOMPARE(lockout.lockedFor(person), Micros{0});
            clock.advance(1min);
        }
    }
};

QTEST_GUILESS_MAIN(TestPinLockout)
#include "test_pin_lockout.moc"
