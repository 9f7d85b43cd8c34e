// Shares open to web browsers, served by the receive server: their paths exist only under an open
// share's token, a browser's files arrive as an offer the user answers and are saved by the same
// rules as a device's, downloads arrive whole under a safe name, and ending a share cuts it off.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/network/browser/share_page.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "support/await_task.h"
#include "support/raw_https_client.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {
// Builds the exact bytes that go on the wire. The path is copied in as it stands, without escaping
// or normalising, so a row can send "/../x" literally. Field values are copied too, so they must
// hold no line breaks.
QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                   const QList<std::pair<QByteArray, QByteArray>> &fields = {})
{
    // The length counts the body's bytes and is written even when it is 0, as for the GET requests
    // here.
    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n";
    for (const auto &f : fields)
        out += f.first + ": " + f.second + "\r\n";
    // The empty line ends the header; without it the server would go on waiting for more fields.
    return out + "\r\n" + body;
}
} // namespace

// Each data row runs between its own init() and cleanup(), so it meets a freshly started receiver
// and must open whatever share it needs. Requests that are answered at once go through exchange();
// tests that must act while a request is still waiting keep a RawHttpsClient of their own.
class TestBrowserShare final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_node;
    // Lives as long as the test object, not one row, so files written here remain until the whole
    // run ends.
    QTemporaryDir m_files;

    // The reference belongs to the current node and dangles once cleanup() has run, so it is
    // fetched afresh at each use.
    BrowserShares &shares() { return m_node->service->browserShares(); }

    // Opens a new connection for each request and drops it on return. It blocks until the response
    // or the timeout, so it does not suit an offer that the same thread still has to answer. A
    // failed connection gives nullopt.
    std::optional<RawResponse> exchange(const QByteArray &bytes, int timeoutMs = 10000)
    {
        RawHttpsClient client;
        if (!client.connectTo(m_node->service->serverPort()))
            return std::nullopt;
        client.send(bytes);
        return client.readResponse(timeoutMs);
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        // An empty result means failure, and a short write counts as one. The file is closed when
        // this object goes out of scope, so its content is flushed before the caller uses the
        // path.
        QFile f(m_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return QString();
        return f.fileName();
    }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_node = std::make_unique<TransferNode>(u"receiver"_s, u"Receiver"_s);
        // The server must be running before a test asks for serverPort(), which every connection
        // here uses.
        QVERIFY(m_node->startServer());
        QVERIFY(m_files.isValid());
    }
    void cleanup() { m_node.reset(); }

    // Nothing about a path under a token tells an open share from a closed or a made-up one,
    // except that the open one answers; the protocol's own paths are untouched.
    void onlyAnOpenShareAnswers_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QByteArray>("method");
        // Appended directly after the token, so the leading slash is part of the value and an
        // empty one leaves the bare token.
        QTest::addColumn<QString>("rest");
        QTest::addColumn<int>("status");
        QTest::newRow("no share open") << u"none"_s << QByteArray("GET") << u"/"_s << 404;
        QTest::newRow("wrong token") << u"wrong"_s << QByteArray("GET") << u"/"_s << 404;
        QTest::newRow("token with one digit changed") << u"near"_s << QByteArray("GET") << u"/info"_s << 404;
        QTest::newRow("ended share") << u"ended"_s << QByteArray("GET") << u"/"_s << 404;
        QTest::newRow("open share, page") << u"open"_s << QByteArray("GET") << u"/"_s << 200;
        QTest::newRow("open share, script") << u"open"_s << QByteArray("GET") << u"/share.js"_s << 200;
        QTest::newRow("open share, unknown path") << u"open"_s << QByteArray("GET") << u"/../x"_s << 404;
        // The same path under a send share delivers a file, as downloadArrivesWhole() shows; here
        // the kind of share makes it unknown.
        QTest::newRow("receive share, no downloads") << u"open"_s << QByteArray("GET") << u"/files/0"_s << 404;
        // Browsers resolve relative links against the last slash in the path, so the page has to
        // be reached with a slash after the token for such links to stay beneath it.
        QTest::newRow("receive share, token alone") << u"open"_s << QByteArray("GET") << QString() << 308;
    }
    void onlyAnOpenShareAnswers()
    {
        QFETCH(QString, situation);
        QFETCH(QByteArray, method);
        QFETCH(QString, rest);
        QFETCH(int, status);
        // Has the form of a real token, 32 lower-case hex digits, so the 404 cannot come from a
        // malformed path.
        QString token = u"0123456789abcdef0123456789abcdef"_s;
        // The wrong, near and ended rows open a real share first, so their 404 is given by a
        // server that has known a valid token.
        if (situation != u"none"_s) {
            const auto opened = shares().open(ShareKind::receive);
            QVERIFY(opened);
            token = *opened;
            QCOMPARE(token.size(), 32);
            QVERIFY(QRegularExpression(u"^[0-9a-f]{32}$"_s).match(token).hasMatch());
            if (situation == u"wrong"_s)
                token = u"fedcba9876543210fedcba9876543210"_s;
            // A last digit of 0 becomes 1 and any other becomes 0, so the result is still hex and
            // differs in exactly one place: "...a" turns into "...0".
            if (situation == u"near"_s)
                token[31] = token[31] == u'0' ? u'1' : u'0';
            // The local string outlives the share, so the request below uses a token that was
            // valid a moment ago.
            if (situation == u"ended"_s)
                shares().end(token);
        }
        const auto answer = exchange(request(method, '/' + token.toLatin1() + rest.toUtf8()));
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        if (status == 404) {
            // The same answer as for any path the server does not know.
            const auto unknown = exchange(request("GET", "/no/such/path"));
            QVERIFY(unknown);
            QCOMPARE(answer->body, unknown->body);
        }
        if (status == 200 && rest == u"/"_s) {
            QVERIFY(answer->field("Content-Type").value_or(QByteArray()).startsWith("text/html"));
            // Checked by parts, so other directives may be added. 'none' blocks every kind of
            // content not listed, and 'self' lets the page load /share.js while inline scripts
            // stay blocked.
            const QByteArray csp = answer->field("Content-Security-Policy").value_or(QByteArray());
            QVERIFY2(csp.contains("default-src 'none'") && csp.contains("script-src 'self'"), csp.constData());
            // no-store keeps the page out of the browser's cache.
            QCOMPARE(answer->field("Cache-Control").value_or(QByteArray()), QByteArray("no-store"));
            // The token is part of the page's address; no-referrer keeps the browser from passing
            // that address on to other sites.
            QCOMPARE(answer->field("Referrer-Policy").value_or(QByteArray()), QByteArray("no-referrer"));
            // One request has been made under this token so far, hence one visitor, recorded with
            // the loopback address this test connects from.
            QCOMPARE(shares().visitors(token).size(), 1);
            QCOMPARE(shares().visitors(token).constFirst().address, u"127.0.0.1"_s);
        }
        if (status == 308)
            QCOMPARE(answer->field("Location").value_or(QByteArray()), '/' + token.toLatin1() + '/');
        // A device still registers as before.
        const auto registered = exchange(request("GET", ProtocolConstants::registerPath().toLatin1()));
        QVERIFY(registered);
        QCOMPARE(registered->status, 200);
    }

    // A browser's files: an offer shown like any other, never verified, answered by the user;
    // accepted, each file is saved by the save rules (names cleaned, never overwriting); declined,
    // the page is told so and nothing is saved. PIN protection does not lock a browser out: the
    // token stands in for it.
    void browserOfferIsAnsweredByTheUser_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("pin");
        QTest::newRow("accepted") << true << false;
        QTest::newRow("accepted, PIN protection on") << true << true;
        QTest::newRow("declined") << false << false;
    }
    // The offer's connection stays open while the user decides: the request is sent, the signal
    // awaited, the answer given, and only then is the response read. Uploads follow on separate
    // connections, tied to the offer by the session id.
    void browserOfferIsAnsweredByTheUser()
    {
        QFETCH(bool, accept);
        QFETCH(bool, pin);
        if (pin)
            m_node->setStoredPin(true, u"1234"_s);
        // Opening a file does not create its folder, so the folder has to exist before the older
        // file is placed in it.
        QVERIFY(QDir().mkpath(m_node->saveFolder()));
        QFile taken(m_node->saveFolder() + u"/notes.txt"_s);
        QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("older") == 5);
        // Closing flushes the five bytes, so the file is complete on disk before the server has to
        // find a free name.
        taken.close();
        const auto token = shares().open(ShareKind::receive);
        QVERIFY(token);
        // The spy must exist before the offer is sent, or the signal could pass unrecorded.
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        // The offer carries no ids; they are read later from the offered files. The sizes 5, 70000
        // and 0 must match the contents uploaded below.
        const QByteArray offerBody =
            R"({"files":[{"name":"notes.txt","size":5},{"name":"a:b?.bin","size":70000},{"name":"empty","size":0}]})";
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send(request("POST", '/' + token->toLatin1() + "/offer", offerBody));
        QVERIFY(offers.wait(5000));
        const auto offered = offers.constFirst().constFirst().value<ReceiveRequest>();
        QVERIFY(offered.fromBrowser);
        QVERIFY(!offered.senderVerified);
        QVERIFY(!offered.pinRequired);
        QCOMPARE(offered.sender.address, u"127.0.0.1"_s);
        QCOMPARE(offered.files.size(), 3);
        // The offer still shows the name as the browser sent it; cleaning happens when the file is
        // saved.
        QCOMPARE(offered.files.at(1).fileName, u"a:b?.bin"_s);
        // Comes before the answer, because the browser may begin uploading as soon as it learns
        // that the offer was accepted.
        if (accept)
            m_node->service->startReceiveTask(offered.files, offered.sender);
        QVERIFY(awaitTask(offered.respond(accept)));
        const auto answer = client.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        const Json json = Json::parse(answer->body.toStdString());
        // A missing field counts as not rejected. Both outcomes arrive with status 200, so the
        // page has to read this field to tell them apart.
        QCOMPARE(json.value("rejected", false), !accept);
        if (!accept) {
            QCOMPARE(QString::fromStdString(json.value("rejectReason", std::string())), u"User declined"_s);
            QCOMPARE(m_node->savedFiles(), QStringList{u"notes.txt"_s});
            return;
        }
        const QByteArray session = QByteArray::fromStdString(json.at("sessionId").get<std::string>());
        // Same order as the offer, since index i pairs each content with the id at
        // offered.files.at(i).
        const QList<QByteArray> contents{"fresh", QByteArray(70000, 'z'), QByteArray()};
        QSignalSpy received(m_node->service.get(), &TransferService::fileReceived);
        for (qsizetype i = 0; i < contents.size(); ++i) {
            const QByteArray path = '/' + token->toLatin1() + "/upload/" + offered.files.at(i).id.toLatin1();
            const auto uploaded = exchange(request("POST", path, contents.at(i), {{"X-Wispline-Session", session}}));
            QVERIFY(uploaded);
            QCOMPARE(uploaded->status, 200);
        }
        // Polls while events are processed, because the signals need not have arrived by the time
        // the last upload's response is read.
        QTRY_COMPARE(received.size(), 3);
        // The older file kept; the peer's characters no desktop allows replaced.
        QCOMPARE(m_node->savedFiles(), (QStringList{u"a_b_.bin"_s, u"empty"_s, u"notes (1).txt"_s, u"notes.txt"_s}));
        // The list of names alone would not show an overwrite, so the older file's bytes are read
        // back as well.
        QFile older(m_node->saveFolder() + u"/notes.txt"_s);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older"));
        QFile second(m_node->saveFolder() + u"/a_b_.bin"_s);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), contents.at(1));
    }

    // What a browser may not offer is refused before anyone is asked.
    void badBrowserOffersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << QByteArray("files") << 400;
        QTest::newRow("no files") << QByteArray(R"({"files":[]})") << 400;
        QTest::newRow("name missing") << QByteArray(R"({"files":[{"size":1}]})") << 400;
        // The digit is inside quotes: a string is refused even when its text is a valid number.
        QTest::newRow("size not a number") << QByteArray(R"({"files":[{"name":"a","size":"1"}]})") << 400;
        QTest::newRow("empty name") << QByteArray(R"({"files":[{"name":"","size":1}]})") << 400;
        // 100 * 1024^3 is 107374182400, so this size is one byte over.
        QTest::newRow("over 100 GiB") << QByteArray(R"({"files":[{"name":"a","size":107374182401}]})") << 400;
    }
    void badBrowserOffersAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto token = shares().open(ShareKind::receive);
        QVERIFY(token);
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        // A refusal needs no user, so exchange() can wait for it; an offer that was put to the
        // user would leave this call waiting until its timeout.
        const auto answer = exchange(request("POST", '/' + token->toLatin1() + "/offer", body));
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(offers.size(), 0);
    }

    // A shared file arrives whole, as an attachment under a name a browser cannot misread.
    void downloadArrivesWhole()
    {
        // 5242897 bytes: the odd 17 make the last piece shorter than any usual block size.
        QByteArray content(5 * 1024 * 1024 + 17, Qt::Uninitialized);
        // Gives 0, 131, 11, ... and repeats every 251 bytes. As 251 is prime and divides no power
        // of two, a block of such a size that is lost, repeated or swapped shows up in the
        // comparison.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131) % 251);
        const QString path = writeFile(u"data.bin"_s, content);
        QVERIFY(!path.isEmpty());
        // Differs from data.bin on disk, so the checks below prove that the browser is given the
        // shown name and not the file's own.
        const QString shownName = u"报告 \"final\";.bin"_s;
        const auto token = shares().open(ShareKind::send, {SharedFile{path, shownName, content.size()}});
        QVERIFY(token);
        const auto info = exchange(request("GET", '/' + token->toLatin1() + "/info"));
        QVERIFY(info);
        const Json json = Json::parse(info->body.toStdString());
        QCOMPARE(QString::fromStdString(json.at("kind").get<std::string>()), u"send"_s);
        QCOMPARE(QString::fromStdString(json.at("fingerprint").get<std::string>()), m_node->fingerprint());
        QCOMPARE(QString::fromStdString(json.at("files").at(0).at("name").get<std::string>()), shownName);
        const auto answer = exchange(request("GET", '/' + token->toLatin1() + "/files/0"), 20000);
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QCOMPARE(answer->body.size(), content.size());
        // Compared with == because QCOMPARE would format both arrays of 5 MiB on a mismatch.
        QVERIFY(answer->body == content);
        const QByteArray disposition = answer->field("Content-Disposition").value_or(QByteArray());
        QCOMPARE(disposition, share_page::contentDisposition(shownName));
        // A fixed text beside the comparison with the function's own result. The two Chinese
        // characters, both quotes and the semicolon each become one underscore, while the space
        // stays.
        QVERIFY(disposition.startsWith("attachment; filename=\"__ _final__.bin\"; filename*=UTF-8''"));
        // Index 1 is one past the only shared file.
        const auto missing = exchange(request("GET", '/' + token->toLatin1() + "/files/1"));
        QVERIFY(missing);
        QCOMPARE(missing->status, 404);
    }

    void contentDispositionNamesSafely_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        // The header carries the name twice: an ASCII form for clients that know nothing else, and
        // a percent-encoded UTF-8 form that browsers prefer when they understand it.
        QTest::newRow("plain") << u"a.txt"_s << QByteArray("attachment; filename=\"a.txt\"; filename*=UTF-8''a.txt");
        QTest::newRow("quote and backslash") << u"a\"b\\c"_s
                                             << QByteArray("attachment; filename=\"a_b_c\"; filename*=UTF-8''a%22b%5Cc");
        // CR and LF each become an underscore, or %0D and %0A, so a name cannot end the header
        // line and start a field of its own.
        QTest::newRow("line break") << u"a\r\nSet-Cookie: x"_s
                                    << QByteArray("attachment; filename=\"a__Set-Cookie: x\"; "
                                                  "filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x");
        // The slash is what makes this a path; once it is replaced the two dots are harmless text
        // and are kept.
        QTest::newRow("path") << u"../x"_s << QByteArray("attachment; filename=\".._x\"; filename*=UTF-8''..%2Fx");
        // The character takes three bytes in UTF-8 but gives a single underscore: replacement goes
        // by character, encoding by byte.
        QTest::newRow("not ASCII") << u"图"_s << QByteArray("attachment; filename=\"_\"; filename*=UTF-8''%E5%9B%BE");
    }
    void contentDispositionNamesSafely()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        QCOMPARE(share_page::contentDisposition(name), expected);
    }

    // Ending a share cuts what it is serving: an offer waiting for its answer is withdrawn and
    // its browser's connection closed; later requests meet 404.
    void endingAShareCutsItsConnections()
    {
        const auto token = shares().open(ShareKind::receive);
        QVERIFY(token);
        QSignalSpy offers(m_node->service.get(), &TransferService::receiveRequestStream);
        QSignalSpy withdrawn(m_node->service.get(), &TransferService::receiveRequestWithdrawn);
        RawHttpsClient client;
        QVERIFY(client.connectTo(m_node->service->serverPort()));
        client.send(request("POST", '/' + token->toLatin1() + "/offer", R"({"files":[{"name":"a","size":1}]})"));
        // The offer must have reached the receiver before the share ends; otherwise there would be
        // nothing waiting to withdraw.
        QVERIFY(offers.wait(5000));
        shares().end(*token);
        // The client is still in scope and closes nothing itself, so the close seen here comes
        // from the server.
        QVERIFY(client.waitClosed(5000));
        QTRY_COMPARE(withdrawn.size(), 1);
        // Goes over a new connection, which shows that the server keeps running and only the share
        // is gone.
        const auto after = exchange(request("GET", '/' + token->toLatin1() + '/'));
        QVERIFY(after);
        QCOMPARE(after->status, 404);
    }
};

// Runs with a QCoreApplication, so sockets and signals have an event loop but no display is
// needed.
QTEST_GUILESS_MAIN(TestBrowserShare)
#include "test_browser_share.moc"
