// The sending half against a real receiver on loopback: pinning, answers, progress, cancelling.
#include <functional>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimeZone>

#include <sys/socket.h>

#include "core/network/http/https_server.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/local_files_offer.h"
#include "core/network/transfer/send_context.h"
#include "core/utils/waker.h"
#include "support/file_hash.h"
#include "support/test_env.h"
#include "support/test_identity.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
// Byte i depends on its position and the seed, so a lost, repeated or swapped piece shows up in a
// comparison. With seed 1, byte 0 is 1, byte 1 is 132 and byte 977 is 245. The i / 977 term shifts
// the run every 977 bytes; without it the content would repeat every 256 bytes and a misplaced
// block of that size would go unnoticed. Only the seed's low eight bits count.
QByteArray pattern(qint64 size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 131 + seed + i / 977) & 0xff);
    return b;
}

// Yields a marker rather than an empty array when the file cannot be opened, so that a file that
// never arrived does not compare equal to one that was sent empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Passes connections through to a receiver on loopback, except that the connections whose
// numbers (from 1) are listed are reset when their first bytes arrive: a receiver at its
// connection limits, or one restarting.
class ResettingProxy final : public QObject {
public:
    // The plain form: every connection goes to the same port, and with no numbers listed nothing
    // is reset, which leaves a pass-through that only counts connections.
    ResettingProxy(quint16 target, QList<int> resets = {})
        : ResettingProxy([target](int) { return target; }, std::move(resets))
    {
    }
    // Connection n (from 1) goes to target(n).
    ResettingProxy(std::function<quint16(int)> target, QList<int> resets)
        : m_target(std::move(target)), m_resets(std::move(resets))
    {
        // Port 0 lets the system pick a free one, so callers read port() after construction and
        // put it into the DeviceInfo they send to.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every socket that is waiting, not just one per signal, so that none stays
            // unserved when several connections arrive together.
            while (QTcpSocket *in = m_server.nextPendingConnection())
                pass(in);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Counts every accepted connection, the reset ones included, so a test can compare it with the
    // number of attempts the sender made.
    int connections() const { return m_connections; }

private:
    void pass(QTcpSocket *in)
    {
        // The counter goes up before the lookup, so the first connection is number 1 and the list
        // {1, 2} resets the first two and lets the third through. The same number is later handed
        // to m_target.
        if (m_resets.contains(++m_connections)) {
            // Reset once the client speaks (its hello), so that it has seen the connection made.
            connect(in, &QTcpSocket::readyRead, in, [in] {
                // Lingering on with a time of zero makes the close discard what is unsent and send
                // a reset instead of an orderly end. It has to be set before abort(), because the
                // socket descriptor is gone afterwards.
                const linger resetOnClose{1, 0};
                setsockopt(static_cast<int>(in->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                           sizeof resetOnClose);
                in->abort();
                // Deletion waits for the event loop because this runs inside a signal of the very
                // socket being deleted.
                in->deleteLater();
            });
            return;
        }
        // The outgoing socket is a child of the incoming one, so deleting the incoming socket at
        // the end of the connection frees both.
        auto *out = new QTcpSocket(in);
        // The target is asked for at the moment the connection is made, with this connection's
        // number, so a test can send later connections to a different server.
        out->connectToHost(QHostAddress::LocalHost, m_target(m_connections));
        // Bytes that arrive before the outgoing connection is up are kept in that socket's write
        // buffer. The data is passed on as it comes, still encrypted, so the TLS session runs
        // between the sender and the target and the proxy needs no certificate.
        connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        // disconnectFromHost() still writes out what is buffered, so the end of an answer reaches
        // the sender even when the receiver closes straight after writing it.
        connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        connect(in, &QTcpSocket::disconnected, in, [in, out] {
            out->disconnectFromHost();
            in->deleteLater();
        });
    }

    // The connection handlers use all of the state below: the server accepts, m_connections
    // numbers what it accepted, and that number is looked up in m_resets or passed to m_target.
    QTcpServer m_server;
    std::function<quint16(int)> m_target;
    QList<int> m_resets;
    int m_connections = 0;
};

// Passes connections through to a receiver on loopback, except that the first connection goes
// dead once `cutAfter` bytes from the client have gone through: the client's side is reset, and
// the receiver's side stays open and silent, as a link that drops everything looks to it.
class SilentlyCuttingProxy final : public QObject {
public:
    SilentlyCuttingProxy(quint16 target, qint64 cutAfter)
        : m_target(target)
        , m_cutAfter(cutAfter)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection())
                pass(in);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    bool cut() const { return m_cut; }

private:
    void pass(QTcpSocket *in)
    {
        const bool cutting = ++m_connections == 1;
        // Parented to the proxy, not to the client's side: it outlives that side's reset.
        auto *out = new QTcpSocket(this);
        out->connectToHost(QHostAddress::LocalHost, m_target);
        connect(in, &QTcpSocket::readyRead, out, [this, in, out, cutting] {
            const QByteArray bytes = in->readAll();
            out->write(bytes);
            m_forwarded += cutting ? bytes.size() : 0;
            if (!cutting || m_forwarded < m_cutAfter)
                return;
            m_cut = true;
            out->disconnect(in);
            in->disconnect(out);
            const linger resetOnClose{1, 0};
            setsockopt(static_cast<int>(in->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetOnClose,
                       sizeof resetOnClose);
            in->abort();
            in->deleteLater(); // from here on nothing goes either way, and the receiver is not told
        });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        connect(in, &QTcpSocket::disconnected, out, [in, out] {
            out->disconnectFromHost();
            in->deleteLater();
        });
    }

    QTcpServer m_server;
    quint16 m_target;
    qint64 m_cutAfter;
    qint64 m_forwarded = 0;
    int m_connections = 0;
    bool m_cut = false;
};
} // namespace

class TestTransferSend final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_receiver;
    std::unique_ptr<TransferNode> m_sender;
    // Lives as long as the test object, not one test, so source files from earlier tests are still
    // there. makeFile() truncates a file of the same name, which is why names can be used again.
    QTemporaryDir m_files;

    // A file on disk and its FileInfo.
    FileInfo makeFile(const QString &name, qint64 size, int seed = 1)
    {
        // Writes the file and describes it as it stands at that moment. A test that later changes
        // the file or its attributes has to update the FileInfo itself, or leaves the mismatch in
        // place on purpose.
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            // Above 64 MiB the file is only given its length and reads as zeros, which keeps the
            // 96 and 256 MiB cases cheap. A file of exactly 64 MiB is still written with the
            // pattern.
            if (size > 64 * 1024 * 1024)
                f.resize(size); // sparse: content is not the point
            else
                f.write(pattern(size, seed));
        }
        FileInfo info = fileInfo(name, name, size);
        // The id follows from the name alone, so the same name gives the same id within a run.
        // Tests whose fake server must know the id beforehand overwrite it.
        info.id = QStringLiteral("id-") + QString::number(qHash(name));
        info.filePath = path;
        return info;
    }

    std::shared_ptr<TransferTask> send(const QList<FileInfo> &files, const DeviceInfo &to,
                                       std::optional<QString> pin = std::nullopt,
                                       std::optional<PrepareUploadResponse> prepared = std::nullopt)
    {
        // Blocks the test, with the event loop running, until the sending coroutine returns, so
        // callers check the task's final status right after. With `prepared` given, the offer is
        // taken as answered and the uploads come first; otherwise the offer is sent to `to`.
        return QCoro::waitFor(m_sender->service->sendFiles(files, pin, prepared, to));
    }

    // Requests the receiver has counted from 127.0.0.1 (all of them come from there).
    int requestsSeenByReceiver()
    {
        // Finds the count indirectly, by using up what is left of the allowance of 30. If the
        // receiver has counted 4 requests, 26 more are admitted and the result is 4. The call
        // spends the allowance, so a second call, or a request made after it, would meet the
        // limit.
        int admitted = 0;
        while (admitted < 30 && m_receiver->service->sessionManager().rateLimitCheck(QStringLiteral("127.0.0.1")))
            ++admitted;
        return 30 - admitted;
    }

    // Cancels the sender's task, once, when more than `after` bytes of a file have gone;
    // `*cancelled` says that it did. The caller disconnects it once the send is over.
    QMetaObject::Connection cancelOnceSent(qint64 after, bool *cancelled)
    {
        TransferService *service = m_sender->service.get();
        return QObject::connect(service, &TransferService::taskUpdatesStream, service,
                                [service, after, cancelled](const TransferTaskSnapshot &s) {
                                    if (!*cancelled && s->currentFileBytesSent > after) {
                                        *cancelled = true;
                                        service->cancelTransfer(s->id);
                                    }
                                });
    }

private Q_SLOTS:
    // Runs before every data row, but after the _data function that built the rows, so rows cannot
    // refer to m_receiver or m_sender.
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_receiver = std::make_unique<TransferNode>(QStringLiteral("receiver"), QStringLiteral("Receiver"));
        m_sender = std::make_unique<TransferNode>(QStringLiteral("sender"), QStringLiteral("Sender"));
        QVERIFY(m_receiver->startServer());
        QVERIFY(m_files.isValid());
    }
    // Runs after a failed test too. The sender goes first, so that it is gone before the receiver
    // it talks to.
    void cleanup()
    {
        m_sender.reset();
        m_receiver.reset();
    }

    void sendsEveryFileWhole()
    {
        autoAccept(*m_receiver);
        QSignalSpy offers(m_receiver->service.get(), &TransferService::receiveRequestStream);
        QSignalSpy updates(m_sender->service.get(), &TransferService::taskUpdatesStream);
        const QList<FileInfo> files{makeFile(QStringLiteral("empty"), 0), makeFile(QStringLiteral("one"), 1),
                                    makeFile(QStringLiteral("quarter"), 262'144),
                                    makeFile(QStringLiteral("quarter+1"), 262'145),
                                    makeFile(QStringLiteral("big.bin"), 3 * 1024 * 1024 + 7)};
        // Each file's modification time (to the millisecond) and executable bit come along.
        QList<FileInfo> offered;
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(981'173'106'789LL, QTimeZone::utc()); // 2001
        for (qsizetype i = 0; i < files.size(); ++i) {
            QFile source(*files.at(i).filePath);
            QVERIFY(source.open(QIODevice::Append));
            QVERIFY(source.setFileTime(first.addSecs(i * 3600), QFileDevice::FileModificationTime));
            source.close();
            if (i == 1)
                QVERIFY(source.setPermissions(source.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
            FileInfo f = files.at(i);
            f.readLocalAttributes(QFileInfo(*f.filePath));
            offered.append(f);
        }
        const auto task = send(offered, m_receiver->peer());
        QCOMPARE(task->status, TransferStatus::completed);
        QVERIFY(!task->errorMessage);
        qint64 total = 0;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const FileInfo &f = files.at(i);
            total += f.fileSize;
            const QString received = m_receiver->saveFolder() + u'/' + f.fileName;
            QCOMPARE(readFile(received), readFile(*f.filePath));
            QCOMPARE(QFileInfo(received).lastModified().toUTC(), first.addSecs(i * 3600));
#ifdef Q_OS_UNIX
            QCOMPARE(QFileInfo(received).isExecutable(), i == 1);
#endif
        }
        QCOMPARE(task->totalBytesSent, total);
        QCOMPARE(m_receiver->records().size(), files.size());
        // The sender proved who it is, and the receiver's fingerprint is now trusted.
        QVERIFY(offers.first().first().value<ReceiveRequest>().senderVerified);
        QTRY_COMPARE(m_sender->trustedDevices(), QStringList{m_receiver->fingerprint()});
        QCOMPARE(m_sender->tls->pinnedFingerprints().value(m_receiver->fingerprint()), m_receiver->fingerprint());

        // Snapshots: pending, transferring, then per file its start, progress at most once per
        // 256 KiB, and the end.
        QList<TransferTaskSnapshot> snapshots;
        for (const auto &u : updates)
            snapshots.append(u.first().value<TransferTaskSnapshot>());
        QCOMPARE(snapshots.first()->status, TransferStatus::pending);
        QCOMPARE(snapshots.last()->status, TransferStatus::completed);
        int progressOfBig = 0;
        for (const auto &s : snapshots) {
            QVERIFY(s->id == task->id);
            if (s->currentFileIndex == 4 && s->currentFileBytesSent > 0)
                ++progressOfBig;
        }
        QVERIFY2(progressOfBig >= 1 && progressOfBig <= 13, QByteArray::number(progressOfBig).constData());
        // The one-byte file shows its byte; with two files in flight the count holds both of theirs,
        // and what has moved never goes back.
        QVERIFY(std::any_of(snapshots.begin(), snapshots.end(), [](const TransferTaskSnapshot &s) {
            return s->currentFileIndex == 1 && s->currentFileBytesSent >= 1;
        }));
        for (qsizetype i = 1; i < snapshots.size(); ++i)
            QVERIFY(snapshots.at(i)->transferredBytes() >= snapshots.at(i - 1)->transferredBytes());
    }

    // A fast transfer publishes its progress at a bounded rate on both sides, not once per piece:
    // every snapshot is redrawn by a page or printed by the CLI.
    void progressIsPublishedAtABoundedRate()
    {
        autoAccept(*m_receiver);
        int sent = 0;
        int received = 0;
        // Leaves out the pending and final snapshots as well as the one at a file's start, so that
        // only real progress counts against the bound.
        const auto isProgress = [](const TransferTaskSnapshot &s) {
            return s->status == TransferStatus::transferring && s->currentFileBytesSent > 0;
        };
        QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                         [&](const TransferTaskSnapshot &s) { sent += isProgress(s) ? 1 : 0; });
        QObject::connect(m_receiver->service.get(), &TransferService::taskUpdatesStream, m_receiver->service.get(),
                         [&](const TransferTaskSnapshot &s) { received += isProgress(s) ? 1 : 0; });
        // Started before the offer, so the measured time also covers connecting and the answer.
        // That can only loosen the bound, not make it too tight.
        QElapsedTimer timer;
        timer.start();
        const auto task = send({makeFile(QStringLiteral("fast.bin"), 96 * 1024 * 1024)}, m_receiver->peer());
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(task->status, TransferStatus::completed);
        // One per interval, plus the last bytes of the file and a margin for the timer's grain.
        const qint64 bound = elapsed / TaskTable::progressInterval.count() + 3;
        // The division rounds down: a send that lasts 10.5 intervals may publish 10 + 3 = 13
        // times. The sender must also publish at least once, so that silence does not pass as a
        // bounded rate; the check on the receiver asks only for the upper bound.
        QVERIFY2(sent >= 1 && sent <= bound,
                 QByteArray::number(sent) + " snapshots in " + QByteArray::number(elapsed) + " ms");
        QVERIFY2(received <= bound,
                 QByteArray::number(received) + " snapshots in " + QByteArray::number(elapsed) + " ms");
    }

    // Two files in flight at once count both on each side: the bytes moved only grow and never
    // pass the total, so the speed and time left drawn from them hold.
    void progressCountsEveryFileInFlight()
    {
        autoAccept(*m_receiver);
        constexpr qint64 fileBytes = 8 * 1024 * 1024;
        struct Seen {
            qint64 last = 0;
            bool backwards = false;
            bool beyondTotal = false;
        };
        Seen sent, received;
        const auto watch = [](Seen &seen) {
            return [&seen](const TransferTaskSnapshot &s) {
                const qint64 moved = s->transferredBytes();
                seen.backwards = seen.backwards || moved < seen.last;
                seen.beyondTotal = seen.beyondTotal || moved > s->totalBytes();
                seen.last = moved;
            };
        };
        QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                         watch(sent));
        QObject::connect(m_receiver->service.get(), &TransferService::taskUpdatesStream, m_receiver->service.get(),
                         watch(received));
        QList<FileInfo> files;
        for (int i = 0; i < 6; ++i)
            files.append(makeFile(QStringLiteral("part%1.bin").arg(i), fileBytes, i));
        const auto task = send(files, m_receiver->peer());
        QCOMPARE(task->status, TransferStatus::completed);
        QTRY_COMPARE(received.last, 6 * fileBytes);
        QCOMPARE(sent.last, 6 * fileBytes);
        QVERIFY(!sent.backwards);
        QVERIFY(!received.backwards);
        QVERIFY(!sent.beyondTotal);
        QVERIFY(!received.beyondTotal);
    }

    void pinningRefusesAnotherCertificate_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::newRow("another device's fingerprint") << TestIdentity::get(QStringLiteral("other")).fingerprint;
        QTest::newRow("empty fingerprint") << QString();
        // The value cannot be given here, because the receiver whose fingerprint it needs is
        // created by init(), after this function has run.
        QTest::newRow("lower-case rendering") << QString(); // filled in below
    }
    void pinningRefusesAnotherCertificate()
    {
        QFETCH(QString, announced);
        // The right fingerprint with its letters in lower case. The comparison is expected to be
        // exact, so this counts as another device and is refused too.
        if (QByteArray(QTest::currentDataTag()) == "lower-case rendering")
            announced = m_receiver->fingerprint().toLower();
        autoAccept(*m_receiver);
        QSignalSpy offers(m_receiver->service.get(), &TransferService::receiveRequestStream);
        DeviceInfo to = m_receiver->peer();
        to.fingerprint = announced;
        const auto task = send({makeFile(QStringLiteral("a"), 10)}, to);
        QCOMPARE(task->status, TransferStatus::failed);
        // Only the prefix is compared, so the wording of the underlying TLS error may differ
        // between the rows.
        QVERIFY2(task->errorMessage->startsWith(QStringLiteral("连接失败: ")), qPrintable(*task->errorMessage));
        // Refused in the handshake: not one request reached the receiver.
        QCOMPARE(offers.count(), 0);
        // Has to come after the send, and only once, as the helper uses up the receiver's
        // allowance.
        QCOMPARE(requestsSeenByReceiver(), 0);
        // Trust can be recorded after the send has returned, so the test gives it a moment before
        // checking that nothing was stored. Checking at once could pass merely by being early.
        QTest::qWait(20);
        QCOMPARE(m_sender->trustedDevices(), QStringList());
    }

    // Four ways for an offer to fail before any file goes out. The reason column is the exact text
    // the task must end with: some come from the receiver's answer, others from the sender.
    void refusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("declined") << "declined" << "User declined";
        QTest::newRow("offer answered 429") << "rate-limited" << "Rate limit exceeded";
        QTest::newRow("no identity of our own") << "no-identity" << "对方拒绝了传输请求";
        QTest::newRow("nobody listening") << "closed" << "连接失败: Connection refused";
    }
    void refusals()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        DeviceInfo to = m_receiver->peer();
        // The receiver answers from within the signal, so the offer is declined without anyone
        // having to be asked.
        if (situation == u"declined") {
            QObject::connect(m_receiver->service.get(), &TransferService::receiveRequestStream,
                             m_receiver->service.get(), [](const ReceiveRequest &r) { r.respond(false); });
        } else if (situation == u"rate-limited") {
            // Uses up the whole allowance of 30 for the loopback address, so the offer itself is
            // the request that meets the limit.
            for (int i = 0; i < 30; ++i)
                m_receiver->service->sessionManager().rateLimitCheck(QStringLiteral("127.0.0.1"));
            // The receiver asks for about a minute; a sender that holds on for less gives up at once.
            m_sender->service->setRateLimitRetry(std::chrono::seconds(1), TransferService::maxRateLimitRetries);
        } else if (situation == u"no-identity") {
            // The sender has no description of itself to put into the offer. The task must fail
            // with the general refusal text, and no file may be saved.
            m_sender->service->setDeviceInfo(std::nullopt);
        } else {
            // The port is read before stop(), since a stopped server no longer listens on one. The
            // sender then connects to a port that nobody holds and gets a refusal from the system.
            to.port = m_receiver->service->serverPort();
            m_receiver->service->stop();
        }
        const auto task = send({makeFile(QStringLiteral("a"), 10)}, to);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage, reason);
        QCOMPARE(m_receiver->savedFiles(), QStringList());
        // A declined offer still passed the fingerprint check, so the receiver becomes trusted all
        // the same. Retried, because this may happen shortly after the send returns.
        if (situation == u"declined") // the handshake itself succeeded
            QTRY_COMPARE(m_sender->trustedDevices(), QStringList{m_receiver->fingerprint()});
    }

    void uploadRefusedFailsTheTask_data()
    {
        QTest::addColumn<std::optional<QString>>("pin");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong PIN") << std::optional<QString>(QStringLiteral("0000")) << "PIN required or incorrect";
        QTest::newRow("no PIN") << std::optional<QString>() << "PIN required or incorrect";
        // An empty string and no value at all are different inputs that must end alike. This row
        // guards the case where a PIN field was shown but left blank.
        QTest::newRow("empty PIN sends none") << std::optional<QString>(QString()) << "PIN required or incorrect";
        QTest::newRow("right PIN") << std::optional<QString>(QStringLiteral("2468")) << QString();
    }
    void uploadRefusedFailsTheTask()
    {
        QFETCH(std::optional<QString>, pin);
        QFETCH(QString, error);
        // The offer is accepted automatically and the PIN is asked for as well, so consent alone
        // must not be enough for the files to be saved.
        m_receiver->setStoredPin(true, QStringLiteral("2468"));
        autoAccept(*m_receiver);
        const QList<FileInfo> files{makeFile(QStringLiteral("first"), 1000), makeFile(QStringLiteral("second"), 10)};
        const auto task = send(files, m_receiver->peer(), pin);
        if (error.isEmpty()) {
            QCOMPARE(task->status, TransferStatus::completed);
            QCOMPARE(m_receiver->savedFiles().size(), 2);
            return;
        }
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage, error);
        // Bytes written for a refused upload do not count as sent; the total covers only files the
        // receiver took.
        QCOMPARE(task->totalBytesSent, 0);
        QCOMPARE(m_receiver->savedFiles(), QStringList());
    }

    void preparedAnswerAndRateLimitedUploads()
    {
        // A receiver that still counts uploads: the first attempt of each file meets 429.
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        // What the handler fills in by reference is declared before the server, so it is destroyed
        // after it. A handler still running while the server goes away would otherwise write to
        // dead variables.
        QStringList seen;
        QHash<QByteArray, int> attempts;
        QByteArray received;
        http::HttpsServer fake(
            id.serverConfiguration(),
            [&](http::HttpRequest &request) -> QCoro::Task<> {
                const QByteArray path = request.head().path();
                seen.append(QString::fromUtf8(request.head().method + ' ' + path));
                // Counted per path: the first request to /up/taken makes it 1 and gets 429, the
                // second makes it 2 and is read and accepted. The first body is never read, so
                // `received` holds only the repeated upload.
                if (++attempts[path] == 1) {
                    const QList<std::pair<QByteArray, QByteArray>> fields{{QByteArray("Retry-After"), "1"}};
                    co_await request.respondJson(429, QByteArray(R"({"error":"Rate limit exceeded"})"), fields);
                    co_return;
                }
                while (true) {
                    // An empty chunk marks the end of the body.
                    const QByteArray chunk = co_await request.readChunk();
                    if (chunk.isEmpty())
                        break;
                    received += chunk;
                }
                co_await request.respondJson(200, QByteArray(R"({"status":"ok"})"));
            });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to;
        to.address = QStringLiteral("127.0.0.1");
        to.port = fake.serverPort();
        // The sender pins the certificate, so the hand-made DeviceInfo must carry the fingerprint
        // of the identity the fake server presents.
        to.fingerprint = id.fingerprint;
        const QList<FileInfo> files{makeFile(QStringLiteral("skipped"), 5, 1), makeFile(QStringLiteral("taken"), 7, 2)};
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        // A file without an entry was not asked for by the receiver. It must cause no request and
        // no failure: the task completes with one of its two files uploaded.
        prepared.files = {{files.at(1).id, QStringLiteral("/up/taken")}}; // only the second file
        QElapsedTimer timer;
        timer.start();
        const auto task = send(files, to, std::nullopt, prepared);
        QCOMPARE(task->status, TransferStatus::completed);
        // Retry-After said one second; 100 ms are allowed for the timer's grain.
        QVERIFY(timer.elapsed() >= 900); // waited for the window
        QCOMPARE(seen, (QStringList{QStringLiteral("POST /up/taken"), QStringLiteral("POST /up/taken")}));
        // Exactly one copy of the content: had the sender resumed in the middle or sent the file
        // twice after the 429, the bytes would differ.
        QCOMPARE(received, pattern(7, 2));
        QCOMPARE(task->totalBytesSent, 7); // only what was uploaded
    }

    void rateLimitedRegisterAndOffer_data()
    {
        QTest::addColumn<QString>("request");      // "register" or "offer"
        QTest::addColumn<int>("busyAnswers");      // 429s before the real answer
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("errorText"); // of the 429 answer
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<QString>("failure");      // empty: the request succeeds in the end
        QTest::addColumn<int>("waits");            // waitingForBusyReceiver signals
        const QByteArray rate("Rate limit exceeded");
        const QByteArray pins("Too many wrong PINs");
        const QString busy = QStringLiteral("The receiver is busy (Rate limit exceeded); try again later");
        for (const char *request : {"register", "offer"}) {
            const QString r = QString::fromLatin1(request);
            QTest::addRow("%s: waited out once", request) << r << 1 << QByteArray("1") << rate << 5 << QString() << 1;
            QTest::addRow("%s: no Retry-After", request) << r << 1 << QByteArray() << rate << 5 << QString() << 1;
            QTest::addRow("%s: retries used up", request) << r << 100 << QByteArray("1") << rate << 1 << busy << 1;
            QTest::addRow("%s: lockout not waited out", request)
                << r << 100 << QByteArray("600") << pins << 5 << QString::fromLatin1(pins) << 0;
        }
    }
    void rateLimitedRegisterAndOffer()
    {
        QFETCH(QString, request);
        QFETCH(int, busyAnswers);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, errorText);
        QFETCH(int, maxRetries);
        QFETCH(QString, failure);
        QFETCH(int, waits);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        DeviceInfo described = m_receiver->peer();
        described.fingerprint = id.fingerprint;
        QHash<QByteArray, int> attempts;
        http::HttpsServer fake(
            id.serverConfiguration(),
            [&](http::HttpRequest &r) -> QCoro::Task<> {
                const QByteArray path = r.head().path();
                if (path != "/up/a" && ++attempts[path] <= busyAnswers) {
                    QList<std::pair<QByteArray, QByteArray>> fields;
                    if (!retryAfter.isEmpty())
                        fields.append({QByteArray("Retry-After"), retryAfter});
                    co_await r.respondJson(429, R"({"error":")" + errorText + R"("})", fields);
                    co_return;
                }
                while (!(co_await r.readChunk()).isEmpty()) {
                }
                if (path == ProtocolConstants::registerPath().toUtf8()) {
                    co_await r.respondJson(200, json_fields::dump(described.toJson()));
                } else if (path == ProtocolConstants::prepareUploadPath().toUtf8()) {
                    PrepareUploadResponse answer;
                    answer.sessionId = QStringLiteral("s");
                    answer.files = {{QStringLiteral("id-a"), QStringLiteral("/up/a")}};
                    co_await r.respondJson(200, json_fields::dump(answer.toJson()));
                } else {
                    co_await r.respondJson(200, QByteArray(R"({"status":"ok"})"));
                }
            });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        // A missing Retry-After waits the fallback; this test shortens nothing else.
        m_sender->service->setRateLimitRetry(TransferService::maxRateLimitWait, maxRetries);
        QSignalSpy waited(m_sender->service.get(), &TransferService::waitingForBusyReceiver);
        QElapsedTimer timer;
        timer.start();
        QString error;
        QString taskId;
        // Both requests end with the same kind of failure (the receiver busy, or locked out).
        Failure ended;
        if (request == u"register") {
            const TransferService::PeerLookup lookup = QCoro::waitFor(
                m_sender->service->lookUpPeer(QStringLiteral("127.0.0.1"), fake.serverPort()));
            if (lookup.device)
                QCOMPARE(lookup.device->fingerprint, id.fingerprint);
            else
                ended = lookup.failure;
            QVERIFY(ended.kind != FailureKind::unreachable);
            error = failure; // the register request keeps no text of its own
        } else {
            FileInfo file = makeFile(QStringLiteral("a"), 5);
            file.id = QStringLiteral("id-a");
            DeviceInfo to = described;
            to.port = fake.serverPort();
            const auto task = send({file}, to);
            taskId = task->id;
            if (task->status != TransferStatus::completed)
                error = task->errorMessage.value_or(QStringLiteral("<none>"));
            ended = task->endFailure();
        }
        QCOMPARE(error, failure);
        QCOMPARE(ended, failure.isEmpty() ? Failure{} : failureFromPeerText(failure));
        QCOMPARE(waited.count(), waits);
        for (const auto &w : waited) {
            QCOMPARE(w.at(0).toString(), taskId);
            QCOMPARE(w.at(1).toInt(), retryAfter.isEmpty() ? int(TransferService::rateLimitWaitWithoutHint.count())
                                                            : retryAfter.toInt());
        }
        // Each wait lasts what was asked; a lockout fails without one.
        const qint64 expected = waits * 1000LL * waited.value(0).value(1).toInt();
        QVERIFY2(timer.elapsed() >= expected - 100 && timer.elapsed() < expected + 3000,
                 QByteArray::number(timer.elapsed()).constData());
    }

    void cancellingEndsTheWaitForABusyReceiver_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("task cancelled") << QStringLiteral("cancel");
        QTest::newRow("service stopped") << QStringLiteral("stop");
    }
    void cancellingEndsTheWaitForABusyReceiver()
    {
        QFETCH(QString, how);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        // Answers every request with 429 and half a minute to wait, so the send can end quickly
        // only if the wait is broken off.
        http::HttpsServer fake(id.serverConfiguration(), [&](http::HttpRequest &r) -> QCoro::Task<> {
            const QList<std::pair<QByteArray, QByteArray>> fields{{QByteArray("Retry-After"), "30"}};
            co_await r.respondJson(429, QByteArray(R"({"error":"Rate limit exceeded"})"), fields);
        });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to = m_receiver->peer();
        to.fingerprint = id.fingerprint;
        to.port = fake.serverPort();
        QElapsedTimer sinceCancel;
        QObject::connect(m_sender->service.get(), &TransferService::waitingForBusyReceiver, m_sender->service.get(),
                         [&](const QString &taskId, int) {
                             // The signal comes from inside the sending code, so the cancel is put
                             // off to the next turn of the event loop, when the wait has begun.
                             // taskId is captured by value because the signal's argument is gone
                             // by then.
                             QTimer::singleShot(0, m_sender->service.get(), [&, taskId] {
                                 sinceCancel.start();
                                 if (how == u"cancel")
                                     m_sender->service->cancelTransfer(taskId);
                                 else
                                     m_sender->service->stop();
                             });
                         });
        const auto task = send({makeFile(QStringLiteral("a"), 5)}, to);
        // The timer is started only by the handler, so this proves that the sender really was
        // waiting and did not fail for some other reason before.
        QVERIFY(sinceCancel.isValid());
        QVERIFY2(sinceCancel.elapsed() < 500, QByteArray::number(sinceCancel.elapsed()).constData());
        // Both end the wait, but not with the same status: a cancelled task is the user's
        // decision, while a stopped service leaves the task failed.
        if (how == u"cancel")
            QCOMPARE(task->status, TransferStatus::cancelled);
        else
            QCOMPARE(task->status, TransferStatus::failed);
    }

    void earlyRefusalWhileStillWriting_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("with a reason") << QByteArray(R"({"error":"File too large"})") << "File too large";
        // An answer without an error field leaves the sender nothing to quote, so it falls back to
        // the status code.
        QTest::newRow("without one") << QByteArray("{}") << "HTTP 413";
    }
    void earlyRefusalWhileStillWriting()
    {
        // The receiver refuses on the head alone and never reads the body: the sender, still
        // writing, reports the refusal rather than a broken connection.
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        int uploads = 0;
        http::HttpsServer fake(id.serverConfiguration(), [&](http::HttpRequest &request) -> QCoro::Task<> {
            ++uploads;
            co_await request.respondJson(413, answer);
        });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to;
        to.address = QStringLiteral("127.0.0.1");
        to.port = fake.serverPort();
        to.fingerprint = id.fingerprint;
        // Large enough that the sender is still writing when the answer arrives. A small file
        // would fit into the socket buffers and the upload would be over before the refusal was
        // seen.
        const QList<FileInfo> files{makeFile(QStringLiteral("big"), 48 * 1024 * 1024)};
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        prepared.files = {{files.at(0).id, QStringLiteral("/up/big")}};
        const auto task = send(files, to, std::nullopt, prepared);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage, error);
        // A refusal is final: the upload must not be tried again as if the connection had merely
        // dropped.
        QCOMPARE(uploads, 1);
    }

    void uploadConnectionRefused_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("error");
        QTest::newRow("another certificate") << "other" << "Certificate fingerprint does not match the announced fingerprint";
        // These texts lack the prefix that the same failures carry when they happen during an
        // offer; connectTimeout() shows the other form.
        QTest::newRow("no TLS within the timeout") << "silent" << "Connection timed out";
    }
    void uploadConnectionRefused()
    {
        // The upload itself (the offer was answered already) is held to the same pinning and
        // connect timeout as the offer.
        QFETCH(QString, peer);
        QFETCH(QString, error);
        int requests = 0;
        http::HttpsServer other(TestIdentity::get(QStringLiteral("other")).serverConfiguration(),
                                [&](http::HttpRequest &request) -> QCoro::Task<> {
                                    ++requests;
                                    co_await request.respondJson(200, QByteArray("{}"));
                                });
        // The system completes the TCP connection, but nobody reads from it or speaks TLS, so the
        // handshake never gets an answer.
        QTcpServer silent;
        DeviceInfo to = m_receiver->peer(); // announces the receiver's fingerprint
        if (peer == u"other") {
            QVERIFY(other.listen(QHostAddress::LocalHost, 0));
            to.port = other.serverPort();
        } else {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            to.port = silent.serverPort();
        }
        const QList<FileInfo> files{makeFile(QStringLiteral("a"), 10)};
        // A prepared answer makes the sender skip the offer, so the first connection it opens is
        // the one for the upload.
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        prepared.files = {{files.at(0).id, QStringLiteral("/up/a")}};
        QElapsedTimer timer;
        timer.start();
        const auto task = send(files, to, std::nullopt, prepared);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage, error);
        // The certificate is checked before any request is written, so neither the file's content
        // nor its path reaches a server with the wrong one.
        QCOMPARE(requests, 0);
        QCOMPARE(m_sender->trustedDevices(), QStringList());
        // The range brackets a connect timeout of about five seconds: not given up early, and not
        // left hanging.
        if (peer == u"silent")
            QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 8000, QByteArray::number(timer.elapsed()).constData());
    }

    // A folder send broken off before anything of it arrived takes back the tree it made (with
    // its empty folder): nothing is kept to continue, so nothing of it stays with the receiver.
    void aBrokenFolderSendLeavesNoEmptyTree()
    {
        autoAccept(*m_receiver);
        m_receiver->settings->writeKeepInterruptedTransfers(false);
        const QString root = m_files.filePath(QStringLiteral("src"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Trip/empty")));
        FileInfo big = makeFile(QStringLiteral("film.bin"), 96 * 1024 * 1024);
        QVERIFY(QFile::rename(*big.filePath, root + QStringLiteral("/Trip/film.bin")));
        QString unreadable;
        const std::optional<LocalOffer> offer = offerLocalPaths({root + QStringLiteral("/Trip")}, &unreadable);
        QVERIFY2(offer, qPrintable(unreadable));
        bool cancelled = false;
        const auto cut = cancelOnceSent(0, &cancelled);
        const auto task = QCoro::waitFor(m_sender->service->sendFiles(offer->files, std::nullopt, std::nullopt,
                                                                      m_receiver->peer(), {}, offer->emptyFolders));
        QObject::disconnect(cut);
        QVERIFY(cancelled);
        QCOMPARE(task->status, TransferStatus::cancelled);
        QTRY_VERIFY(!QFileInfo::exists(m_receiver->saveFolder() + QStringLiteral("/Trip")));
        QCOMPARE(m_receiver->savedFiles(), QStringList());
    }

    void cancelStopsTheWork()
    {
        autoAccept(*m_receiver);
        const QList<FileInfo> files{makeFile(QStringLiteral("large.bin"), 96 * 1024 * 1024),
                                    makeFile(QStringLiteral("after.bin"), 10)};
        QList<TransferTaskSnapshot> afterCancel;
        bool cancelled = false;
        QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                         [&](const TransferTaskSnapshot &s) {
                             // Cancelling here happens inside the sender's own signal, in the
                             // middle of its work. The flag is set before cancelTransfer() because
                             // that call may publish a snapshot itself, which has to land in
                             // afterCancel.
                             if (cancelled) {
                                 afterCancel.append(s);
                             } else if (s->status == TransferStatus::transferring && s->currentFileBytesSent > 0) {
                                 cancelled = true;
                                 m_sender->service->cancelTransfer(s->id);
                             }
                         });
        const auto task = send(files, m_receiver->peer());
        QVERIFY(cancelled);
        QCOMPARE(task->status, TransferStatus::cancelled);
        // At least one update must announce the cancelling, and no later one may show the task in
        // another state, such as further progress from a piece already on its way.
        QVERIFY(!afterCancel.isEmpty());
        for (const auto &s : afterCancel)
            QCOMPARE(s->status, TransferStatus::cancelled);
        // The bytes of a file cut off halfway are taken back out; only whole files add to the
        // total.
        QVERIFY(task->totalBytesSent == 0);
        // The receiver dropped the partial file and never saw the second one.
        QTRY_COMPARE(m_receiver->savedFiles(), QStringList());
        // The first check may pass before a late write has happened, so the folder is looked at
        // again after a pause.
        QTest::qWait(200);
        QCOMPARE(m_receiver->savedFiles(), QStringList());
        // The ended task stays available as the active one, with its final status.
        QCOMPARE(m_sender->service->activeTask()->status, TransferStatus::cancelled);
    }

    // A send cut midway leaves its start with the receiver; sending the same file again sends only
    // the rest when the sender's file still starts with those bytes and the receiver's are what
    // arrived, else the whole file. The file arrives whole either way.
    void cutSendResumesWithTheRest_data()
    {
        QTest::addColumn<QString>("change"); // none, sender, receiver
        QTest::newRow("the same file") << QStringLiteral("none");
        QTest::newRow("the sender's file changed (same size and time)") << QStringLiteral("sender");
        QTest::newRow("the receiver's kept bytes changed") << QStringLiteral("receiver");
        // Refused for the offset it was told: the whole file goes on the same acceptance.
        QTest::newRow("the receiver's kept part gone after its answer") << QStringLiteral("gone");
    }
    void cutSendResumesWithTheRest()
    {
        QFETCH(QString, change);
        autoAccept(*m_receiver);
        // Large enough to be cut well before its end on loopback (sparse: what counts is the place).
        FileInfo file = makeFile(QStringLiteral("film.bin"), 256LL * 1024 * 1024, 7);
        file.readLocalAttributes(QFileInfo(*file.filePath));
        QVERIFY(file.modified);
        bool cancelled = false;
        const auto cut = cancelOnceSent(8 * 1024 * 1024, &cancelled);
        const auto first = send({file}, m_receiver->peer());
        QCOMPARE(first->status, TransferStatus::cancelled);
        QObject::disconnect(cut);
        const QDir kept(m_receiver->dir.filePath(QStringLiteral("kept")));
        QTRY_COMPARE(m_receiver->service->sessionManager().sessionCount(), 0);
        const QStringList parts = kept.entryList({QStringLiteral("*.part")}, QDir::Files);
        QCOMPARE(parts.size(), 1);
        const qint64 held = QFileInfo(kept.filePath(parts.first())).size();
        QVERIFY2(held > 0 && held < file.fileSize, QByteArray::number(held).constData());
        QCOMPARE(m_receiver->savedFiles(), QStringList());
        // A byte within the held start changes, in place, on one side.
        const QString changed = change == u"sender" ? *file.filePath : kept.filePath(parts.first());
        if (change == u"sender" || change == u"receiver") {
            QFile f(changed);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(held / 2));
            QVERIFY(f.write("\xff\x00\xff", 3) == 3);
            QVERIFY(f.flush()); // written before the time is set back, not at close
            QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(*file.modified), QFileDevice::FileModificationTime));
        }

        // Offered again as the complete page's "Resume" does: the finished task's files, to its device.
        const std::optional<TransferService::OfferAgain> again = m_sender->service->offerAgain(first->id);
        QVERIFY(again);
        QCOMPARE(again->files, QList<FileInfo>{file});
        std::optional<PrepareUploadResponse> answer;
        if (change == u"gone") {
            answer = QCoro::waitFor(m_sender->service->prepareUpload(again->files, again->device));
            QCOMPARE(answer->held.size(), 1);
            QVERIFY(QFile::remove(kept.filePath(parts.first())));
        }
        const auto task = send(again->files, again->device, std::nullopt, answer);
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(task->skippedBytes, change == u"none" ? held : 0);
        QTRY_COMPARE(m_receiver->savedFiles(), QStringList{QStringLiteral("film.bin")});
        QCOMPARE(sha256Of(m_receiver->saveFolder() + QStringLiteral("/film.bin")), sha256Of(*file.filePath));
        QTRY_COMPARE(kept.entryList(QDir::Files), QStringList());
    }

    // A connection reset before its request went out (the receiver's caps gave the slot to
    // another, or it is restarting) is made again a few times with growing waits; only when all
    // attempts are reset does the task fail. With an answer prepared beforehand, connection 1 is
    // the first upload; otherwise the offer comes first.
    void resetConnectionsAreMadeAgain_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<QList<int>>("resets");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("offer reset twice") << false << QList<int>{1, 2} << true;
        QTest::newRow("an upload reset once") << true << QList<int>{1} << true;
        // The list must hold at least as many numbers as the sender makes attempts. Were it
        // shorter, a late attempt would get through and the upload would succeed.
        QTest::newRow("an upload reset every time") << true << QList<int>{1, 2, 3, 4, 5} << false;
    }
    void resetConnectionsAreMadeAgain()
    {
        QFETCH(bool, prepared);
        QFETCH(QList<int>, resets);
        QFETCH(bool, delivered);
        autoAccept(*m_receiver);
        ResettingProxy proxy(m_receiver->peer().port, resets);
        DeviceInfo to = m_receiver->peer();
        // Only the port changes. The proxy passes TLS through untouched, so the receiver's own
        // fingerprint still matches.
        to.port = proxy.port();
        // One file when every attempt fails, so that the attempts of a single upload are counted.
        QList<FileInfo> files{makeFile(QStringLiteral("a.bin"), 1000, 1)};
        if (delivered)
            files.append(makeFile(QStringLiteral("b.bin"), 2000, 2));
        std::optional<PrepareUploadResponse> answer;
        // This offer goes straight to the receiver and not through the proxy, so it does not use
        // up a connection number and the first upload is connection 1.
        if (prepared)
            answer = QCoro::waitFor(m_sender->service->prepareUpload(files, m_receiver->peer()));
        const auto task = send(files, to, std::nullopt, answer);
        if (!delivered) {
            QCOMPARE(task->status, TransferStatus::failed);
            // The first attempt and one more after each wait, then no more.
            QCOMPARE(proxy.connections(), 1 + int(SendContext::reconnectDelays.size()));
            // Every attempt was reset before a request reached the receiver, so there must not
            // even be a partial file.
            QCOMPARE(m_receiver->savedFiles(), QStringList());
            return;
        }
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(m_receiver->savedFiles(), (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.bin")}));
        QCOMPARE(readFile(m_receiver->saveFolder() + QStringLiteral("/a.bin")), pattern(1000, 1));
        QCOMPARE(readFile(m_receiver->saveFolder() + QStringLiteral("/b.bin")), pattern(2000, 2));
    }

    // The upload's connection goes dead mid-file without the receiver noticing; the sender makes
    // it again and sends the file again. The receiver cuts the old upload it still holds (its
    // part handled as any cut upload's) and takes the new one: the file arrives whole, once.
    void aFileSentAgainReplacesItsDeadUpload_data()
    {
        QTest::addColumn<bool>("keeping");
        QTest::newRow("interrupted parts kept") << true;
        QTest::newRow("interrupted parts not kept") << false;
    }
    void aFileSentAgainReplacesItsDeadUpload()
    {
        QFETCH(bool, keeping);
        autoAccept(*m_receiver);
        m_receiver->settings->writeKeepInterruptedTransfers(keeping);
        const qint64 size = 6 * 1024 * 1024 + 3;
        // The offer and then the upload go on the first connection, cut within the file.
        SilentlyCuttingProxy proxy(m_receiver->peer().port, 1024 * 1024);
        DeviceInfo to = m_receiver->peer();
        to.port = proxy.port();
        const auto task = send({makeFile(QStringLiteral("big.bin"), size, 5)}, to);
        QVERIFY(proxy.cut());
        QCOMPARE(proxy.connections(), 2);
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(m_receiver->savedFiles(), QStringList{QStringLiteral("big.bin")});
        QCOMPARE(readFile(m_receiver->saveFolder() + QStringLiteral("/big.bin")), pattern(size, 5));
    }

    // The files of one transfer go on two kept-alive connections, each file whole and once.
    void manyFilesShareOneConnection()
    {
        autoAccept(*m_receiver);
        ResettingProxy proxy(m_receiver->peer().port);
        DeviceInfo to = m_receiver->peer();
        to.port = proxy.port();
        QList<FileInfo> files;
        QStringList names;
        for (int i = 0; i < 40; ++i) {
            names.append(QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')));
            files.append(makeFile(names.last(), 100 + i * 37, i));
        }
        const auto task = send(files, to);
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(m_receiver->savedFiles(), names);
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(readFile(m_receiver->saveFolder() + u'/' + names.at(i)), pattern(100 + i * 37, i));
        // The offer's connection carries the first lane's files, a second one the other lane's.
        QCOMPARE(proxy.connections(), 2);
    }

    // A send to an address: the register request's connection carries the offer and then the
    // first upload, so one file costs one handshake. The offer's answer may take longer than any
    // other answer is allowed to (the receiver's user decides). A receiver built to the written
    // protocol that closes after every answer still gets everything, each request on a new
    // connection pinned again.
    void registerOfferAndUploadShareOneConnection_data()
    {
        QTest::addColumn<bool>("closesAfterEachAnswer");
        QTest::newRow("receiver keeps connections") << false;
        QTest::newRow("receiver closes after each answer") << true;
    }
    void registerOfferAndUploadShareOneConnection()
    {
        QFETCH(bool, closesAfterEachAnswer);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("receiver"));
        DeviceInfo described = m_receiver->peer();
        described.fingerprint = id.fingerprint;
        QStringList seen;
        QByteArray received;
        http::HttpsServer fake(
            id.serverConfiguration(),
            [&](http::HttpRequest &r) -> QCoro::Task<> {
                const QByteArray path = r.head().path();
                seen.append(QString::fromLatin1(r.head().method + ' ' + path));
                QByteArray body;
                for (QByteArray chunk = co_await r.readChunk(); !chunk.isEmpty(); chunk = co_await r.readChunk())
                    body += chunk;
                QList<std::pair<QByteArray, QByteArray>> fields;
                if (closesAfterEachAnswer)
                    fields.append({QByteArrayLiteral("Connection"), QByteArrayLiteral("close")});
                if (path == ProtocolConstants::registerPath().toUtf8()) {
                    co_await r.respondJson(200, json_fields::dump(described.toJson()), fields);
                } else if (path == ProtocolConstants::prepareUploadPath().toUtf8()) {
                    QPointer<http::HttpRequest> request(&r);
                    Waker decided; // the user takes longer than an upload's answer may
                    QTimer::singleShot(700ms, &decided, [&decided] { decided.notify(); });
                    co_await decided.wait();
                    if (!request)
                        co_return;
                    PrepareUploadResponse answer;
                    answer.sessionId = QStringLiteral("s");
                    answer.files = {{QStringLiteral("id-a"), QStringLiteral("/up/a")}};
                    co_await r.respondJson(200, json_fields::dump(answer.toJson()), fields);
                } else {
                    received += body;
                    co_await r.respondJson(200, QByteArray(R"({"status":"ok"})"), fields);
                }
            });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        ResettingProxy proxy(fake.serverPort());
        m_sender->service->setUploadTimeouts(300ms, 300ms);

        const TransferService::PeerLookup lookup =
            QCoro::waitFor(m_sender->service->lookUpPeer(QStringLiteral("127.0.0.1"), proxy.port()));
        QVERIFY2(lookup.device, qPrintable(lookup.failure.detail));
        FileInfo file = makeFile(QStringLiteral("a"), 5000);
        file.id = QStringLiteral("id-a");
        const auto task = send({file}, *lookup.device);
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(received, pattern(5000, 1));
        QCOMPARE(seen, (QStringList{u"GET "_s + ProtocolConstants::registerPath(),
                                    u"POST "_s + ProtocolConstants::prepareUploadPath(), u"POST /up/a"_s}));
        QCOMPARE(proxy.connections(), closesAfterEachAnswer ? 3 : 1);
        QVERIFY(m_sender->trustedDevices().contains(id.fingerprint));
    }

    // An offer on a kept connection that ends without an answer: when the end crossed the request
    // (a receiver closing an idle connection as the offer arrived), the offer goes again on a new
    // connection; when it came later, the receiver may have shown the offer, and it is not repeated.
    void heldOfferCutOnAKeptConnection_data()
    {
        QTest::addColumn<int>("cutAfterMs");
        QTest::addColumn<bool>("sentAgain");
        QTest::newRow("cut as it arrives") << 0 << true;
        QTest::newRow("cut while held") << 900 << false;
    }
    void heldOfferCutOnAKeptConnection()
    {
        QFETCH(int, cutAfterMs);
        QFETCH(bool, sentAgain);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("receiver"));
        DeviceInfo described = m_receiver->peer();
        described.fingerprint = id.fingerprint;
        int offers = 0;
        http::HttpsServer fake(
            id.serverConfiguration(),
            [&](http::HttpRequest &r) -> QCoro::Task<> {
                const QByteArray path = r.head().path();
                while (!(co_await r.readChunk()).isEmpty()) {
                }
                if (path == ProtocolConstants::registerPath().toUtf8()) {
                    co_await r.respondJson(200, json_fields::dump(described.toJson()));
                } else if (path == ProtocolConstants::prepareUploadPath().toUtf8()) {
                    if (++offers == 1) {
                        QPointer<http::HttpRequest> request(&r);
                        Waker later;
                        QTimer::singleShot(std::chrono::milliseconds(cutAfterMs), &later, [&later] { later.notify(); });
                        co_await later.wait();
                        if (request)
                            request->abort();
                        co_return;
                    }
                    PrepareUploadResponse answer;
                    answer.sessionId = QStringLiteral("s");
                    answer.files = {{QStringLiteral("id-a"), QStringLiteral("/up/a")}};
                    co_await r.respondJson(200, json_fields::dump(answer.toJson()));
                } else {
                    co_await r.respondJson(200, QByteArray(R"({"status":"ok"})"));
                }
            });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        const TransferService::PeerLookup lookup =
            QCoro::waitFor(m_sender->service->lookUpPeer(QStringLiteral("127.0.0.1"), fake.serverPort()));
        QVERIFY2(lookup.device, qPrintable(lookup.failure.detail));
        FileInfo file = makeFile(QStringLiteral("a"), 10);
        file.id = QStringLiteral("id-a");
        const auto task = send({file}, *lookup.device);
        QCOMPARE(offers, sentAgain ? 2 : 1);
        if (sentAgain) {
            QCOMPARE(task->status, TransferStatus::completed);
        } else {
            QCOMPARE(task->status, TransferStatus::failed);
            QCOMPARE(*task->errorMessage, u"连接失败: Connection closed before an answer"_s);
        }
    }

    // A connection kept from a register request is never a way around the pin: an offer to the
    // same address under another fingerprint does not take it, and its own handshake refuses the
    // certificate before anything is sent.
    void keptConnectionServesOnlyItsCertificate()
    {
        autoAccept(*m_receiver);
        ResettingProxy proxy(m_receiver->peer().port);
        const TransferService::PeerLookup lookup =
            QCoro::waitFor(m_sender->service->lookUpPeer(QStringLiteral("127.0.0.1"), proxy.port()));
        QVERIFY2(lookup.device, qPrintable(lookup.failure.detail));
        QCOMPARE(lookup.device->fingerprint, m_receiver->fingerprint());
        DeviceInfo to = *lookup.device;
        to.fingerprint = TestIdentity::get(QStringLiteral("other")).fingerprint;
        QSignalSpy offers(m_receiver->service.get(), &TransferService::receiveRequestStream);
        const auto task = send({makeFile(QStringLiteral("a"), 10)}, to);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage,
                 u"连接失败: "_s + QStringLiteral("Certificate fingerprint does not match the announced fingerprint"));
        QCOMPARE(offers.count(), 0);
        QCOMPARE(proxy.connections(), 2); // the register request's, then the refused one
    }

    // A receiver that closes the connection after each answer (as one that keeps no connection
    // alive does) gets every file once, each on a new connection; and each new connection is
    // pinned again: one that meets another certificate is refused before any request.
    void receiverClosingAfterEachAnswer_data()
    {
        QTest::addColumn<bool>("certificateChanges");
        QTest::newRow("same certificate") << false;
        QTest::newRow("certificate changes after the first files") << true;
    }
    void receiverClosingAfterEachAnswer()
    {
        QFETCH(bool, certificateChanges);
        QMap<QString, int> uploads; // by server identity and path
        QMap<QString, qsizetype> bodySizes; // by path
        // Builds a server for the named identity. Both servers write to the same maps, and the
        // identity is part of the key, as in "receiver/up/a", which shows who received what. It is
        // captured by value because the handler outlives this call.
        const auto serverFor = [&uploads, &bodySizes](const QString &identity) {
            return std::make_unique<http::HttpsServer>(
                TestIdentity::get(identity).serverConfiguration(),
                [&uploads, &bodySizes, identity](http::HttpRequest &request) -> QCoro::Task<> {
                    const QByteArray all = co_await request.readAll(1 << 20);
                    uploads[identity + QString::fromLatin1(request.head().path())] += 1;
                    bodySizes[QString::fromLatin1(request.head().path())] = all.size();
                    const QByteArray answer = "{\"status\":\"ok\",\"bytesReceived\":" + QByteArray::number(all.size()) + "}";
                    // Tells the sender that the connection ends with this answer, so the next file
                    // needs a new one.
                    const QList<std::pair<QByteArray, QByteArray>> closing{
                        {QByteArrayLiteral("Connection"), QByteArrayLiteral("close")}};
                    co_await request.respondJson(200, answer, closing);
                });
        };
        const auto receiver = serverFor(QStringLiteral("receiver"));
        const auto other = serverFor(QStringLiteral("other"));
        QVERIFY(receiver->listen(QHostAddress::LocalHost, 0));
        QVERIFY(other->listen(QHostAddress::LocalHost, 0));
        ResettingProxy proxy(
            [&](int connection) {
                // Past the first connection of each of the two upload lanes.
                return certificateChanges && connection > 2 ? other->serverPort() : receiver->serverPort();
            },
            {});
        DeviceInfo to = m_receiver->peer();
        // The servers here present the named test identity, so its fingerprint is the one the
        // sender has to expect.
        to.fingerprint = TestIdentity::get(QStringLiteral("receiver")).fingerprint;
        to.port = proxy.port();
        const QList<FileInfo> files{makeFile(QStringLiteral("a"), 10, 1), makeFile(QStringLiteral("b"), 20, 2),
                                    makeFile(QStringLiteral("c"), 30, 3)};
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        for (const FileInfo &f : files)
            prepared.files.append({f.id, QStringLiteral("/up/") + f.fileName});
        const auto task = send(files, to, std::nullopt, prepared);
        if (certificateChanges) {
            QCOMPARE(task->status, TransferStatus::failed);
            QCOMPARE(*task->errorMessage, QStringLiteral("Certificate fingerprint does not match the announced fingerprint"));
            // Nothing reached the other server; what went before went once.
            QCOMPARE(uploads.value(QStringLiteral("receiver/up/a")), 1);
            for (auto it = uploads.cbegin(); it != uploads.cend(); ++it) {
                QVERIFY2(it.key().startsWith(QStringLiteral("receiver/")), qPrintable(it.key()));
                QCOMPARE(it.value(), 1);
            }
            // The third file would need connection 3, which leads to the other certificate.
            QVERIFY(!uploads.contains(QStringLiteral("receiver/up/c")));
            return;
        }
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(uploads, (QMap<QString, int>{{QStringLiteral("receiver/up/a"), 1},
                                              {QStringLiteral("receiver/up/b"), 1},
                                              {QStringLiteral("receiver/up/c"), 1}}));
        // Its answer named no digest: each body is the bare file.
        QCOMPARE(bodySizes, (QMap<QString, qsizetype>{{QStringLiteral("/up/a"), 10},
                                                      {QStringLiteral("/up/b"), 20},
                                                      {QStringLiteral("/up/c"), 30}}));
        // One connection per file: a connection that was announced as closing is not used again,
        // and none is opened without need.
        QCOMPARE(proxy.connections(), 3);
    }

    void connectTimeout()
    {
        // Accepts TCP but never speaks TLS.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to = m_receiver->peer();
        to.port = silent.serverPort();
        QElapsedTimer timer;
        timer.start();
        const PrepareUploadResponse answer =
            QCoro::waitFor(m_sender->service->prepareUpload({makeFile(QStringLiteral("a"), 1)}, to));
        // A failed connection is reported through the answer itself, as a rejection with a reason,
        // so callers of prepareUpload() have a single outcome to check.
        QVERIFY(answer.rejected);
        QCOMPARE(*answer.rejectReason, QStringLiteral("连接失败: Connection timed out"));
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 8000, QByteArray::number(timer.elapsed()).constData());
    }

    // A folder goes with everything below it: nested folders, non-ASCII names, an empty folder;
    // a symbolic link inside is not followed. Sent again, it lands beside the first as " (1)".
    void foldersArriveWithTheirTree()
    {
        autoAccept(*m_receiver);
        const QString root = m_files.filePath(QStringLiteral("src"));
        // One file directly in the folder, one under non-ASCII names and larger than 256 KiB, and
        // an empty one two levels down.
        const QMap<QString, QByteArray> content{
            {QStringLiteral("Holiday/a.txt"), pattern(10, 1)},
            {QStringLiteral("Holiday/第一天/海.jpg"), pattern(300'000, 2)},
            {QStringLiteral("Holiday/deep/er/x.bin"), pattern(0, 3)},
        };
        for (auto it = content.cbegin(); it != content.cend(); ++it) {
            QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + it.key()).path()));
            QFile f(root + u'/' + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Holiday/empty")));
        // Points out of the folder to a directory that exists. If links were followed, its
        // contents would appear among the offered files.
        QVERIFY(QFile::link(QStringLiteral("/etc"), root + QStringLiteral("/Holiday/outside")));
        QString unreadable;
        const std::optional<LocalOffer> offer =
            offerLocalPaths({root + QStringLiteral("/Holiday")}, &unreadable);
        QVERIFY2(offer, qPrintable(unreadable));
        // The link is not dropped silently: it is listed with its full path, while the empty
        // folder is listed relative to what was offered.
        QCOMPARE(offer->skippedLinks, QStringList{root + QStringLiteral("/Holiday/outside")});
        QCOMPARE(offer->emptyFolders, QStringList{QStringLiteral("Holiday/empty")});
        QCOMPARE(offer->files.size(), 3);
        for (int round = 0; round < 2; ++round) {
            // Empty folders are passed separately, because the list of files cannot express them.
            // The same offer is sent twice, so the second round meets the folder the first one
            // left.
            const auto task = QCoro::waitFor(m_sender->service->sendFiles(
                offer->files, std::nullopt, std::nullopt, m_receiver->peer(), {}, offer->emptyFolders));
            QCOMPARE(task->status, TransferStatus::completed);
        }
        QStringList expected;
        for (const QString &top : {QStringLiteral("Holiday"), QStringLiteral("Holiday (1)")}) {
            for (auto it = content.cbegin(); it != content.cend(); ++it) {
                // Turns Holiday/a.txt into "Holiday (1)/a.txt" for the second round. The whole
                // tree moves to the new name; single files are not renamed.
                const QString path = QString(it.key()).replace(QStringLiteral("Holiday/"), top + u'/');
                expected.append(path);
                QCOMPARE(readFile(m_receiver->saveFolder() + u'/' + path), it.value());
            }
            QVERIFY(QFileInfo(m_receiver->saveFolder() + u'/' + top + QStringLiteral("/empty")).isDir());
            QVERIFY(!QFileInfo::exists(m_receiver->saveFolder() + u'/' + top + QStringLiteral("/outside")));
        }
        // The list was built round by round, but it is compared in sorted order. A space sorts
        // before a slash, so everything under "Holiday (1)" comes ahead of "Holiday".
        expected.sort();
        QCOMPARE(m_receiver->savedFiles(), expected);
    }

    // A folder send cut midway, offered again by the same sender, goes on in the folder it was
    // going into: the files that arrived whole are not sent again, the cut one resumes, the rest
    // come. A folder renamed meanwhile, or a first send without digests (as a sender built to the
    // basic protocol makes), gets a fresh folder instead, and nothing there is touched.
    void cutFolderSendContinuesInItsFolder_data()
    {
        QTest::addColumn<QString>("between"); // nothing, rename, replace, noDigests
        QTest::newRow("the same folder") << u"nothing"_s;
        QTest::newRow("the folder renamed meanwhile") << u"rename"_s;
        QTest::newRow("the folder renamed and another made at its place") << u"replace"_s;
        QTest::newRow("the first send without digests") << u"noDigests"_s;
    }
    void cutFolderSendContinuesInItsFolder()
    {
        QFETCH(QString, between);
        autoAccept(*m_receiver);
        const QString root = m_files.filePath(u"cut"_s);
        const QMap<QString, qint64> sizes{{u"Album/a.txt"_s, 10},         {u"Album/b.bin"_s, 300'000},
                                          {u"Album/c/d.txt"_s, 20},       {u"Album/m/big.bin"_s, 256LL << 20},
                                          {u"Album/z/after.bin"_s, 200'000}};
        int seed = 0;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + it.key()).path()));
            QFile f(root + u'/' + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (it.value() > 64 * 1024 * 1024)
                QVERIFY(f.resize(it.value()));
            else
                f.write(pattern(it.value(), ++seed));
        }
        QString unreadable;
        const std::optional<LocalOffer> offer = offerLocalPaths({root + u"/Album"_s}, &unreadable);
        QVERIFY2(offer, qPrintable(unreadable));
        bool cancelled = false;
        const auto cut = cancelOnceSent(8 * 1024 * 1024, &cancelled);
        std::optional<PrepareUploadResponse> bare;
        if (between == u"noDigests") {
            bare = QCoro::waitFor(m_sender->service->prepareUpload(offer->files, m_receiver->peer()));
            bare->digest.reset();
            bare->held.clear();
        }
        const auto first = send(offer->files, m_receiver->peer(), std::nullopt, bare);
        QCOMPARE(first->status, TransferStatus::cancelled);
        QObject::disconnect(cut);
        QTRY_COMPARE(m_receiver->service->sessionManager().sessionCount(), 0);
        const QStringList before = m_receiver->savedFiles();
        QVERIFY2(!before.isEmpty() && before.size() < sizes.size(), qPrintable(before.join(u", "_s)));
        QVERIFY(!before.contains(u"Album/m/big.bin"_s));
        const QDir kept(m_receiver->dir.filePath(u"kept"_s));
        const QStringList parts = kept.entryList({u"*.part"_s}, QDir::Files);
        const qint64 heldPart = parts.isEmpty() ? 0 : QFileInfo(kept.filePath(parts.first())).size();
        QCOMPARE(parts.size(), between == u"noDigests" ? 0 : 1);
        qint64 wholeBytes = 0;
        for (const QString &path : before)
            wholeBytes += sizes.value(path);
        if (between == u"rename" || between == u"replace")
            QVERIFY(QDir(m_receiver->saveFolder()).rename(u"Album"_s, u"Renamed"_s));
        if (between == u"replace")
            QVERIFY(QDir(m_receiver->saveFolder()).mkdir(u"Album"_s));

        QSignalSpy received(m_receiver->service.get(), &TransferService::fileReceived);
        const auto task = QCoro::waitFor(m_sender->service->sendFiles(offer->files, std::nullopt, std::nullopt,
                                                                      m_receiver->peer(), {}, offer->emptyFolders));
        QCOMPARE(task->status, TransferStatus::completed);
        const QString top = between == u"noDigests" || between == u"replace" ? u"Album (1)"_s : u"Album"_s;
        QStringList expected;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            expected.append(QString(it.key()).replace(u"Album/"_s, top + u'/'));
        if (between == u"nothing") {
            QCOMPARE(task->skippedBytes, wholeBytes + heldPart);
            QCOMPARE(received.count(), sizes.size() - before.size());
            // One row in the received list, counting the whole folder.
            QTRY_COMPARE(m_receiver->receivedFiles->records().size(), 1);
            QCOMPARE(m_receiver->receivedFiles->records().first().fileCount, sizes.size());
        } else {
            QCOMPARE(task->skippedBytes, heldPart);
            QCOMPARE(received.count(), sizes.size());
            for (const QString &path : before)
                expected.append(between == u"noDigests" ? path : QString(path).replace(u"Album/"_s, u"Renamed/"_s));
        }
        expected.sort();
        QTRY_COMPARE(m_receiver->savedFiles(), expected);
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            const QString there = m_receiver->saveFolder() + u'/' + QString(it.key()).replace(u"Album/"_s, top + u'/');
            QCOMPARE(sha256Of(there), sha256Of(root + u'/' + it.key()));
        }
        // Complete: nothing of it is kept any longer.
        QTRY_COMPARE(kept.entryList(QDir::Files), QStringList());
    }

    // Two folders of one name from different places, and a loose file of that name too: each
    // lands apart (nothing mixed), the later folders under the names the sender gave them.
    void sameNamedFoldersLandApart()
    {
        autoAccept(*m_receiver);
        const QString root = m_files.filePath(u"same"_s);
        for (const QString &path : {u"a/Photos/sea.jpg"_s, u"b/Photos/sea.jpg"_s, u"b/Photos/day2/hill.jpg"_s}) {
            QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + path).path()));
            QFile f(root + u'/' + path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(path.toUtf8());
        }
        QVERIFY(QDir().mkpath(root + u"/b/Photos/empty"_s));
        QFile loose(root + u"/Photos"_s);
        QVERIFY(loose.open(QIODevice::WriteOnly));
        loose.write("loose");
        loose.close();
        QString unreadable;
        // A trailing separator (as shells complete a folder) names the same folder.
        const std::optional<LocalOffer> offer =
            offerLocalPaths({root + u"/a/Photos/"_s, root + u"/b/Photos"_s, root + u"/Photos"_s}, &unreadable);
        QVERIFY2(offer, qPrintable(unreadable));
        QCOMPARE(offer->emptyFolders, QStringList{u"Photos (3)/empty"_s});
        const auto task = QCoro::waitFor(m_sender->service->sendFiles(offer->files, std::nullopt, std::nullopt,
                                                                      m_receiver->peer(), {}, offer->emptyFolders));
        QCOMPARE(task->status, TransferStatus::completed);
        QCOMPARE(m_receiver->savedFiles(),
                 (QStringList{u"Photos"_s, u"Photos (2)/sea.jpg"_s, u"Photos (3)/day2/hill.jpg"_s, u"Photos (3)/sea.jpg"_s}));
        QCOMPARE(readFile(m_receiver->saveFolder() + u"/Photos (2)/sea.jpg"_s), QByteArray("a/Photos/sea.jpg"));
        QCOMPARE(readFile(m_receiver->saveFolder() + u"/Photos (3)/sea.jpg"_s), QByteArray("b/Photos/sea.jpg"));
        QCOMPARE(readFile(m_receiver->saveFolder() + u"/Photos"_s), QByteArray("loose"));
        QVERIFY(QFileInfo(m_receiver->saveFolder() + u"/Photos (3)/empty"_s).isDir());
    }

    void unreadableFilesFailAloneTheRestArrive()
    {
        autoAccept(*m_receiver);
        const FileInfo first = makeFile(QStringLiteral("first"), 300'000, 1);
        FileInfo changed = makeFile(QStringLiteral("changed"), 100);
        // The offer claims 120 bytes while the file has 100, as if it had shrunk after it was
        // chosen.
        changed.fileSize = 120;
        FileInfo gone = makeFile(QStringLiteral("gone"), 5);
        // Removed after it was described, so the offer still names it and the failure appears only
        // when it is to be read.
        QFile::remove(*gone.filePath);
        const FileInfo last = makeFile(QStringLiteral("last"), 7, 2);
        // Each unreadable file costs only itself; the job still says it did not deliver them.
        const auto task = send({gone, first, changed, last}, m_receiver->peer());
        QCOMPARE(task->status, TransferStatus::failed);
        const QString error = task->errorMessage.value_or(QString());
        // A file that fails comes first on purpose: the ones behind it must still go out. The
        // message lists the failures in the order of the files, separated by semicolons.
        QVERIFY2(error.startsWith(QStringLiteral("Not delivered: gone (")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("; changed (File size of")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("first")) && !error.contains(QStringLiteral("last")), qPrintable(error));
        // 300,000 + 7 bytes; the files that failed add nothing, not even what could be read of
        // them.
        QCOMPARE(task->totalBytesSent, first.fileSize + last.fileSize);
        QCOMPARE(readFile(m_receiver->saveFolder() + QStringLiteral("/first")), readFile(*first.filePath));
        QCOMPARE(readFile(m_receiver->saveFolder() + QStringLiteral("/last")), readFile(*last.filePath));
        QCOMPARE(m_receiver->savedFiles().size(), 2);
    }

    void receiverThatStopsRespondingFailsTheTask_data()
    {
        QTest::addColumn<bool>("readsBody");
        QTest::addColumn<qint64>("size");
        // Far more than the socket buffers can hold, so the writing must stall once the other side
        // stops reading.
        QTest::newRow("takes no more of the body") << false << qint64(64) * 1024 * 1024;
        QTest::newRow("never answers after the body") << true << qint64(1000);
    }
    void receiverThatStopsRespondingFailsTheTask()
    {
        QFETCH(bool, readsBody);
        QFETCH(qint64, size);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        // A bare TLS server instead of HttpsServer, because the test has to control how much is
        // read and must never send an answer.
        QSslServer fake;
        fake.setSslConfiguration(id.serverConfiguration());
        QList<QSslSocket *> peers;
        qint64 received = 0;
        QObject::connect(&fake, &QSslServer::pendingConnectionAvailable, &fake, [&] {
            while (auto *socket = qobject_cast<QSslSocket *>(fake.nextPendingConnection())) {
                peers.append(socket);
                if (readsBody) {
                    // Takes in the head and the body but never replies, which leaves the sender
                    // waiting with everything written.
                    QObject::connect(socket, &QSslSocket::readyRead, socket,
                                     [&received, socket] { received += socket->readAll().size(); });
                } else {
                    // Nothing reads from this socket. Once its buffer of 16 KiB is full, the
                    // system's buffers fill up behind it and the sender can write no more.
                    socket->setReadBufferSize(16 * 1024); // stops taking bytes from the kernel
                }
            }
        });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to;
        to.address = QStringLiteral("127.0.0.1");
        to.port = fake.serverPort();
        to.fingerprint = id.fingerprint;
        const QList<FileInfo> files{makeFile(QStringLiteral("body"), size)};
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        prepared.files = {{files.at(0).id, QStringLiteral("/up/body")}};
        // Both limits are cut to 300 ms, so that each row fails quickly, whichever of the two ends
        // it.
        m_sender->service->setUploadTimeouts(300ms, 300ms);
        // A sender without the limits would wait for ever; this ends it as cancelled instead.
        QTimer::singleShot(10s, m_sender->service.get(), [this] {
            if (const auto t = m_sender->service->activeTask())
                m_sender->service->cancelTransfer(t->id);
        });
        QElapsedTimer timer;
        timer.start();
        const auto task = send(files, to, std::nullopt, prepared);
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(*task->errorMessage, QStringLiteral("the receiver stopped responding"));
        QVERIFY2(timer.elapsed() < 5000, QByteArray::number(timer.elapsed()).constData());
        // A receiver that fell silent is not tried again: the request had already gone out, unlike
        // a connection reset before its request.
        QCOMPARE(peers.size(), 1);
        // More than the file's size, because the request head is counted too.
        if (readsBody)
            QVERIFY(received > size); // the head and the whole body arrived
    }

    // A transfer the receiver accepted that ends on this side without every file: the receiver is
    // told, and ends its offer at once rather than after its silence limit.
    void senderEndingTellsTheReceiver_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancelled mid-upload") << QStringLiteral("cancel");
        QTest::newRow("service stopped mid-upload") << QStringLiteral("stop");
        QTest::newRow("a file it could not read") << QStringLiteral("unreadable");
        QTest::newRow("an upload refused") << QStringLiteral("refused");
        QTest::newRow("accepted offer given up before sending") << QStringLiteral("abandon");
    }
    void senderEndingTellsTheReceiver()
    {
        QFETCH(QString, how);
        autoAccept(*m_receiver);
        std::shared_ptr<TransferTask> receiving;
        // Keeps hold of the receiver's own task from its first update on. The pointer stays valid
        // after the offer has ended, so its final status and cause can be read below.
        QObject::connect(m_receiver->service.get(), &TransferService::taskUpdatesStream, m_receiver->service.get(),
                         [&](const TransferTaskSnapshot &s) {
                             if (!receiving)
                                 receiving = m_receiver->service->task(s->id);
                         });
        QList<FileInfo> files;
        QStringList arrived;
        if (how == u"cancel" || how == u"stop") {
            files = {makeFile(QStringLiteral("large.bin"), 96 * 1024 * 1024), makeFile(QStringLiteral("after.bin"), 10)};
            // Shared and captured by value, so that it outlives this block. It makes sure that the
            // stop is ordered once, though progress keeps coming until it takes effect.
            auto stopped = std::make_shared<bool>(false);
            QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                             [this, how, stopped](const TransferTaskSnapshot &s) {
                                 if (*stopped || s->status != TransferStatus::transferring
                                     || s->currentFileBytesSent == 0)
                                     return;
                                 *stopped = true;
                                 // Put off to the event loop, so that the stop does not run inside
                                 // the sender's own signal. The id is copied out of the snapshot
                                 // for the same reason.
                                 QTimer::singleShot(0, m_sender->service.get(), [this, how, id = s->id] {
                                     if (how == u"cancel")
                                         m_sender->service->cancelTransfer(id);
                                     else
                                         m_sender->service->stop();
                                 });
                             });
        } else if (how == u"unreadable") {
            FileInfo gone = makeFile(QStringLiteral("gone"), 5);
            QFile::remove(*gone.filePath);
            files = {makeFile(QStringLiteral("first"), 300'000), gone};
            // What was delivered before the end stays with the receiver, although its task ends as
            // failed.
            arrived = {QStringLiteral("first")};
        } else {
            // Both remaining cases ask for a PIN, but only "refused" gets as far as an upload and
            // runs into it. "abandon" gives up right after the offer was accepted.
            m_receiver->setStoredPin(true, QStringLiteral("2468"));
            files = {makeFile(QStringLiteral("first"), 1000), makeFile(QStringLiteral("second"), 10)};
        }
        if (how == u"abandon") {
            const PrepareUploadResponse answer = QCoro::waitFor(m_sender->service->prepareUpload(files, m_receiver->peer()));
            QVERIFY(!answer.rejected);
            // No task exists on the sending side here; the receiver is identified by its
            // DeviceInfo and the session by its answer.
            m_sender->service->abandonOffer(m_receiver->peer(), answer);
        } else {
            const auto task = send(files, m_receiver->peer(), how == u"refused" ? std::optional(u"0000"_s) : std::nullopt);
            QVERIFY(task->status == TransferStatus::failed || task->status == TransferStatus::cancelled);
        }
        // Once the receiver has answered the notice, its offer is over.
        QElapsedTimer told;
        told.start();
        QCoro::waitFor(m_sender->service->cancelNoticesSent(5s));
        // The wait above gives up after five seconds, so staying under four shows that the notice
        // was really answered and did not just run out of time.
        QVERIFY2(told.elapsed() < 4000, QByteArray::number(told.elapsed()).constData());
        QVERIFY(receiving);
        QCOMPARE(receiving->status, TransferStatus::failed);
        // The cause is what tells this ending from a receiver that merely noticed silence, which
        // would leave the task failed as well.
        QCOMPARE(receiving->endCause, TransferEndCause::senderCancelled);
        QCOMPARE(m_receiver->service->sessionManager().sessionCount(), 0);
        QTRY_COMPARE(m_receiver->savedFiles(), arrived);
    }

    // A receiver built before the cancel request answers it 404, as any unknown request: sending
    // to it goes as it always did, and a notice is sent only when a transfer ends short.
    void receiverWithoutTheCancelRequest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("completes") << QStringLiteral("complete") << int(TransferStatus::completed) << QString();
        QTest::newRow("cancelled mid-upload") << QStringLiteral("cancel") << int(TransferStatus::cancelled) << QString();
        QTest::newRow("upload refused") << QStringLiteral("refused") << int(TransferStatus::failed)
                                        << QStringLiteral("PIN required or incorrect");
    }
    void receiverWithoutTheCancelRequest()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, error);
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        QStringList seen;
        QList<int> notFound;
        // Plays a receiver that knows only offers and uploads. Every request is noted in `seen`
        // first, so the order can be checked afterwards, and whatever path it does not know gets
        // 404.
        http::HttpsServer older(id.serverConfiguration(), [&](http::HttpRequest &request) -> QCoro::Task<> {
            const QByteArray path = request.head().path();
            seen.append(QString::fromUtf8(request.head().method + ' ' + path));
            if (path == ProtocolConstants::prepareUploadPath().toUtf8()) {
                const QByteArray body = co_await request.readAll(1 << 20);
                const Json offer = json_fields::parse(body);
                PrepareUploadResponse answer;
                answer.sessionId = QStringLiteral("s");
                const Json &offered = offer.at("files");
                // Asks for every offered file, each under a path made from its id, so that the
                // expected requests can be written down further below.
                for (auto it = offered.begin(); it != offered.end(); ++it) {
                    const QString fileId = QString::fromStdString(it.value()["id"].get<std::string>());
                    answer.files.append({fileId, QStringLiteral("/up/") + fileId});
                }
                co_await request.respondJson(200, json_fields::dump(answer.toJson()));
            } else if (path.startsWith("/up/") && how != u"refused") {
                while (!(co_await request.readChunk()).isEmpty()) {
                }
                co_await request.respondJson(200, QByteArray(R"({"status":"ok"})"));
            } else if (path.startsWith("/up/")) {
                co_await request.respondJson(403, QByteArray(R"({"error":"PIN required or incorrect"})"));
            } else {
                // Keeps the position of the request in `seen`; the number of entries is compared
                // with the number of cancel requests, so no other unknown request may have been
                // made.
                notFound.append(seen.size() - 1);
                co_await request.respond(404, QByteArray("Not Found"), QByteArray());
            }
        });
        QVERIFY(older.listen(QHostAddress::LocalHost, 0));
        DeviceInfo to = m_receiver->peer();
        to.port = older.serverPort();
        to.fingerprint = id.fingerprint;
        QList<FileInfo> files{makeFile(QStringLiteral("a"), 1000), makeFile(QStringLiteral("b"), 2000)};
        QElapsedTimer sinceCancel;
        if (how == u"cancel") {
            files = {makeFile(QStringLiteral("large.bin"), 96 * 1024 * 1024)};
            QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                             [&](const TransferTaskSnapshot &s) {
                                 // The timer also serves as the flag that the cancel was already
                                 // ordered, so later progress does not order it again. In the
                                 // other rows it never starts, and the check on its time is
                                 // skipped.
                                 if (s->status != TransferStatus::transferring || s->currentFileBytesSent == 0
                                     || sinceCancel.isValid())
                                     return;
                                 sinceCancel.start();
                                 QTimer::singleShot(0, m_sender->service.get(),
                                                    [this, id = s->id] { m_sender->service->cancelTransfer(id); });
                             });
        }
        const auto task = send(files, to);
        QCOMPARE(int(task->status), status);
        QCOMPARE(task->errorMessage.value_or(QString()), error);
        if (sinceCancel.isValid())
            QVERIFY2(sinceCancel.elapsed() < 500, QByteArray::number(sinceCancel.elapsed()).constData());
        // Any notice is answered (404) or given up before this returns.
        QCoro::waitFor(m_sender->service->cancelNoticesSent(10s));
        const QString cancelRequest = u"POST "_s + ProtocolConstants::cancelPath();
        // Exactly one notice for a transfer that ended short, not repeated after the 404, and none
        // when everything was delivered.
        QCOMPARE(seen.count(cancelRequest), how == u"complete" ? 0 : 1);
        QCOMPARE(notFound.size(), seen.count(cancelRequest));
        // Checked again after the notice: a 404 to it must not change how the task ended.
        QCOMPARE(int(task->status), status);
        if (how == u"complete")
            QCOMPARE(seen, (QStringList{u"POST "_s + ProtocolConstants::prepareUploadPath(),
                                        u"POST /up/"_s + files.at(0).id, u"POST /up/"_s + files.at(1).id}));
    }

    void cancelFromTheEventLoopCutsTheUpload()
    {
        // Cancelled the way the interface and the CLI's signals do it: from an event, while the
        // upload is busy. The connection is reset at once and the receiver keeps nothing.
        autoAccept(*m_receiver);
        const QList<FileInfo> files{makeFile(QStringLiteral("large.bin"), 256 * 1024 * 1024)};
        QElapsedTimer sinceCancel;
        QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                         [&](const TransferTaskSnapshot &s) {
                             if (s->status != TransferStatus::transferring || s->currentFileBytesSent == 0
                                 || sinceCancel.isValid())
                                 return;
                             sinceCancel.start();
                             QTimer::singleShot(0, m_sender->service.get(),
                                                [this, id = s->id] { m_sender->service->cancelTransfer(id); });
                         });
        const auto task = send(files, m_receiver->peer());
        QCOMPARE(task->status, TransferStatus::cancelled);
        QVERIFY2(sinceCancel.elapsed() < 500, QByteArray::number(sinceCancel.elapsed()).constData());
        QVERIFY(task->totalBytesSent == 0);
        QTRY_COMPARE(m_receiver->savedFiles(), QStringList());
        QCOMPARE(m_receiver->records().size(), 0);
    }
    // A receiver that takes the body at a slow, steady rate: the progress the sender publishes is
    // what the receiver has taken, not what sits in this computer's socket buffers, so the speed
    // shown from the first second on is the real one.
    void progressFollowsWhatTheReceiverTook()
    {
        constexpr qint64 size = 8 * 1024 * 1024;
        constexpr qint64 chunk = 32 * 1024; // taken every 20 ms: 1.6 MB/s
        constexpr qint64 slack = 512 * 1024; // the receiver's own small buffers and one TLS buffer
        const TestIdentity &id = TestIdentity::get(QStringLiteral("other"));
        QSslServer fake;
        fake.setSslConfiguration(id.serverConfiguration());
        qint64 received = 0;
        QList<QSslSocket *> peers;
        QObject::connect(&fake, &QSslServer::pendingConnectionAvailable, &fake, [&] {
            while (auto *socket = qobject_cast<QSslSocket *>(fake.nextPendingConnection())) {
                socket->setReadBufferSize(chunk);
                peers.append(socket);
            }
        });
        QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
        // A small receive window, inherited by the accepted connection, as a slow link would keep.
        const int window = 64 * 1024;
        QCOMPARE(::setsockopt(int(fake.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
        QTimer taker;
        QElapsedTimer sinceFirstByte;
        QObject::connect(&taker, &QTimer::timeout, &taker, [&] {
            for (QSslSocket *socket : std::as_const(peers)) {
                const qint64 got = socket->read(chunk).size();
                if (got > 0 && !sinceFirstByte.isValid())
                    sinceFirstByte.start();
                received += got;
            }
            if (received >= size / 2)
                if (const auto t = m_sender->service->activeTask())
                    m_sender->service->cancelTransfer(t->id);
        });
        taker.start(20);
        DeviceInfo to;
        to.address = QStringLiteral("127.0.0.1");
        to.port = fake.serverPort();
        to.fingerprint = id.fingerprint;
        const QList<FileInfo> files{makeFile(QStringLiteral("slow.bin"), size)};
        PrepareUploadResponse prepared;
        prepared.sessionId = QStringLiteral("s");
        prepared.files = {{files.at(0).id, QStringLiteral("/up/slow.bin")}};
        qint64 worstAhead = 0;
        double firstSecondSpeed = 0;
        QObject::connect(m_sender->service.get(), &TransferService::taskUpdatesStream, m_sender->service.get(),
                         [&](const TransferTaskSnapshot &s) {
                             if (s->status != TransferStatus::transferring)
                                 return;
                             worstAhead = std::max(worstAhead, s->transferredBytes() - received);
                             const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::system_clock::now() - s->startTime)
                                                   .count();
                             if (ms >= 700 && firstSecondSpeed == 0)
                                 firstSecondSpeed = double(s->transferredBytes()) * 1000.0 / double(ms);
                         });
        const auto task = send(files, to, std::nullopt, prepared);
        QCOMPARE(task->status, TransferStatus::cancelled);
        const double realSpeed = double(received) * 1000.0 / double(std::max<qint64>(1, sinceFirstByte.elapsed()));
        qInfo("ahead at most %lld bytes; shown in the first second %.0f B/s, taken %.0f B/s", worstAhead,
              firstSecondSpeed, realSpeed);
        QVERIFY2(worstAhead <= slack, QByteArray::number(worstAhead).constData());
        QVERIFY(firstSecondSpeed > 0);
        QVERIFY2(firstSecondSpeed < realSpeed * 1.3, QByteArray::number(firstSecondSpeed).constData());
    }
};

// Supplies main() with a QCoreApplication and no GUI; the sockets, timers and coroutines need its
// event loop. The .moc file has to be included here because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestTransferSend)
#include "test_transfer_send.moc"
