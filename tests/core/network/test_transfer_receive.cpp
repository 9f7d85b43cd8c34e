// The receiving half over real TLS on loopback: routes, offers, uploads, limits, cancelling.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/storage/kept_parts.h"
#include "core/storage/part_file_journal.h"
#include "core/utils/content_digest.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// Each byte depends on its position alone (7, 38, 69, ...), and the sequence repeats every 256
// bytes. A shorter pattern is therefore the exact beginning of a longer one, which lets a test
// send a file in parts and compare the whole afterwards.
QByteArray pattern(qsizetype size)
{
    // The buffer may start uninitialized because the loop writes every byte of it.
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 31 + 7) & 0xff);
    return b;
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened yields a marker text instead of an empty array. Otherwise a
    // missing file would pass for the correctly saved empty file in uploadSizes().
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestTransferReceive final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_node;
    // The identity put into the offers. Its fingerprint is that of the "client" test certificate,
    // so a connection presenting that certificate counts as verified and others do not.
    DeviceInfo m_sender;

    // One request on a fresh connection.
    std::optional<RawResponse> send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                                    const QList<std::pair<QByteArray, QByteArray>> &fields = {},
                                    const QString &from = QString(), const TestIdentity *clientCert = nullptr)
    {
        // The client is local to the call, so the connection ends with the function. Tests that
        // need to pause, cut or reuse a connection hold a RawHttpsClient of their own.
        RawHttpsClient client(clientCert);
        if (!client.connectTo(m_node->service->serverPort(), 5000, from))
            return std::nullopt;
        // The path goes out exactly as given, without escaping or checking, which lets the routes
        // table send whatever it likes.
        QByteArray head = method + ' ' + utf8(path) + " HTTP/1.1\r\nHost: peer\r\n";
        for (const auto &f : fields)
            head += f.first + ": " + f.second + "\r\n";
        // A POST states its length even when the body is empty, so the receiver knows where the
        // request ends. The other methods are sent without a body in these tests.
        if (method == "POST")
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        client.send(head + "\r\n" + body);
        return client.readResponse(10000);
    }

    // Offers the files and accepts: returns the session id of the acceptance (and the whole answer
    // in `answerBody`).
    QString acceptedOffer(const QList<FileInfo> &files, QByteArray *answerBody = nullptr,
                          const TestIdentity *clientCert = nullptr)
    {
        QObject context;
        QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                         [this](const ReceiveRequest &r) {
                             m_node->service->startReceiveTask(r.files, r.sender);
                             r.respond(true);
                         });
        const auto answer =
            send("POST", ProtocolConstants::prepareUploadPath(), offerBody(m_sender, files), {}, {}, clientCert);
        if (!answer || answer->status != 200)
            return {};
        if (answerBody)
            *answerBody = answer->body;
        return json_fields::text(json_fields::parse(answer->body), "sessionId").value_or(QString());
    }

    std::optional<RawResponse> upload(const QString &fileId, const QString &session, const QByteArray &body,
                                      const std::optional<QByteArray> &pin = std::nullopt)
    {
        QList<std::pair<QByteArray, QByteArray>> fields;
        // Null and empty differ here: a null id sends no session header, while an empty but
        // non-null one would send the header without a value.
        if (!session.isNull())
            fields.append({ProtocolConstants::headerSessionId().toLatin1(), session.toUtf8()});
        // In the same way nullopt leaves the PIN header out, while an empty PIN is sent as a
        // header with an empty value.
        if (pin)
            fields.append({ProtocolConstants::headerPin().toLatin1(), *pin});
        return send("POST", ProtocolConstants::uploadPathPrefix() + fileId, body, fields);
    }

    // The head and the first megabyte of a 10 MB upload of the file "big", left unfinished.
    static QByteArray bigUploadStart(const QString &session)
    {
        // The head promises 10,000,000 bytes and 1,000,000 follow, so the receiver stays in the
        // middle of the file waiting for the other 9,000,000. The file id is fixed, so the offer
        // must contain a file with the id "big".
        return "POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "big HTTP/1.1\r\n"
               + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
               + "\r\nContent-Length: 10000000\r\n\r\n" + pattern(1'000'000);
    }

    // The sender's word that it stopped, naming the session (none: no session header).
    std::optional<RawResponse> cancel(const QString &session, const QString &from = QString())
    {
        QList<std::pair<QByteArray, QByteArray>> fields;
        // A null session leaves the header out, as in upload().
        if (!session.isNull())
            fields.append({ProtocolConstants::headerSessionId().toLatin1(), session.toUtf8()});
        return send("POST", ProtocolConstants::cancelPath(), {}, fields, from);
    }

    QStringList keptFiles() const
    {
        return QDir(m_node->dir.filePath(QStringLiteral("kept"))).entryList(QDir::Files | QDir::Hidden);
    }

    std::shared_ptr<TransferTask> latestTask() const
    {
        // Goes from the snapshot to the live task by its id. The live object keeps changing as the
        // service works, so a test can fetch it once and then poll its fields. A task that has
        // just completed or failed is still found this way, and with no task the result is null.
        const TransferTaskSnapshot s = m_node->service->activeTask();
        return s ? m_node->service->task(s->id) : nullptr;
    }

private Q_SLOTS:
    // Runs before every data row. A new service means an unused request budget, no sessions and no
    // records, so rows neither depend on their order nor use up each other's 30 requests from the
    // same address.
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_node = std::make_unique<TransferNode>(QStringLiteral("receiver"), QStringLiteral("Receiver"));
        // Has to come before any request, because the helpers ask the running service for its
        // port.
        QVERIFY(m_node->startServer());
        m_sender = DeviceInfo();
        m_sender.alias = QStringLiteral("Sender");
        m_sender.fingerprint = TestIdentity::get(QStringLiteral("client")).fingerprint;
    }
    // Destroys the receiver after each row, along with whatever offer or connection the row left
    // open.
    void cleanup() { m_node.reset(); }

    void routes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QString offer = ProtocolConstants::prepareUploadPath();
        // The pieces are glued together per row, so each broken offer differs from a good one in a
        // single place. The member name "x" and the id "f1" differ on purpose: the name does not
        // have to repeat the id.
        const QByteArray sender = R"("sender":{"alias":"S","fingerprint":""})";
        const QByteArray oneFile = R"("files":{"x":{"id":"f1","fileName":"a.txt","fileSize":3}})";
        const QByteArray internal = R"({"error":"Internal Server Error"})";
        QTest::newRow("GET on the offer path")
            << QByteArray("GET") << offer << QByteArray() << 404 << QByteArray("Not Found");
        // The path exists, but for GET. Method and path are matched together, and a mismatch is a
        // plain 404 rather than a 405.
        QTest::newRow("POST on the register path") << QByteArray("POST") << ProtocolConstants::registerPath()
                                                   << QByteArray() << 404 << QByteArray("Not Found");
        QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/nothing") << QByteArray() << 404
                                      << QByteArray("Not Found");
        // HTTP methods are case-sensitive, so "get" is a different method from "GET" and finds no
        // route.
        QTest::newRow("lower-case method")
            << QByteArray("get") << ProtocolConstants::registerPath() << QByteArray() << 404 << QByteArray("Not Found");
        // A required part that is absent or null is answered with 400. A part that is there but
        // has the wrong type, like a body that does not parse, is answered with 500 in the rows
        // further down.
        QTest::newRow("offer without sender") << QByteArray("POST") << offer << ("{" + oneFile + "}") << 400
                                              << QByteArray(R"({"error":"Invalid request"})");
        QTest::newRow("offer without files") << QByteArray("POST") << offer << ("{" + sender + "}") << 400
                                             << QByteArray(R"({"error":"Invalid request"})");
        QTest::newRow("files null") << QByteArray("POST") << offer << ("{" + sender + R"(,"files":null})") << 400
                                    << QByteArray(R"({"error":"Invalid request"})");
        QTest::newRow("no files") << QByteArray("POST") << offer << ("{" + sender + R"(,"files":{}})") << 400
                                  << QByteArray(R"({"error":"No files specified"})");
        QTest::newRow("not JSON") << QByteArray("POST") << offer << QByteArray("{oops") << 500 << internal;
        // The byte 0xff cannot occur in UTF-8, so this body fails as text although its JSON
        // structure is sound.
        QTest::newRow("not UTF-8") << QByteArray("POST") << offer
                                   << QByteArray("{\"sender\":{\"alias\":\"\xff\"}," + oneFile + "}") << 500
                                   << internal;
        // Valid JSON, but the top level must be an object.
        QTest::newRow("array") << QByteArray("POST") << offer << QByteArray("[]") << 500 << internal;
        QTest::newRow("sender of the wrong type")
            << QByteArray("POST") << offer << ("{\"sender\":5," + oneFile + "}") << 500 << internal;
        QTest::newRow("file not an object")
            << QByteArray("POST") << offer << ("{" + sender + R"(,"files":{"x":7}})") << 500 << internal;
        // 1099511627776 is 2^40. The number is well-formed JSON, yet a declared size this large
        // makes the whole offer fail instead of being cut down to something smaller.
        QTest::newRow("file of 2^40 bytes")
            << QByteArray("POST") << offer
            << ("{" + sender + R"(,"files":{"x":{"id":"f1","fileName":"a","fileSize":1099511627776}}})") << 500
            << internal;
        // No file "f1" was ever offered here. The answer is 401 and not 404 because the missing
        // session is noticed before the file is looked up.
        QTest::newRow("upload without session")
            << QByteArray("POST") << (ProtocolConstants::uploadPathPrefix() + QStringLiteral("f1")) << QByteArray("abc")
            << 401 << QByteArray(R"({"error":"Invalid session"})");
    }
    void routes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        // Set up before the request, so that an offer wrongly shown to the user while the answer
        // is on its way would be counted.
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        const auto response = send(method, path, body);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, answer);
        // In this table the 404 answers are bare text without a content type, while the 400, 401
        // and 500 answers are JSON and name theirs.
        QCOMPARE(response->field("Content-Type").has_value(), status != 404);
        // A refused offer leaves nothing behind.
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
        QCOMPARE(offers.count(), 0);
    }

    void registerAnswersWithThisDevice()
    {
        auto response = send("GET", ProtocolConstants::registerPath());
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        // Compared byte for byte with the same serializer, so the order of the fields counts too.
        QCOMPARE(response->body, json_fields::dump(m_node->service->deviceInfo()->toJson()));

        // Cleared while the server is running: the handler looks at the device info per request,
        // so the very next answer changes to 503.
        m_node->service->setDeviceInfo(std::nullopt);
        response = send("GET", ProtocolConstants::registerPath());
        QVERIFY(response);
        QCOMPARE(response->status, 503);
        QCOMPARE(response->body, QByteArray(R"({"error":"Device info not available"})"));
    }

    void rateLimitComesFirst()
    {
        const QString a = QStringLiteral("127.0.0.2");
        // An accepted offer from A counts; its uploads later do not.
        const QList<FileInfo> files{fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3)};
        // Lives to the end of the test, and only the single offer below triggers the handler.
        QObject context;
        QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                         [this](const ReceiveRequest &r) {
                             m_node->service->startReceiveTask(r.files, r.sender);
                             r.respond(true);
                         });
        const auto accepted = send("POST", ProtocolConstants::prepareUploadPath(), offerBody(m_sender, files), {}, a);
        QVERIFY(accepted && accepted->status == 200);
        const QString session = json_fields::text(json_fields::parse(accepted->body), "sessionId").value_or(QString());

        // 29 more requests of any kind on one kept-alive connection: all served.
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort(), 5000, a));
        // One offer and these 29 requests make 30, the full budget of the window. Reusing one
        // connection shows that requests are counted and not connections.
        for (int i = 0; i < 29; ++i) {
            client.send("GET " + utf8(ProtocolConstants::registerPath()) + " HTTP/1.1\r\n\r\n");
            const auto r = client.readResponse();
            QVERIFY(r);
            QCOMPARE(r->status, 200);
        }
        // The 31st is refused before anything else looks at it, even a broken offer.
        client.send("POST " + utf8(ProtocolConstants::prepareUploadPath()) + " HTTP/1.1\r\nContent-Length: 1\r\n\r\n{");
        // The body was a lone brace, which would give 500 if it were parsed. Getting 429 proves
        // that the limit is checked first.
        auto refused = client.readResponse();
        QVERIFY(refused);
        QCOMPARE(refused->status, 429);
        QCOMPARE(refused->body, QByteArray(R"({"error":"Rate limit exceeded"})"));
        // The fallback "0" makes a missing header fail here as well, so the sender is certain to
        // be told how long to wait.
        QVERIFY(refused->field("Retry-After").value_or("0").toInt() > 0);

        // Another address is served meanwhile.
        const auto other = send("GET", ProtocolConstants::registerPath(), {}, {}, QStringLiteral("127.0.0.3"));
        QVERIFY(other);
        QCOMPARE(other->status, 200);

        // An upload in the live session is admitted; one under a wrong session still counts.
        const QList<std::pair<QByteArray, QByteArray>> wrong{{ProtocolConstants::headerSessionId().toLatin1(), "nope"}};
        // Without the limit this would be a 403 for the wrong session. It also has to leave the
        // file's mapping alone, because the same file is uploaded successfully right after it.
        auto counted = send("POST", ProtocolConstants::uploadPathPrefix() + QStringLiteral("f1"), "abc", wrong, a);
        QVERIFY(counted);
        QCOMPARE(counted->status, 429);
        const QList<std::pair<QByteArray, QByteArray>> right{
            {ProtocolConstants::headerSessionId().toLatin1(), session.toUtf8()}};
        // Same address, still over its budget: the matching session id is what lets this one
        // through. Otherwise an offer with more than about 30 files could not be uploaded within
        // one window.
        auto exempt = send("POST", ProtocolConstants::uploadPathPrefix() + QStringLiteral("f1"), "abc", right, a);
        QVERIFY(exempt);
        QCOMPARE(exempt->status, 200);
    }

    void offerIsHeldUntilAnswered_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("declined") << false;
    }
    void offerIsHeldUntilAnswered()
    {
        QFETCH(bool, accept);
        // With PIN protection on, both the request shown to the user and the accepting answer must
        // say that a PIN is needed.
        m_node->setStoredPin(true, QStringLiteral("4321"));
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        // Files in offer order, two with one id.
        const QList<FileInfo> files{fileInfo(QStringLiteral("b"), QStringLiteral("b.txt"), 5),
                                    fileInfo(QStringLiteral("a"), QStringLiteral("a.txt"), 4)};
        // Renaming one id leaves two members that both declare "b". The receiver reads the id
        // inside the member and not the member's name, so the request lists two files with id "b",
        // while the answer further down has a single entry for it.
        QByteArray body = offerBody(m_sender, files);
        body.replace(R"("a":{"id":"a")", R"("a":{"id":"b")"); // member "a" declares id "b"
        // Presents the certificate whose fingerprint the offer claims, which is what makes
        // senderVerified true below.
        RawHttpsClient client(&TestIdentity::get(QStringLiteral("client")));
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send("POST " + utf8(ProtocolConstants::prepareUploadPath())
                    + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The request travels while this macro runs the event loop. The HTTP answer is not read
        // yet because it is held back until the offer is decided.
        QTRY_COMPARE(offers.count(), 1);
        const ReceiveRequest request = offers.at(0).at(0).value<ReceiveRequest>();
        QCOMPARE(request.sender.alias, QStringLiteral("Sender"));
        QCOMPARE(request.sender.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(request.files.size(), 2);
        QCOMPARE(request.files.at(0).id, QStringLiteral("b"));
        QCOMPARE(request.files.at(1).id, QStringLiteral("b"));
        QCOMPARE(request.files.at(1).fileName, QStringLiteral("a.txt"));
        QVERIFY(request.pinRequired);
        QVERIFY(request.senderVerified);
        QVERIFY(m_node->service->pendingRequest() && m_node->service->pendingRequest()->isSameOffer(request));
        // The session is made on acceptance, not on the offer.
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
        // Held: no answer yet.
        QVERIFY(!client.readResponse(300));

        // As in acceptedOffer(), the task is registered before the answer goes out. A declined
        // offer gets no task.
        if (accept)
            m_node->service->startReceiveTask(request.files, request.sender);
        QCoro::waitFor(request.respond(accept));
        const auto answer = client.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        const Json json = json_fields::parse(answer->body);
        const QString session = json_fields::text(json, "sessionId").value_or(QString());
        if (accept) {
            QCOMPARE(session.size(), 44);
            // The exact text matters: the two files that share an id collapse into one upload
            // path, and the digest field tells the sender which algorithm it may append to its
            // uploads.
            QCOMPARE(answer->body, "{\"files\":{\"b\":\"" + utf8(ProtocolConstants::uploadPathPrefix())
                                       + "b\"},\"rejected\":false,\"sessionId\":\"" + session.toUtf8()
                                       + "\",\"pinRequired\":true,\"digest\":\"xxh3-128\"}");
        } else {
            // Declining is an ordinary 200 with "rejected" set and an empty session id, not an
            // HTTP error. It also does not reveal that a PIN is in use: pinRequired is false here
            // although protection is on.
            QCOMPARE(answer->body, QByteArray(R"({"files":{},"rejected":true,"sessionId":"","pinRequired":false,)"
                                              R"("rejectReason":"User declined"})"));
            QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
        }
        // Answered offers are not shown or answered again.
        QVERIFY(!m_node->service->pendingRequest());
        QVERIFY(request.isAnswered());
        // Answering again with the opposite decision must change nothing: an accepted offer keeps
        // its one session and a declined one does not gain any.
        QCoro::waitFor(request.respond(!accept));
        QCOMPARE(m_node->service->sessionManager().sessionCount(), accept ? 1 : 0);
    }

    void senderVerification_data()
    {
        // The offer claims a fingerprint, and the TLS connection proves one or none. The sender is
        // verified only in the row where the two agree.
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("verified");
        QTest::newRow("matching client certificate") << QStringLiteral("client") << true;
        QTest::newRow("another device's certificate") << QStringLiteral("other") << false;
        QTest::newRow("no client certificate") << QString() << false;
    }
    void senderVerification()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, verified);
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        // An empty name means a connection without a client certificate. TLS still succeeds then,
        // because the receiver does not insist on one.
        RawHttpsClient client(certificate.isEmpty() ? nullptr : &TestIdentity::get(certificate));
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        const QByteArray body = offerBody(m_sender, {fileInfo(QStringLiteral("f"), QStringLiteral("f"), 1)});
        client.send("POST " + utf8(ProtocolConstants::prepareUploadPath())
                    + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The offer reaches the user in all three rows. Failing verification changes the flag and
        // does not block the offer. The offer is left unanswered, and cleanup() ends it together
        // with the node.
        QTRY_COMPARE(offers.count(), 1);
        QCOMPARE(offers.at(0).at(0).value<ReceiveRequest>().senderVerified, verified);
    }

    void offerLimits()
    {
        // More than 10,000 files, or a body over 16 MiB: refused without reading it whole.
        QByteArray many = "{\"sender\":{},\"files\":{";
        // Counting from 0 through 10,000 gives 10,001 entries, one over the limit. The body is
        // only about 99 KB, far below 16 MiB, so the number of files must be what refuses it.
        for (int i = 0; i <= 10'000; ++i)
            many += "\"" + QByteArray::number(i) + "\":{},";
        // Drops the comma after the last entry. With it the JSON would be invalid and the refusal
        // could come from the parser instead of the limit.
        many.chop(1);
        many += "}}";
        auto response = send("POST", ProtocolConstants::prepareUploadPath(), many);
        QVERIFY(response);
        QCOMPARE(response->status, 413);
        QCOMPARE(response->body, QByteArray(R"({"error":"Request too large"})"));

        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        // 16777217 is 16 MiB plus one. A single byte of the body is sent, so the answer can only
        // come from the announced length; a receiver that waited for the rest would run into the
        // read timeout.
        client.send("POST " + utf8(ProtocolConstants::prepareUploadPath())
                    + " HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n{");
        response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 413);
        QCOMPARE(response->body, QByteArray(R"({"error":"Request too large"})"));
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
    }

    // Up to 1.1 times the declared size is accepted, so a file that grew a little after the offer
    // still arrives: 1000 declared allows 1100 and refuses 1101. For an empty file the allowance
    // is zero, so one byte is already too many.
    void uploadSizes_data()
    {
        QTest::addColumn<qint64>("declared");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::newRow("empty file") << qint64(0) << qint64(0) << false << 200;
        QTest::newRow("one byte for an empty file") << qint64(0) << qint64(1) << false << 413;
        QTest::newRow("1.1 times declared") << qint64(1000) << qint64(1100) << false << 200;
        QTest::newRow("1.1 times declared + 1") << qint64(1000) << qint64(1101) << false << 413;
        // A chunked body announces no length, so the receiver has to notice the excess while
        // counting what arrives.
        QTest::newRow("1.1 times + 1, chunked") << qint64(1000) << qint64(1101) << true << 413;
        QTest::newRow("far over, chunked") << qint64(100'000) << qint64(3'000'000) << true << 413;
        // A body that ends short would pass for the whole file: refused, nothing kept.
        QTest::newRow("half of declared") << qint64(100'000) << qint64(50'000) << false << 400;
        QTest::newRow("one byte short") << qint64(1000) << qint64(999) << false << 400;
        // The chunked body ends properly after 350,000 bytes, so HTTP itself sees a complete
        // request. Comparing with the declared size is what reveals that half of the file is
        // absent.
        QTest::newRow("half of declared, chunked") << qint64(700'000) << qint64(350'000) << true << 400;
        QTest::newRow("chunked, exact") << qint64(700'000) << qint64(700'000) << true << 200;
    }
    void uploadSizes()
    {
        QFETCH(qint64, declared);
        QFETCH(qint64, sent);
        QFETCH(bool, chunked);
        QFETCH(int, status);
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("data.bin"), declared)});
        QVERIFY(!session.isEmpty());
        const QByteArray body = pattern(sent);
        std::optional<RawResponse> response;
        if (chunked) {
            // Needs its own client, because send() writes a Content-Length for each POST and a
            // chunked body must not have one.
            RawHttpsClient client;
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send("POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "f1 HTTP/1.1\r\n"
                        + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
                        + "\r\nTransfer-Encoding: chunked\r\n\r\n");
            // For 700,000 bytes this makes ten chunks of 65,536 and a last one of 44,640. Each
            // chunk starts with its size in hexadecimal, so a full one is announced as "10000".
            for (qsizetype at = 0; at < body.size(); at += 65536) {
                const QByteArray piece = body.mid(at, 65536);
                client.send(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            // The chunk of size zero ends the body. Without it the receiver would keep waiting and
            // could not tell a short file from a slow one.
            client.send("0\r\n\r\n");
            response = client.readResponse(10000);
        } else {
            response = upload(QStringLiteral("f1"), session, body);
        }
        QVERIFY(response);
        QCOMPARE(response->status, status);
        const auto task = latestTask();
        if (status == 200) {
            // The answer and the task count the bytes that arrived, 1100 in the 1.1 row, while the
            // stored record keeps the 1000 that were declared.
            QCOMPARE(response->body, "{\"status\":\"ok\",\"bytesReceived\":" + QByteArray::number(sent) + "}");
            QCOMPARE(m_node->savedFiles(), QStringList{QStringLiteral("data.bin")});
            QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/data.bin")), body);
            const auto records = m_node->records();
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().fileSize, declared); // the declared size, whatever arrived
            QCOMPARE(records.first().savedPath, m_node->saveFolder() + QStringLiteral("/data.bin"));
            QCOMPARE(task->status, TransferStatus::completed);
            QCOMPARE(task->totalBytesSent, sent);
        } else {
            const QString reason = status == 413 ? QStringLiteral("File too large") : QStringLiteral("Incomplete file");
            QCOMPARE(response->body, "{\"error\":\"" + reason.toUtf8() + "\"}");
            // Polled, because the temporary file may be removed shortly after the answer has been
            // sent.
            QTRY_COMPARE(m_node->savedFiles(), QStringList());
            // The journal lists temporary files for cleaning up after a crash. An entry left here
            // would make the next start look for a file that is already gone.
            QVERIFY(PartFileJournal(*m_node->collection).paths().isEmpty());
            QCOMPARE(m_node->records().size(), 0);
            // Its only file can no longer come: the task ends with the reason.
            QCOMPARE(task->status, TransferStatus::failed);
            QCOMPARE(task->errorMessage, std::optional<QString>(reason));
        }
        // Either way the mapping is gone: a second upload of the file is not admitted.
        const auto again = upload(QStringLiteral("f1"), session, "x");
        QVERIFY(again);
        QCOMPARE(again->status, 401);
        QCOMPARE(again->body, QByteArray(R"({"error":"Invalid session"})"));
    }

    // This receiver says in its answer that it checks a digest after the body; a body that
    // carries one must be the file and its digest exactly, and a digest that does not match the
    // bytes keeps nothing.
    void uploadWithDigest_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("tamper"); // 0: as sent; 1: a byte of the file changed; -1: digest cut
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("matching digest") << QByteArray(ContentDigest::algorithm) << 0 << QByteArray() << 200 << QString();
        QTest::newRow("a byte changed on the way") << QByteArray(ContentDigest::algorithm) << 1 << QByteArray() << 422
                                                   << QStringLiteral("The file arrived damaged");
        // A body that is too short is 400 and not 422: the length is settled before any digest is
        // compared.
        QTest::newRow("digest cut short") << QByteArray(ContentDigest::algorithm) << -1 << QByteArray() << 400
                                          << QStringLiteral("Incomplete file");
        // With a digest the 1.1 allowance does not apply. This body is far below 330,000 bytes,
        // yet one byte past the digest is too much, because the receiver could no longer tell
        // where the file ends.
        QTest::newRow("a byte past the digest") << QByteArray(ContentDigest::algorithm) << 0 << QByteArray("x") << 413
                                                << QStringLiteral("File too large");
        // A digest the receiver cannot compute is refused instead of ignored. Otherwise its bytes
        // would be taken for part of the file or the sender would believe in a check that did not
        // happen.
        QTest::newRow("unknown kind") << QByteArray("sha1") << 0 << QByteArray() << 400
                                      << QStringLiteral("Unknown digest");
    }
    void uploadWithDigest()
    {
        QFETCH(QByteArray, kind);
        QFETCH(int, tamper);
        QFETCH(QByteArray, extra);
        QFETCH(int, status);
        QFETCH(QString, reason);
        const qint64 size = 300'000;
        QByteArray answer;
        const QString session =
            acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("data.bin"), size)}, &answer);
        QVERIFY(!session.isEmpty());
        // The sender learns from the acceptance that it may append a digest, so the field has to
        // name the algorithm that the upload rows use.
        QCOMPARE(json_fields::text(json_fields::parse(answer), "digest"), QString::fromLatin1(ContentDigest::algorithm));
        const QByteArray file = pattern(size);
        ContentDigest digest;
        digest.add(file);
        // The digest is taken from the intact file and appended behind it. Any tampering happens
        // afterwards, so the digest no longer fits the bytes.
        QByteArray body = file + digest.result();
        // Flips one bit, turning byte 1234 from 0x75 into 0x55. The length stays right, so the
        // digest alone can catch it.
        if (tamper == 1)
            body[1234] = static_cast<char>(body[1234] ^ 0x20);
        // The last byte belongs to the digest, so the file itself is complete and still must not
        // be kept.
        if (tamper == -1)
            body.chop(1);
        body += extra;
        const QList<std::pair<QByteArray, QByteArray>> fields{
            {ProtocolConstants::headerSessionId().toLatin1(), session.toUtf8()}, {ContentDigest::header, kind}};
        const auto response = send("POST", ProtocolConstants::uploadPathPrefix() + QStringLiteral("f1"), body, fields);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        if (status == 200) {
            // The digest travels in the body but is not part of the file: 300,000 bytes are
            // reported, saved and counted in the task.
            QCOMPARE(response->body, "{\"status\":\"ok\",\"bytesReceived\":" + QByteArray::number(size) + "}");
            QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/data.bin")), file);
            QCOMPARE(latestTask()->totalBytesSent, size);
            return;
        }
        QCOMPARE(response->body, "{\"error\":\"" + reason.toUtf8() + "\"}");
        QTRY_COMPARE(m_node->savedFiles(), QStringList());
        QVERIFY(PartFileJournal(*m_node->collection).paths().isEmpty());
        QCOMPARE(m_node->records().size(), 0);
    }

    // What arrived of a cut upload from our own sender is kept outside the save folder; the same
    // sender's next offer of the same file is told how much is held and the digest of those bytes,
    // and may then send only the rest, after which the whole file is checked.
    void keptPrefixResumes_data()
    {
        QTest::addColumn<QString>("how"); // rest, lie, whole, other-offset, keeping-off
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("keptAfter");
        QTest::newRow("the rest") << u"rest"_s << 200 << QByteArray() << false;
        QTest::newRow("the rest with a digest that lies") << u"lie"_s << 422 << QByteArray("The file arrived damaged")
                                                          << false;
        QTest::newRow("the whole file again (its start differed)") << u"whole"_s << 200 << QByteArray() << false;
        // Refused without a change: the whole file may still come.
        QTest::newRow("an offset that was not offered") << u"other-offset"_s << 400 << QByteArray("Invalid offset")
                                                        << true;
        QTest::newRow("keeping turned off") << u"keeping-off"_s << 200 << QByteArray() << false;
        // A sender built to the written protocol ignores the field and sends the bare file; what
        // is kept stays until it expires.
        QTest::newRow("a sender that ignores the field") << u"bare"_s << 200 << QByteArray() << true;
    }
    void keptPrefixResumes()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        QFETCH(bool, keptAfter);
        if (how == u"keeping-off")
            m_node->settings->writeKeepInterruptedTransfers(false);
        const TestIdentity &me = TestIdentity::get(QStringLiteral("client"));
        const qint64 size = KeptParts::minFileSize + 3'000'000;
        QByteArray file = pattern(size);
        file[2'500'000] = 'z'; // not the pattern's period, so a misplaced piece shows
        FileInfo info = fileInfo(QStringLiteral("f1"), QStringLiteral("data.bin"), size);
        info.modified = 1'700'000'000'000;
        const auto digestOf = [](const QByteArray &bytes) {
            ContentDigest d;
            d.add(bytes);
            return d.result();
        };
        const auto uploadHead = [](const QString &session, qint64 length, qint64 offset, bool digest = true) {
            QByteArray head = "POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "f1 HTTP/1.1\r\n"
                              + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
                              + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
            if (digest)
                head += QByteArray(ContentDigest::header) + ": " + ContentDigest::algorithm + "\r\n";
            if (offset > 0)
                head += QByteArray(PrepareUploadResponse::HeldPrefix::header) + ": " + QByteArray::number(offset) + "\r\n";
            return head + "\r\n";
        };

        QString session = acceptedOffer({info}, nullptr, &me);
        QVERIFY(!session.isEmpty());
        {
            RawHttpsClient client(&me);
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send(uploadHead(session, size + ContentDigest::size, 0) + file.left(1'000'000));
            QTRY_COMPARE(latestTask()->currentFileBytesSent, 1'000'000);
            client.socket().abort();
        }
        // The upload has ended: its file left the session.
        QTRY_COMPARE(m_node->service->sessionManager().sessionCount(), 0);
        QCOMPARE(m_node->savedFiles(), QStringList());
        QCOMPARE(keptFiles().size(), how == u"keeping-off" ? 0 : 2); // the part and its record
        m_node->service->cancelTransfer(latestTask()->id); // it waited for its sender's word

        QByteArray answer;
        session = acceptedOffer({info}, &answer, &me);
        QVERIFY(!session.isEmpty());
        const PrepareUploadResponse read = PrepareUploadResponse::fromJson(json_fields::parse(answer));
        qint64 offset = 0;
        if (how == u"keeping-off") {
            QVERIFY(read.held.isEmpty());
        } else {
            QCOMPARE(read.held.size(), 1);
            QCOMPARE(read.held.first().first, u"f1"_s);
            offset = read.held.first().second.offset;
            QCOMPARE(offset, 1'000'000);
            QCOMPARE(read.held.first().second.digest, digestOf(file.left(offset)));
        }
        if (how == u"whole" || how == u"bare")
            offset = 0;
        const qint64 sentOffset = how == u"other-offset" ? offset - 1 : offset;
        const QByteArray rest = file.mid(sentOffset);
        const QByteArray trailer = how == u"lie" ? digestOf("something else") : digestOf(file);
        RawHttpsClient client(&me);
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        if (how == u"bare")
            client.send(uploadHead(session, rest.size(), 0, false) + rest);
        else
            client.send(uploadHead(session, rest.size() + ContentDigest::size, sentOffset) + rest + trailer);
        const auto response = client.readResponse(10000);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        if (status == 200) {
            QCOMPARE(response->body, "{\"status\":\"ok\",\"bytesReceived\":" + QByteArray::number(size - offset) + "}");
            QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/data.bin")), file);
            QCOMPARE(latestTask()->totalBytesSent, size);
            QCOMPARE(latestTask()->skippedBytes, offset);
        } else {
            QCOMPARE(response->body, "{\"error\":\"" + error + "\"}");
            QCOMPARE(latestTask()->skippedBytes, 0);
            QTRY_COMPARE(m_node->savedFiles(), QStringList());
            QCOMPARE(m_node->service->sessionManager().sessionCount(), how == u"other-offset" ? 1 : 0);
        }
        QCOMPARE(keptFiles().isEmpty(), !keptAfter);
    }

    // The rows with two errors at once fix the order of the checks: a session header must be
    // present, then the PIN must match, then the session must be the right one and alive, and then
    // the file must belong to a receiving task. The first check that fails decides the answer.
    void checksInFixedOrder_data()
    {
        QTest::addColumn<bool>("protection");
        QTest::addColumn<QString>("storedPin");
        QTest::addColumn<QByteArray>("pinHeader"); // "-" for none
        QTest::addColumn<QString>("sessionCase");  // right, wrong, none, expired, no-task
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray pinError = R"({"error":"PIN required or incorrect"})";
        const QByteArray mismatch = R"({"error":"Session mismatch"})";
        QTest::newRow("no session beats a wrong PIN")
            << true << "1234" << QByteArray("0000") << "none" << 401 << QByteArray(R"({"error":"Invalid session"})");
        QTest::newRow("PIN missing") << true << "1234" << QByteArray("-") << "right" << 403 << pinError;
        QTest::newRow("PIN wrong") << true << "1234" << QByteArray("1235") << "right" << 403 << pinError;
        // The PIN is compared exactly, so letters in another case do not match.
        QTest::newRow("PIN in other case") << true << "abcd" << QByteArray("ABCD") << "right" << 403 << pinError;
        QTest::newRow("no PIN stored") << true << "" << QByteArray("") << "right" << 403 << pinError;
        // The PIN answer comes first, so a sender without the PIN does not learn whether its
        // session id was right.
        QTest::newRow("wrong PIN beats a wrong session")
            << true << "1234" << QByteArray("0") << "wrong" << 403 << pinError;
        QTest::newRow("right PIN, wrong session") << true << "1234" << QByteArray("1234") << "wrong" << 403 << mismatch;
        // An expired session gets the same answer as a wrong one.
        QTest::newRow("right PIN, expired session")
            << true << "1234" << QByteArray("1234") << "expired" << 403 << mismatch;
        // The session is valid, so the request gets as far as looking for the file and fails there
        // with 404.
        QTest::newRow("no receiving task")
            << false << "" << QByteArray("-") << "no-task" << 404 << QByteArray(R"({"error":"File not found"})");
        QTest::newRow("right PIN") << true << "1234" << QByteArray("1234") << "right" << 200 << QByteArray();
        QTest::newRow("PIN ignored when off")
            << false << "1234" << QByteArray("junk") << "right" << 200 << QByteArray();
    }
    void checksInFixedOrder()
    {
        QFETCH(bool, protection);
        QFETCH(QString, storedPin);
        QFETCH(QByteArray, pinHeader);
        QFETCH(QString, sessionCase);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        m_node->setStoredPin(protection, storedPin);
        QString session;
        if (sessionCase == u"no-task") {
            // Accepted, but nobody registered a receiving task.
            QObject context;
            // The context ends with this branch, after the offer has been answered. The handler
            // accepts without startReceiveTask(), which is the difference from acceptedOffer().
            QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                             [](const ReceiveRequest &r) { r.respond(true); });
            const auto a = send("POST", ProtocolConstants::prepareUploadPath(),
                                offerBody(m_sender, {fileInfo(QStringLiteral("f1"), QStringLiteral("a"), 3)}));
            QVERIFY(a && a->status == 200);
            session = json_fields::text(json_fields::parse(a->body), "sessionId").value_or(QString());
        } else {
            session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a"), 3)});
        }
        QVERIFY(!session.isEmpty());
        // The node runs on a clock that the test controls, so half an hour passes at once. It is
        // moved after the offer, because the session's age counts from its creation.
        if (sessionCase == u"expired")
            m_node->clock.advance(30min + 1s);
        // The "none" case is a null string, which upload() turns into a missing header. The other
        // cases, "expired" and "no-task" among them, send the real id.
        const QString sent = sessionCase == u"none"    ? QString()
                             : sessionCase == u"wrong" ? QStringLiteral("x")
                                                       : session;
        // Only "-" means that no PIN header is sent. An empty value in the table goes out as a
        // header with an empty value.
        const auto response =
            upload(QStringLiteral("f1"), sent, "abc", pinHeader == "-" ? std::nullopt : std::optional(pinHeader));
        QVERIFY(response);
        QCOMPARE(response->status, status);
        if (status != 200)
            QCOMPARE(response->body, answer);
        QCOMPARE(m_node->savedFiles().size(), status == 200 ? 1 : 0);
    }

    void pinForThisRunOnly()
    {
        // Protection is off in the stored settings, so the override alone must switch the PIN
        // check on.
        m_node->service->setPinOverride(QStringLiteral("9999"));
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a"), 3)});
        auto response = upload(QStringLiteral("f1"), session, "abc", QByteArray("1234"));
        QVERIFY(response);
        QCOMPARE(response->status, 403);
        // The refused attempt must not use up the file: the same id in the same session succeeds
        // once the PIN is right.
        response = upload(QStringLiteral("f1"), session, "abc", QByteArray("9999"));
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(!m_node->settings->pinProtection()); // nothing stored
    }

    void namesAndExistingFiles()
    {
        // Opening a file for writing does not create its folder, so the folder is made before the
        // first transfer would need it.
        QDir().mkpath(m_node->saveFolder());
        QFile old(m_node->saveFolder() + QStringLiteral("/x.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a/b:c?.txt"), 3),
                                               fileInfo(QStringLiteral("f2"), QStringLiteral("x.txt"), 3),
                                               fileInfo(QStringLiteral("f3"), QStringLiteral("x.txt"), 3)});
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);
        QCOMPARE(upload(QStringLiteral("f2"), session, "new")->status, 200);
        QCOMPARE(upload(QStringLiteral("f3"), session, "two")->status, 200);
        // The characters "/", ":" and "?" each become "_", so an offered name cannot point into
        // another folder. "x.txt" exists already, so f2 becomes "x (1).txt" and f3, which finds
        // both taken, "x (2).txt".
        QCOMPARE(m_node->savedFiles(), (QStringList{QStringLiteral("a_b_c_.txt"), QStringLiteral("x (1).txt"),
                                                    QStringLiteral("x (2).txt"), QStringLiteral("x.txt")}));
        QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/x.txt")), QByteArray("old"));
        QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/x (1).txt")), QByteArray("new"));
        const auto records = m_node->records();
        QCOMPARE(records.size(), 3);
        QStringList offeredNames;
        for (const auto &r : records)
            offeredNames.append(r.fileName);
        // The record keeps the name as the sender gave it, although the file on disk has a cleaned
        // one.
        QVERIFY(offeredNames.contains(QStringLiteral("a/b:c?.txt")));
    }

    void brokenUploadRemovesOnlyItsOwnFile()
    {
        QDir().mkpath(m_node->saveFolder());
        QFile old(m_node->saveFolder() + QStringLiteral("/x.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("x.txt"), 1'000'000)});
        {
            RawHttpsClient client;
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send("POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "f1 HTTP/1.1\r\n"
                        + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
                        + "\r\nContent-Length: 1000000\r\n\r\n" + pattern(300'000));
            // Waits until the receiver has really begun to write. A cut before that would leave no
            // partial file, and its removal would go untested.
            QTRY_COMPARE(m_node->savedFiles().size(), 2); // x.txt and the partial file
            // Drops the connection at once, without a proper TLS or TCP goodbye, as a crashed
            // sender would.
            client.socket().abort();
        }
        QTRY_COMPARE(m_node->savedFiles(), QStringList{QStringLiteral("x.txt")});
        QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/x.txt")), QByteArray("old"));
        // Its only file can no longer arrive, but the task does not fail yet. It stays open for
        // the sender's cancel request or for the silence limit, either of which supplies the
        // reason.
        QCOMPARE(latestTask()->status, TransferStatus::transferring);
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 401); // mapping gone
    }

    void answeredFileIsKeptEvenIfTheAnswerIsLost()
    {
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("k.bin"), 200'000)});
        // Created before the upload, so the signal cannot slip by while the client is being
        // closed.
        QSignalSpy received(m_node->service.get(), &TransferService::fileReceived);
        {
            RawHttpsClient client;
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send("POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "f1 HTTP/1.1\r\n"
                        + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
                        + "\r\nContent-Length: 200000\r\n\r\n" + pattern(200'000));
            // A TLS socket holds unsent data in two places, as plain text and encrypted. Both must
            // be empty before closing, or the test could cut the file itself instead of just
            // losing the answer.
            QTRY_VERIFY(client.socket().bytesToWrite() + client.socket().encryptedBytesToWrite() == 0);
            client.socket().disconnectFromHost(); // gone before the answer
        }
        // The body was complete, so the file counts as received and recorded even though nobody is
        // left to read the answer.
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(m_node->savedFiles(), QStringList{QStringLiteral("k.bin")});
        QCOMPARE(m_node->records().size(), 1);
    }

    void taskCompletesWithItsLastFile()
    {
        const QList<FileInfo> files{fileInfo(QStringLiteral("f1"), QStringLiteral("1"), 1),
                                    fileInfo(QStringLiteral("f2"), QStringLiteral("2"), 1'048'576),
                                    fileInfo(QStringLiteral("f3"), QStringLiteral("3"), 3),
                                    fileInfo(QStringLiteral("f4"), QStringLiteral("4"), 4)};
        const QString session = acceptedOffer(files);
        QSignalSpy updates(m_node->service.get(), &TransferService::taskUpdatesStream);
        // Sent out of order, with the second file kept for last. Completion must depend on every
        // file having arrived and not on the last one in the list, so the task still runs after
        // each of these.
        for (const QString &id : {QStringLiteral("f3"), QStringLiteral("f1"), QStringLiteral("f4")}) {
            const FileInfo &f =
                *std::find_if(files.begin(), files.end(), [&](const FileInfo &x) { return x.id == id; });
            QCOMPARE(upload(id, session, pattern(f.fileSize))->status, 200);
            QCOMPARE(latestTask()->status, TransferStatus::transferring);
        }
        // Leaves just the updates of the big file to count. Its 1,048,576 bytes hold four steps of
        // 256 KiB, so with the finishing update there can be at most five.
        updates.clear();
        QCOMPARE(upload(QStringLiteral("f2"), session, pattern(1'048'576))->status, 200);
        const auto task = latestTask();
        QCOMPARE(task->status, TransferStatus::completed);
        // After the end the index equals the number of files, one past the last valid position in
        // the list.
        QCOMPARE(task->currentFileIndex, 4);
        QCOMPARE(task->totalBytesSent, 1 + 1'048'576 + 3 + 4);
        // Progress at most once per 256 KiB, then once for the finished file.
        QVERIFY2(updates.count() >= 2 && updates.count() <= 5, QByteArray::number(updates.count()).constData());
        const auto last = updates.last().at(0).value<TransferTaskSnapshot>();
        QCOMPARE(last->status, TransferStatus::completed);
        // The final update must carry a snapshot of its own, or a listener comparing it with the
        // previous one would see no change.
        QVERIFY(last != updates.at(updates.count() - 2).at(0).value<TransferTaskSnapshot>());
    }

    void newerTaskTakesTheUpload()
    {
        // Both offers use the same file id, so the id alone cannot tell which task an upload
        // belongs to.
        const QString first = acceptedOffer({fileInfo(QStringLiteral("same"), QStringLiteral("one"), 3)});
        QTest::qWait(2); // task ids are milliseconds
        const QString second = acceptedOffer({fileInfo(QStringLiteral("same"), QStringLiteral("two"), 3)});
        QVERIFY(first != second);
        QSignalSpy updates(m_node->service.get(), &TransferService::taskUpdatesStream);
        QCOMPARE(upload(QStringLiteral("same"), second, "abc")->status, 200);
        // Three bytes are too few for a progress step, so the finishing update is the single one.
        // The older task must not send any.
        QCOMPARE(updates.count(), 1);
        const auto newer = updates.first().first().value<TransferTaskSnapshot>();
        QCOMPARE(newer->files.first().fileName, QStringLiteral("two"));
        QCOMPARE(newer->status, TransferStatus::completed);
        // The older one is the first still transferring now.
        QCOMPARE(m_node->service->activeTask()->files.first().fileName, QStringLiteral("one"));
    }

    void cancellingAReceivingTask()
    {
        // The second file is not started before the cancel. It shows that cancelling ends the
        // whole session and not just the upload under way.
        const QString session = acceptedOffer({fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), 10'000'000),
                                               fileInfo(QStringLiteral("later"), QStringLiteral("later.bin"), 3)});
        const auto task = latestTask();
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send(bigUploadStart(session));
        // Bytes have been counted, so the cancel is sure to hit a running upload.
        QTRY_VERIFY(task->currentFileBytesSent > 0);
        m_node->service->cancelTransfer(task->id);
        QCOMPARE(task->status, TransferStatus::cancelled);
        // The receiver closes the connection itself instead of reading the 9,000,000 bytes still
        // promised.
        QVERIFY(client.waitClosed());
        QTRY_COMPARE(m_node->savedFiles(), QStringList());
        const auto later = upload(QStringLiteral("later"), session, "abc");
        QVERIFY(later);
        QCOMPARE(later->status, 401);
        // Neither the broken upload nor the refused one may turn "cancelled" into "failed"
        // afterwards.
        QCOMPARE(task->status, TransferStatus::cancelled);
    }

    // The sender says it stopped: the offer ends at once, whatever was under way, and the task
    // says why in a way every front end can put in its user's language.
    void senderCancelEndsTheOffer_data()
    {
        QTest::addColumn<QString>("how"); // idle, mid-upload, after-cut
        QTest::newRow("before any upload") << QStringLiteral("idle");
        QTest::newRow("while a file is being uploaded") << QStringLiteral("mid-upload");
        // What a cancelling sender does: it cuts its upload, then says why.
        QTest::newRow("after cutting the upload of the last file") << QStringLiteral("after-cut");
    }
    void senderCancelEndsTheOffer()
    {
        QFETCH(QString, how);
        // After a cut, this single file leaves the task with nothing more to come. That is the
        // hard case, because the task must still be open when the sender's word arrives. The other
        // two cases get a second file that is still outstanding.
        QList<FileInfo> files{fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), 10'000'000)};
        if (how != u"after-cut")
            files.append(fileInfo(QStringLiteral("later"), QStringLiteral("later.bin"), 3));
        const QString session = acceptedOffer(files);
        QVERIFY(!session.isEmpty());
        const auto task = latestTask();
        RawHttpsClient uploader;
        if (how != u"idle") {
            QVERIFY(uploader.connectTo(m_node->service->serverPort()));
            uploader.send(bigUploadStart(session));
            // The name with ".part" shows that the file does not take its final name while it is
            // incomplete.
            QTRY_COMPARE(m_node->savedFiles(), QStringList{QStringLiteral("big.bin.part")});
        }
        if (how == u"after-cut") {
            uploader.socket().abort();
            QTRY_COMPARE(m_node->savedFiles(), QStringList());
            QCOMPARE(task->status, TransferStatus::transferring); // waiting to hear why
        }
        const auto answer = cancel(session);
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QCOMPARE(answer->body, QByteArray(R"({"status":"ok"})"));
        // A stop by the sender is a failure with a cause of its own. The status "cancelled"
        // belongs to cancelTransfer() on this device, as in cancellingAReceivingTask().
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(task->endCause, TransferEndCause::senderCancelled);
        QCOMPARE(task->errorMessage, std::optional<QString>(QStringLiteral("The sender cancelled")));
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
        // Only here is an upload still connected, and the receiver has to close it.
        if (how == u"mid-upload")
            QVERIFY(uploader.waitClosed());
        QTRY_COMPARE(m_node->savedFiles(), QStringList());
        QVERIFY(PartFileJournal(*m_node->collection).paths().isEmpty());
        QCOMPARE(m_node->records().size(), 0);
        const auto again = cancel(session);
        QVERIFY(again);
        QCOMPARE(again->status, 401); // over: nothing left to end
        QCOMPARE(task->status, TransferStatus::failed);
    }

    // Nobody but the session's own sender ends it: every other request gets one answer and
    // changes nothing, and the transfer goes on.
    void onlyTheSessionsSenderEndsIt_data()
    {
        QTest::addColumn<QString>("sessionCase"); // none, unknown, other-address, finished
        QTest::newRow("no session header") << QStringLiteral("none");
        QTest::newRow("unknown session") << QStringLiteral("unknown");
        QTest::newRow("the session id, from another address") << QStringLiteral("other-address");
        QTest::newRow("another session of the same sender, already finished") << QStringLiteral("finished");
    }
    void onlyTheSessionsSenderEndsIt()
    {
        QFETCH(QString, sessionCase);
        // Finished first, so that its session is already gone when the second offer is made. In
        // the "finished" row a real id from the right address is then used, and it must not touch
        // the newer transfer.
        const QString finished = acceptedOffer({fileInfo(QStringLiteral("done"), QStringLiteral("done.txt"), 3)});
        QCOMPARE(upload(QStringLiteral("done"), finished, "abc")->status, 200);
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3)});
        const auto task = latestTask();
        QVERIFY(!session.isEmpty());
        std::optional<RawResponse> answer;
        if (sessionCase == u"none")
            answer = cancel(QString());
        else if (sessionCase == u"unknown")
            answer = cancel(QString(session).replace(0, 4, QStringLiteral("AAAA")));
        else if (sessionCase == u"other-address")
            answer = cancel(session, QStringLiteral("127.0.0.2"));
        else
            answer = cancel(finished);
        QVERIFY(answer);
        QCOMPARE(answer->status, 401);
        QCOMPARE(answer->body, QByteArray(R"({"error":"Invalid session"})"));
        QCOMPARE(task->status, TransferStatus::transferring);
        QCOMPARE(task->endCause, TransferEndCause::none);
        // The one session left is the live one. The upload after this proves that it still works
        // and was not merely left in the count.
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 1);
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);
        QCOMPARE(task->status, TransferStatus::completed);
    }

    // Trying session ids through the cancel request is held to the address's request budget: the
    // right id sent after 30 wrong ones within the minute is refused like any request.
    void guessingSessionIdsIsRateLimited()
    {
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3)});
        QVERIFY(!session.isEmpty());
        const QString guesser = QStringLiteral("127.0.0.1"); // the offer's own address: the worst case
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort(), 5000, guesser));
        int refused = 0;
        // The offer used one request, so 29 of these 30 guesses get 401 and the last one 429.
        for (int i = 0; i < SessionManager::requestsPerWindow; ++i) {
            client.send("POST " + utf8(ProtocolConstants::cancelPath()) + " HTTP/1.1\r\n"
                        + ProtocolConstants::headerSessionId().toLatin1() + ": guess" + QByteArray::number(i)
                        + "\r\nContent-Length: 0\r\n\r\n");
            const auto r = client.readResponse();
            QVERIFY(r);
            refused += r->status == 429 ? 1 : 0;
            QVERIFY(r->status == 401 || r->status == 429);
        }
        // The offer itself spent one of the 30.
        QCOMPARE(refused, 1);
        // The exemption that lets uploads with a live session id past the limit does not hold for
        // the cancel request. Otherwise a right guess would stand out even after the budget is
        // spent.
        const auto right = cancel(session, guesser);
        QVERIFY(right);
        QCOMPARE(right->status, 429);
        QCOMPARE(latestTask()->status, TransferStatus::transferring);
    }

    // A sender that goes quiet without a word (it crashed, its cable was pulled, it predates the
    // cancel request): the offer ends once no upload has run for the limit, the longer one
    // while none has begun, and leaves no session behind.
    void silentSenderEndsTheOffer_data()
    {
        QTest::addColumn<QString>("how"); // never, after-upload, cut-mid-upload
        QTest::newRow("never starts uploading") << QStringLiteral("never");
        QTest::newRow("silent after its first file") << QStringLiteral("after-upload");
        QTest::newRow("gone in the middle of a file") << QStringLiteral("cut-mid-upload");
    }
    void silentSenderEndsTheOffer()
    {
        QFETCH(QString, how);
        using std::chrono::milliseconds;
        // The two limits lie far apart, so the measured time shows which of them ended the offer.
        constexpr milliseconds afterUpload{300};
        constexpr milliseconds beforeFirstUpload{3000};
        // Set before the offer, so that the waiting time for its first upload already follows the
        // short test values.
        m_node->service->setSenderSilenceLimits({afterUpload, beforeFirstUpload});
        QElapsedTimer quiet;
        QList<FileInfo> files{fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), 10'000'000)};
        if (how != u"cut-mid-upload") // cut there, the only file leaves nothing to come
            files.prepend(fileInfo(QStringLiteral("f1"), QStringLiteral("one.txt"), 3));
        const QString session = acceptedOffer(files);
        // Measured from the acceptance. The two cases that upload something start it again when
        // their last activity is over.
        quiet.start();
        QVERIFY(!session.isEmpty());
        const auto task = latestTask();
        if (how == u"after-upload") {
            QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);
            quiet.start();
        } else if (how == u"cut-mid-upload") {
            RawHttpsClient client;
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send(bigUploadStart(session));
            QTRY_VERIFY(task->currentFileBytesSent > 0);
            client.socket().abort();
            // The vanished temporary file shows that the receiver has noticed the cut. Its silence
            // counts from about then and not from the abort on this side.
            QTRY_VERIFY(!m_node->savedFiles().contains(QStringLiteral("big.bin.part")));
            quiet.start();
        }
        QCOMPARE(task->status, TransferStatus::transferring);
        // The longer limit alone takes three seconds, so the wait is stretched beyond the five
        // seconds that QTRY_COMPARE allows by default.
        QTRY_COMPARE_WITH_TIMEOUT(task->status, TransferStatus::failed, 10000);
        const qint64 took = quiet.elapsed();
        // A cut upload has begun too, so the short limit applies to it although no file ever
        // arrived.
        const milliseconds limit = how == u"never" ? beforeFirstUpload : afterUpload;
        qInfo("ended %lld ms after the sender went quiet (limit %lld ms)", took, qint64(limit.count()));
        // The receiver's own count may start slightly before this timer, hence the 50 ms below the
        // limit. With 300 ms the window is 250 to 2300 ms, which excludes the 3000 ms limit.
        QVERIFY2(took >= limit.count() - 50 && took < limit.count() + 2000, QByteArray::number(took).constData());
        QCOMPARE(task->endCause, TransferEndCause::senderStoppedResponding);
        QCOMPARE(task->errorMessage, std::optional<QString>(QStringLiteral("The sender stopped responding")));
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
        QCOMPARE(upload(QStringLiteral("big"), session, "abc")->status, 401);
        QCOMPARE(cancel(session)->status, 401); // nothing left of it
        // Files finished before the silence are kept. Just the unfinished part of the transfer is
        // given up.
        QCOMPARE(m_node->savedFiles(), how == u"after-upload" ? QStringList{QStringLiteral("one.txt")} : QStringList());
    }

    // A slow upload is not silence: the session lives on while one of its files is in flight,
    // however long that takes, and its file arrives whole.
    void anUploadInFlightIsNotSilence()
    {
        // Both limits are 200 ms, so neither could excuse the pause of 1000 ms below. The running
        // upload has to suspend them.
        m_node->service->setSenderSilenceLimits({std::chrono::milliseconds(200), std::chrono::milliseconds(200)});
        const QString session = acceptedOffer({fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), 2'000'000)});
        const auto task = latestTask();
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send("POST " + utf8(ProtocolConstants::uploadPathPrefix()) + "big HTTP/1.1\r\n"
                    + ProtocolConstants::headerSessionId().toLatin1() + ": " + session.toUtf8()
                    + "\r\nContent-Length: 2000000\r\n\r\n" + pattern(1'000'000));
        QTRY_VERIFY(task->currentFileBytesSent > 0);
        // The sender pauses mid-body for several times the limit, then goes on.
        QTest::qWait(1000);
        // The second half is cut out of the whole pattern. 1,000,000 is not a multiple of 256, so
        // starting a new pattern here would give other bytes and the comparison at the end would
        // fail.
        client.send(pattern(2'000'000).mid(1'000'000));
        const auto answer = client.readResponse(10000);
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(readFile(m_node->saveFolder() + QStringLiteral("/big.bin")), pattern(2'000'000));
    }

    void stopMidUploadLeavesNoPartFile()
    {
        const QString session = acceptedOffer({fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), 10'000'000)});
        const auto task = latestTask();
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send(bigUploadStart(session));
        QTRY_VERIFY(task->currentFileBytesSent > 0);
        QCOMPARE(m_node->savedFiles(), QStringList{QStringLiteral("big.bin.part")});
        // The temporary file is on record while it is being written, so a start after a crash can
        // find it.
        QCOMPARE(PartFileJournal(*m_node->collection).paths().size(), 1);
        m_node->service->stop();
        // Gone at once: the process may end right after stop().
        QCOMPARE(m_node->savedFiles(), QStringList());
        // The record goes along with the file, which leaves nothing for the next start to clean
        // up.
        QVERIFY(PartFileJournal(*m_node->collection).paths().isEmpty());
        QVERIFY(client.waitClosed());
    }

    void stopRightAfterARecordKeepsIt()
    {
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("one.txt"), 3),
                                               fileInfo(QStringLiteral("f2"), QStringLiteral("two.txt"), 3)});
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);
        // The second file is still outstanding, so records are written per file and not when the
        // task ends.
        QCOMPARE(m_node->records().size(), 1); // seen at once, the transfer still running
        m_node->service->stop();
        // Drops the last part of the path, which leaves the folder: "/a/b/store" becomes "/a/b".
        const QString storeDir = m_node->collection->path().section(u'/', 0, -2);
        // Closed and opened again so that the records are read back from disk, not from what the
        // first collection holds in memory.
        m_node->collection->close();
        const auto reopened = KvCollection::open(storeDir, SettingsRepository::collectionName());
        const auto stored = ReceivedFilesRepository(*reopened).records();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().fileName, QStringLiteral("one.txt"));
        reopened->close();
        // Gives the node a working collection again before cleanup() destroys it. The repository
        // refers to the collection, so it is built anew on the reopened one.
        m_node->collection = KvCollection::open(storeDir, SettingsRepository::collectionName());
        m_node->receivedFiles.emplace(*m_node->collection);
    }

    // Kept parts past their age go when the server starts (and on its timer, the same sweep);
    // with keeping turned off every one goes.
    void keptPartsAreSweptAtTheStart_data()
    {
        QTest::addColumn<bool>("keeping");
        QTest::newRow("expired ones go") << true;
        QTest::newRow("all go when keeping is off") << false;
    }
    void keptPartsAreSweptAtTheStart()
    {
        QFETCH(bool, keeping);
        KeptParts parts(m_node->dir.filePath(QStringLiteral("kept")), m_node->clock);
        const auto keyOf = [this](const QString &path) {
            return KeptParts::Key{m_sender.fingerprint, path, KeptParts::minFileSize, 1'700'000'000'000};
        };
        for (const QString &path : {u"old.bin"_s, u"fresh.bin"_s}) {
            std::unique_ptr<QFile> f = parts.open(keyOf(path), 0);
            QVERIFY(f && f->write("abc") == 3);
            f->close();
            if (path == u"old.bin")
                m_node->clock.advance(KeptParts::maxAge + 1min);
        }
        m_node->settings->writeKeepInterruptedTransfers(keeping);
        QVERIFY(parts.held(keyOf(u"old.bin"_s)));
        m_node->service->stop();
        QVERIFY(m_node->startServer());
        QVERIFY(!parts.held(keyOf(u"old.bin"_s)));
        QCOMPARE(parts.held(keyOf(u"fresh.bin"_s)).has_value(), keeping);
    }

    void leftoversOfACrashGoAtTheNextStart()
    {
        // What a killed run leaves: its recorded temporary file, beside a user's own "x.part".
        QDir().mkpath(m_node->saveFolder());
        const QString leftover = m_node->saveFolder() + QStringLiteral("/report.pdf.part");
        const QString usersOwn = m_node->saveFolder() + QStringLiteral("/x.part");
        for (const QString &path : {leftover, usersOwn}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(pattern(1000));
        }
        QVERIFY(PartFileJournal(*m_node->collection).add(leftover));

        // The next start of the receiver.
        m_node->service.reset();
        m_node->service =
            std::make_unique<TransferService>(*m_node->fileSave, *m_node->settings, *m_node->tls, m_node->clock);
        m_node->service->setListenAddress(QHostAddress::LocalHost, 0);
        m_node->service->setKeptPartsDirectory(m_node->dir.filePath(QStringLiteral("kept")));
        m_node->service->setReceivedFilesRepository(m_node->receivedFiles);
        m_node->service->setDeviceInfo(m_sender);
        QVERIFY(m_node->startServer());
        QCOMPARE(m_node->savedFiles(), QStringList{QStringLiteral("x.part")});
        QCOMPARE(readFile(usersOwn), pattern(1000));
        QVERIFY(PartFileJournal(*m_node->collection).paths().isEmpty());

        // The same file again takes its own name, not "report (1).pdf".
        const QString session = acceptedOffer({fileInfo(QStringLiteral("r"), QStringLiteral("report.pdf"), 3)});
        QCOMPARE(upload(QStringLiteral("r"), session, "pdf")->status, 200);
        QCOMPARE(m_node->savedFiles(), (QStringList{QStringLiteral("report.pdf"), QStringLiteral("x.part")}));
    }

    void stopEndsTheChannels()
    {
        QSignalSpy updates(m_node->service.get(), &TransferService::taskUpdatesStream);
        QSignalSpy closed(m_node->service.get(), &TransferService::streamsClosed);
        // Registers a task directly, without an offer, and that alone sends one update.
        m_node->service->startReceiveTask({fileInfo(QStringLiteral("f"), QStringLiteral("f"), 1)}, m_sender);
        QCOMPARE(updates.count(), 1);
        m_node->service->stop();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!m_node->service->activeTask());
        // After stop() a new task must not reach the listeners, who have already been told that
        // the streams are closed. The count therefore stays at one.
        m_node->service->startReceiveTask({fileInfo(QStringLiteral("f"), QStringLiteral("f"), 1)}, m_sender);
        QCOMPARE(updates.count(), 1);
        RawHttpsClient client;
        // The port no longer accepts connections either. The short timeout keeps the expected
        // failure from taking long.
        QVERIFY(!client.connectTo(m_node->service->serverPort(), 1000));
    }

    // The one way every front end accepts: the task exists before the answer goes out (so the
    // first upload finds it), the answer is an acceptance, and the sender is trusted afterwards.
    void acceptingRegistersAnswersAndTrusts()
    {
        QObject context;
        QString registeredId;
        bool taskBeforeAnswer = false;
        QString returnedId;
        QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                         [&](const ReceiveRequest &r) {
                             [](TransferService *service, ReceiveRequest offer, QString *registered, bool *before,
                                QString *returned) -> QCoro::Task<> {
                                 const std::function<void(const QString &)> told = [&](const QString &id) {
                                     *registered = id;
                                     *before = service->task(id) && !offer.isAnswered();
                                 };
                                 *returned = co_await service->acceptOffer(offer, told);
                             }(m_node->service.get(), r, &registeredId, &taskBeforeAnswer, &returnedId);
                         });
        QVERIFY(m_node->trustedDevices().isEmpty());
        const auto answer = send("POST", ProtocolConstants::prepareUploadPath(),
                                 offerBody(m_sender, {fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3)}));
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QVERIFY(taskBeforeAnswer);
        QTRY_COMPARE(returnedId, registeredId);
        QCOMPARE(m_node->trustedDevices(), QStringList{m_sender.fingerprint});
        const QString session = json_fields::text(json_fields::parse(answer->body), "sessionId").value_or(QString());
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);
        QCOMPARE(m_node->service->task(registeredId)->status, TransferStatus::completed);
    }
};

QTEST_GUILESS_MAIN(TestTransferReceive)
#include "test_transfer_receive.moc"
