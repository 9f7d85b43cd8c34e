// The server's TLS against peers that mean harm or misbehave by accident: hang-ups in the middle,
// handshake floods from many addresses, costly key exchanges, huge certificates, key updates while
// the server writes, and stale entries in OpenSSL's error queue. Each may cost its own connection,
// never the process or another peer's transfer.
#include <atomic>
#include <thread>

#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include "core/network/http/https_server.h"
#include "core/network/http/tls_server_socket.h"
#include "support/raw_https_client.h"
#include "support/raw_tls_peer.h"
#include "support/test_env.h"
#include "support/test_identity.h"

using namespace wispline;
using namespace wispline::http;
using namespace wispline::test;
using namespace std::chrono_literals;

namespace {

// A byte of the answer body at `at`: a pattern that shows a lost, repeated or shifted piece.
char bodyByte(qint64 at)
{
    return static_cast<char>((at * 7 + at / 4093) & 0xff);
}

// The first flight of a TLS client, made once: enough to start a handshake that never ends.
QByteArray clientHello()
{
    static const QByteArray hello = [] {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL *ssl = SSL_new(ctx);
        BIO *in = BIO_new(BIO_s_mem());
        BIO *out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_connect(ssl);
        QByteArray bytes(static_cast<qsizetype>(BIO_ctrl_pending(out)), Qt::Uninitialized);
        BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        return bytes;
    }();
    return hello;
}

// A self-signed client certificate carrying `padding` bytes of comment, with its key.
std::pair<QByteArray, QByteArray> certificateOfSize(int padding)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("peer"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    if (padding > 0) {
        const QByteArray comment(padding, 'x');
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_netscape_comment, comment.constData());
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    BIO *certOut = BIO_new(BIO_s_mem());
    BIO *keyOut = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certOut, cert);
    PEM_write_bio_PrivateKey(keyOut, key, nullptr, nullptr, 0, nullptr, nullptr);
    const auto take = [](BIO *bio) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray bytes(data, size);
        BIO_free(bio);
        return bytes;
    };
    std::pair<QByteArray, QByteArray> pem{take(certOut), take(keyOut)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

bool answersCert(quint16 port, const QString &from = QString(), int timeoutMs = 3000)
{
    RawHttpsClient client;
    if (!client.connectTo(port, timeoutMs, from))
        return false;
    client.send("GET /cert HTTP/1.1\r\n\r\n");
    const auto response = client.readResponse(timeoutMs);
    return response && response->status == 200;
}

} // namespace

class TestTlsHostilePeers final : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpsServer> m_server;

    // (Arguments of an awaited call are named variables: GCC 12 destroys temporaries there too early.)
    QCoro::Task<> handle(HttpRequest &request)
    {
        const QByteArray path = request.head().path();
        QByteArray body;
        QByteArray type("text/plain");
        if (path == "/big") {
            // An answer large enough to fill the socket buffers, so the server's write waits.
            const QByteArray target = request.head().target;
            const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
            const qint64 size = query.queryItemValue(QStringLiteral("bytes")).toLongLong();
            body.resize(size);
            for (qint64 i = 0; i < size; ++i)
                body[i] = bodyByte(i);
            type = "application/octet-stream";
        } else if (path == "/echo") {
            qint64 total = 0;
            while (true) {
                const QByteArray chunk = co_await request.readChunk();
                if (chunk.isEmpty())
                    break;
                total += chunk.size();
            }
            body = "{\"bytes\":" + QByteArray::number(total) + "}";
            type = "application/json";
        } else {
            const QString fingerprint = request.peerFingerprint();
            body = fingerprint.isEmpty() ? QByteArray("none") : fingerprint.toLatin1();
        }
        co_await request.respond(200, body, type);
    }

    quint16 startServer(HttpLimits limits = {})
    {
        m_server = std::make_unique<HttpsServer>(
            TestIdentity::get(QStringLiteral("server")).serverConfiguration(),
            [this](HttpRequest &r) { return handle(r); }, limits);
        if (!m_server->listen(QHostAddress::Any, 0))
            return 0;
        return m_server->serverPort();
    }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QVERIFY(TestIdentity::get(QStringLiteral("server")).isValid());
    }
    void cleanup() { m_server.reset(); }

    // A peer that hangs up while the server still has something to write (its handshake flight, a
    // ticket, an answer, the answers to pipelined requests) resets the connection; the server's
    // next write on it fails. That write must cost this connection only: a signal for it would
    // end the whole process, and this test with it.
    void hangUpCostsOnlyThatConnection_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("after the hello") << QStringLiteral("hello") << 0;
        QTest::newRow("after a request") << QStringLiteral("request") << 0;
        QTest::newRow("after pipelined requests") << QStringLiteral("pipelined") << 0;
        QTest::newRow("after pipelined requests, 1 ms") << QStringLiteral("pipelined") << 1;
        QTest::newRow("after pipelined requests, 5 ms") << QStringLiteral("pipelined") << 5;
    }
    void hangUpCostsOnlyThatConnection()
    {
        QFETCH(QString, when);
        QFETCH(int, pauseMs);
        const quint16 port = startServer();
        const QByteArray request("GET /cert HTTP/1.1\r\nHost: x\r\n\r\n");
        for (int round = 0; round < 20; ++round) {
            runBeside([&] {
                if (when == QLatin1String("hello"))
                    hangUpAfterHello(port);
                else if (when == QLatin1String("request"))
                    hangUpAfterRequest(port, request);
                else
                    hangUpAfterPipelined(port, request, 300, std::chrono::milliseconds(pauseMs));
            });
            // The server has the event loop for a moment to write into the reset connection.
            QTest::qWait(pauseMs + 2);
        }
        QVERIFY(answersCert(port));
    }

    // Half-open handshakes fill the caps from many addresses (each has received the server's
    // flight and sends nothing more): a newcomer still gets in, since the oldest handshake of the
    // busiest address gives way to it. Silent handshakes are cut long before the handshake timeout.
    void handshakeFloodLeavesRoomForNewcomers_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("perAddress");
        QTest::newRow("8 addresses x 8") << 8 << 8;
        QTest::newRow("16 addresses x 4") << 16 << 4;
        QTest::newRow("one address x 20") << 1 << 20;
    }
    void handshakeFloodLeavesRoomForNewcomers()
    {
        QFETCH(int, addresses);
        QFETCH(int, perAddress);
        HttpLimits limits;
        limits.handshakeSilenceTimeout = 1500ms;
        const quint16 port = startServer(limits);
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < perAddress; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                QVERIFY(socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(a + 1))));
                socket->connectToHost(QHostAddress::LocalHost, port);
                // The event loop runs meanwhile, so the server accepts and its listen queue never fills.
                QTRY_COMPARE(socket->state(), QAbstractSocket::ConnectedState);
                socket->write(clientHello());
                flood.push_back(std::move(socket));
            }
        }
        // Every one the server kept has its flight, and says nothing more.
        QTRY_VERIFY(std::all_of(flood.begin(), flood.end(), [](const auto &s) {
            return s->bytesAvailable() > 0 || s->state() == QAbstractSocket::UnconnectedState;
        }));
        QVERIFY(answersCert(port, QStringLiteral("127.0.0.2"), 1000));
        // Silent handshakes go at the silence timeout, not the 10 s of a whole handshake.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(flood.begin(), flood.end(),
                                             [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                                 5000);
    }

    // Only X25519 and P-256 are accepted: a client offering nothing but finite-field groups (whose
    // exchange costs the server a hundred times more than it costs the client) is refused.
    void keyExchangeGroups_data()
    {
        QTest::addColumn<QByteArray>("groups");
        QTest::addColumn<bool>("tls13Only");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("library default") << QByteArray() << false << true;
        QTest::newRow("X25519") << QByteArray("X25519") << true << true;
        QTest::newRow("P-256") << QByteArray("P-256") << true << true;
        QTest::newRow("ffdhe8192") << QByteArray("ffdhe8192") << true << false;
        QTest::newRow("ffdhe2048, TLS 1.2") << QByteArray("ffdhe2048") << false << false;
        QTest::newRow("P-521") << QByteArray("P-521") << true << false;
    }
    void keyExchangeGroups()
    {
        QFETCH(QByteArray, groups);
        QFETCH(bool, tls13Only);
        QFETCH(bool, accepted);
        const quint16 port = startServer();
        bool handshook = false;
        runBeside([&] {
            RawTlsPeer peer({groups, {}, {}, tls13Only});
            handshook = peer.connectTo(port) && peer.handshake();
        });
        QCOMPARE(handshook, accepted);
    }

    // A client certificate list over 16 KiB is refused during the handshake; an ordinary one
    // reaches the handler as its fingerprint.
    void largeClientCertificateRefused_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("served");
        QTest::newRow("ordinary") << 0 << true;
        QTest::newRow("12 KiB") << 12 * 1024 << true;
        QTest::newRow("95 KB") << 95'000 << false;
    }
    void largeClientCertificateRefused()
    {
        QFETCH(int, padding);
        QFETCH(bool, served);
        const quint16 port = startServer();
        const auto [certificate, key] = certificateOfSize(padding);
        QByteArray answer;
        runBeside([&] {
            RawTlsPeer peer({{}, certificate, key, false, 3000ms});
            if (peer.connectTo(port) && peer.handshake() && peer.write("GET /cert HTTP/1.1\r\nConnection: close\r\n\r\n"))
                answer = peer.read(1024);
        });
        QCOMPARE(answer.startsWith("HTTP/1.1 200"), served);
        QVERIFY(answersCert(port));
    }

    // Key updates that arrive while the server is still writing a large answer leave the answer
    // whole: nothing is read through TLS until the write is out.
    void keyUpdatesWhileTheServerWrites()
    {
        const quint16 port = startServer();
        constexpr qint64 size = 8 * 1024 * 1024;
        QByteArray received;
        runBeside([&] {
            RawTlsPeer peer({{}, {}, {}, true, 10'000ms});
            if (!peer.connectTo(port) || !peer.handshake()
                || !peer.write("GET /big?bytes=" + QByteArray::number(size) + " HTTP/1.1\r\nConnection: close\r\n\r\n"))
                return;
            // The server's write now waits for us to read; meanwhile we ask for new keys.
            for (int i = 0; i < 3; ++i) {
                std::this_thread::sleep_for(50ms);
                peer.requestKeyUpdate();
            }
            received = peer.read(size + 4096);
        });
        const qsizetype bodyAt = received.indexOf("\r\n\r\n") + 4;
        QVERIFY(bodyAt >= 4);
        QCOMPARE(received.size() - bodyAt, size);
        for (qint64 i = 0; i < size; i += 4093)
            QCOMPARE(received.at(bodyAt + i), bodyByte(i));
    }

    // A read that must send a record of its own first (the answer to a peer's key update) while the
    // socket is full goes on as soon as the socket takes bytes again, not at some timer: the
    // server's answers to many key updates fill its small send buffer, the peer reads them only
    // later, and the data it sent behind them must still arrive.
    void readThatMustWriteFirstResumes()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        const TlsContextPtr context =
            makeTlsContext(TlsRole::server, TestIdentity::get(QStringLiteral("server")).serverConfiguration());
        TlsServerSocket server(fds[0], context);
        QByteArray got;
        connect(&server, &TlsServerSocket::readyRead, this, [&] {
            char buffer[4096];
            while (const qint64 n = server.read(buffer, sizeof buffer))
                got.append(buffer, n);
        });
        server.startServerEncryption();
        std::atomic<bool> done = false;
        std::thread peerThread([&] {
            RawTlsPeer peer({{}, {}, {}, true, 2000ms});
            peer.adopt(fds[1]);
            if (peer.handshake()) {
                // Far more answers than the server's send buffer holds, far fewer requests than ours.
                for (int i = 0; i < 200; ++i)
                    peer.requestKeyUpdate();
                peer.write("hello");
                std::this_thread::sleep_for(300ms);
                peer.read(1); // takes the server's answers until nothing comes for 2 s
            }
            done = true;
        });
        const auto joinPeer = qScopeGuard([&] {
            while (!done)
                QTest::qWait(10);
            peerThread.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(got, QByteArray("hello"), 10000);
    }

    // An entry left in this thread's OpenSSL error queue by someone else (another connection, Qt's
    // own TLS) fails no connection: every call clears the queue first.
    void staleErrorQueueEntryFailsNoConnection()
    {
        const quint16 port = startServer();
        QTimer polluter;
        connect(&polluter, &QTimer::timeout, this, [] { ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH); });
        polluter.start(0);
        constexpr qint64 size = 4 * 1024 * 1024;
        QByteArray answer;
        runBeside([&] {
            RawTlsPeer peer;
            if (!peer.connectTo(port) || !peer.handshake())
                return;
            peer.write("POST /echo HTTP/1.1\r\nConnection: close\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n");
            const QByteArray block(64 * 1024, 'a');
            for (qint64 sent = 0; sent < size; sent += block.size())
                peer.write(block);
            answer = peer.read(4096);
        });
        polluter.stop();
        ERR_clear_error();
        QVERIFY2(answer.contains("{\"bytes\":" + QByteArray::number(size) + "}"), answer.constData());
    }
};

QTEST_GUILESS_MAIN(TestTlsHostilePeers)
#include "test_tls_hostile_peers.moc"
