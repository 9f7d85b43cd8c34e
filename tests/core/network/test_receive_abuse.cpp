// The receiving half against peers that guess PINs, flood offers, upload one file many times at
// once or leave before they are answered; over real TLS on loopback.
#include <unistd.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "support/process_status.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace std::chrono_literals;

namespace {
QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

QList<FileInfo> manyFiles(int count, const QString &prefix)
{
    QList<FileInfo> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append(fileInfo(prefix + QString::number(i), prefix + QString::number(i) + QStringLiteral(".bin"), 1000));
    return files;
}

// Resident memory (/proc/self/statm) once the allocator has handed back the pages it holds free,
// so that it counts what is kept rather than what this process (the sender of the offers too)
// used for a moment. -1 when unreadable.
qint64 keptKiB()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    const qint64 residentPages = fields.value(1).toLongLong(&ok);
    return ok ? residentPages * sysconf(_SC_PAGESIZE) / 1024 : -1;
}
} // namespace

class TestReceiveAbuse final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_node;
    DeviceInfo m_sender;

    QByteArray postHead(const QString &path, qint64 length, const QList<std::pair<QByteArray, QByteArray>> &fields = {})
    {
        QByteArray head = "POST " + utf8(path) + " HTTP/1.1\r\nHost: peer\r\n";
        for (const auto &f : fields)
            head += f.first + ": " + f.second + "\r\n";
        return head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }

    std::optional<RawResponse> post(const QString &path, const QByteArray &body,
                                    const QList<std::pair<QByteArray, QByteArray>> &fields = {},
                                    const QString &from = QString(), const TestIdentity *identity = nullptr)
    {
        RawHttpsClient client(identity);
        if (!client.connectTo(m_node->service->serverPort(), 5000, from))
            return std::nullopt;
        client.send(postHead(path, body.size(), fields) + body);
        return client.readResponse(10000);
    }

    // Offers the files and accepts: returns the session id of the acceptance.
    QString acceptedOffer(const QList<FileInfo> &files, const QString &from = QString(),
                          const TestIdentity *identity = nullptr)
    {
        QObject context;
        QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                         [this](const ReceiveRequest &r) {
                             m_node->service->startReceiveTask(r.files, r.sender);
                             r.respond(true);
                         });
        const auto answer =
            post(ProtocolConstants::prepareUploadPath(), offerBody(m_sender, files), {}, from, identity);
        if (!answer || answer->status != 200)
            return {};
        return json_fields::text(json_fields::parse(answer->body), "sessionId").value_or(QString());
    }

    QList<std::pair<QByteArray, QByteArray>> uploadFields(const QString &session, const QByteArray &pin = {})
    {
        QList<std::pair<QByteArray, QByteArray>> fields{
            {ProtocolConstants::headerSessionId().toLatin1(), utf8(session)}};
        if (!pin.isEmpty())
            fields.append({ProtocolConstants::headerPin().toLatin1(), pin});
        return fields;
    }

    // An offer of `count` files each carrying the sender's own path of 1,300 characters, as a
    // sender might put it in: about 15 MB, within the 16 MiB an offer may take.
    QByteArray offerWithSenderPaths(int count, const QString &prefix) const
    {
        const QByteArray path = "/home/someone/" + QByteArray(1'300, 'p');
        QList<FileInfo> files = manyFiles(count, prefix);
        for (FileInfo &f : files)
            f.sha256 = QString(64, u'e');
        QByteArray body = offerBody(m_sender, files);
        // offerBody writes what goes on the wire, which has no path.
        body.replace(R"("fileType":)", R"("filePath":")" + path + R"(","fileType":)");
        return body;
    }

    std::optional<RawResponse> upload(const QString &fileId, const QString &session, const QByteArray &body,
                                      const QByteArray &pin = {}, const QString &from = QString())
    {
        return post(ProtocolConstants::uploadPathPrefix() + fileId, body, uploadFields(session, pin), from);
    }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_node = std::make_unique<TransferNode>(QStringLiteral("receiver"), QStringLiteral("Receiver"));
        QVERIFY(m_node->startServer());
        m_sender = DeviceInfo();
        m_sender.alias = QStringLiteral("Sender");
    }
    void cleanup() { m_node.reset(); }

    // Guessing inside a live session: the session ends at its tenth wrong PIN, and its task fails.
    void wrongPinsEndTheSession()
    {
        m_node->setStoredPin(true, QStringLiteral("482913"));
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3)});
        QVERIFY(!session.isEmpty());
        const auto task = m_node->service->task(m_node->service->activeTask()->id);
        // A person who mistypes a few times still gets through...
        for (int i = 0; i < SessionManager::maxWrongPinsPerSession; ++i) {
            const auto r = upload(QStringLiteral("f1"), session, "abc", QByteArray::number(100000 + i));
            QVERIFY(r);
            QCOMPARE(r->status, 403);
            QCOMPARE(r->body, QByteArray(R"({"error":"PIN required or incorrect"})"));
        }
        // ...but the tenth wrong one ended the session: even the right PIN finds nothing now.
        const auto right = upload(QStringLiteral("f1"), session, "abc", "482913");
        QVERIFY(right);
        QCOMPARE(right->status, 401);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(m_node->savedFiles(), QStringList());
    }

    // Testing PINs without a session of one's own, through which answer a guess gets: the address
    // is refused everything after its fifteenth wrong PIN, while others carry on.
    void answerOrderCannotTestPins()
    {
        m_node->setStoredPin(true, QStringLiteral("482913"));
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3),
                                               fileInfo(QStringLiteral("f2"), QStringLiteral("b.txt"), 3)});
        QVERIFY(!session.isEmpty());
        const QString attacker = QStringLiteral("127.0.0.3");
        for (int i = 0; i < PinLockout::maxWrongPinsPerAddress; ++i) {
            const auto r =
                upload(QStringLiteral("f1"), QStringLiteral("guess"), "x", QByteArray::number(200000 + i), attacker);
            QVERIFY(r);
            QCOMPARE(r->status, 403);
        }
        // The right PIN would now read "Session mismatch": the address no longer gets that far.
        const auto locked = upload(QStringLiteral("f1"), QStringLiteral("guess"), "x", "482913", attacker);
        QVERIFY(locked);
        QCOMPARE(locked->status, 429);
        QCOMPARE(locked->body, QByteArray(R"({"error":"Too many wrong PINs"})"));
        const int retryAfter = locked->field("Retry-After").value_or("0").toInt();
        QVERIFY2(retryAfter > 590 && retryAfter <= 600, QByteArray::number(retryAfter).constData());

        // The real sender, from its own address, mistypes twice and gets through.
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc", "000000")->status, 403);
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc", "111111")->status, 403);
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc", "482913")->status, 200);

        // The lockout ends after its time.
        m_node->clock.advance(PinLockout::lockoutDuration + 1s);
        const auto later = upload(QStringLiteral("f2"), QStringLiteral("guess"), "x", "482913", attacker);
        QVERIFY(later);
        QCOMPARE(later->status, 403);
        QCOMPARE(later->body, QByteArray(R"({"error":"Session mismatch"})"));
    }

    // Offers that nobody answers cannot push an accepted transfer's session out, and are capped
    // per address and overall.
    void offerFloodKeepsAcceptedSessions()
    {
        const QString session = acceptedOffer({fileInfo(QStringLiteral("f1"), QStringLiteral("a.txt"), 3),
                                               fileInfo(QStringLiteral("f2"), QStringLiteral("b.txt"), 3)});
        QVERIFY(!session.isEmpty());
        QCOMPARE(upload(QStringLiteral("f1"), session, "abc")->status, 200);

        QSignalSpy raised(m_node->service.get(), &TransferService::receiveRequestStream);
        std::vector<std::unique_ptr<RawHttpsClient>> flood;
        QList<int> refusals;
        const QByteArray body = offerBody(m_sender, {fileInfo(QStringLiteral("f2"), QStringLiteral("evil"), 3)});
        // 100 offers from 25 addresses, held open: the first few per address wait for an answer.
        for (int a = 0; a < 25; ++a) {
            for (int i = 0; i < 4; ++i) {
                auto client = std::make_unique<RawHttpsClient>();
                QVERIFY(
                    client->connectTo(m_node->service->serverPort(), 5000, QStringLiteral("127.0.1.%1").arg(a + 1)));
                client->send(postHead(ProtocolConstants::prepareUploadPath(), body.size()) + body);
                flood.push_back(std::move(client));
            }
        }
        QTRY_COMPARE(raised.count(), TransferService::maxPendingOffers);
        // Over the overall cap, and over the per-address cap.
        const auto overall = post(ProtocolConstants::prepareUploadPath(), body, {}, QStringLiteral("127.0.2.1"));
        QVERIFY(overall);
        QCOMPARE(overall->status, 503);
        QCOMPARE(overall->body, QByteArray(R"({"error":"Too many pending offers"})"));
        QCOMPARE(raised.count(), TransferService::maxPendingOffers);

        // The accepted transfer goes on under its own session; the flood made none.
        const auto second = upload(QStringLiteral("f2"), session, "def");
        QVERIFY(second);
        QCOMPARE(second->status, 200);
        QCOMPARE(m_node->savedFiles(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    }

    void offersPerAddressAreCapped()
    {
        QSignalSpy raised(m_node->service.get(), &TransferService::receiveRequestStream);
        const QByteArray body = offerBody(m_sender, {fileInfo(QStringLiteral("f"), QStringLiteral("f"), 3)});
        std::vector<std::unique_ptr<RawHttpsClient>> held;
        for (int i = 0; i < TransferService::maxPendingOffersPerAddress; ++i) {
            auto client = std::make_unique<RawHttpsClient>();
            QVERIFY(client->connectTo(m_node->service->serverPort()));
            client->send(postHead(ProtocolConstants::prepareUploadPath(), body.size()) + body);
            held.push_back(std::move(client));
        }
        QTRY_COMPARE(raised.count(), TransferService::maxPendingOffersPerAddress);
        const auto refused = post(ProtocolConstants::prepareUploadPath(), body);
        QVERIFY(refused);
        QCOMPARE(refused->status, 429);
        QCOMPARE(refused->body, QByteArray(R"({"error":"Too many pending offers"})"));
        // Another address is still heard.
        RawHttpsClient other;
        QVERIFY(other.connectTo(m_node->service->serverPort(), 5000, QStringLiteral("127.0.0.2")));
        other.send(postHead(ProtocolConstants::prepareUploadPath(), body.size()) + body);
        QTRY_COMPARE(raised.count(), TransferService::maxPendingOffersPerAddress + 1);
    }

    // An offer whose sender leaves before it is answered is withdrawn: the interface hears of it,
    // it is no longer pending, and a late answer does nothing.
    void offerIsWithdrawnWhenItsSenderLeaves()
    {
        QSignalSpy raised(m_node->service.get(), &TransferService::receiveRequestStream);
        QSignalSpy withdrawn(m_node->service.get(), &TransferService::receiveRequestWithdrawn);
        const QByteArray body = offerBody(m_sender, {fileInfo(QStringLiteral("f"), QStringLiteral("f"), 3)});
        {
            RawHttpsClient client;
            QVERIFY(client.connectTo(m_node->service->serverPort()));
            client.send(postHead(ProtocolConstants::prepareUploadPath(), body.size()) + body);
            QTRY_COMPARE(raised.count(), 1);
            QVERIFY(m_node->service->pendingRequest());
        }
        QTRY_COMPARE(withdrawn.count(), 1);
        const ReceiveRequest request = raised.first().first().value<ReceiveRequest>();
        QVERIFY(withdrawn.first().first().value<ReceiveRequest>().isSameOffer(request));
        QVERIFY(!m_node->service->pendingRequest());
        QVERIFY(request.isAnswered());
        QCoro::waitFor(request.respond(true));
        QCOMPARE(m_node->service->sessionManager().sessionCount(), 0);
    }

    // Two uploads of one accepted file at once: the second is refused and writes nothing.
    void oneUploadPerFileAtATime()
    {
        const qint64 size = 1 << 20;
        const QString session = acceptedOffer({fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), size)});
        QVERIFY(!session.isEmpty());
        const auto task = m_node->service->task(m_node->service->activeTask()->id);
        RawHttpsClient first;
        QVERIFY(first.connectTo(m_node->service->serverPort()));
        first.send(postHead(ProtocolConstants::uploadPathPrefix() + QStringLiteral("big"), size, uploadFields(session))
                   + QByteArray(size / 2, 'a'));
        QTRY_VERIFY(task->currentFileBytesSent > 0);

        std::vector<std::unique_ptr<RawHttpsClient>> copies;
        for (int i = 0; i < 5; ++i) {
            auto copy = std::make_unique<RawHttpsClient>();
            QVERIFY(copy->connectTo(m_node->service->serverPort()));
            copy->send(
                postHead(ProtocolConstants::uploadPathPrefix() + QStringLiteral("big"), size, uploadFields(session))
                + QByteArray(size, 'b'));
            copies.push_back(std::move(copy));
        }
        for (const auto &copy : copies) {
            const auto r = copy->readResponse(10000);
            QVERIFY(r);
            QCOMPARE(r->status, 409);
            QCOMPARE(r->body, QByteArray(R"({"error":"Upload already in progress"})"));
        }
        first.send(QByteArray(size / 2, 'a'));
        const auto done = first.readResponse(10000);
        QVERIFY(done);
        QCOMPARE(done->status, 200);
        QCOMPARE(m_node->savedFiles(), QStringList(QStringLiteral("big.bin")));
        QFile saved(m_node->saveFolder() + QStringLiteral("/big.bin"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(size, 'a'));
    }

    // The file sent again by the sender of its upload in flight, under the offer's certificate
    // (its connection went dead where this receiver has not seen it yet): the old upload is cut
    // and the new one stored. With the session but another certificate or none, or from another
    // address, a copy is refused as before and the first upload goes on.
    void onlyItsSenderReplacesAnUploadInFlight()
    {
        const qint64 size = 1 << 20;
        const TestIdentity &sender = TestIdentity::get(QStringLiteral("client"));
        const TestIdentity &other = TestIdentity::get(QStringLiteral("other"));
        const QString session =
            acceptedOffer({fileInfo(QStringLiteral("big"), QStringLiteral("big.bin"), size)}, QString(), &sender);
        QVERIFY(!session.isEmpty());
        const auto task = m_node->service->task(m_node->service->activeTask()->id);
        const QByteArray head =
            postHead(ProtocolConstants::uploadPathPrefix() + QStringLiteral("big"), size, uploadFields(session));
        RawHttpsClient first(&sender);
        QVERIFY(first.connectTo(m_node->service->serverPort()));
        first.send(head + QByteArray(size / 2, 'a'));
        QTRY_VERIFY(task->currentFileBytesSent > 0);

        const QList<std::pair<const TestIdentity *, QString>> strangers{
            {&other, QString()}, {nullptr, QString()}, {&sender, QStringLiteral("127.0.0.2")}};
        for (const auto &[identity, from] : strangers) {
            RawHttpsClient copy(identity);
            QVERIFY(copy.connectTo(m_node->service->serverPort(), 5000, from));
            copy.send(head + QByteArray(size, 'b'));
            const auto r = copy.readResponse(10000);
            QVERIFY(r);
            QCOMPARE(r->status, 409);
            QCOMPARE(r->body, QByteArray(R"({"error":"Upload already in progress"})"));
        }
        QVERIFY(first.socket().state() == QAbstractSocket::ConnectedState);

        RawHttpsClient again(&sender);
        QVERIFY(again.connectTo(m_node->service->serverPort()));
        again.send(head + QByteArray(size, 'c'));
        QVERIFY(first.waitClosed());
        const auto done = again.readResponse(10000);
        QVERIFY(done);
        QCOMPARE(done->status, 200);
        QCOMPARE(m_node->savedFiles(), QStringList(QStringLiteral("big.bin")));
        QFile saved(m_node->saveFolder() + QStringLiteral("/big.bin"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray(size, 'c'));
        QTRY_COMPARE(task->status, TransferStatus::completed);
    }

    // One address whose offers are all accepted (automatic acceptance) and never uploaded to: past
    // the cap its offers are refused, and each accepted one keeps only the file list its uploads
    // need, not what the sender put in the offer for itself.
    void acceptedOffersPerAddressAreCappedAndCompact()
    {
        constexpr int attempts = 12;
        constexpr int filesPerOffer = 10'000;
        autoAccept(*m_node);
        const QString from = QStringLiteral("127.0.4.1");
        qint64 afterFirst = 0;
        QList<int> statuses;
        for (int i = 0; i < attempts; ++i) {
            QByteArray body = offerWithSenderPaths(filesPerOffer, QStringLiteral("c%1-").arg(i));
            if (i == 0)
                QVERIFY2(body.size() > 14'000'000 && body.size() < TransferService::maxOfferBodyBytes,
                         QByteArray::number(body.size()).constData());
            const auto answer = post(ProtocolConstants::prepareUploadPath(), body, {}, from);
            QVERIFY(answer);
            statuses.append(answer->status);
            if (answer->status != 200)
                QCOMPARE(answer->body, QByteArray(R"({"error":"Too many transfers from this address"})"));
            if (i == 0) {
                body.clear(); // this side's copy is not the receiver's
                afterFirst = keptKiB();
            }
        }
        const qint64 afterAll = keptKiB();
        QList<int> expected(attempts, 429);
        for (int i = 0; i < TransferService::maxTransfersPerAddress; ++i)
            expected[i] = 200;
        QCOMPARE(statuses, expected);
        QCOMPARE(m_node->service->sessionManager().sessionCount(), TransferService::maxTransfersPerAddress);
        // The offers are accepted and kept whole where they are used.
        const auto task = m_node->service->task(m_node->service->activeTask()->id);
        QCOMPARE(task->files.size(), filesPerOffer);
        QVERIFY(!task->files.first().filePath && !task->files.first().sha256);
        // Another address is still served.
        const auto other = post(ProtocolConstants::prepareUploadPath(),
                                offerBody(m_sender, manyFiles(1, QStringLiteral("x"))), {}, QStringLiteral("127.0.4.2"));
        QVERIFY(other);
        QCOMPARE(other->status, 200);

        // What three more accepted offers may keep: per file its FileInfo with three short texts,
        // the task's and the session's entries, about 500 bytes; 10,000 files make about 5 MiB an
        // offer (4.7 MiB measured). Kept with their paths (2.6 KB each as UTF-16) they would take
        // over 30 MiB each. The rest of the allowance is for pages the heap keeps in use.
        qInfo("resident after the first accepted offer %lld KiB, after %d offers %lld KiB", afterFirst, attempts,
              afterAll);
        QVERIFY(afterFirst > 0);
        QVERIFY2(afterAll - afterFirst < 3 * 5 * 1024 + 8 * 1024,
                 qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(afterFirst).arg(afterAll)));
    }

    // Twenty offers of 10,000 files, each answered and then ended by the user: what they left
    // behind is forgotten, so memory stays where the first left it.
    void memoryStaysFlatOverManyLargeOffers()
    {
        constexpr int offers = 20;
        constexpr int filesPerOffer = 10'000;
        QObject context;
        QObject::connect(m_node->service.get(), &TransferService::receiveRequestStream, &context,
                         [this](const ReceiveRequest &r) {
                             const auto task = m_node->service->startReceiveTask(r.files, r.sender);
                             r.respond(true);
                             m_node->service->cancelTransfer(task->id);
                         });
        qint64 afterFirst = 0;
        for (int i = 0; i < offers; ++i) {
            const QByteArray body = offerBody(m_sender, manyFiles(filesPerOffer, QStringLiteral("o%1-").arg(i)));
            const auto answer =
                post(ProtocolConstants::prepareUploadPath(), body, {}, QStringLiteral("127.0.3.%1").arg(i + 1));
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
            if (i == 0)
                afterFirst = processStatusKiB("VmRSS");
        }
        const qint64 afterAll = processStatusKiB("VmRSS");
        QVERIFY(afterFirst > 0);
        // Each task kept would hold several MiB; allow for allocator slack only.
        qInfo("resident after the first offer %lld KiB, after %d offers %lld KiB", afterFirst, offers, afterAll);
        QVERIFY2(afterAll - afterFirst < 24 * 1024,
                 qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(afterFirst).arg(afterAll)));
    }
};

QTEST_GUILESS_MAIN(TestReceiveAbuse)
#include "test_receive_abuse.moc"
