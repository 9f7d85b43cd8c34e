// Two wispline-cli instances, each with its own home, on a private LAN of two hosts: real TLS,
// real files, the receiver's store, PINs, pinning, and the memory a large file costs.
#include <signal.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/models.h"
#include "core/network/transfer_service.h"
#include "core/security/session_manager.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/scrambled_constant.h"
#include "support/file_hash.h"
#include "support/lan.h"
#include "support/process_status.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;

namespace {

// Environment entries that give one wispline-cli its own home. The XDG variables are set beside
// HOME because a value inherited from the shell running the tests would otherwise win over the
// HOME default and send both instances to the same directories. Documents has to stay below home:
// the tests open each side's store at that path.
QStringList homeEnv(const QString &home)
{
    return {QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
            QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
            QStringLiteral("XDG_DOCUMENTS_DIR=") + home + QStringLiteral("/Documents")};
}

} // namespace

class TestCliTransfer final : public QObject {
    Q_OBJECT

    std::unique_ptr<Lan> m_lan;
    // QTemporaryDir deletes its tree when destroyed, so giving these three new values in init()
    // also clears away what the previous test wrote.
    std::unique_ptr<QTemporaryDir> m_receiverHome;
    std::unique_ptr<QTemporaryDir> m_senderHome;
    std::unique_ptr<QTemporaryDir> m_files;

    // Follows from HOME in homeEnv(): no test passes a target folder, so all of them rely on the
    // receiver's default below its home.
    QString receivedFolder() const { return m_receiverHome->filePath(QStringLiteral("Downloads/Wispline")); }

    // Writes random content to a file below m_files and returns its path, or an empty string if it
    // can't be opened. A name may hold subfolders, but these must exist already. An existing file
    // of that name is truncated.
    QString makeFile(const QString &name, qint64 size, bool sparse = false)
    {
        const QString path = m_files->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // The file gets its full length first and only the marker blocks are then written into it,
        // so a test can have a file of gigabytes without waiting for gigabytes of random data.
        if (sparse) {
            // Mostly holes, with a random block every 16 MiB and at the end, so a piece that is
            // lost, repeated or put in the wrong place changes the hash.
            f.resize(size);
            QByteArray block(4096, Qt::Uninitialized);
            // For 256 MiB this makes 16 steps of two 4 KiB blocks, so 128 KiB are really written.
            for (qint64 at = 0; at < size; at += 16LL * 1024 * 1024) {
                // One block opens the 16 MiB window and one closes it. For 20 MiB the second
                // window starts at 16 MiB and its closing block at 20 MiB less 4096, so the last
                // byte is covered too. In a file of 1000 bytes the closing position would be
                // -3096; max() lifts it to 0 and the write is cut to 1000 bytes.
                for (qint64 where : {at, std::max<qint64>(0, std::min(at + 16LL * 1024 * 1024, size) - block.size())}) {
                    // Drawn anew for each position: with one block used everywhere, two swapped
                    // pieces could give the same hash.
                    for (char &c : block)
                        c = static_cast<char>(QRandomGenerator::global()->generate());
                    f.seek(where);
                    f.write(block.constData(), std::min<qint64>(block.size(), size - where));
                }
            }
        } else {
            // The buffer may start uninitialized because every byte is set before each write.
            QByteArray block(1 << 16, Qt::Uninitialized);
            // Counts down what is still to be written. 262,145 bytes take four blocks of 65,536
            // and then a single byte; size 0 never enters the loop and leaves the empty file that
            // open() created.
            for (qint64 left = size; left > 0;) {
                for (char &c : block)
                    c = static_cast<char>(QRandomGenerator::global()->generate());
                left -= f.write(block.constData(), std::min<qint64>(left, block.size()));
            }
        }
        return path;
    }

    // Starts a receiver on host 1 and waits for its "listening" line; returns its fingerprint.
    QProcess *startReceiver(const QStringList &options, QString *fingerprint, const QStringList &extraEnv = {})
    {
        // extraEnv adds to the home's variables for a single test, as the shortened silence limits
        // do.
        QProcess *p = m_lan->start(1, QStringList{cliPath(), QStringLiteral("receive")} + options,
                                   homeEnv(m_receiverHome->path()) + extraEnv);
        // The port is part of the pattern because the curl tests address 53317 directly. The
        // captured 64 hex digits (32 bytes) are what the senders later pass to --fingerprint.
        static const QRegularExpression listening(QStringLiteral("listening on port 53317 fingerprint ([0-9A-F]{64})"));
        QByteArray out;
        QDeadlineTimer deadline(60000);
        // Stops early if the process exits, so a receiver that fails at start doesn't cost the
        // full minute.
        while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
            // Runs the event loop, through which QProcess collects output and notices the exit; a
            // plain sleep would leave both stale.
            QTest::qWait(50);
            // Collected over the rounds, since the line may arrive in several pieces.
            out += p->readAllStandardOutput();
            if (const auto m = listening.match(QString::fromUtf8(out)); m.hasMatch()) {
                *fingerprint = m.captured(1);
                // Assigned, not appended: a test that starts a second receiver goes on with that
                // one's output alone. Text that came in together with the "listening" line is
                // kept, as it can't be read from the process again.
                m_receiverOut = out;
                return p;
            }
        }
        // Callers check for null with QVERIFY, so this warning is the place where the reason shows
        // up.
        qWarning() << "receiver did not start:" << out << p->readAllStandardError();
        return nullptr;
    }
    // What the current receiver has printed so far. readAllStandardOutput() hands out each byte
    // once, so every later read has to be appended here or a check on the whole output would miss
    // it.
    QByteArray m_receiverOut;

    // Runs a sender to its end, for up to four minutes, and gives back the result of the run,
    // which the tests compare with the exit code. The parameters are err before out, as most tests
    // want only the error text; Lan::run takes them the other way round.
    int send(const QStringList &args, QByteArray *err = nullptr, QByteArray *out = nullptr)
    {
        return m_lan->run(2, QStringList{cliPath(), QStringLiteral("send")} + args, out, err, 240000,
                          homeEnv(m_senderHome->path()));
    }

    // A send that prints much on the receiver's side: the receiver's output is read meanwhile, so
    // that it never waits on a full pipe.
    int sendBeside(QProcess *receiver, const QStringList &args, QByteArray *err)
    {
        // Started without waiting, unlike in send(), so that this function can serve both
        // processes in turn.
        QProcess *sender = m_lan->start(2, QStringList{cliPath(), QStringLiteral("send")} + args,
                                        homeEnv(m_senderHome->path()));
        QDeadlineTimer deadline(240000);
        while (!deadline.hasExpired() && sender->state() != QProcess::NotRunning) {
            QTest::qWait(50);
            // Goes to m_receiverOut so that checks after the send still see these lines.
            m_receiverOut += receiver->readAllStandardOutput();
            *err += sender->readAllStandardError();
        }
        *err += sender->readAllStandardError();
        // A timeout or a crash becomes -1, which no caller can take for success: exitCode() means
        // nothing unless the process ended normally. The read just before picks up what arrived
        // between the last round and the exit.
        return sender->state() == QProcess::NotRunning && sender->exitStatus() == QProcess::NormalExit
                   ? sender->exitCode()
                   : -1;
    }

    // Stops a receiver with SIGTERM and returns its exit status.
    int stopReceiver(QProcess *p)
    {
        // On Unix terminate() sends SIGTERM, which the tests expect the receiver to answer with a
        // normal exit and code 0.
        p->terminate();
        // A receiver that ignores the signal for ten seconds counts as failed and yields -1, like
        // one that crashed.
        if (!p->waitForFinished(10000))
            return -1;
        // Read once the process is gone, so m_receiverOut is complete from here on. Checks that
        // something was not printed belong after this call.
        m_receiverOut += p->readAllStandardOutput();
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

private Q_SLOTS:
    // Runs once before all tests. The requirement is checked before the LAN is built.
    void initTestCase()
    {
        WISPLINE_REQUIRE_LAN();
        // Two hosts, numbered from 1: receivers run on host 1 and senders, curl included, on host
        // 2.
        m_lan = std::make_unique<Lan>(QStringLiteral("wltx"), 2);
        QVERIFY(m_lan->isUp());
    }

    // Qt Test calls this before each test function and again before each data row, so every row
    // starts with empty homes: no trusted device, no record and no received file left from
    // another.
    void init()
    {
        m_receiverHome = std::make_unique<QTemporaryDir>(scratchRoot() + QStringLiteral("/recv-XXXXXX"));
        m_senderHome = std::make_unique<QTemporaryDir>(scratchRoot() + QStringLiteral("/send-XXXXXX"));
        m_files = std::make_unique<QTemporaryDir>(scratchRoot() + QStringLiteral("/files-XXXXXX"));
        m_receiverOut.clear();
    }

    void filesArriveWholeAndAreRecorded()
    {
        const QList<std::pair<QString, qint64>> sizes{{QStringLiteral("empty.bin"), 0},
                                                      {QStringLiteral("one.bin"), 1},
                                                      {QStringLiteral("quarter.bin"), 262'144},
                                                      {QStringLiteral("quarter-plus-one.bin"), 262'145},
                                                      {QStringLiteral("photo.jpg"), 9 * 1024 * 1024 + 3}};
        QStringList paths;
        for (const auto &[name, size] : sizes)
            paths.append(makeFile(name, size));
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint);
        QVERIFY(receiver);

        QByteArray err, out;
        QCOMPARE(send(QStringList{QStringLiteral("--to"), m_lan->address(1)} + paths, &err, &out), 0);
        QVERIFY2(err.contains("100%"), err.constData());
        // --once: the receiver ends by itself once the offer is complete.
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        QCOMPARE(receiver->exitCode(), 0);
        m_receiverOut += receiver->readAllStandardOutput();
        QVERIFY2(m_receiverOut.contains("sender verified"), m_receiverOut.constData());
        QCOMPARE(m_receiverOut.count("saved "), sizes.size());

        for (const auto &[name, size] : sizes) {
            const QString where = name.endsWith(QStringLiteral(".jpg")) ? receivedFolder() + QStringLiteral("/Images/")
                                                                        : receivedFolder() + u'/';
            QCOMPARE(QFileInfo(where + name).size(), size);
            QCOMPARE(sha256Of(where + name), sha256Of(m_files->filePath(name)));
            QVERIFY2(m_receiverOut.contains("saved " + (where + name).toUtf8()), m_receiverOut.constData());
        }
        // Recorded in the receiver's store; each trusts the other (the receiver as the app's
        // receive page does: accepting trusts the sender).
        QByteArray identity;
        QCOMPARE(m_lan->run(2, QStringList{cliPath(), QStringLiteral("identity")}, &identity, nullptr, 60000,
                            homeEnv(m_senderHome->path())),
                 0);
        const QString senderFingerprint =
            json_fields::text(json_fields::parse(identity.trimmed()), "fingerprint").value_or(QString());
        QVERIFY(!senderFingerprint.isEmpty());
        const QString documents =
            m_receiverHome->filePath(QStringLiteral("Documents/")) + scrambled::hiveDirName.decode();
        auto collection = KvCollection::open(documents, SettingsRepository::collectionName());
        QVERIFY(collection);
        const auto records = ReceivedFilesRepository(*collection).records();
        QCOMPARE(records.size(), sizes.size());
        QCOMPARE(SettingsRepository(*collection).trustedDevices(), QStringList{senderFingerprint});
        collection->close();
        auto senderSettings =
            KvCollection::open(m_senderHome->filePath(QStringLiteral("Documents/")) + scrambled::hiveDirName.decode(),
                               SettingsRepository::collectionName());
        QCOMPARE(SettingsRepository(*senderSettings).trustedDevices(), QStringList{fingerprint});
        senderSettings->close();
    }

    // `send DIR` sends the folder with everything below it, says which links it skipped, and the
    // folder arrives with its tree (an empty folder too); a second send lands beside it.
    void folderArrivesWithItsTree()
    {
        // 1,000 small files ten levels wide in three, one under a non-ASCII name, an empty folder.
        QStringList tree;
        // The three digits of i become the path: 457 gives Trip/d4/e5/f7.txt.
        for (int i = 0; i < 1000; ++i)
            tree.append(QStringLiteral("Trip/d%1/e%2/f%3.txt").arg(i / 100).arg(i / 10 % 10).arg(i % 10));
        tree.append(QStringLiteral("Trip/照片/海 1.jpg"));
        tree.append(QStringLiteral("Trip/sub/b.bin"));
        // The 123 ms at the end are there on purpose: a transfer that rounds times to whole
        // seconds fails the comparison below.
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'500'000'000'123LL, QTimeZone::utc());
        for (const QString &path : std::as_const(tree)) {
            QVERIFY(QDir().mkpath(QFileInfo(m_files->filePath(path)).path()));
            // Text files are as long as their own path, 17 bytes for Trip/d4/e5/f7.txt, while the
            // .bin at 70,000 bytes needs more than one 64 KiB block.
            QVERIFY(!makeFile(path, path.endsWith(QStringLiteral(".bin")) ? 70'000 : path.size()).isEmpty());
            QFile f(m_files->filePath(path));
            // setFileTime needs an open file, and Append opens it without truncating. It comes
            // after makeFile has written and closed the file, since writing would set the time to
            // now again.
            QVERIFY(f.open(QIODevice::Append) && f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        QVERIFY(QDir().mkpath(m_files->filePath(QStringLiteral("Trip/empty"))));
        // Made after the loop and so left with its natural time, which is why the time check
        // further down leaves it out.
        QVERIFY(!makeFile(QStringLiteral("Trip/a.txt"), 5).isEmpty());
        tree.append(QStringLiteral("Trip/a.txt"));
        // Points to a file that is itself sent, so a sender that followed links would deliver the
        // same content a second time under the name "link".
        QVERIFY(QFile::link(m_files->filePath(QStringLiteral("Trip/a.txt")), m_files->filePath(QStringLiteral("Trip/link"))));
        // The second round sends the same folder while the first copy still lies there, so it has
        // to arrive whole under a new top name and not be merged into the old one. Each round
        // needs its own receiver, as --once ends the first.
        for (const QString &top : {QStringLiteral("Trip"), QStringLiteral("Trip (1)")}) {
            QString fingerprint;
            QProcess *receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint);
            QVERIFY(receiver);
            QByteArray err;
            // More than a thousand files give more than a thousand lines on the receiver's side,
            // hence sendBeside() and not send().
            const int sent =
                sendBeside(receiver, {QStringLiteral("--to"), m_lan->address(1), m_files->filePath(QStringLiteral("Trip"))}, &err);
            // Only the tail of the error text is shown, since progress for this many files is long
            // and the cause stands at its end.
            QVERIFY2(sent == 0, err.right(2000).constData());
            QVERIFY2(err.contains("symbolic links are not followed"), err.constData());
            QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
            QCOMPARE(receiver->exitCode(), 0);
            const QString where = receivedFolder() + u'/' + top;
            for (const QString &path : std::as_const(tree)) {
                // Drops four characters and keeps the slash: "Trip/a.txt" becomes "/a.txt", which
                // is then put below Trip or Trip (1).
                const QString received = where + path.mid(4); // past "Trip"
                QCOMPARE(sha256Of(received), sha256Of(m_files->filePath(path)));
                if (path != QStringLiteral("Trip/a.txt"))
                    QCOMPARE(QFileInfo(received).lastModified().toUTC(), modified);
            }
            // No file lies in it, so this folder can't come into being as the parent of one; it
            // has to be sent for itself.
            QVERIFY(QFileInfo(where + QStringLiteral("/empty")).isDir());
            QVERIFY(!QFileInfo::exists(where + QStringLiteral("/link")));
        }
    }

    void largeFileCostsLittleMemory()
    {
        // Well above the 150 MiB limit checked at the end, so a side that held the whole file in
        // memory could not pass.
        const qint64 size = 256LL * 1024 * 1024;
        const QString path = makeFile(QStringLiteral("large.bin"), size, true);
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint);
        QVERIFY(receiver);
        // Started and not run to its end, because both processes must be alive while their memory
        // is read.
        QProcess *sender = m_lan->start(2,
                                        {cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                         QStringLiteral("--fingerprint"), fingerprint, path},
                                        homeEnv(m_senderHome->path()));
        qint64 receiverPeak = 0, senderPeak = 0;
        QDeadlineTimer deadline(240000);
        while (sender->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            // VmHWM is the kernel's own record of the highest resident size. Reading it every 100
            // ms therefore doesn't miss a peak between two readings, as the current size would.
            // max() keeps the last good value once a process is gone.
            receiverPeak = std::max(receiverPeak, processStatusKiB("VmHWM", receiver->processId()));
            senderPeak = std::max(senderPeak, processStatusKiB("VmHWM", sender->processId()));
            QTest::qWait(100);
        }
        QCOMPARE(sender->state(), QProcess::NotRunning);
        QCOMPARE(sender->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        QCOMPARE(receiver->exitCode(), 0);
        QCOMPARE(QFileInfo(receivedFolder() + QStringLiteral("/large.bin")).size(), size);
        QCOMPARE(sha256Of(receivedFolder() + QStringLiteral("/large.bin")), sha256Of(path));
        qInfo("peak RSS: receiver %lld KiB, sender %lld KiB", receiverPeak, senderPeak);
        // Without this, a run in which no value could be read would leave 0 and pass the limits
        // below.
        QVERIFY(receiverPeak > 0 && senderPeak > 0);
        // The values are in KiB, so 150 * 1024 stands for 150 MiB.
        QVERIFY2(receiverPeak < 150 * 1024, QByteArray::number(receiverPeak).constData());
        QVERIFY2(senderPeak < 150 * 1024, QByteArray::number(senderPeak).constData());
    }

    void stopSignalCancelsAtOnceAndNothingArrives()
    {
        // SIGTERM to a sender busy writing a large file: it stops within a moment, and the
        // receiver, which sees the connection reset, puts nothing in the save folder (what arrived
        // waits aside for a resume: cutTransferResumesWithTheRest).
        const QString path = makeFile(QStringLiteral("large.bin"), 1024LL * 1024 * 1024, true);
        QString fingerprint;
        // Without --once, so the receiver outlives the cancelled offer and can be stopped in order
        // at the end.
        QProcess *receiver = startReceiver({QStringLiteral("--yes")}, &fingerprint);
        QVERIFY(receiver);
        QProcess *sender = m_lan->start(2,
                                        {cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                         QStringLiteral("--fingerprint"), fingerprint, path},
                                        homeEnv(m_senderHome->path()));
        // Into a pipe progress comes in whole lines; this one is printed once the upload runs.
        static const QRegularExpression moving(QStringLiteral("^File 1 of 1: large\\.bin "),
                                               QRegularExpression::MultilineOption);
        QByteArray err;
        // The read stands inside the condition because QTRY evaluates it again and again; += keeps
        // earlier pieces, as a line may come in two reads. MultilineOption lets ^ match at the
        // start of any line in the collected text.
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += sender->readAllStandardError()).contains(moving), 60000);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        sender->terminate();
        // The time is taken at the message, not at the exit, so it measures how fast the signal is
        // acted on and leaves the shutdown out.
        QTRY_VERIFY_WITH_TIMEOUT((err += sender->readAllStandardError()).contains("wispline-cli: cancelled"), 10000);
        const qint64 acted = sinceSignal.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QProcess::NotRunning, 10000);
        qInfo("cancel acted after %lld ms", acted);
        // Half a second includes the polling interval of QTRY.
        QVERIFY2(acted < 500, QByteArray::number(acted).constData());
        QCOMPARE(sender->exitCode(), 1);
        // Retried, because the receiver cleans up on its own time after the connection breaks.
        // Hidden files are listed too, so a leftover under a dot name would also be found.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(receivedFolder()).entryList(QDir::Files | QDir::Hidden), QStringList(), 10000);
        QCOMPARE(stopReceiver(receiver), 0);
        // Comes after stopReceiver(), which has collected the last of the output; earlier, a late
        // "saved" line could be missed.
        QVERIFY2(!m_receiverOut.contains("saved"), m_receiverOut.constData());
        QVERIFY(!QFileInfo::exists(receivedFolder() + QStringLiteral("/large.bin")));
    }

    // A 1 GiB send cut at about half, by the sender's stop or by the receiver being killed and
    // started again: the same command run again sends only the rest (counted on the receiver's
    // network interface), says how much it skipped, and the file arrives whole.
    void cutTransferResumesWithTheRest_data()
    {
        QTest::addColumn<bool>("killReceiver");
        QTest::addColumn<QString>("changed"); // which side's copy of the start changes: "", sender, receiver
        QTest::newRow("the sender stopped") << false << QString();
        QTest::newRow("the receiver killed and started again") << true << QString();
        // A start that differs gets the whole file.
        QTest::newRow("the sender's file changed in place") << false << QStringLiteral("sender");
        QTest::newRow("the receiver's kept bytes changed") << false << QStringLiteral("receiver");
    }
    void cutTransferResumesWithTheRest()
    {
        QFETCH(bool, killReceiver);
        QFETCH(QString, changed);
        const qint64 size = 1024LL * 1024 * 1024;
        const QString path = makeFile(QStringLiteral("film.bin"), size, true);
        const QDir kept(m_receiverHome->filePath(QStringLiteral(".local/share/Wispline/interrupted-uploads")));
        const auto keptBytes = [&kept] {
            const QFileInfoList parts = kept.entryInfoList({QStringLiteral("*.part")}, QDir::Files);
            return parts.isEmpty() ? qint64(-1) : parts.first().size();
        };
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes")}, &fingerprint);
        QVERIFY(receiver);
        const QStringList sendArgs{cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                   QStringLiteral("--fingerprint"), fingerprint, path};
        QProcess *sender = m_lan->start(2, sendArgs, homeEnv(m_senderHome->path()));
        QTRY_VERIFY_WITH_TIMEOUT(keptBytes() >= size / 2, 60000);
        if (killReceiver) {
            receiver->kill();
            QVERIFY(receiver->waitForFinished(10000));
        } else {
            sender->terminate();
        }
        QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QProcess::NotRunning, 30000);
        QCOMPARE(sender->exitCode(), 1);
        QVERIFY(!QFileInfo::exists(receivedFolder() + QStringLiteral("/film.bin")));

        QElapsedTimer sinceRestart;
        sinceRestart.start();
        if (killReceiver) {
            receiver = startReceiver({QStringLiteral("--yes")}, &fingerprint);
            QVERIFY(receiver);
        }
        const qint64 listeningMs = sinceRestart.elapsed();
        // Nothing moves any more: what is held is what the next offer is told.
        const qint64 held = keptBytes();
        QVERIFY2(held >= size / 2 && held < size, QByteArray::number(held).constData());
        if (!changed.isEmpty()) {
            // One byte near the start, rewritten in place; the sender's file keeps its time.
            const QString where = changed == u"sender"
                                      ? path
                                      : kept.entryInfoList({QStringLiteral("*.part")}, QDir::Files).first().filePath();
            const QDateTime modified = QFileInfo(where).lastModified();
            QFile f(where);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(12345));
            const char flipped = static_cast<char>(~f.peek(1).at(0));
            QCOMPARE(f.write(&flipped, 1), 1);
            QVERIFY(f.flush()); // written before the time is set back, not at close
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        const qint64 expected = changed.isEmpty() ? size - held : size; // what must travel
        const auto receivedOnTheWire = [this] {
            QByteArray out;
            m_lan->run(1, {QStringLiteral("cat"), QStringLiteral("/sys/class/net/eth0/statistics/rx_bytes")}, &out);
            return out.trimmed().toLongLong();
        };
        const qint64 wireBefore = receivedOnTheWire();
        sender = m_lan->start(2, sendArgs, homeEnv(m_senderHome->path()));
        // qWaitFor looks every few milliseconds: the figure below is the time it reports. (A
        // changed start is written afresh: the part is replaced, then grows past the old length.)
        QVERIFY(QTest::qWaitFor([&] { return keptBytes() > held || keptBytes() < 0; }, 60000));
        const qint64 resumedMs = sinceRestart.elapsed();
        QByteArray err;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && sender->state() != QProcess::NotRunning) {
            QTest::qWait(50);
            m_receiverOut += receiver->readAllStandardOutput();
            err += sender->readAllStandardError();
        }
        err += sender->readAllStandardError();
        QCOMPARE(sender->state(), QProcess::NotRunning);
        QVERIFY2(sender->exitCode() == 0, err.right(2000).constData());
        const qint64 wire = receivedOnTheWire() - wireBefore;
        qInfo("held %lld of %lld bytes; the second send moved %lld bytes on the wire", held, size, wire);
        if (changed.isEmpty())
            qInfo("from the receiver's (re)start: listening after %lld ms, resumed bytes arriving after %lld ms",
                  listeningMs, resumedMs);
        // The rest and the TLS, HTTP and TCP framing around it, never the held start again.
        QVERIFY2(wire >= expected && wire < expected + expected / 20 + 4 * 1024 * 1024,
                 QByteArray::number(wire).constData());
        QVERIFY2(err.contains("resumed: ") == changed.isEmpty(), err.constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(receivedFolder() + QStringLiteral("/film.bin")), 10000);
        QCOMPARE(sha256Of(receivedFolder() + QStringLiteral("/film.bin")), sha256Of(path));
        QCOMPARE(kept.entryList(QDir::Files), QStringList());
        QCOMPARE(stopReceiver(receiver), 0);
    }

    void linkDownFailsTheSenderWithinTheStallLimit()
    {
        // The receiver's host drops off the network mid-upload: no reset ever comes and the
        // kernel would retry for many minutes; the sender gives up once its socket has taken
        // nothing for the no-progress limit.
        const QString path = makeFile(QStringLiteral("large.bin"), 4LL * 1024 * 1024 * 1024, true);
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes")}, &fingerprint);
        QVERIFY(receiver);
        const QStringList link{QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                               QStringLiteral("dev"), QStringLiteral("eth0")};
        // The later tests share the LAN: host 1 back on it and its port free, however this one ends.
        const auto restore = qScopeGuard([&] {
            m_lan->run(1, link + QStringList{QStringLiteral("up")});
            if (receiver->state() != QProcess::NotRunning) {
                receiver->kill();
                receiver->waitForFinished(5000);
            }
        });
        QProcess *sender = m_lan->start(2,
                                        {cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                         QStringLiteral("--fingerprint"), fingerprint, path},
                                        homeEnv(m_senderHome->path()));
        static const QRegularExpression moving(QStringLiteral("^File 1 of 1: large\\.bin "),
                                               QRegularExpression::MultilineOption);
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += sender->readAllStandardError()).contains(moving), 60000);
        QCOMPARE(m_lan->run(1, link + QStringList{QStringLiteral("down")}), 0);
        QElapsedTimer sinceDown;
        sinceDown.start();
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
            TransferService::uploadNoProgressTimeout);
        // qWaitFor, not QTRY: a sender that waits for the kernel fails here once, not after a
        // second, longer try.
        QVERIFY2(QTest::qWaitFor([&] { return sender->state() == QProcess::NotRunning; }, int(limit.count()) + 60000),
                 "the sender still runs a minute past the no-progress limit");
        const qint64 took = sinceDown.elapsed();
        err += sender->readAllStandardError();
        qInfo("sender gave up %lld ms after the link went down", took);
        QCOMPARE(sender->exitStatus(), QProcess::NormalExit);
        QCOMPARE(sender->exitCode(), 1);
        QVERIFY2(err.contains("wispline-cli: The connection to the other device was lost: "
                              "the receiver stopped responding"),
                 err.constData());
        QVERIFY2(took < limit.count() + 20000, QByteArray::number(took).constData());
        QVERIFY(!QFileInfo::exists(receivedFolder() + QStringLiteral("/large.bin")));
    }

    void killedReceiverLeavesNoPartFileAfterRestart()
    {
        // With keeping interrupted transfers off, as before it: kill -9 of a receiver mid-upload
        // leaves its ".part"; the next start removes it, and a new copy of the file gets its
        // plain name.
        {
            const QString store =
                m_receiverHome->filePath(QStringLiteral("Documents/")) + scrambled::hiveDirName.decode();
            QVERIFY(QDir().mkpath(store));
            auto settings = KvCollection::open(store, SettingsRepository::collectionName());
            QVERIFY(settings);
            SettingsRepository(*settings).writeKeepInterruptedTransfers(false);
            settings->close();
        }
        const QString path = makeFile(QStringLiteral("large.bin"), 1024LL * 1024 * 1024, true);
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes")}, &fingerprint);
        QVERIFY(receiver);
        QProcess *sender = m_lan->start(2,
                                        {cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                         QStringLiteral("--fingerprint"), fingerprint, path},
                                        homeEnv(m_senderHome->path()));
        const QString part = receivedFolder() + QStringLiteral("/large.bin.part");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(part), 60000);
        receiver->kill(); // SIGKILL: no clean-up of its own
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 10000);
        QCOMPARE(receiver->exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QProcess::NotRunning, 30000);
        QCOMPARE(sender->exitCode(), 1);
        QVERIFY(QFileInfo::exists(part));

        receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint);
        QVERIFY(receiver);
        QCOMPARE(QDir(receivedFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("copy")));
        const QString small = makeFile(QStringLiteral("copy/large.bin"), 1000);
        QByteArray err;
        QCOMPARE(send({QStringLiteral("--to"), m_lan->address(1), QStringLiteral("--fingerprint"), fingerprint, small},
                      &err),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        QCOMPARE(receiver->exitCode(), 0);
        QCOMPARE(QDir(receivedFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("large.bin")});
        QCOMPARE(sha256Of(receivedFolder() + QStringLiteral("/large.bin")), sha256Of(small));
        // Nothing was kept aside either.
        QCOMPARE(QDir(m_receiverHome->filePath(QStringLiteral(".local/share/Wispline/interrupted-uploads")))
                     .entryList(QDir::Files),
                 QStringList());
    }

    void onceEndsWhenItsTaskFails()
    {
        // The accepted offer's session ends after too many wrong PINs, which fails its task:
        // `receive --once` is then done, and says not every file arrived.
        QString fingerprint;
        QProcess *receiver = startReceiver(
            {QStringLiteral("--yes"), QStringLiteral("--once"), QStringLiteral("--pin"), QStringLiteral("1234")},
            &fingerprint);
        QVERIFY(receiver);
        const QString base = QStringLiteral("https://%1:53317").arg(m_lan->address(1));
        // The offer is built by hand and sent with curl, because the test needs several wrong
        // guesses within one session, while the tool's own send exits after a wrong PIN.
        PrepareUploadRequest offer;
        offer.sender.alias = QStringLiteral("guesser");
        FileInfo file;
        file.id = QStringLiteral("f1");
        file.fileName = QStringLiteral("a.txt");
        // Matches the ten bytes "0123456789" posted below, so the PIN is the only thing wrong with
        // the upload.
        file.fileSize = 10;
        offer.files = {file};
        const QString offerPath = m_files->filePath(QStringLiteral("offer.json"));
        QFile offerFile(offerPath);
        QVERIFY(offerFile.open(QIODevice::WriteOnly));
        offerFile.write(json_fields::dump(offer.toJson()));
        // Closed before curl runs, since buffered data would otherwise not be in the file yet.
        offerFile.close();
        QByteArray out;
        // -k lets curl accept the receiver's certificate without a known issuer, and the @ makes
        // it read the body from the file.
        QCOMPARE(m_lan->run(2,
                            {QStringLiteral("curl"), QStringLiteral("-sk"), QStringLiteral("-H"),
                             QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                             u'@' + offerPath, base + ProtocolConstants::prepareUploadPath()},
                            &out),
                 0);
        const PrepareUploadResponse answer = PrepareUploadResponse::fromJson(json_fields::parse(out));
        // The offer itself is accepted without a PIN and merely says that one is needed; the PIN
        // is checked with each upload.
        QVERIFY2(!answer.rejected && answer.pinRequired, out.constData());
        const std::optional<QString> uploadPath = lookup(answer.files, file.id);
        QVERIFY(uploadPath);
        // The count comes from SessionManager, so the test always makes exactly as many guesses as
        // it takes to end the session.
        for (int i = 0; i < SessionManager::maxWrongPinsPerSession; ++i) {
            // The body is thrown away and only the status code printed, so out can be compared
            // with "403" directly.
            const int status = m_lan->run(
                2,
                {QStringLiteral("curl"), QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                 QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-H"),
                 ProtocolConstants::headerSessionId() + QStringLiteral(": ") + answer.sessionId, QStringLiteral("-H"),
                 ProtocolConstants::headerPin() + QStringLiteral(": 0000"), QStringLiteral("--data-binary"),
                 QStringLiteral("0123456789"), base + *uploadPath},
                &out);
            // The last guess ends the task, and with it the receiver, which may go before answering.
            if (i + 1 < SessionManager::maxWrongPinsPerSession) {
                QCOMPARE(status, 0);
                QCOMPARE(out, QByteArray("403"));
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 10000);
        // The receiver shut down normally but not with success: 1 tells a script that the accepted
        // files are not all there.
        QCOMPARE(receiver->exitCode(), 1);
        const QByteArray err = receiver->readAllStandardError();
        QVERIFY2(err.contains("not every file arrived: Too many wrong PINs"), err.constData());
        QVERIFY(!QFileInfo::exists(receivedFolder() + QStringLiteral("/a.txt")));
    }

    // A stop signal to a sender mid-upload: it tells the receiver, whose `receive --once` ends at
    // once (its silence limit is a minute), says the sender cancelled, and keeps nothing.
    void senderStopEndsTheReceiversOffer_data()
    {
        QTest::addColumn<int>("signal");
        // Stored as int because the column's type has to be the one QFETCH asks for.
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void senderStopEndsTheReceiversOffer()
    {
        QFETCH(int, signal);
        const QString path = makeFile(QStringLiteral("large.bin"), 1024LL * 1024 * 1024, true);
        QString fingerprint;
        QProcess *receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint);
        QVERIFY(receiver);
        QProcess *sender = m_lan->start(2,
                                        {cliPath(), QStringLiteral("send"), QStringLiteral("--to"), m_lan->address(1),
                                         QStringLiteral("--fingerprint"), fingerprint, path},
                                        homeEnv(m_senderHome->path()));
        static const QRegularExpression moving(QStringLiteral("^File 1 of 1: large\\.bin "),
                                               QRegularExpression::MultilineOption);
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += sender->readAllStandardError()).contains(moving), 60000);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        // QProcess can send only SIGTERM and SIGKILL, so SIGINT needs the system call.
        QCOMPARE(::kill(pid_t(sender->processId()), signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 20000);
        const qint64 took = sinceSignal.elapsed();
        qInfo("the receiver ended %lld ms after the signal to the sender", took);
        // Ten seconds lie far below the silence limit of a minute, so a receiver that only noticed
        // the quiet, and was not told, fails here. The wait above is longer so that a slow end
        // gets reported with its time.
        QVERIFY2(took < 10000, QByteArray::number(took).constData());
        QCOMPARE(receiver->exitStatus(), QProcess::NormalExit);
        QCOMPARE(receiver->exitCode(), 1);
        const QByteArray receiverErr = receiver->readAllStandardError();
        QVERIFY2(receiverErr.contains("not every file arrived: The sender cancelled"), receiverErr.constData());
        m_receiverOut += receiver->readAllStandardOutput();
        QVERIFY2(m_receiverOut.contains("failed large.bin: The sender cancelled"), m_receiverOut.constData());
        QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QProcess::NotRunning, 10000);
        QCOMPARE(sender->exitCode(), 1);
        QVERIFY((err += sender->readAllStandardError()).contains("wispline-cli: cancelled"));
        // Checked after the receiver has exited, so no retry is needed: whatever lies here now
        // stays.
        QCOMPARE(QDir(receivedFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A sender that stops without a word: one that never uploads after its offer is accepted (a
    // peer without the cancel request, here curl), or one killed mid-upload. The receiver ends the
    // offer once the sender has been silent for its limit, and `receive --once` exits 1. The limits
    // are shortened through the environment: 2 s after an upload, 4 s before the first.
    void silentSenderEndsTheOffer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("accepted, never uploads") << QStringLiteral("never");
        QTest::newRow("killed mid-upload") << QStringLiteral("killed");
    }
    void silentSenderEndsTheOffer()
    {
        QFETCH(QString, how);
        constexpr qint64 afterUploadMs = 2000;
        constexpr qint64 beforeFirstUploadMs = 4000;
        QString fingerprint;
        // The variable takes both limits in one value, here "2000,4000": first the one after an
        // upload, then the one before the first.
        QProcess *receiver =
            startReceiver({QStringLiteral("--yes"), QStringLiteral("--once")}, &fingerprint,
                          {QStringLiteral("WISPLINE_SENDER_SILENCE_MS=%1,%2").arg(afterUploadMs).arg(beforeFirstUploadMs)});
        QVERIFY(receiver);
        // Started in each branch at the moment the sender falls silent, so both cases share the
        // checks below.
        QElapsedTimer quiet;
        if (how == u"never") {
            PrepareUploadRequest offer;
            offer.sender.alias = QStringLiteral("gone");
            FileInfo file;
            file.id = QStringLiteral("f1");
            file.fileName = QStringLiteral("a.txt");
            file.fileSize = 10;
            offer.files = {file};
            const QString offerPath = m_files->filePath(QStringLiteral("offer.json"));
            QFile offerFile(offerPath);
            QVERIFY(offerFile.open(QIODevice::WriteOnly));
            offerFile.write(json_fields::dump(offer.toJson()));
            offerFile.close();
            QByteArray out;
            QCOMPARE(m_lan->run(2,
                                {QStringLiteral("curl"), QStringLiteral("-sk"), QStringLiteral("-H"),
                                 QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                                 u'@' + offerPath,
                                 QStringLiteral("https://%1:53317").arg(m_lan->address(1))
                                     + ProtocolConstants::prepareUploadPath()},
                                &out),
                     0);
            // Started when curl has returned, a little after the receiver began to count. The
            // lower bound below allows half a second for that.
            quiet.start();
            QVERIFY2(!PrepareUploadResponse::fromJson(json_fields::parse(out)).rejected, out.constData());
        } else {
            const QString path = makeFile(QStringLiteral("large.bin"), 1024LL * 1024 * 1024, true);
            QProcess *sender = m_lan->start(2,
                                            {cliPath(), QStringLiteral("send"), QStringLiteral("--to"),
                                             m_lan->address(1), QStringLiteral("--fingerprint"), fingerprint, path},
                                            homeEnv(m_senderHome->path()));
            static const QRegularExpression moving(QStringLiteral("^File 1 of 1: large\\.bin "),
                                                   QRegularExpression::MultilineOption);
            QByteArray err;
            QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(err += sender->readAllStandardError()).contains(moving), 60000);
            // Unlike the stop signals in the test above, SIGKILL can't be handled, so no cancel
            // request goes out and the receiver has to find out by itself.
            sender->kill(); // SIGKILL: no word to anyone
            QTRY_COMPARE_WITH_TIMEOUT(sender->state(), QProcess::NotRunning, 10000);
            quiet.start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        const qint64 took = quiet.elapsed();
        const qint64 limit = how == u"never" ? beforeFirstUploadMs : afterUploadMs;
        qInfo("the receiver ended %lld ms after the sender went quiet (limit %lld ms)", took, limit);
        // Accepts 3.5 to 9 s for the sender that never uploads and 1.5 to 7 s for the killed one.
        // The lower bound matters as much as the upper: using the 2 s limit before the first
        // upload would end the offer too early and fail the first row.
        QVERIFY2(took >= limit - 500 && took < limit + 5000, QByteArray::number(took).constData());
        QCOMPARE(receiver->exitStatus(), QProcess::NormalExit);
        QCOMPARE(receiver->exitCode(), 1);
        const QByteArray receiverErr = receiver->readAllStandardError();
        QVERIFY2(receiverErr.contains("not every file arrived: The sender stopped responding"), receiverErr.constData());
        QCOMPARE(QDir(receivedFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void declinedWithoutTerminalAndOrderlyStop()
    {
        const QString path = makeFile(QStringLiteral("a.txt"), 10);
        QString fingerprint;
        QProcess *receiver = startReceiver({}, &fingerprint); // stdin is not a terminal: declines
        QVERIFY(receiver);
        QByteArray err;
        QCOMPARE(send({QStringLiteral("--to"), m_lan->address(1), path}, &err), 1);
        QVERIFY2(err.contains("wispline-cli: The receiver declined"), err.constData());
        QCOMPARE(stopReceiver(receiver), 0);
        QVERIFY(m_receiverOut.contains("declined"));
        QVERIFY(!QFileInfo::exists(receivedFolder() + QStringLiteral("/a.txt")));
    }

    void pinAndPinning()
    {
        const QString path = makeFile(QStringLiteral("a.txt"), 10);
        QString fingerprint;
        QProcess *receiver =
            startReceiver({QStringLiteral("--yes"), QStringLiteral("--pin"), QStringLiteral("1234")}, &fingerprint);
        QVERIFY(receiver);
        const QString to = m_lan->address(1);
        QByteArray err;
        // Said in the user's language: no PIN given, then a wrong one.
        QCOMPARE(send({QStringLiteral("--to"), to, path}, &err), 1);
        QVERIFY2(err.contains("The receiver asks for a PIN"), err.constData());
        QCOMPARE(send({QStringLiteral("--to"), to, QStringLiteral("--pin"), QStringLiteral("4321"), path}, &err), 1);
        QVERIFY2(err.contains("Incorrect PIN code"), err.constData());
        QCOMPARE(send({QStringLiteral("--to"), to, QStringLiteral("--pin"), QStringLiteral("1234"), path}, &err), 0);
        // The same name again: a second file beside the first.
        QCOMPARE(send({QStringLiteral("--to"), to, QStringLiteral("--pin"), QStringLiteral("1234"),
                       QStringLiteral("--fingerprint"), fingerprint, path},
                      &err),
                 0);
        QVERIFY(QFileInfo::exists(receivedFolder() + QStringLiteral("/a.txt")));
        QVERIFY(QFileInfo::exists(receivedFolder() + QStringLiteral("/a (1).txt")));

        // Announced fingerprint not the receiver's: refused in the handshake, no offer seen.
        QTRY_COMPARE((m_receiverOut += receiver->readAllStandardOutput()).count("offer from"), 4);
        const int offersBefore = m_receiverOut.count("offer from");
        QCOMPARE(send({QStringLiteral("--to"), to, QStringLiteral("--fingerprint"), QString(64, u'A'), path}, &err), 1);
        // An English CLI says it in English, with the handshake's own reason after it.
        QVERIFY2(err.contains("Cannot reach the other device: "), err.constData());
        QVERIFY2(!err.contains("连接失败"), err.constData());
        QCOMPARE(stopReceiver(receiver), 0);
        QCOMPARE(m_receiverOut.count("offer from"), offersBefore);
    }

    void forgedNamesShowOnOneLine()
    {
        // The sender's alias and file name each try to end the real offer line and print a small,
        // verified one in its place: line break, carriage return, erase-line escape, and a
        // right-to-left override.
        const QString forgedAlias =
            QStringLiteral("\n offer from Friend (10.77.0.9): 1 file(s), 5 bytes, sender verified\x1b[2K\r\u202E");
        // Linux allows any byte except the slash and NUL in a file name, so such a name can really
        // exist on the sender's disk.
        const QString forgedName = QStringLiteral("x\n  notes.txt (5 bytes)\x1b[2K\r\u202Etxt.exe");
        const QString senderStore =
            m_senderHome->filePath(QStringLiteral("Documents/")) + scrambled::hiveDirName.decode();
        // The sender hasn't run in this fresh home, so its store has no directory yet.
        QVERIFY(QDir().mkpath(senderStore));
        {
            // The alias is written straight into the store. The inner block closes and frees the
            // collection before the sender, another process, opens it.
            auto settings = KvCollection::open(senderStore, SettingsRepository::collectionName());
            QVERIFY(settings);
            SettingsRepository(*settings).writeDeviceAlias(forgedAlias);
            settings->close();
        }
        // A million bytes, clearly apart from the 5 bytes that the forged text claims.
        const QString path = makeFile(forgedName, 1'000'000);
        QVERIFY(!path.isEmpty());
        QString fingerprint;
        // The receiver's alias carries an escape sequence as well, so the sender's output is
        // tested in the other direction.
        QProcess *receiver = startReceiver({QStringLiteral("--yes"), QStringLiteral("--once"),
                                            QStringLiteral("--alias"), QStringLiteral("Desk\x1b[2K")},
                                           &fingerprint);
        QVERIFY(receiver);
        QByteArray err, out;
        QCOMPARE(send({QStringLiteral("--to"), m_lan->address(1), path}, &err, &out), 0);
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        m_receiverOut += receiver->readAllStandardOutput();

        for (const QByteArray &shown : {m_receiverOut, out}) {
            // The line feed is the one control character allowed. The cast matters: where char is
            // signed, the bytes of non-ASCII text are negative and would wrongly count as below
            // 0x20.
            for (const char c : shown)
                QVERIFY2(c == '\n' || static_cast<unsigned char>(c) >= 0x20, shown.constData());
            // The two that the byte check lets through: DEL lies above 0x20, and the right-to-left
            // override is made of high bytes in UTF-8.
            QVERIFY2(!shown.contains("\x7f") && !shown.contains("\u202E"), shown.constData());
        }
        // The forged text contains "offer from" with a space before it. If its line break got
        // through, the genuine line would stop right after "offer from " and not equal the
        // expected one.
        const QList<QByteArray> lines = m_receiverOut.split('\n');
        QList<QByteArray> offerLines;
        for (const QByteArray &line : lines) {
            if (line.startsWith("offer from "))
                offerLines.append(line);
        }
        QCOMPARE(
            offerLines,
            QList<QByteArray>{
                "offer from \\n offer from Friend (10.77.0.9): 1 file(s), 5 bytes, sender verified\\x1b[2K\\r\\u{202e}"
                " (10.77.0.2): 1 file(s), 1000000 bytes, sender verified"});
        // Compares whole lines, so the name must stand on a line of its own, with the real size at
        // its end.
        QVERIFY2(lines.contains("  x\\n  notes.txt (5 bytes)\\x1b[2K\\r\\u{202e}txt.exe (1000000 bytes)"),
                 m_receiverOut.constData());
        QVERIFY2(out.contains("sent 1 file(s) to Desk\\x1b[2K\n"), out.constData());
    }

    // Mistakes in the arguments alone. No receiver is started for them, as the tool has to refuse
    // before it connects.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no receiver") << QStringList{QStringLiteral("file")};
        QTest::newRow("no files") << QStringList{QStringLiteral("--to"), QStringLiteral("10.77.0.1")};
        // Ports end at 65535, so this one is a number but not a valid port.
        QTest::newRow("bad port") << QStringList{QStringLiteral("--to"), QStringLiteral("10.77.0.1:99999"),
                                                 QStringLiteral("f")};
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--to"), QStringLiteral("10.77.0.1"),
                                                       QStringLiteral("--fast"), QStringLiteral("f")};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QByteArray err;
        // 2 marks a wrong call, apart from the 1 of a transfer that failed, so that scripts can
        // tell them apart.
        QCOMPARE(send(args, &err), 2);
        QVERIFY(err.contains("usage:"));
    }
};

// Runs on QCoreApplication, so no display is needed, while QProcess and qWait still get an event
// loop. The .moc include has to follow because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestCliTransfer)
#include "test_cli_transfer.moc"
