// A receiving process (wispline-cli receive, and the desktop app, which listens from start-up)
// outlives peers that hang up early: after their hello, after a request, after pipelined requests
// with a pause. A write into a connection the peer has reset must fail that write only.
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/network/protocol/constants.h"
#include "support/raw_https_client.h"
#include "support/raw_tls_peer.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;

namespace {

QProcess *start(const QString &program, const QStringList &args, const QString &home, QObject *parent)
{
    auto *p = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home + QStringLiteral("/Documents"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, args);
    return p;
}

// From `from`, since the peers that hung up have used the budget of requests of 127.0.0.1.
bool answersRegister(int timeoutMs = 3000, const QString &from = QString())
{
    RawHttpsClient client;
    if (!client.connectTo(ProtocolConstants::port(), timeoutMs, from))
        return false;
    client.send("GET " + ProtocolConstants::registerPath().toLatin1() + " HTTP/1.1\r\n\r\n");
    const auto response = client.readResponse(timeoutMs);
    return response && response->status == 200;
}

} // namespace

class TestReceiverHangUps final : public QObject {
    Q_OBJECT

    void outlivesHangUps(QProcess *receiver)
    {
        QVERIFY(receiver->waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return receiver->state() != QProcess::Running || answersRegister(1000); }, 60000));
        QVERIFY2(receiver->state() == QProcess::Running, receiver->readAll().constData());
        const quint16 port = ProtocolConstants::port();
        const QByteArray request = "GET " + ProtocolConstants::registerPath().toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int round = 0; round < 10 && receiver->state() == QProcess::Running; ++round) {
            runBeside([&] {
                hangUpAfterHello(port);
                hangUpAfterRequest(port, request);
                hangUpAfterPipelined(port, request, 300, std::chrono::milliseconds(round % 3));
            });
            QTest::qWait(5);
        }
        QVERIFY2(receiver->state() == QProcess::Running,
                 qPrintable(QStringLiteral("exit status %1").arg(receiver->exitCode())));
        QVERIFY(answersRegister(3000, QStringLiteral("127.0.0.2")));
        receiver->terminate();
        QVERIFY(receiver->waitForFinished(10000));
    }

private Q_SLOTS:
    void initTestCase() { WISPLINE_REQUIRE_PRIVATE_NETWORK(); }

    void cliReceiver()
    {
        QTemporaryDir home;
        outlivesHangUps(start(cliPath(), {QStringLiteral("receive")}, home.path(), this));
    }

    void desktopApp()
    {
        QTemporaryDir home;
        outlivesHangUps(start(QStringLiteral(WISPLINE_TEST_APP), {}, home.path(), this));
    }
};

QTEST_GUILESS_MAIN(TestReceiverHangUps)
#include "test_receiver_hang_ups.moc"
