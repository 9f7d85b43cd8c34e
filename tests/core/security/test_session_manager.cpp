#include <QRegularExpression>
#include <QTest>

#include "core/security/session_manager.h"

using namespace wispline;
using namespace std::chrono_literals;

class TestSessionManager final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionIdShape()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        const QString a = sessions.createSession({QStringLiteral("f1")}).value();
        const QString b = sessions.createSession({QStringLiteral("f1")}).value();
        const QString empty = sessions.createSession({}).value();
        static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}=$"));
        for (const QString &id : {a, b, empty})
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        QVERIFY(a != b);
        QVERIFY(sessions.validateSession(empty));
    }

    void lifetime_data()
    {
        QTest::addColumn<qint64>("ageMicros");
        QTest::addColumn<bool>("live");
        QTest::newRow("fresh") << qint64(0) << true;
        QTest::newRow("exactly 30 min") << qint64(1'800'000'000) << true;
        QTest::newRow("30 min + 1 us") << qint64(1'800'000'001) << false;
        QTest::newRow("a day") << qint64(86'400'000'000) << false;
    }
    void lifetime()
    {
        QFETCH(qint64, ageMicros);
        QFETCH(bool, live);
        for (const bool byFile : {false, true}) {
            ManualClock clock;
            SessionManager sessions(clock);
            const QString id = sessions.createSession({QStringLiteral("f1"), QStringLiteral("f2")}).value();
            clock.advance(Micros(ageMicros));
            const bool answer =
                byFile ? sessions.validateFileAccess(id, QStringLiteral("f2")) : sessions.validateSession(id);
            QCOMPARE(answer, live);
            // The validation that meets an expired session removes it.
            QCOMPARE(sessions.sessionCount(), live ? 1 : 0);
        }
    }

    void fileAccessIsPerSession()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        const QString mine = sessions.createSession({QStringLiteral("a")}).value();
        sessions.createSession({QStringLiteral("b")});
        QVERIFY(sessions.validateFileAccess(mine, QStringLiteral("a")));
        QVERIFY(!sessions.validateFileAccess(mine, QStringLiteral("b")));
        QVERIFY(!sessions.validateFileAccess(mine, QStringLiteral("A")));
        QVERIFY(sessions.validateSession(mine)); // a refused file does not end the session
        QVERIFY(!sessions.validateSession(QStringLiteral("unknown")));

        sessions.removeSession(mine);
        sessions.removeSession(QStringLiteral("unknown"));
        QVERIFY(!sessions.validateSession(mine));
        QVERIFY(!sessions.validateFileAccess(mine, QStringLiteral("a")));
        QCOMPARE(sessions.sessionCount(), 1);
    }

    void finishedFilesLeaveTheirSession()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        // An offer may name one id twice: two uploads of it are expected.
        const QString id =
            sessions.createSession({QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}).value();
        QVERIFY(sessions.holdsFile(QStringLiteral("a")));
        sessions.finishFile(id, QStringLiteral("a"));
        QVERIFY(sessions.validateFileAccess(id, QStringLiteral("a")));
        sessions.finishFile(id, QStringLiteral("a"));
        QVERIFY(!sessions.holdsFile(QStringLiteral("a")));
        QVERIFY(!sessions.validateFileAccess(id, QStringLiteral("a")));
        QVERIFY(sessions.validateSession(id));
        sessions.finishFile(id, QStringLiteral("b"));
        QVERIFY(!sessions.validateSession(id)); // nothing left to come: the session is gone
        QCOMPARE(sessions.sessionCount(), 0);
    }

    void wrongPinsCountPerSession()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        const QString one = sessions.createSession({QStringLiteral("a")}).value();
        const QString two = sessions.createSession({QStringLiteral("a")}).value();
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(sessions.recordWrongPin(one), i);
        QCOMPARE(sessions.recordWrongPin(two), 1);
        QCOMPARE(sessions.recordWrongPin(QStringLiteral("unknown")), 0);
    }

    void fullOfLiveSessionsRefusesInsteadOfEvicting()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        QStringList ids;
        for (int i = 0; i < SessionManager::maxSessions; ++i) {
            ids.append(sessions.createSession({QString::number(i)}).value());
            clock.advance(1s);
        }
        QCOMPARE(sessions.freePlaces(), 0);
        QVERIFY(!sessions.createSession({QStringLiteral("x")}));
        for (const QString &id : std::as_const(ids))
            QVERIFY(sessions.validateSession(id)); // no transfer in progress was pushed out
        // A finished session makes room.
        sessions.finishFile(ids.first(), QStringLiteral("0"));
        QVERIFY(sessions.createSession({QStringLiteral("x")}));
    }

    void createDropsExpiredSessionsFirst()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        const QString old = sessions.createSession({QStringLiteral("o")}).value();
        clock.advance(31min);
        QStringList live;
        for (int i = 0; i < 99; ++i)
            live.append(sessions.createSession({QStringLiteral("l")}).value());
        // 100 held, one expired: the expired one makes the room.
        const auto extra = sessions.createSession({QStringLiteral("e")});
        QVERIFY(extra);
        QCOMPARE(sessions.sessionCount(), 100);
        for (const QString &id : std::as_const(live))
            QVERIFY(sessions.validateSession(id));
        QVERIFY(!sessions.validateSession(old));
    }

    // Each step: advance the clock by `advanceMs`, then make `requests` requests from `address`;
    // `admitted` of them must pass.
    void rateLimit_data()
    {
        QTest::addColumn<QList<int>>("advanceMs");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QList<int>>("requests");
        QTest::addColumn<QList<int>>("admitted");
        const QString a = QStringLiteral("10.0.0.1");
        const QString b = QStringLiteral("10.0.0.2");
        QTest::newRow("31st refused, other address served")
            << QList<int>{0, 0, 0} << QStringList{a, a, b} << QList<int>{30, 1, 1} << QList<int>{30, 0, 1};
        QTest::newRow("empty address shares one budget")
            << QList<int>{0, 0} << QStringList{QString(), QString()} << QList<int>{20, 20} << QList<int>{20, 10};
        // First admitted at 0; refusals at 30 s and 59 s do not move the window: at 60.001 s the
        // oldest is out and exactly one more fits.
        QTest::newRow("refusals do not extend the wait")
            << QList<int>{0, 30'000, 29'000, 1'000, 1} << QStringList{a, a, a, a, a} << QList<int>{1, 29, 5, 1, 2}
            << QList<int>{1, 29, 0, 0, 1};
        QTest::newRow("exactly 60 s old still counts")
            << QList<int>{0, 60'000} << QStringList{a, a} << QList<int>{30, 1} << QList<int>{30, 0};
        QTest::newRow("whole budget back after a quiet minute")
            << QList<int>{0, 60'001} << QStringList{a, a} << QList<int>{30, 31} << QList<int>{30, 30};
    }
    void rateLimit()
    {
        QFETCH(QList<int>, advanceMs);
        QFETCH(QStringList, addresses);
        QFETCH(QList<int>, requests);
        QFETCH(QList<int>, admitted);
        ManualClock clock;
        SessionManager sessions(clock);
        for (qsizetype step = 0; step < advanceMs.size(); ++step) {
            clock.advance(Millis(advanceMs.at(step)));
            int passed = 0;
            for (int i = 0; i < requests.at(step); ++i)
                passed += sessions.rateLimitCheck(addresses.at(step)) ? 1 : 0;
            QVERIFY2(passed == admitted.at(step),
                     qPrintable(QStringLiteral("step %1: %2 admitted").arg(step).arg(passed)));
        }
    }

    void retryAfterPointsAtTheFreedSlot()
    {
        ManualClock clock;
        SessionManager sessions(clock);
        const QString a = QStringLiteral("10.0.0.1");
        QCOMPARE(sessions.rateLimitRetryAfter(a), Micros{0});
        sessions.rateLimitCheck(a);
        clock.advance(10s);
        for (int i = 0; i < 29; ++i)
            sessions.rateLimitCheck(a);
        QVERIFY(!sessions.rateLimitCheck(a));
        const Micros wait = sessions.rateLimitRetryAfter(a);
        QCOMPARE(wait, Micros{50'000'001});
        clock.advance(wait - Micros{1});
        QVERIFY(!sessions.rateLimitCheck(a));
        clock.advance(Micros{1});
        QVERIFY(sessions.rateLimitCheck(a));
    }
};

QTEST_GUILESS_MAIN(TestSessionManager)
#include "test_session_manager.moc"
