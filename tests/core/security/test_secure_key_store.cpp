// The file-backed secure key store: items persist for the user, the file is the owner's alone,
// and a process killed in the middle of a write never leaves an unreadable store behind.
#include <QtGlobal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "core/security/secure_key_store.h"
#include "support/test_env.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace wispline;

namespace {

#ifdef Q_OS_UNIX
mode_t modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}
#endif

void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestSecureKeyStore final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir{wispline::test::scratchRoot() + QStringLiteral("/keystore-XXXXXX")};

    QString freshPath()
    {
        static int n = 0;
        return m_dir.path() + QStringLiteral("/%1/data/Wispline/wispline_tls.json").arg(++n);
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifndef Q_OS_UNIX
        QSKIP("the owner-only file store is the store of Unix-like systems");
#endif
        QVERIFY(m_dir.isValid());
    }

    void itemsPersist()
    {
        const QString path = freshPath();
        {
            auto store = makePlatformSecureKeyStore(path);
            QCOMPARE(store->read(QStringLiteral("a")), std::nullopt); // no file yet
            store->write(QStringLiteral("a"), QStringLiteral("first"));
            store->write(QStringLiteral("b"), QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIE\n羽渡"));
            store->write(QStringLiteral("a"), QStringLiteral("second"));
        }
        auto again = makePlatformSecureKeyStore(path);
        QCOMPARE(again->read(QStringLiteral("a")), QStringLiteral("second"));
        QCOMPARE(again->read(QStringLiteral("b")), QStringLiteral("-----BEGIN PRIVATE KEY-----\nMIIE\n羽渡"));
        QCOMPARE(again->read(QStringLiteral("c")), std::nullopt);
    }

    void ownerOnly()
    {
#ifdef Q_OS_UNIX
        // Even with a permissive umask and a directory that already exists readable by all.
        const QString path = freshPath();
        const QString dir = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        const mode_t oldMask = ::umask(0);
        auto store = makePlatformSecureKeyStore(path);
        store->write(QStringLiteral("k"), QStringLiteral("v"));
        ::umask(oldMask);
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("wispline_tls.json")});
#endif
    }

    void unreadableContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut short") << QByteArray("{\"a\":\"fir");
        QTest::newRow("array") << QByteArray("[\"a\"]");
        QTest::newRow("item not a text") << QByteArray("{\"a\":1}");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }

    // Reading reports the failure; the next write starts a fresh object.
    void unreadableContent()
    {
        QFETCH(QByteArray, content);
        const QString path = freshPath();
        writeFile(path, content);
        auto store = makePlatformSecureKeyStore(path);
        QVERIFY_THROWS_EXCEPTION(SecureKeyStoreError, store->read(QStringLiteral("a")));
        store->write(QStringLiteral("a"), QStringLiteral("fresh"));
        QCOMPARE(store->read(QStringLiteral("a")), QStringLiteral("fresh"));
    }

    void unwritableLocation()
    {
#ifdef Q_OS_UNIX
        const QString blocker = m_dir.path() + QStringLiteral("/blocker");
        writeFile(blocker, "a file where a directory should be");
        auto store = makePlatformSecureKeyStore(blocker + QStringLiteral("/wispline_tls.json"));
        QVERIFY_THROWS_EXCEPTION(SecureKeyStoreError, store->write(QStringLiteral("a"), QStringLiteral("b")));
#endif
    }

    void defaultPathFollowsHome()
    {
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qunsetenv("XDG_DATA_HOME");
        const QString path = secureKeyStoreDefaultPath();
        qputenv("HOME", oldHome);
        if (!oldXdg.isNull())
            qputenv("XDG_DATA_HOME", oldXdg);
        QVERIFY2(path.startsWith(m_dir.path() + u'/'), qPrintable(path));
        QVERIFY(path.endsWith(QStringLiteral("/wispline_tls.json")));
    }

    // A child process writes in a loop and is killed at a random moment once its writes are
    // under way; every time the store must read back whole, with one of the child's values.
    void killDuringWrites()
    {
#ifdef Q_OS_UNIX
        const QString path = freshPath();
        const QString padding = QString(256 * 1024, u'x'); // a large item widens the window
        makePlatformSecureKeyStore(path)->write(QStringLiteral("keep"), QStringLiteral("untouched"));
        makePlatformSecureKeyStore(path)->write(QStringLiteral("key"), QStringLiteral("initial"));
        // Changes with every write, whether the file is replaced or rewritten in place.
        const auto versionOf = [&path]() {
            struct stat st{};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return QByteArray();
            return QByteArray::number(quint64(st.st_ino)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + ':'
                   + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(st.st_size));
        };

        for (int round = 0; round < 30; ++round) {
            const QByteArray before = versionOf();
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                auto store = makePlatformSecureKeyStore(path);
                for (int i = 0; i < 100000; ++i) {
                    try {
                        store->write(QStringLiteral("key"), QStringLiteral("value-%1-%2-").arg(round).arg(i) + padding);
                    } catch (...) {
                        ::_exit(3);
                    }
                }
                ::_exit(0);
            }
            // Wait (bounded) until a first write of the child has landed, then kill it at a
            // random point of a later one.
            for (int waited = 0; waited < 10000 && versionOf() == before; ++waited)
                ::usleep(1000);
            ::usleep(QRandomGenerator::global()->bounded(5000));
            ::kill(child, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(!WIFEXITED(status) || WEXITSTATUS(status) == 0, "the writer failed");

            auto store = makePlatformSecureKeyStore(path);
            std::optional<QString> value;
            try {
                value = store->read(QStringLiteral("key"));
                QCOMPARE(store->read(QStringLiteral("keep")), QStringLiteral("untouched"));
            } catch (const SecureKeyStoreError &e) {
                QFAIL(e.what());
            }
            QVERIFY(value);
            QVERIFY2(value->startsWith(QStringLiteral("value-%1-").arg(round)) && value->endsWith(padding),
                     qPrintable(value->left(40)));
        }
        // Leftovers of interrupted writes hold key material too: owner-only as well.
        const QFileInfo final(path);
        for (const QFileInfo &leftover : final.dir().entryInfoList(QDir::Files | QDir::Hidden))
            QCOMPARE(modeOf(leftover.filePath()), mode_t(0600));
#endif
    }
};

QTEST_GUILESS_MAIN(TestSecureKeyStore)
#include "test_secure_key_store.moc"
