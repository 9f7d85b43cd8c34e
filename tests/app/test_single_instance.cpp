// One instance per user: a second start hands over to the running one, which is asked to come
// to the front; with nobody listening (or a leftover socket) the start goes on; a stranger on the
// socket cannot do more than the one request.
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include "app/single_instance.h"
#include "support/await_task.h"

using namespace wispline;

class TestSingleInstance final : public QObject {
    Q_OBJECT
private:
    QString uniqueName() const
    {
        return QStringLiteral("wispline-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++m_counter);
    }
    mutable int m_counter = 0;

private Q_SLOTS:
    void secondStartHandsOver()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        SingleInstance second(name);
        QCOMPARE(test::awaitTask(second.handOver()), std::optional<bool>(true));
        QTRY_COMPARE(activated.size(), 1);
    }

    void noOneRunningOrALeftover()
    {
        const QString name = uniqueName();
        SingleInstance first(name);
        QCOMPARE(test::awaitTask(first.handOver()), std::optional<bool>(false));
        {
            // A run that ended without cleaning up leaves its socket behind.
            SingleInstance crashed(name);
            QVERIFY(crashed.listen());
        }
        SingleInstance next(name);
        QCOMPARE(test::awaitTask(next.handOver()), std::optional<bool>(false));
        QVERIFY(next.listen());
    }

    void strangerIsCutOff()
    {
        const QString name = uniqueName();
        SingleInstance running(name);
        QVERIFY(running.listen());
        QSignalSpy activated(&running, &SingleInstance::activationRequested);
        QLocalSocket stranger;
        stranger.connectToServer(name);
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write(QByteArray(4096, 'x'));
        // The server runs on this thread too, so wait by turning the event loop.
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activated.size(), 0);
        // The instance still serves a real hand-over afterwards.
        SingleInstance second(name);
        QCOMPARE(test::awaitTask(second.handOver()), std::optional<bool>(true));
        QTRY_COMPARE(activated.size(), 1);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
