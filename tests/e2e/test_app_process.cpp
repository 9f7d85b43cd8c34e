// The desktop app as a process: with the protocol port taken it still starts and says why it
// cannot receive; a second start with the same home hands over to the running one and ends
// with status 0 instead of failing on the store's lock.
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "core/network/protocol/constants.h"
#include "support/test_env.h"

using namespace wispline;

namespace {

QProcess *startApp(const QString &home, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QStringLiteral(WISPLINE_TEST_APP), {});
    return p;
}

bool waitForOutput(QProcess *p, QByteArray &seen, const QByteArray &wanted, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!seen.contains(wanted) && clock.elapsed() < timeoutMs && p->state() != QProcess::NotRunning) {
        p->waitForReadyRead(200);
        seen += p->readAll();
    }
    seen += p->readAll();
    return seen.contains(wanted);
}

} // namespace

class TestAppProcess final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portTakenThenSecondStartHandsOver()
    {
        // The app opens the protocol port and joins the multicast group.
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, ProtocolConstants::port()));
        QTemporaryDir home;

        QProcess *first = startApp(home.path(), this);
        QByteArray firstOutput;
        QVERIFY2(waitForOutput(first, firstOutput, QStringLiteral("接收服务器启动失败（TLS 不可用）: ").toUtf8(), 60000),
                 firstOutput.constData());
        // Running on without receiving.
        QCOMPARE(first->state(), QProcess::Running);

        QProcess *second = startApp(home.path(), this);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second start did not get as far as the store.
        QVERIFY2(!second->readAll().contains("could not start"), "second start failed instead of handing over");
        QCOMPARE(first->state(), QProcess::Running);

        first->terminate();
        QVERIFY(first->waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestAppProcess)
#include "test_app_process.moc"
