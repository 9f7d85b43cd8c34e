// Offers whose texts are too long to keep, posted to a real receive server over loopback: refused
// before anything is raised, and nothing reaches the received-files list.
#include <QSignalSpy>
#include <QTest>

#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;

// Each data row gets its own receiver: init() starts a server that accepts offers by itself, the
// test posts an offer and then an upload through post(), and cleanup() destroys the node. Session
// and record counts therefore start from zero in every row.
class TestOfferLimits final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_node;

    // Opens a new connection for every request and derives Content-Length from the body. An empty
    // result means that no connection or no response was obtained. Header fields are written as
    // given, so they must not contain line breaks.
    std::optional<RawResponse> post(const QString &path, const QByteArray &body,
                                    const QList<std::pair<QByteArray, QByteArray>> &fields = {})
    {
        RawHttpsClient client;
        if (!client.connectTo(m_node->service->serverPort()))
            return std::nullopt;
        QByteArray head = "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: peer\r\n";
        for (const auto &f : fields)
            head += f.first + ": " + f.second + "\r\n";
        client.send(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return client.readResponse(20000);
    }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_node = std::make_unique<TransferNode>(QStringLiteral("receiver"), QStringLiteral("Receiver"));
        QVERIFY(m_node->startServer());
        // Without this, the row within the limits would have nobody to accept its offer and could
        // not get its 200.
        autoAccept(*m_node);
    }
    void cleanup() { m_node.reset(); }

    void overlongTextIsNeverKept_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<bool>("kept");
        // 1,048,576 characters, each a single byte in UTF-8.
        const QString mebibyte = QString(1 << 20, u'x');
        QTest::newRow("within the limits") << QStringLiteral("Sender") << QStringLiteral("image/png") << true;
        QTest::newRow("1 MiB file type") << QStringLiteral("Sender") << (QStringLiteral("application/") + mebibyte)
                                         << false;
        QTest::newRow("1 MiB alias") << mebibyte << QStringLiteral("image/png") << false;
    }
    void overlongTextIsNeverKept()
    {
        QFETCH(QString, alias);
        QFETCH(QString, fileType);
        QFETCH(bool, kept);
        // Set up before the post, so that a request raised while the server handles the offer is
        // counted.
        QSignalSpy raised(m_node->service.get(), &TransferService::receiveRequestStream);
        DeviceInfo sender;
        sender.alias = alias;
        const QByteArray content = "12345";
        const auto answer = post(
            ProtocolConstants::prepareUploadPath(),
            offerBody(sender, {fileInfo(QStringLiteral("f1"), QStringLiteral("a.png"), content.size(), fileType)}));
        QVERIFY(answer);
        QCOMPARE(answer->status, kept ? 200 : 500);
        if (!kept)
            QCOMPARE(answer->body, QByteArray(R"({"error":"Internal Server Error"})"));
        QCOMPARE(raised.count(), kept ? 1 : 0);
        QCOMPARE(m_node->service->sessionManager().sessionCount(), kept ? 1 : 0);

        // Whatever the answer was, try to deliver the file under it: only a kept offer records it.
        const QString session =
            json_fields::text(json_fields::parse(answer->body), "sessionId").value_or(QStringLiteral("none"));
        // A refused offer's answer has no sessionId, so the upload goes out under "none" and is
        // expected to get 401. The id f1 in the path must match the one offered above.
        const auto upload = post(ProtocolConstants::uploadPathPrefix() + QStringLiteral("f1"), content,
                                 {{ProtocolConstants::headerSessionId().toLatin1(), session.toUtf8()}});
        QVERIFY(upload);
        QCOMPARE(upload->status, kept ? 200 : 401);
        // The record may be added after the response has been sent, so this waits for it.
        if (kept)
            QTRY_COMPARE(m_node->records().size(), 1);
        const QList<ReceivedFileRecord> records = m_node->records();
        QCOMPARE(records.size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(records.first().fileType, fileType);
    }
};

QTEST_GUILESS_MAIN(TestOfferLimits)
#include "test_offer_limits.moc"
