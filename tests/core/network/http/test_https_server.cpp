// The HTTP layer over real TLS on loopback: framing, keep-alive, limits and streaming.
#include <QCryptographicHash>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include "core/network/http/https_server.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/test_identity.h"

using namespace wispline;
using namespace wispline::http;
using namespace wispline::test;
using namespace std::chrono_literals;

namespace {
QByteArray json(const QList<std::pair<QByteArray, QByteArray>> &members)
{
    QByteArray out = "{";
    for (const auto &m : members)
        out += "\"" + m.first + "\":\"" + m.second + "\",";
    out.chop(1);
    return out + "}";
}

QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    return b;
}
} // namespace

class TestHttpsServer final : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpsServer> m_server;
    QString m_lastError;
    int m_requests = 0;

    // Routes of the test server: each shows one thing a handler can do.
    QCoro::Task<> handle(HttpRequest &request)
    {
        ++m_requests;
        const QByteArray path = request.head().path();
        if (path == "/echo" || path == "/slow") {
            QCryptographicHash sha(QCryptographicHash::Sha256);
            qint64 total = 0, maxChunk = 0, chunks = 0;
            try {
                while (true) {
                    const QByteArray chunk = co_await request.readChunk();
                    if (chunk.isEmpty())
                        break;
                    sha.addData(chunk);
                    total += chunk.size();
                    maxChunk = std::max<qint64>(maxChunk, chunk.size());
                    ++chunks;
                    if (path == "/slow")
                        co_await QCoro::sleepFor(100ms);
                }
            } catch (const HttpError &e) {
                m_lastError = QString::fromUtf8(e.what());
                throw;
            }
            const QByteArray answer = json({{QByteArray("bytes"), QByteArray::number(total)},
                                            {QByteArray("maxChunk"), QByteArray::number(maxChunk)},
                                            {QByteArray("sha256"), sha.result().toHex()}});
            co_await request.respondJson(200, answer);
        } else if (path == "/early") {
            const QByteArray answer = json({{QByteArray("error"), QByteArray("File too large")}});
            co_await request.respondJson(413, answer);
        } else if (path == "/cert") {
            const QSslCertificate cert = request.peerCertificate();
            const QByteArray body =
                cert.isNull() ? QByteArray("none")
                              : QCryptographicHash::hash(cert.toDer(), QCryptographicHash::Sha256).toHex().toUpper();
            const QByteArray type("text/plain");
            co_await request.respond(200, body, type);
        } else {
            const QByteArray notFound("Not Found");
            co_await request.respond(404, notFound, QByteArray());
        }
    }

    quint16 startServer(HttpLimits limits = {})
    {
        const TestIdentity &id = TestIdentity::get(QStringLiteral("server"));
        m_server = std::make_unique<HttpsServer>(
            id.serverConfiguration(), [this](HttpRequest &r) { return handle(r); }, limits);
        QString error;
        if (!m_server->listen(QHostAddress::LocalHost, 0, &error))
            qWarning() << error;
        return m_server->serverPort();
    }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QVERIFY(TestIdentity::get(QStringLiteral("server")).isValid());
        m_lastError.clear();
        m_requests = 0;
    }
    void cleanup() { m_server.reset(); }

    void keepAliveAndPipelining()
    {
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        // Two requests in one write: answered in order on the same connection.
        client.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                    "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
        auto first = client.readResponse();
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        QVERIFY(first->body.contains("\"bytes\":\"3\""));
        QCOMPARE(first->field("Connection"), QByteArray("keep-alive"));
        QCOMPARE(first->field("Content-Type"), QByteArray("application/json; charset=utf-8"));
        auto second = client.readResponse();
        QVERIFY(second);
        QCOMPARE(second->status, 404);
        QCOMPARE(second->body, QByteArray("Not Found"));
        QVERIFY(!second->field("Content-Type"));
        // Still open for a third.
        client.send("GET /cert HTTP/1.1\r\nHost: x\r\n\r\n");
        auto third = client.readResponse();
        QVERIFY(third);
        QCOMPARE(third->body, QByteArray("none"));
        QCOMPARE(m_requests, 3);

        // HTTP/1.0 without keep-alive: answered, then closed.
        client.send("GET /cert HTTP/1.0\r\n\r\n");
        auto last = client.readResponse();
        QVERIFY(last);
        QCOMPARE(last->field("Connection"), QByteArray("close"));
        QVERIFY(client.waitClosed());
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << 400;
        QTest::newRow("bad field") << QByteArray("GET / HTTP/1.1\r\nNo colon here\r\n\r\n") << 400;
        QTest::newRow("head over 64 KiB")
            << (QByteArray("GET / HTTP/1.1\r\nX-Big: ") + QByteArray(70000, 'a') + "\r\n\r\n") << 431;
        QTest::newRow("endless head without line break") << QByteArray(70000, 'G') << 431;
        QTest::newRow("gzip coding")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nxxxx") << 501;
        QTest::newRow("gzip then chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n") << 501;
        QTest::newRow("length and chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
        QTest::newRow("bad length") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 12a\r\n\r\n") << 400;
        QTest::newRow("two lengths")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << 400;
        // The head is fine; the handler meets the broken chunk while reading.
        QTest::newRow("bad chunk size")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n") << 500;
    }
    void malformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        client.send(request);
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->field("Connection"), QByteArray("close"));
        QVERIFY(response->body.startsWith("{\"error\":"));
        QVERIFY(client.waitClosed());
        // The server itself goes on serving.
        RawHttpsClient next;
        QVERIFY(next.connectTo(m_server->serverPort()));
        next.send("GET /cert HTTP/1.1\r\n\r\n");
        auto ok = next.readResponse();
        QVERIFY(ok);
        QCOMPARE(ok->status, 200);
    }

    void bodiesArriveChunkByChunk_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("content-length") << false;
        QTest::newRow("chunked") << true;
    }
    void bodiesArriveChunkByChunk()
    {
        QFETCH(bool, chunked);
        const QByteArray body = pattern(6 * 1024 * 1024 + 17);
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        if (chunked) {
            client.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
            qsizetype at = 0;
            for (qsizetype size = 1; at < body.size(); size = size * 3 + 1) {
                const qsizetype n = std::min(size, body.size() - at);
                client.send(QByteArray::number(n, 16) + ";ext=1\r\n" + body.mid(at, n) + "\r\n");
                at += n;
            }
            client.send("0\r\nTrailer: t\r\n\r\n");
        } else {
            client.send("POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
            client.send(body);
        }
        auto response = client.readResponse(20000);
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(response->body.contains("\"bytes\":\"" + QByteArray::number(body.size()) + "\""));
        QVERIFY(response->body.contains(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
        // Never more than one socket read of the body at a time.
        const qsizetype maxAt = response->body.indexOf("\"maxChunk\":\"") + 12;
        const qint64 maxChunk = response->body.mid(maxAt, response->body.indexOf('"', maxAt) - maxAt).toLongLong();
        QVERIFY2(maxChunk > 0 && maxChunk <= 256 * 1024, QByteArray::number(maxChunk).constData());
        QCOMPARE(response->field("Connection"), QByteArray("keep-alive"));
    }

    void slowHandlerHoldsThePeerBack()
    {
        const QByteArray body = pattern(48 * 1024 * 1024);
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        client.send("POST /slow HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        client.send(body);
        QTest::qWait(1500);
        // The handler takes a chunk every 100 ms: most of the body must still wait on the
        // client's side, not in the server's memory.
        const qint64 pending = client.socket().bytesToWrite() + client.socket().encryptedBytesToWrite();
        QVERIFY2(pending > 24 * 1024 * 1024, QByteArray::number(pending).constData());
        client.socket().abort();
    }

    void answerBeforeBodyIsDelivered()
    {
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        const QByteArray body = pattern(4 * 1024 * 1024);
        client.send("POST /early HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        client.send(body);
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 413);
        QCOMPARE(response->body, QByteArray("{\"error\":\"File too large\"}"));
        QCOMPARE(response->field("Connection"), QByteArray("close"));
        QVERIFY(client.waitClosed());
        QCOMPARE(m_requests, 1); // the unread body was never taken for a request
    }

    void expectContinue()
    {
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        client.send("POST /echo HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        auto interim = client.readResponse();
        QVERIFY(interim);
        QCOMPARE(interim->status, 100);
        client.send("hello");
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(response->body.contains("\"bytes\":\"5\""));
    }

    void timeouts()
    {
        HttpLimits limits;
        limits.headTimeout = 300ms;
        limits.bodyStallTimeout = 300ms;
        const quint16 port = startServer(limits);

        RawHttpsClient idle;
        QVERIFY(idle.connectTo(port));
        idle.send("GET /cert HT");
        QVERIFY(idle.waitClosed(3000));
        QCOMPARE(m_requests, 0);

        RawHttpsClient stalled;
        QVERIFY(stalled.connectTo(port));
        stalled.send("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789");
        auto response = stalled.readResponse(3000);
        QVERIFY(response);
        QCOMPARE(response->status, 500);
        QCOMPARE(m_lastError, QStringLiteral("request body stalled"));

        // Kept alive, then idle: closed after the head timeout.
        RawHttpsClient kept;
        QVERIFY(kept.connectTo(port));
        kept.send("GET /cert HTTP/1.1\r\n\r\n");
        QVERIFY(kept.readResponse());
        QVERIFY(kept.waitClosed(3000));
    }

    void peerCertificateReachesHandler()
    {
        const TestIdentity &clientId = TestIdentity::get(QStringLiteral("client"));
        RawHttpsClient client(&clientId);
        QVERIFY(client.connectTo(startServer()));
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(QString::fromLatin1(response->body), clientId.fingerprint);
    }

    void closingServerKeepsRunningRequests()
    {
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        client.send("POST /echo HTTP/1.1\r\nContent-Length: 6\r\n\r\nabc");
        QTest::qWait(100);
        m_server->close();
        RawHttpsClient refused;
        QVERIFY(!refused.connectTo(m_server->serverPort() ? m_server->serverPort() : 1, 1000));
        client.send("def");
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(response->body.contains("\"bytes\":\"6\""));
    }
};

QTEST_GUILESS_MAIN(TestHttpsServer)
#include "test_https_server.moc"
