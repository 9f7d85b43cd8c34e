// The update service's client against a small HTTPS server in this test, on loopback: every kind of
// answer and failure ends as the exact ApiException, and the access key never reaches the log.
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include "core/network/api_client.h"
#include "support/await_task.h"
#include "support/test_env.h"
#include "support/test_identity.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Answers every request with `answer` once the whole request has arrived; an empty answer means
// never to answer. The last request is kept.
class FakeUpdateServer final : public QTcpServer {
public:
    // Sent as raw bytes, so a test can also set an answer that breaks HTTP's own rules.
    QByteArray answer;
    QByteArray lastRequest;

protected:
    // Taking the descriptor here replaces QTcpServer's own queue of plain sockets, so
    // nextPendingConnection has nothing to hand out.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(test::TestIdentity::get(u"localhost"_s).serverConfiguration());
        // QSslSocket signals readyRead for decrypted data, which may come in several parts; each
        // call adds to this socket's buffer and looks at the whole of it again.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            m_buffers[socket] += socket->readAll();
            const QByteArray &got = m_buffers[socket];
            const qsizetype headEnd = got.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Stays 0 without a Content-Length line, so such a request is complete at its blank
            // line.
            qsizetype length = 0;
            // Splitting at \n leaves a \r at each line's end, which trimmed() removes. The header
            // name with its colon is 15 characters, so "Content-Length: 34\r" gives 34.
            for (const QByteArray &line : got.left(headEnd).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // `headEnd` is where the 4 bytes of the blank line start; the body begins behind them.
            if (got.size() < headEnd + 4 + length)
                return;
            lastRequest = got;
            if (!answer.isEmpty()) {
                socket->write(answer);
                // Closes once the written bytes are out. For an answer shorter than its
                // Content-Length, this close is what cuts the body.
                socket->disconnectFromHost();
            }
        });
        socket->startServerEncryption();
    }

private:
    // Sockets are children of the server and stay until it is destroyed, so a new connection
    // cannot meet an old one's buffer under the same address.
    QHash<QSslSocket *, QByteArray> m_buffers;
};

// `withBody` false leaves out the body's headers too, as a 204 needs; an empty body with
// `withBody` true still announces a length of 0.
QByteArray response(int status, const QByteArray &body, bool withBody = true)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    if (withBody)
        out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + (withBody ? body : QByteArray());
}

// A Qt message handler is a plain function that cannot capture anything, so the messages are
// gathered in a global.
QStringList g_log;
void recordLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

} // namespace

// Set in initTestCase, for baseUrl(), which is not a member of the test class.
FakeUpdateServer *g_server = nullptr;

// Trusts the test's own certificate and no other. A client built without these options keeps the
// system's trust store, on which untrustedCertificateFailsTheConnection relies.
ApiClient::Options trustingOptions(std::chrono::milliseconds timeout = ApiClient::defaultTimeout)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({test::TestIdentity::get(u"localhost"_s).certificate});
    return {timeout, config};
}
// The port is known only once the server listens. The /base path shows that the client puts its
// endpoint behind the base URL's path.
QString baseUrl() { return u"https://localhost:%1/base"_s.arg(g_server->serverPort()); }

// The exception of a call that must fail.
ApiException failure(ApiClient &client, ApiClient::Headers headers = {})
{
    try {
        (void)test::awaitTask(client.postJson(u"/app/upgrade/get"_s, {{"a", 1}}, headers), 20000);
    } catch (const ApiException &e) {
        return e;
    }
    // Reached when the call succeeds; the text matches none of the expected ones, so the calling
    // test fails.
    return ApiException(u"no failure"_s, std::nullopt);
}


// One server serves all tests and keeps its last answer, so a test that talks to it sets or clears
// `answer` first.
class TestApiClient final : public QObject {
    Q_OBJECT
    FakeUpdateServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class.
        if (!test::insidePrivateNetwork())
            QSKIP("[harness-skip] needs the loopback-only namespace (tests/harness/netns isolated)");
        QVERIFY(test::TestIdentity::get(u"localhost"_s).isValid());
        g_server = &m_server;
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    void answers_data()
    {
        // `text` is the start of the expected message, since some messages end in details that are
        // not fixed here.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("404 with JSON") << response(404, R"({"error":"missing"})") << u"ApiException(404): HTTP 404"_s;
        // Valid JSON, but not an object: it is reported just like a body that does not parse.
        QTest::newRow("200 with []") << response(200, "[]") << u"ApiException(200): 响应不是有效的 JSON"_s;
        QTest::newRow("200 empty") << response(200, "") << u"ApiException(200): 响应不是有效的 JSON"_s;
        QTest::newRow("204") << response(204, "", false) << u"ApiException(204): 响应不是有效的 JSON"_s;
        // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. This error carries
        // no status, although the server answered 200.
        QTest::newRow("malformed UTF-8")
            << response(200, "{\"versionName\":\"\xC3\x28\"}")
            << u"ApiException(-): 请求失败: FormatException: malformed UTF-8 in the response body"_s;
        // Promises 100 bytes and delivers 4 before the server closes.
        QTest::newRow("cut body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\"")
                                  << u"ApiException(-): 网络请求异常: "_s;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        m_server.answer = answer;
        ApiClient client(baseUrl(), trustingOptions());
        const QString got = failure(client).toString();
        QVERIFY2(got.startsWith(text), qPrintable(got));
    }

    void successYieldsTheObjectAndSendsHeadersInOrder()
    {
        m_server.answer = response(200, "{\"versionCode\":8,\"url\":\"https:\\/\\/x.example\\/a\"}");
        ApiClient client(baseUrl(), trustingOptions());
        g_log.clear();
        // The category's debug output has to be on, or there would be no log lines to check for
        // the key.
        QLoggingCategory::setFilterRules(u"wispline.api.debug=true"_s);
        const QtMessageHandler previous = qInstallMessageHandler(recordLog);
        // The key is passed before "accept", which is in lower case; the request and the log must
        // both show Accept first, then PASSKEY.
        const auto result = test::awaitTask(
            client.postJson(u"/app/upgrade/get"_s, {{"appPackage", "p"}, {"versionCode", 7}},
                            {{"PASSKEY", "secret-key-0123456789"}, {"accept", "application/x"}}));
        // Put back before the checks, because a failing QVERIFY leaves the function at once.
        qInstallMessageHandler(previous);
        QVERIFY(result);
        QCOMPARE(result->value("versionCode", 0), 8);

        const QByteArray request = m_server.lastRequest;
        QVERIFY(request.startsWith("POST /base/app/upgrade/get HTTP/1.1\r\n"));
        QVERIFY(request.endsWith(R"({"appPackage":"p","versionCode":7})"));
        const qsizetype type = request.indexOf("Content-Type: application/json; charset=utf-8");
        const qsizetype accept = request.indexOf("Accept: application/x");
        const qsizetype key = request.indexOf("PASSKEY: secret-key-0123456789");
        // indexOf gives -1 for a missing header, so this chain proves that all three are there as
        // well as their order.
        QVERIFY(type > 0 && accept > type && key > accept);

        const QString log = g_log.join(u'\n');
        QVERIFY2(log.contains(u"headers: {Content-Type: application/json; charset=utf-8, Accept: application/x, "
                              u"PASSKEY: ***}"_s),
                 qPrintable(log));
        QVERIFY(log.contains(u" -> 200 ("_s));
        // Looks for the start of the key, so a shortened key in the log would fail too.
        QVERIFY(!log.contains(u"secret-key"_s));
    }

    void redactsEveryLetterCase_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char *name : {"passKey", "PASSKEY", "passkey", "PaSsKeY"})
            QTest::newRow(name) << QByteArray(name);
    }

    void redactsEveryLetterCase()
    {
        QFETCH(QByteArray, name);
        // "passKeys" is one letter longer and must keep its value: the whole name has to match,
        // not its beginning.
        const ApiClient::Headers headers{{"Accept", "a"}, {name, "secret"}, {"passKeys", "kept"}};
        const ApiClient::Headers redacted = ApiClient::_redactHeaders(headers);
        // Only the value is replaced; the name keeps its letter case and the headers their order.
        QCOMPARE(redacted, (ApiClient::Headers{{"Accept", "a"}, {name, "***"}, {"passKeys", "kept"}}));
    }

    void silentServerTimesOut()
    {
        // With an empty answer the server takes the connection and reads the request but stays
        // silent, so the client's own 300 ms limit must end the call, well within the 20 s given
        // to awaitTask.
        m_server.answer.clear();
        ApiClient client(baseUrl(), trustingOptions(std::chrono::milliseconds(300)));
        QCOMPARE(failure(client).toString(), u"ApiException(-): 请求超时"_s);
    }

    void refusedConnection()
    {
        // Listening for a moment finds a free port; once closed, nothing accepts there. The port
        // is read before close(), after which serverPort() would give 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ApiClient client(u"https://127.0.0.1:%1/base"_s.arg(port), trustingOptions());
        const ApiException e = failure(client);
        QVERIFY2(e.toString().startsWith(u"ApiException(-): 网络连接失败: "_s), qPrintable(e.toString()));
    }

    void untrustedCertificateFailsTheConnection()
    {
        // A good answer stands ready, so the failure can only come from the certificate check.
        m_server.answer = response(200, "{}");
        ApiClient client(baseUrl()); // the system's trust store does not know the test's certificate
        const ApiException e = failure(client);
        QVERIFY2(e.toString().startsWith(u"ApiException(-): 网络连接失败: "_s), qPrintable(e.toString()));
    }
};

QTEST_MAIN(TestApiClient)
#include "test_api_client.moc"
