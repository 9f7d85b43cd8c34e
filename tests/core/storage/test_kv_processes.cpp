// The store across processes: the lock between two processes, and a writer killed at random
// moments. The child processes are this executable, switched into a child role by the
// environment before QtTest runs.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include "core/storage/kv/kv_collection.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char kRoleVariable[] = "WISPLINE_KV_CHILD_ROLE";
constexpr char kDirVariable[] = "WISPLINE_KV_CHILD_DIR";
constexpr int kWriterKeys = 13;
constexpr qint64 kWriterMaxMs = 20000; // a writer stops by itself even if nobody kills it

// Write n sets "v<n mod 13>" to this value, then "counter" to n.
KvValue payload(qint64 n)
{
    return KvMap{{u"n"_s, n}, {u"text"_s, QString(int(n * 37 % 1500), QChar(u'a' + int(n % 26)))}};
}

QString valueKey(qint64 n)
{
    return u"v%1"_s.arg(n % kWriterKeys);
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// Continues the sequence of writes from what the collection holds.
int runWriter(const QString &dir)
{
    try {
        const std::unique_ptr<KvCollection> c = KvCollection::open(dir, u"settings"_s);
        qint64 n = c->get(u"counter"_s).toInt();
        say(u"ready %1"_s.arg(n));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kWriterMaxMs) {
            ++n;
            if (!c->put(valueKey(n), payload(n)) || !c->put(u"counter"_s, n))
                return 4;
        }
        return 0;
    } catch (const KvError &e) {
        say(u"error %1"_s.arg(e.message()));
        return 3;
    }
}

// Holds the collection open until its standard input closes.
int runHolder(const QString &dir)
{
    try {
        const std::unique_ptr<KvCollection> c = KvCollection::open(dir, u"settings"_s);
        c->put(u"holder"_s, true);
        say(u"locked"_s);
        while (std::fgetc(stdin) != EOF) {
        }
        return 0;
    } catch (const KvError &e) {
        say(u"error %1"_s.arg(e.message()));
        return 3;
    }
}

// Tries once to open the collection.
int runProbe(const QString &dir)
{
    try {
        KvCollection::open(dir, u"settings"_s);
        say(u"opened"_s);
        return 0;
    } catch (const KvError &e) {
        say(u"error %1"_s.arg(e.message()));
        return 5;
    }
}

} // namespace

class TestKvProcesses final : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_tmp;

    QString dir() const { return m_tmp->path(); }

    void startChild(QProcess &process, const char *role)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
        env.insert(QString::fromLatin1(kDirVariable), dir());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(process.waitForStarted(5000));
    }

    static QString readLine(QProcess &process)
    {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine() && timer.elapsed() < 10000)
            process.waitForReadyRead(500);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>(wispline::test::scratchRoot() + u"/kvp-XXXXXX"_s);
        QVERIFY(m_tmp->isValid());
    }

    void secondProcessCannotOpen()
    {
        const std::unique_ptr<KvCollection> held = KvCollection::open(dir(), u"settings"_s);
        QProcess probe;
        startChild(probe, "probe");
        QVERIFY(probe.waitForFinished(10000));
        const QString line = QString::fromUtf8(probe.readAll()).trimmed();
        QCOMPARE(probe.exitCode(), 5);
        QVERIFY2(line.startsWith(u"error "_s) && line.contains(u"settings.lock is locked"_s)
                     && line.contains(u"already open elsewhere"_s),
                 qPrintable(line));

        held->close();
        QProcess again;
        startChild(again, "probe");
        QVERIFY(again.waitForFinished(10000));
        QCOMPARE(again.exitCode(), 0);
    }

    void lockOfAKilledHolderIsReleased()
    {
        QProcess holder;
        startChild(holder, "holder");
        QCOMPARE(readLine(holder), u"locked"_s);
        QVERIFY_THROWS_EXCEPTION(KvError, KvCollection::open(dir(), u"settings"_s));

        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        // The lock file is left behind, but its lock died with the process.
        QVERIFY(QFile::exists(dir() + u"/settings.lock"_s));
        const std::unique_ptr<KvCollection> c = KvCollection::open(dir(), u"settings"_s);
        QCOMPARE(c->get(u"holder"_s), KvValue(true));
    }

    // Each round a writer continues the sequence of writes and is killed at a random moment;
    // every reopen must succeed and show a prefix of the sequence.
    void killedWriterLeavesAPrefix()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        qint64 previous = 0;
        int interruptedCompactions = 0;
        static int recoveries = 0;
        recoveries = 0;
        static QtMessageHandler forward = nullptr;
        forward = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text == u"Recovering corrupted box.")
                ++recoveries;
            else
                forward(type, context, text);
        });
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(forward); });
        for (int round = 0; round < 15; ++round) {
            QProcess writer;
            startChild(writer, "writer");
            const QString ready = readLine(writer);
            QCOMPARE(ready, u"ready %1"_s.arg(previous));
            QThread::msleep(random.bounded(5, 150));
            writer.kill();
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            if (QFile::exists(dir() + u"/settings.wkvc"_s))
                ++interruptedCompactions;
            std::unique_ptr<KvCollection> c;
            try {
                c = KvCollection::open(dir(), u"settings"_s);
            } catch (const KvError &e) {
                QFAIL(qPrintable(u"round %1: %2"_s.arg(round).arg(e.message())));
            }
            QVERIFY(!QFile::exists(dir() + u"/settings.wkvc"_s));
            const qint64 counter = c->get(u"counter"_s).toInt();
            QVERIFY2(counter >= previous, qPrintable(u"round %1: %2 < %3"_s.arg(round).arg(counter).arg(previous)));
            // The writes up to "counter = n" are all there; the next one may be too.
            for (qint64 j = 0; j < kWriterKeys; ++j) {
                qint64 expected = counter - ((counter - j) % kWriterKeys + kWriterKeys) % kWriterKeys;
                const KvValue value = c->get(u"v%1"_s.arg(j));
                const qint64 next = counter + 1;
                if (next % kWriterKeys == j && value == payload(next))
                    continue;
                if (expected < 1)
                    QVERIFY2(value.isNull(), qPrintable(u"round %1, v%2"_s.arg(round).arg(j)));
                else
                    QVERIFY2(value == payload(expected),
                             qPrintable(u"round %1, v%2: %3 instead of n=%4"_s.arg(round).arg(j).arg(
                                 value.value(u"n"_s).debugString()).arg(expected)));
            }
            previous = counter;
        }
        // SIGKILL does not split a single write() of a frame, so damaged tails are rare here; the
        // collection tests build them by hand.
        qInfo("%lld writes; of 15 kills, %d left a compaction file and %d a damaged tail", previous,
              interruptedCompactions, recoveries);
        QVERIFY2(previous > 15, "the writers made too little progress to mean anything");
    }
};

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv(kRoleVariable);
    if (!role.isEmpty()) {
        const QString dir = qEnvironmentVariable(kDirVariable);
        if (role == "writer")
            return runWriter(dir);
        if (role == "holder")
            return runHolder(dir);
        return runProbe(dir);
    }
    QCoreApplication app(argc, argv);
    TestKvProcesses test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_kv_processes.moc"
