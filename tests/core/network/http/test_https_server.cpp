// The HTTP layer over real TLS on loopback: framing, keep-alive, limits and streaming.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCipher>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <qcoro/qcorotimer.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/network/http/https_server.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/test_identity.h"

using namespace wispline;
using namespace wispline::http;
using namespace wispline::test;
using namespace std::chrono_literals;

namespace {
// Builds a flat object whose values are all strings, so a count of 3 is written as {"bytes":"3"},
// and the tests search for it with the quotes. Nothing is escaped: names and values must hold no
// quotes, backslashes or control characters.
QByteArray json(const QList<std::pair<QByteArray, QByteArray>> &members)
{
    QByteArray out = "{";
    for (const auto &m : members)
        out += "\"" + m.first + "\":\"" + m.second + "\",";
    // Every member was written with a comma after it, and this takes off the last one. The list
    // needs at least one member, or the opening brace would go instead.
    out.chop(1);
    return out + "}";
}

// Warnings about failed accepts, with when they came (ms on a monotonic clock).
QList<qint64> g_acceptFailures;
// Started just before the message handler is installed, so the recorded times count from there.
QElapsedTimer g_clock;
// The handler that was active before the test put in its own. Messages are passed on to it, and it
// is put back at the end. It is a global, like the two above, because a message handler is a plain
// function pointer and can't capture anything.
QtMessageHandler g_forward = nullptr;

// The pace limits a request's query asks of the /limited route; "pause" makes the handler itself slow.
struct Pace {
    // Zero, here and in the other members, means that the query didn't ask for it: handle() sets a
    // limit or pauses only for values above zero.
    std::chrono::milliseconds deadline{0};
    qint64 rate = 0;
    std::chrono::milliseconds window{0};
    std::chrono::milliseconds pause{0};
};

// Parses what follows the first '?' of the target. "/limited?rate=2000&window=300" gives a rate of
// 2000, a window of 300 ms, and zero for deadline and pause.
Pace paceOf(const QByteArray &target)
{
    const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
    // A key that is absent yields an empty string, and toLongLong() turns that, or text that is no
    // number, into 0, which means "not asked for".
    const auto number = [&query](const char *key) {
        return query.queryItemValue(QString::fromLatin1(key)).toLongLong();
    };
    return {std::chrono::milliseconds(number("deadline")), number("rate"), std::chrono::milliseconds(number("window")),
            std::chrono::milliseconds(number("pause"))};
}

// Makes the same bytes for the same size on each call, so that a body can be checked by its hash.
// i * 7 alone would repeat every 256 bytes; i / 4093 shifts the sequence by one now and then. Byte
// 0 is 0 but byte 4096 is 1, so blocks that are swapped or sent twice change the hash.
QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    return b;
}
} // namespace

// Most tests start a server with startServer(), talk to it through RawHttpsClient connections and
// check the answers as they came over the wire. handle() is the server's side of these tests: it
// chooses its behaviour by path and leaves in m_lastError and m_requests what a client can't see.
// init() clears both before each row and cleanup() destroys the server after it, so no row sees
// what another left behind.
class TestHttpsServer final : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpsServer> m_server;
    // Text of the last HttpError that reading a body threw in handle(). The client sees just a
    // status such as 500; this tells which limit was passed. It stays empty when the body was read
    // to its end.
    QString m_lastError;
    // Counts calls of handle(), so a test can show that a broken or unfinished head never got as
    // far as a handler.
    int m_requests = 0;

    // Routes of the test server: each shows one thing a handler can do.
    QCoro::Task<> handle(HttpRequest &request)
    {
        // Counted before anything is read, so a request whose body fails later is included.
        ++m_requests;
        // The comparisons below are for equality, so path() has to come without the query:
        // "/limited?deadline=300" must match "/limited".
        const QByteArray path = request.head().path();
        if (path == "/echo" || path == "/slow") {
            QCryptographicHash sha(QCryptographicHash::Sha256);
            qint64 total = 0, maxChunk = 0, chunks = 0;
            try {
                while (true) {
                    // An empty chunk marks the end of the body. A stalled, slow or malformed body
                    // arrives as an HttpError instead, so the two can't be confused.
                    const QByteArray chunk = co_await request.readChunk();
                    if (chunk.isEmpty())
                        break;
                    sha.addData(chunk);
                    total += chunk.size();
                    // The largest piece is reported to the client, where
                    // bodiesArriveChunkByChunk() uses it to show that the body wasn't gathered in
                    // memory first.
                    maxChunk = std::max<qint64>(maxChunk, chunk.size());
                    ++chunks;
                    if (path == "/slow")
                        co_await QCoro::sleepFor(100ms);
                }
            } catch (const HttpError &e) {
                // The text is kept for the test and the error goes on to the server. No answer is
                // sent here: the tests expect the server to turn the exception into a 500 itself.
                m_lastError = QString::fromUtf8(e.what());
                throw;
            }
            const QByteArray answer = json({{QByteArray("bytes"), QByteArray::number(total)},
                                            {QByteArray("maxChunk"), QByteArray::number(maxChunk)},
                                            {QByteArray("sha256"), sha.result().toHex()}});
            co_await request.respondJson(200, answer);
        } else if (path == "/limited") {
            // The limits are set before the first readChunk(), so that they cover the body from
            // its start.
            const Pace pace = paceOf(request.head().target);
            if (pace.deadline.count() > 0)
                request.setBodyDeadline(pace.deadline);
            if (pace.rate > 0)
                request.setMinimumBodyRate(pace.rate, pace.window);
            const std::chrono::milliseconds pause = pace.pause;
            qint64 total = 0;
            try {
                while (true) {
                    const QByteArray chunk = co_await request.readChunk();
                    if (chunk.isEmpty())
                        break;
                    total += chunk.size();
                    // The pause falls between two reads, when the handler is busy and not waiting
                    // for the peer. This time must not count against the peer's rate.
                    if (pause.count() > 0)
                        co_await QCoro::sleepFor(pause);
                }
            } catch (const HttpError &e) {
                m_lastError = QString::fromUtf8(e.what());
                throw;
            }
            const QByteArray answer = json({{QByteArray("bytes"), QByteArray::number(total)}});
            co_await request.respondJson(200, answer);
        } else if (path == "/early") {
            // Answers without a single readChunk(), which leaves the whole body for the server to
            // deal with.
            const QByteArray answer = json({{QByteArray("error"), QByteArray("File too large")}});
            co_await request.respondJson(413, answer);
        } else if (path == "/cert") {
            const QString fingerprint = request.peerFingerprint();
            // "none" stands for a client without a certificate, so the test compares a definite
            // word and not an empty body.
            const QByteArray body = fingerprint.isEmpty() ? QByteArray("none") : fingerprint.toLatin1();
            const QByteArray type("text/plain");
            co_await request.respond(200, body, type);
        } else {
            // The empty content type has to leave the Content-Type field out of the answer
            // altogether; keepAliveAndPipelining() checks that.
            const QByteArray notFound("Not Found");
            co_await request.respond(404, notFound, QByteArray());
        }
    }

    // Replaces any server from before and returns the port of the new one. Call it once per test
    // and keep the port; a second call would destroy the server that open clients are using.
    quint16 startServer(HttpLimits limits = {})
    {
        const TestIdentity &id = TestIdentity::get(QStringLiteral("server"));
        // The handler captures this and writes to the test's members, so the server must not
        // outlive the test object.
        m_server = std::make_unique<HttpsServer>(
            id.serverConfiguration(), [this](HttpRequest &r) { return handle(r); }, limits);
        QString error;
        // Port 0 lets the system pick a free one, so test programs can run side by side. A failure
        // is logged here because QVERIFY returns without a value and can't be used in a function
        // that has one.
        if (!m_server->listen(QHostAddress::LocalHost, 0, &error))
            qWarning() << error;
        return m_server->serverPort();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, and again for each data row of one.
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        // Checked here so that startServer() can use the same identity without testing it.
        QVERIFY(TestIdentity::get(QStringLiteral("server")).isValid());
        m_lastError.clear();
        m_requests = 0;
    }
    // Runs after a failed row as well, so its server doesn't stay around for the next one.
    void cleanup() { m_server.reset(); }

    // Connections that end before or during their handshake (closed, reset, garbage, plain HTTP)
    // never leave the server unable to accept: far more of them than any pending-connection
    // count, and a client from another address is served straight after.
    void failedHandshakesKeepAccepting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << QStringLiteral("close");
        QTest::newRow("reset") << QStringLiteral("reset");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("plain http") << QStringLiteral("http");
    }
    void failedHandshakesKeepAccepting()
    {
        QFETCH(QString, how);
        const quint16 port = startServer();
        // 40 is more than the 30 connections QTcpServer keeps pending by default. If each failed
        // handshake used up one place for good, the client after the loop would get no answer.
        for (int i = 0; i < 40; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(socket.waitForConnected(2000));
            if (how == QLatin1String("close")) {
                socket.disconnectFromHost();
            } else if (how == QLatin1String("reset")) {
                // Lingering switched on with a time of zero makes closing the socket send a reset
                // instead of an orderly end. It has to be set before abort(), while the descriptor
                // is still valid.
                const linger resetOnClose{1, 0};
                setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                           sizeof resetOnClose);
                socket.abort();
            } else {
                socket.write(how == QLatin1String("garbage") ? QByteArray(64, '\x16')
                                                             : QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
                // The server refuses it and closes.
                QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 3000);
            }
        }
        RawHttpsClient client;
        QVERIFY(client.connectTo(port, 3000, QStringLiteral("127.0.0.2")));
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // One address holding a hundred sockets that never start their handshake (refreshed as the
    // server drops them) costs a client from another address nothing.
    void idleSocketsOfOneAddressStarveNoOne()
    {
        const quint16 port = startServer();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        const auto connectBatch = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i) {
                // Assigning destroys the socket that was in this place, so the same lambda fills
                // the list at first and later replaces sockets the server has dropped.
                idle[i] = std::make_unique<QTcpSocket>();
                idle[i]->connectToHost(QHostAddress::LocalHost, port);
            }
        };
        // A closed socket counts as settled too: the server may drop one before this looks, and
        // waiting for ConnectedState alone might then never end. It reads every entry, so it must
        // not be called until all of them are filled.
        const auto settled = [&] {
            return std::all_of(idle.begin(), idle.end(), [](const auto &s) {
                return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState;
            });
        };
        // The entries start as null pointers. That is why the wait inside the loop looks at just
        // the 25 sockets of its own batch.
        idle.resize(100);
        // In batches, so that the listen queue never overflows.
        for (qsizetype at = 0; at < 100; at += 25) {
            connectBatch(at, at + 25);
            // QTRY_VERIFY runs the event loop while it waits, which gives the sockets the chance
            // to change state before the next batch is added.
            QTRY_VERIFY(std::all_of(idle.begin() + at, idle.begin() + at + 25, [](const auto &s) {
                return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState;
            }));
        }
        // One pass puts new sockets in place of those closed in the meantime, so the load is as
        // full as it can be when the client arrives.
        for (qsizetype i = 0; i < 100; ++i) {
            if (idle[i]->state() == QAbstractSocket::UnconnectedState)
                connectBatch(i, i + 1);
        }
        QTRY_VERIFY(settled());

        QElapsedTimer took;
        // Started before connecting, so the wait for accept and the TLS handshake are part of the
        // measured time.
        took.start();
        RawHttpsClient client;
        QVERIFY(client.connectTo(port, 1000, QStringLiteral("127.0.0.2")));
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        const auto response = client.readResponse(1000);
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        // The two waits above have 1000 ms each. 600 ms to connect and 600 ms to answer would pass
        // both, but the total of 1200 ms fails here.
        QVERIFY2(took.elapsed() < 1000, QByteArray::number(took.elapsed()).constData());
    }

    // Over a connection cap the newest connection is closed at once; a slot freed by a closing
    // connection can be taken again.
    void connectionCaps_data()
    {
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<int>("overall");
        QTest::addColumn<QStringList>("from");
        QTest::addColumn<QString>("other");
        QTest::newRow("per address") << 3 << 100
                                     << QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"),
                                                    QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}
                                     << QStringLiteral("127.0.0.2");
        // Four different addresses with one connection each, so the per-address cap can't be what
        // refuses the fourth. There is no other address to try, as the overall cap applies to all
        // of them.
        QTest::newRow("overall") << 100 << 3
                                 << QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"),
                                                QStringLiteral("127.0.0.4"), QStringLiteral("127.0.0.5")}
                                 << QString();
    }
    void connectionCaps()
    {
        QFETCH(int, perAddress);
        QFETCH(int, overall);
        QFETCH(QStringList, from);
        QFETCH(QString, other);
        HttpLimits limits;
        limits.maxConnectionsPerAddress = perAddress;
        limits.maxConnections = overall;
        const quint16 port = startServer(limits);
        std::vector<std::unique_ptr<RawHttpsClient>> clients;
        for (qsizetype i = 0; i < from.size(); ++i) {
            auto client = std::make_unique<RawHttpsClient>();
            const bool last = i == from.size() - 1;
            // With a cap of 3, connections 0 to 2 must succeed and connection 3 must fail.
            QCOMPARE(client->connectTo(port, 2000, from.at(i)), !last);
            if (!last) {
                // Served and kept alive: the connection holds its slot.
                client->send("GET /cert HTTP/1.1\r\n\r\n");
                QVERIFY(client->readResponse());
            }
            // Keeping the clients in the list keeps their sockets open. One destroyed at the end
            // of its round would give its slot back and the cap would not be reached.
            clients.push_back(std::move(client));
        }
        if (!other.isEmpty()) {
            RawHttpsClient elsewhere;
            QVERIFY(elsewhere.connectTo(port, 2000, other));
        }
        // Frees one slot. In the per-address row the first client has the same address as the
        // last, so the slot counts for the one that tries again.
        clients.front()->socket().abort();
        std::unique_ptr<RawHttpsClient> again;
        // The server learns of the closed connection a little later, so the first tries may still
        // be refused. Each try makes a new client, and the comma expression yields the result of
        // its connectTo().
        QTRY_VERIFY_WITH_TIMEOUT(
            (again = std::make_unique<RawHttpsClient>(), again->connectTo(port, 2000, from.last())), 3000);
        again->send("GET /cert HTTP/1.1\r\n\r\n");
        QVERIFY(again->readResponse());
    }

    // With no descriptor left, accepting backs off (paced, not spinning) and resumes once
    // descriptors are free again.
    void acceptSurvivesRunningOutOfDescriptors()
    {
        HttpLimits limits;
        // Sets the distance between two accept attempts, from which the 150 ms checked below
        // follows.
        limits.acceptRetryDelay = 100ms;
        const quint16 port = startServer(limits);
        // Everything a connection needs once (TLS libraries, their files) is loaded before
        // descriptors run out. The connection stays open: a descriptor it freed later would let
        // the server accept early.
        RawHttpsClient warm;
        QVERIFY(warm.connectTo(port));
        warm.send("GET /cert HTTP/1.1\r\n\r\n");
        QVERIFY(warm.readResponse());

        g_acceptFailures.clear();
        g_clock.start();
        // The failures are recognised by the text of the server's warning. If that wording
        // changes, nothing is recorded and the wait for three failures runs out.
        g_forward = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("accepting a connection failed")))
                g_acceptFailures.append(g_clock.elapsed());
            if (g_forward)
                g_forward(type, context, text);
        });
        // Starts as zeros, so that the guard can tell by rlim_max whether getrlimit() has filled
        // it in and there is a limit to restore.
        rlimit saved{};
        QList<int> filler;
        // Set up before the limit is lowered and descriptors are taken. A failed check returns
        // from the function at once, and without the guard the tests after it would run with no
        // descriptors and a lowered limit.
        const auto restore = qScopeGuard([&] {
            for (int fd : std::as_const(filler))
                ::close(fd);
            if (saved.rlim_max != 0)
                setrlimit(RLIMIT_NOFILE, &saved);
            qInstallMessageHandler(g_forward);
        });
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        // Just the soft limit is lowered, since a process may raise that again up to the hard one.
        // 256 keeps the filling loop short, and min() leaves a limit that is already lower as it
        // is.
        lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        // open() hands out descriptors until none is left under the limit, then returns -1 and
        // ends the loop.
        for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY))
            filler.append(fd);
        // takeLast() below needs an entry in the list.
        QVERIFY(!filler.isEmpty());
        // One descriptor for the client's socket, none for the server's accept.
        ::close(filler.takeLast());

        RawHttpsClient client;
        // Starts the connection without waiting for it to succeed. The system completes the TCP
        // connection in the listen queue, but TLS can't begin until the server has accepted, and
        // for that it lacks a descriptor.
        client.socket().connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        QTRY_VERIFY_WITH_TIMEOUT(g_acceptFailures.size() >= 3, 5000);
        // Three attempts 100 ms apart put about 200 ms between the first and the third. 150 leaves
        // room for timers that fire early, while a server retrying in a tight loop would show
        // almost nothing.
        QVERIFY2(g_acceptFailures.at(2) - g_acceptFailures.at(0) >= 150,
                 QByteArray::number(g_acceptFailures.at(2) - g_acceptFailures.at(0)).constData());

        // The list is cleared after closing, or the guard would close the same numbers again when
        // they may already belong to the server's or client's sockets.
        for (int fd : std::as_const(filler))
            ::close(fd);
        filler.clear();
        // It is still the first connection: it waited in the listen queue, and the server must
        // pick it up without the client trying again.
        QTRY_VERIFY_WITH_TIMEOUT(client.socket().isEncrypted(), 3000);
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // A body must keep the pace its handler asks for: a deadline for the whole body, or a
    // minimum rate over a window of time spent waiting for the peer.
    void bodyPace_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("step");       // bytes sent at a time (0: all at once)
        QTest::addColumn<int>("intervalMs"); // between steps
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // One byte every 50 ms would need about 50 seconds for 1000 bytes. The deadline passes at
        // 300 ms, with only a handful of them sent.
        QTest::newRow("trickle past the deadline")
            << QByteArray("deadline=300") << 1000 << 1 << 50 << 500 << QStringLiteral("request body deadline passed");
        // Ten steps of 10 bytes, 20 ms apart, take about 200 ms, far less than the 3000 allowed.
        QTest::newRow("within the deadline") << QByteArray("deadline=3000") << 100 << 10 << 20 << 200 << QString();
        // 10 bytes every 50 ms make about 200 bytes a second, a tenth of the rate asked for.
        QTest::newRow("trickle under the minimum rate") << QByteArray("rate=2000&window=300") << 100000 << 10 << 50
                                                        << 500 << QStringLiteral("request body too slow");
        // 400 bytes every 50 ms make about 8000 a second, four times the rate. The ten steps last
        // about 450 ms, longer than one window of 300.
        QTest::newRow("fast enough") << QByteArray("rate=2000&window=300") << 4000 << 400 << 50 << 200 << QString();
        // The handler takes its time (about 2.6 MB/s); the peer is not blamed for it.
        QTest::newRow("slow handler, fast peer")
            << QByteArray("rate=4000000&window=200&pause=100") << 2 * 1024 * 1024 << 0 << 0 << 200 << QString();
    }
    void bodyPace()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, length);
        QFETCH(int, step);
        QFETCH(int, intervalMs);
        QFETCH(int, status);
        QFETCH(QString, error);
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        client.send("POST /limited?" + query + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(length)
                    + "\r\n\r\n");
        const QByteArray body = pattern(length);
        std::optional<RawResponse> response;
        QElapsedTimer took;
        took.start();
        // Ends as soon as there is an answer, even in the middle of the body, because a server
        // that gives up on a slow body answers early. The 10 seconds keep a server that says
        // nothing from holding up the test.
        for (qsizetype at = 0; !response && took.elapsed() < 10'000;) {
            const qsizetype n = step == 0 ? body.size() - at : std::min<qsizetype>(step, body.size() - at);
            client.send(body.mid(at, n));
            at += n;
            // This wait is also the pause between two steps: it lasts intervalMs unless an answer
            // comes first. After the last step it becomes a real wait of up to 10 seconds.
            response = client.readResponse(at < body.size() ? intervalMs : 10'000);
        }
        QVERIFY(response);
        QCOMPARE(response->status, status);
        // The status alone would not tell a missed deadline from a low rate, as both give 500. In
        // the rows that succeed both strings are empty.
        QCOMPARE(m_lastError, error);
        if (status == 200)
            QVERIFY(response->body.contains("\"bytes\":\"" + QByteArray::number(length) + "\""));
    }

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
        // 70000 bytes of value alone are more than the 65536 of 64 KiB.
        QTest::newRow("head over 64 KiB")
            << (QByteArray("GET / HTTP/1.1\r\nX-Big: ") + QByteArray(70000, 'a') + "\r\n\r\n") << 431;
        // The limit has to count bytes as they come in. A server that measured a head once it was
        // complete would go on collecting here.
        QTest::newRow("endless head without line break") << QByteArray(70000, 'G') << 431;
        QTest::newRow("gzip coding") << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nxxxx") << 501;
        // The final chunked coding would let the server find the end of the body, but it would
        // hand the handler gzip data as if it were plain, so the request is refused.
        QTest::newRow("gzip then chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n") << 501;
        // The two fields can disagree on where the body ends, and with it on where the next
        // request starts.
        QTest::newRow("length and chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
        // The value must be a number as a whole; reading the leading 12 and ignoring the rest
        // would be wrong.
        QTest::newRow("bad length") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 12a\r\n\r\n") << 400;
        QTest::newRow("two lengths") << QByteArray(
            "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                     << 400;
        // The head is fine; the handler meets the broken chunk while reading.
        QTest::newRow("bad chunk size") << QByteArray(
            "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")
                                        << 500;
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
        // After such a request it is uncertain where the next one would begin, so in every row the
        // connection must be given up, including the one where the handler had already started.
        QCOMPARE(response->field("Connection"), QByteArray("close"));
        QVERIFY(response->body.startsWith("{\"error\":"));
        QVERIFY(client.waitClosed());
        // The server itself goes on serving.
        RawHttpsClient next;
        // Asks the running server for its port. startServer() would put a new server in its place
        // and show nothing about the one that met the bad request.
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
        // The extra 17 bytes keep the size from being a multiple of a round buffer size, so the
        // last piece is a short one.
        const QByteArray body = pattern(6 * 1024 * 1024 + 17);
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        if (chunked) {
            client.send("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
            qsizetype at = 0;
            // The chunks grow as 1, 4, 13, 40, 121 and so on, so their borders fall in many
            // different places within the server's reads. min() below cuts the last one to what is
            // left.
            for (qsizetype size = 1; at < body.size(); size = size * 3 + 1) {
                const qsizetype n = std::min(size, body.size() - at);
                // The size is written in hexadecimal: 40 bytes are announced as "28;ext=1". The
                // extension after the semicolon must be skipped and not spoil the number.
                client.send(QByteArray::number(n, 16) + ";ext=1\r\n" + body.mid(at, n) + "\r\n");
                at += n;
            }
            // The chunk of size zero ends the data, but the trailer and the empty line after it
            // still belong to this request and have to be read before the connection can serve
            // another.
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
        // maxAt stands just behind the 12 characters of "maxChunk":" in the answer, and the digits
        // run from there to the next quote.
        const qint64 maxChunk = response->body.mid(maxAt, response->body.indexOf('"', maxAt) - maxAt).toLongLong();
        // The lower bound also catches an answer that can't be read as a number, since
        // toLongLong() gives 0 for it.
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
        // At one chunk per 100 ms the handler takes about 15 in this time, under 4 MiB at 256 KiB
        // each. The rest of the 24 MiB allowed to have left the client is room for socket buffers.
        // pending adds plain bytes not yet encrypted and encrypted bytes not yet handed to the
        // system, as QSslSocket holds both.
        QVERIFY2(pending > 24 * 1024 * 1024, QByteArray::number(pending).constData());
        // Drops what is still queued. An orderly disconnect would first try to send all of it to
        // the slow handler.
        client.socket().abort();
    }

    // Closing a TCP connection with unread data can reset it, and a reset may destroy an answer
    // the client hasn't read yet. The 4 MiB body tests that case: the 413 must arrive whole
    // although the handler reads none of the body.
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

    // The client holds the body back until it sees status 100. A server that waited for the body
    // first would leave both sides waiting for each other.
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
        // Stops in the middle of the request line. The head never becomes complete, so the
        // connection must close without a call of the handler.
        idle.send("GET /cert HT");
        QVERIFY(idle.waitClosed(3000));
        QCOMPARE(m_requests, 0);

        RawHttpsClient stalled;
        QVERIFY(stalled.connectTo(port));
        // 10 of the 100 announced bytes arrive, then nothing. The head was complete, so here the
        // handler is running, gets the error from readChunk(), and the client receives a 500 and
        // not just a closed connection.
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
        // The identity is passed to the client, which presents its certificate in the handshake.
        // Clients made without one get "none" from the same route.
        RawHttpsClient client(&clientId);
        QVERIFY(client.connectTo(startServer()));
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(QString::fromLatin1(response->body), clientId.fingerprint);
    }

    // Whatever order the client prefers, the server picks AES-128-GCM when it is offered: the
    // cheapest cipher per byte, for the bulk of every transfer.
    void negotiatesAes128Gcm_data()
    {
        QTest::addColumn<bool>("tls12");
        QTest::addColumn<bool>("aes256First");
        QTest::addColumn<QString>("cipher");
        QTest::newRow("TLS 1.3, library order") << false << false << QStringLiteral("TLS_AES_128_GCM_SHA256");
        QTest::newRow("TLS 1.3, AES-256 first") << false << true << QStringLiteral("TLS_AES_128_GCM_SHA256");
        // A TLS 1.2 cipher name also includes the key exchange and the kind of key, so this row
        // depends on the server identity having an RSA key.
        QTest::newRow("TLS 1.2, AES-256 first") << true << true << QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256");
    }

    void negotiatesAes128Gcm()
    {
        QFETCH(bool, tls12);
        QFETCH(bool, aes256First);
        QFETCH(QString, cipher);
        RawHttpsClient client;
        QSslConfiguration configuration = client.socket().sslConfiguration();
        if (tls12)
            configuration.setProtocol(QSsl::TlsV1_2);
        if (aes256First) {
            QList<QSslCipher> ciphers = configuration.ciphers();
            // Moves the AES-256 ciphers to the front and keeps the order within both groups.
            // AES-128 remains in the list, so the server can still choose it. Two spellings are
            // needed: TLS 1.3 names contain AES_256, TLS 1.2 names AES256.
            std::stable_partition(ciphers.begin(), ciphers.end(), [](const QSslCipher &c) {
                return c.name().contains(QLatin1String("AES_256")) || c.name().contains(QLatin1String("AES256"));
            });
            configuration.setCiphers(ciphers);
        }
        // Must come before connectTo(), because the handshake offers the ciphers that are set when
        // it starts.
        client.socket().setSslConfiguration(configuration);
        QVERIFY(client.connectTo(startServer()));
        QCOMPARE(client.socket().sessionCipher().name(), cipher);
        client.send("GET /cert HTTP/1.1\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    // Damaged requests (bytes flipped, cut, repeated) never crash or hang the server: every one
    // is answered or closed, and the server keeps serving.
    void damagedRequestsAreAnsweredOrClosed()
    {
        // Damage often leaves a request that looks unfinished, and the server then has to wait for
        // the rest. Short limits keep a hundred such rounds quick and well within the 3000 ms each
        // one is given.
        HttpLimits limits;
        limits.headTimeout = 200ms;
        limits.bodyStallTimeout = 200ms;
        limits.lingerTimeout = 200ms;
        const quint16 port = startServer(limits);
        const QList<QByteArray> seeds{
            "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nhello world",
            "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n",
            "GET /cert HTTP/1.1\r\nConnection: keep-alive\r\n\r\nGET /cert HTTP/1.0\r\n\r\n",
            "POST /early HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nabcd",
        };
        QRandomGenerator random(20240501); // fixed: a failure can be replayed
        for (int round = 0; round < 100; ++round) {
            // Works on a copy, so damage doesn't add up over rounds; with four seeds each is used
            // 25 times.
            QByteArray bytes = seeds.at(round % seeds.size());
            const int edits = 1 + static_cast<int>(random.bounded(4));
            // Stops early when a cut has left nothing, since bounded() below needs a size above
            // zero to pick a position from.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const qsizetype at = random.bounded(static_cast<int>(bytes.size()));
                switch (random.bounded(4)) {
                case 0:
                    bytes[at] = static_cast<char>(random.bounded(256));
                    break;
                case 1:
                    bytes.truncate(at);
                    break;
                case 2:
                    // Repeats up to 63 bytes in place, less near the end, where mid() returns what
                    // there is. "abcd" with position 1 and length 2 becomes "abcbcd".
                    bytes.insert(at, bytes.mid(at, random.bounded(64)));
                    break;
                default:
                    bytes.remove(at, random.bounded(8));
                    break;
                }
            }
            RawHttpsClient client;
            QVERIFY(client.connectTo(port));
            // The client sends nothing more after this, so even a request left undamaged must end
            // in a close, by the timeout for an idle connection at the latest.
            client.send(bytes);
            // Whatever arrived, the server ends the connection within its limits.
            QVERIFY2(client.waitClosed(3000), bytes.toPercentEncoding().constData());
        }
        RawHttpsClient last;
        QVERIFY(last.connectTo(port));
        last.send("GET /cert HTTP/1.1\r\n\r\n");
        const auto response = last.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    void closingServerKeepsRunningRequests()
    {
        RawHttpsClient client;
        QVERIFY(client.connectTo(startServer()));
        // Half of the body is sent, and the wait after it gives the handler time to start reading,
        // so close() meets a request that is under way.
        client.send("POST /echo HTTP/1.1\r\nContent-Length: 6\r\n\r\nabc");
        QTest::qWait(100);
        m_server->close();
        RawHttpsClient refused;
        // The port is read after close() and may then be 0, which can't be connected to; port 1 is
        // tried in that case.
        QVERIFY(!refused.connectTo(m_server->serverPort() ? m_server->serverPort() : 1, 1000));
        // Completes the body on the old connection. The answer must count 6 bytes, which shows
        // that the same handler went on from the 3 it had.
        client.send("def");
        auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(response->body.contains("\"bytes\":\"6\""));
    }
};

// Creates a QCoreApplication, whose event loop the sockets and timers depend on, without needing a
// display.
QTEST_GUILESS_MAIN(TestHttpsServer)
#include "test_https_server.moc"
