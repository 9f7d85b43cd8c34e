// wispline-cli as a person or a script meets it: help and usage errors, send progress into a
// log, the learnt fingerprint, per-file outcomes, the PIN from the environment, a send beside a
// running receive in the same home, and the language of the texts while script lines stay put.
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

// Every path the program could derive from the environment here lies below the given home, so two
// homes mean two separate users. LC_ALL and LC_MESSAGES are set empty because a value inherited
// from the caller's shell would take precedence over LANG. LANGUAGE gets the part before the dot:
// "zh_CN.UTF-8" becomes "zh_CN".
QStringList homeEnv(const QString &home, const QString &language = u"en_US.UTF-8"_s)
{
    return {u"HOME="_s + home, u"XDG_CONFIG_HOME="_s + home + u"/.config"_s,
            u"XDG_DATA_HOME="_s + home + u"/.local/share"_s, u"XDG_DOCUMENTS_DIR="_s + home + u"/Documents"_s,
            u"LC_ALL="_s, u"LC_MESSAGES="_s, u"LANG="_s + language, u"LANGUAGE="_s + language.section(u'.', 0, 0)};
}

// Also compared with the language column in helpAndUsageErrors() to pick the expected usage word,
// so rows must use this same value.
const QString chinese = u"zh_CN.UTF-8"_s;

} // namespace

class TestCliUsability final : public QObject {
    Q_OBJECT

    std::unique_ptr<Lan> m_lan;
    // A home carries an identity and a store, so passing the same home twice continues as the same
    // user, and passing the other one's home makes both ends share them.
    std::unique_ptr<QTemporaryDir> m_receiverHome;
    std::unique_ptr<QTemporaryDir> m_senderHome;
    std::unique_ptr<QTemporaryDir> m_files;
    // Holds guarded pointers: one whose process object has already been deleted reads as null,
    // which cleanup() checks before touching it.
    QList<QPointer<QProcess>> m_receivers;

    // Fills the file with the letter 'w'; size 0 gives an existing empty file. Returns an empty
    // path if the file cannot be opened.
    QString makeFile(const QString &name, qint64 size)
    {
        const QString path = m_files->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QByteArray(size, 'w'));
        return path;
    }

    // Starts a receiver on host 1 and waits for its "listening" line; returns the process and
    // its output so far.
    QProcess *startReceiver(const QStringList &options, const QStringList &env, QByteArray *out)
    {
        QProcess *p = m_lan->start(1, QStringList{cliPath(), u"receive"_s} + options, env);
        // Recorded before the wait, so that a receiver which never reaches its "listening" line is
        // still killed by cleanup().
        m_receivers.append(p);
        // The newline is part of the pattern, so a line that has arrived only in part does not
        // match and the caller can rely on all 64 digits being there.
        static const QRegularExpression listening(u"listening on port 53317 fingerprint [0-9A-F]{64}\n"_s);
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
            // Waiting through the event loop lets QProcess take in output and notice an exit; a
            // plain sleep would leave both unseen.
            QTest::qWait(50);
            *out += p->readAllStandardOutput();
            // Matched against everything gathered so far, since one line may come in over several
            // reads. Text left in the buffer by an earlier receiver would match too, so callers
            // pass an empty one.
            if (listening.match(QString::fromUtf8(*out)).hasMatch())
                return p;
        }
        qWarning() << "receiver did not start:" << *out << p->readAllStandardError();
        return nullptr;
    }

    // Blocks until the send on host 2 ends, with a limit of 120 s, so a receiver must already be
    // listening when this is called.
    int send(const QStringList &args, const QStringList &env, QByteArray *out, QByteArray *err)
    {
        return m_lan->run(2, QStringList{cliPath(), u"send"_s} + args, out, err, 120000, env);
    }

    // Gives the process 30 s to end and then adds the rest of its output, even when the wait
    // fails. True means it exited by itself instead of dying from a signal; the exit code is left
    // to the caller.
    static bool finishes(QProcess *p, QByteArray *out)
    {
        const bool ended = QTest::qWaitFor([&] { return p->state() == QProcess::NotRunning; }, 30000);
        *out += p->readAllStandardOutput();
        return ended && p->exitStatus() == QProcess::NormalExit;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so they use m_lan without testing
    // it for null.
    void initTestCase()
    {
        WISPLINE_REQUIRE_LAN();
        m_lan = std::make_unique<Lan>(u"wlux"_s, 2);
        QVERIFY(m_lan->isUp());
    }

    // Runs before each test function and each data row. Replacing the pointers deletes the
    // previous directories with their contents, so no identity or trusted fingerprint carries
    // over.
    void init()
    {
        m_receiverHome = std::make_unique<QTemporaryDir>(scratchRoot() + u"/recv-XXXXXX"_s);
        m_senderHome = std::make_unique<QTemporaryDir>(scratchRoot() + u"/send-XXXXXX"_s);
        m_files = std::make_unique<QTemporaryDir>(scratchRoot() + u"/files-XXXXXX"_s);
    }

    // A test that failed half-way leaves no receiver holding the port for the next.
    void cleanup()
    {
        // The exchange empties the member while the loop walks the old list, so the next test
        // starts with no receivers recorded.
        for (const QPointer<QProcess> &p : std::exchange(m_receivers, {})) {
            if (p && p->state() != QProcess::NotRunning) {
                // kill() returns at once, hence the wait for the process to be really gone.
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // In these rows status 0 goes with text on stdout and status 2 with text on stderr. Values are
    // streamed in the order of the columns, whose names and types must match the QFETCH lines.
    void helpAndUsageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onStdout");
        QTest::addColumn<QString>("expected");
        const QString en = u"en_US.UTF-8"_s;
        QTest::newRow("--help") << QStringList{u"--help"_s} << en << 0 << true << u"Commands:"_s;
        QTest::newRow("-h") << QStringList{u"-h"_s} << en << 0 << true << u"usage: wispline-cli COMMAND"_s;
        // Cut after the major number, so a new minor version does not break the row.
        QTest::newRow("--version") << QStringList{u"--version"_s} << en << 0 << true << u"wispline-cli 1."_s;
        QTest::newRow("send --help") << QStringList{u"send"_s, u"--help"_s} << en << 0 << true << u"WISPLINE_PIN"_s;
        QTest::newRow("receive --help") << QStringList{u"receive"_s, u"-h"_s} << en << 0 << true << u"--once"_s;
        QTest::newRow("devices --help") << QStringList{u"devices"_s, u"--help"_s} << en << 0 << true << u"--via"_s;
        QTest::newRow("identity --help") << QStringList{u"identity"_s, u"--help"_s} << en << 0 << true
                                         << u"usage: wispline-cli identity"_s;
        QTest::newRow("help in Chinese") << QStringList{u"--help"_s} << chinese << 0 << true << u"命令:"_s;
        QTest::newRow("no command") << QStringList{} << en << 2 << false << u"COMMAND is missing"_s;
        QTest::newRow("unknown command") << QStringList{u"fly"_s} << en << 2 << false << u"unknown command \"fly\""_s;
        QTest::newRow("unknown option") << QStringList{u"send"_s, u"--to"_s, u"10.77.0.1"_s, u"--fast"_s, u"f"_s}
                                        << en << 2 << false << u"unknown option \"--fast\""_s;
        // 99999 is above 65535, the highest port; the message must quote the whole value, host
        // included.
        QTest::newRow("bad port") << QStringList{u"send"_s, u"--to"_s, u"10.77.0.1:99999"_s, u"f"_s} << en << 2
                                  << false << u"invalid value for --to: \"10.77.0.1:99999\""_s;
        QTest::newRow("no receiver") << QStringList{u"send"_s, u"f"_s} << en << 2 << false << u"--to HOST is missing"_s;
        QTest::newRow("no files") << QStringList{u"send"_s, u"--to"_s, u"10.77.0.1"_s} << en << 2 << false
                                  << u"FILE is missing"_s;
        QTest::newRow("value missing") << QStringList{u"receive"_s, u"--pin"_s} << en << 2 << false
                                       << u"--pin needs a value"_s;
        QTest::newRow("bad seconds") << QStringList{u"devices"_s, u"--seconds"_s, u"0"_s} << en << 2 << false
                                     << u"invalid value for --seconds: \"0\""_s;
        QTest::newRow("extra argument") << QStringList{u"identity"_s, u"now"_s} << en << 2 << false
                                        << u"unexpected argument \"now\""_s;
        // FILE is missing here as well, yet the unknown option must be named.
        QTest::newRow("usage error in Chinese") << QStringList{u"send"_s, u"--to"_s, u"10.77.0.1"_s, u"--fast"_s}
                                                << chinese << 2 << false << u"未知选项 \"--fast\""_s;
    }
    void helpAndUsageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, language);
        QFETCH(int, status);
        QFETCH(bool, onStdout);
        QFETCH(QString, expected);
        QByteArray out, err;
        // No receiver is running, so the rows have to finish without a peer.
        QCOMPARE(m_lan->run(2, QStringList{cliPath()} + args, &out, &err, 30000, homeEnv(m_senderHome->path(), language)),
                 status);
        const QByteArray &shown = onStdout ? out : err;
        QVERIFY2(shown.contains(expected.toUtf8()), (out + err).constData());
        // A usage error must also show the usage line, in the language of the row.
        if (status == 2)
            QVERIFY2(err.contains(language == chinese ? "用法:" : "usage:"), err.constData());
    }

    // Into a log: whole lines only, one per file, the learnt fingerprint, 100 % only once the
    // receiver has answered, and a summary on both sides.
    void progressIntoAFileAndOutcomes()
    {
        // The sizes fix the texts below with 1024 bytes to a KB: 300000 / 1024 gives 293.0 KB, the
        // total 301000 / 1024 gives 293.9 KB, and 1000 stays in bytes.
        const QStringList paths{makeFile(u"a.bin"_s, 1000), makeFile(u"b.bin"_s, 300'000), makeFile(u"c.txt"_s, 0)};
        QByteArray receiverOut;
        QProcess *receiver = startReceiver({u"--yes"_s, u"--once"_s}, homeEnv(m_receiverHome->path()), &receiverOut);
        QVERIFY(receiver);
        // Taken from the receiver's own output, to compare with what the sender reports having
        // learnt.
        const QString fingerprint =
            QRegularExpression(u"fingerprint ([0-9A-F]{64})"_s).match(QString::fromUtf8(receiverOut)).captured(1);
        QByteArray out, err;
        QCOMPARE(send(QStringList{u"--to"_s, m_lan->address(1)} + paths, homeEnv(m_senderHome->path()), &out, &err), 0);
        // Carriage returns and escape sequences redraw a terminal line and would garble a log.
        QVERIFY2(!err.contains('\r') && !err.contains('\x1b'), err.constData());
        for (const char *line : {"File 1 of 3: a.bin (1000 B)", "File 2 of 3: b.bin (293.0 KB)", "File 3 of 3: c.txt (0 B)",
                                 "100% file 3 of 3, 293.9 KB of 293.9 KB", "3 files, 293.9 KB in ", "Waiting for "})
            QVERIFY2(err.contains(line), (line + "\n"_ba + err).constData());
        QVERIFY2(err.contains("has the fingerprint " + fingerprint.toUtf8()), err.constData());
        QVERIFY2(!err.contains("Warning"), err.constData());
        // The empty c.txt adds no bytes, so all 301000 are already sent after b.bin; the count
        // shows that 100% is not printed at that point too.
        QCOMPARE(err.count("100%"), 1);
        QVERIFY2(out.startsWith("sent 3 file(s) to "), out.constData());

        QVERIFY(finishes(receiver, &receiverOut));
        QCOMPARE(receiver->exitCode(), 0);
        QVERIFY2(receiverOut.contains("received 3 of 3 file(s) from "), receiverOut.constData());
        QVERIFY2(!receiverOut.contains("failed "), receiverOut.constData());

        // Another receiver at the same address: a new fingerprint where the old was trusted.
        QTemporaryDir otherHome(scratchRoot() + u"/other-XXXXXX"_s);
        // startReceiver() appends, so the first receiver's "listening" line would otherwise match
        // before the second one is up.
        receiverOut.clear();
        receiver = startReceiver({u"--yes"_s, u"--once"_s}, homeEnv(otherHome.path()), &receiverOut);
        QVERIFY(receiver);
        // Same sender home as before, so the old fingerprint is still known. The change is
        // reported, but the send still succeeds.
        QCOMPARE(send(QStringList{u"--to"_s, m_lan->address(1), paths.first()}, homeEnv(m_senderHome->path()), &out, &err),
                 0);
        QVERIFY2(err.contains("was trusted before with another fingerprint (" + fingerprint.toUtf8() + ")"),
                 err.constData());
        QVERIFY(finishes(receiver, &receiverOut));
    }

    void pinFromTheEnvironment()
    {
        const QString path = makeFile(u"secret.txt"_s, 10);
        QByteArray receiverOut;
        QProcess *receiver = startReceiver({u"--yes"_s, u"--pin"_s, u"2468"_s},
                                           homeEnv(m_receiverHome->path()), &receiverOut);
        QVERIFY(receiver);
        QByteArray out, err;
        // No terminal to ask on: without the PIN it is refused, not asked for.
        QCOMPARE(send({u"--to"_s, m_lan->address(1), path}, homeEnv(m_senderHome->path()), &out, &err), 1);
        QVERIFY2(err.contains("The receiver asks for a PIN"), err.constData());
        QCOMPARE(send({u"--to"_s, m_lan->address(1), path}, homeEnv(m_senderHome->path()) << u"WISPLINE_PIN=2468"_s,
                      &out, &err),
                 0);
        receiver->terminate();
        QVERIFY(finishes(receiver, &receiverOut));
        QVERIFY2(receiverOut.contains("saved " + m_receiverHome->filePath(u"Downloads/Wispline/secret.txt"_s).toUtf8()),
                 receiverOut.constData());
    }

    // The receive holds the store; the send in the same home reads it and says once that it
    // keeps no record.
    void sendBesideARunningReceive()
    {
        const QString path = makeFile(u"beside.txt"_s, 5);
        QByteArray receiverOut;
        QProcess *receiver = startReceiver({u"--yes"_s, u"--once"_s}, homeEnv(m_receiverHome->path()), &receiverOut);
        QVERIFY(receiver);
        QByteArray out, err;
        // The receiver's home is passed on purpose: both processes then meet at one store.
        QCOMPARE(send({u"--to"_s, m_lan->address(1), path}, homeEnv(m_receiverHome->path()), &out, &err), 0);
        QCOMPARE(err.count("this transfer will not be recorded"), 1);
        QVERIFY(finishes(receiver, &receiverOut));
        QCOMPARE(receiver->exitCode(), 0);
        QVERIFY2(receiverOut.contains("saved "), receiverOut.constData());
    }

    // Chinese texts for a Chinese system; the lines scripts read are the same as in English.
    void languageOfOutput()
    {
        const QString path = makeFile(u"notes.txt"_s, 5);
        QByteArray receiverOut;
        QProcess *receiver =
            startReceiver({u"--yes"_s, u"--once"_s}, homeEnv(m_receiverHome->path(), chinese), &receiverOut);
        QVERIFY(receiver);
        QByteArray out, err;
        QCOMPARE(send({u"--to"_s, m_lan->address(1), path}, homeEnv(m_senderHome->path(), chinese), &out, &err), 0);
        QVERIFY2(err.contains("第 1/1 个文件: notes.txt"), err.constData());
        QVERIFY2(out.contains("已发送 1 个文件给"), out.constData());
        QVERIFY(finishes(receiver, &receiverOut));
        QVERIFY2(receiverOut.contains("来自"), receiverOut.constData());
        // The multiline option lets ^ and $ match at each line, so the whole line must be as in
        // English, wherever it stands in the output.
        QVERIFY2(QRegularExpression(u"^listening on port 53317 fingerprint [0-9A-F]{64}$"_s,
                                    QRegularExpression::MultilineOption)
                     .match(QString::fromUtf8(receiverOut))
                     .hasMatch(),
                 receiverOut.constData());
        // The newlines on both sides demand a complete line with nothing translated around the
        // path.
        QVERIFY2(receiverOut.contains("\nsaved " + m_receiverHome->filePath(u"Downloads/Wispline/notes.txt"_s).toUtf8()
                                      + "\n"),
                 receiverOut.constData());
        // devices prints JSON lines in every language.
        QByteArray devices;
        QCOMPARE(m_lan->run(2, {cliPath(), u"devices"_s, u"--seconds"_s, u"1"_s, u"--via"_s, u"probe"_s}, &devices,
                            nullptr, 30000, homeEnv(m_senderHome->path(), chinese)),
                 0);
        // Splitting leaves an empty piece after the last newline, which is let through.
        for (const QByteArray &line : devices.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith('{'), devices.constData());
    }
};

// Provides a QCoreApplication without a GUI; the waits and QProcess need its event handling.
QTEST_GUILESS_MAIN(TestCliUsability)
#include "test_cli_usability.moc"
