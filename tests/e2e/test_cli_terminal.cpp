// wispline-cli send as a person at a terminal meets it: the progress redrawn on one line, and a
// receiver's PIN asked for with the typing hidden. The sender runs on a pseudo-terminal the test
// holds the other end of; the receiver is on the same host, reached over loopback.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "support/file_hash.h"
#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

QStringList homeEnv(const QString &home)
{
    return {u"HOME="_s + home, u"XDG_CONFIG_HOME="_s + home + u"/.config"_s,
            u"XDG_DATA_HOME="_s + home + u"/.local/share"_s, u"XDG_DOCUMENTS_DIR="_s + home + u"/Documents"_s,
            u"LC_ALL="_s, u"LC_MESSAGES="_s, u"LANG=en_US.UTF-8"_s, u"LANGUAGE=en_US"_s};
}

} // namespace

class TestCliTerminal final : public QObject {
    Q_OBJECT

    std::unique_ptr<Lan> m_lan;
    std::unique_ptr<QTemporaryDir> m_receiverHome;
    std::unique_ptr<QTemporaryDir> m_senderHome;
    std::unique_ptr<QTemporaryDir> m_files;
    QPointer<QProcess> m_receiver;
    // The test's end of the sender's terminal, the sender, and all it showed there.
    int m_terminal = -1;
    pid_t m_child = -1;
    int m_childStatus = -1;
    QByteArray m_screen;

    QProcess *startReceiver(const QStringList &options)
    {
        QProcess *p = m_lan->start(1, QStringList{cliPath(), u"receive"_s} + options, homeEnv(m_receiverHome->path()));
        static const QRegularExpression listening(u"listening on port 53317 fingerprint [0-9A-F]{64}\n"_s);
        QByteArray out;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
            QTest::qWait(50);
            out += p->readAllStandardOutput();
            if (listening.match(QString::fromUtf8(out)).hasMatch())
                return p;
        }
        qWarning() << "receiver did not start:" << out << p->readAllStandardError();
        return nullptr;
    }

    // Runs COMMAND with a new pseudo-terminal as its standard input, output and error, and as its
    // controlling terminal. Output processing that turns "\n" into "\r\n" is off, so the screen
    // holds the bytes as the program wrote them.
    bool startOnTerminal(const QStringList &command, const QStringList &extraEnv)
    {
        // Everything the child needs is made before the fork: it only sets up the terminal and execs.
        QList<QByteArray> args;
        for (const QString &a : command)
            args.append(a.toLocal8Bit());
        QStringList env = QProcess::systemEnvironment();
        env.removeIf([](const QString &e) { return e.startsWith(u"WISPLINE_PIN="_s); });
        for (const QString &entry : extraEnv) {
            const QString name = entry.section(u'=', 0, 0) + u'=';
            env.removeIf([&](const QString &e) { return e.startsWith(name); });
            env.append(entry);
        }
        QList<QByteArray> envs;
        for (const QString &e : env)
            envs.append(e.toLocal8Bit());
        std::vector<char *> argv, envp;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray &e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int terminal = -1, slave = -1;
        if (::openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        termios t{};
        if (::tcgetattr(slave, &t) == 0) {
            t.c_oflag &= ~tcflag_t(ONLCR);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(terminal);
            ::close(slave);
            return false;
        }
        if (child == 0) {
            ::close(terminal);
            if (::login_tty(slave) != 0)
                ::_exit(127);
            ::execve(argv.front(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(slave);
        ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
        m_terminal = terminal;
        m_child = child;
        return true;
    }

    // What the terminal showed so far.
    const QByteArray &screen()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_terminal, buffer, sizeof buffer);
            if (n <= 0) // EAGAIN: nothing yet; EIO: the other end is closed
                break;
            m_screen.append(buffer, n);
        }
        return m_screen;
    }

    bool childEnded()
    {
        screen();
        if (m_child > 0 && ::waitpid(m_child, &m_childStatus, WNOHANG) == m_child)
            m_child = -1;
        return m_child < 0;
    }

    bool echoOn() const
    {
        termios t{};
        return ::tcgetattr(m_terminal, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

    bool type(const QByteArray &keys) { return ::write(m_terminal, keys.constData(), keys.size()) == keys.size(); }

private Q_SLOTS:
    void initTestCase()
    {
        WISPLINE_REQUIRE_LAN();
        m_lan = std::make_unique<Lan>(u"wltty"_s, 1);
        QVERIFY(m_lan->isUp());
        int terminal = -1, slave = -1;
        if (::openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0)
            QSKIP("[harness-skip] no pseudo-terminal can be opened here");
        ::close(terminal);
        ::close(slave);
    }

    void init()
    {
        m_receiverHome = std::make_unique<QTemporaryDir>(scratchRoot() + u"/recv-XXXXXX"_s);
        m_senderHome = std::make_unique<QTemporaryDir>(scratchRoot() + u"/send-XXXXXX"_s);
        m_files = std::make_unique<QTemporaryDir>(scratchRoot() + u"/files-XXXXXX"_s);
        m_screen.clear();
        m_childStatus = -1;
    }

    // A test that failed half-way leaves no process behind and the port free.
    void cleanup()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
        if (m_terminal >= 0) {
            ::close(m_terminal);
            m_terminal = -1;
        }
        if (m_receiver && m_receiver->state() != QProcess::NotRunning) {
            m_receiver->kill();
            m_receiver->waitForFinished(5000);
        }
    }

    void sendOnATerminal_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::newRow("progress") << QString();
        QTest::newRow("PIN asked for") << u"1234"_s;
    }
    void sendOnATerminal()
    {
        QFETCH(QString, pin);
        const qint64 size = 8LL * 1024 * 1024 + 5;
        const QString path = m_files->filePath(u"movie.bin"_s);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray block(1 << 16, Qt::Uninitialized);
            for (qint64 left = size; left > 0;) {
                for (qsizetype i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>((left + i) * 131);
                left -= f.write(block.constData(), std::min<qint64>(left, block.size()));
            }
        }
        // Not --once: the refused first attempt is a transfer of its own at the receiver, which the
        // sender ends when it gives it up, and --once would end with it.
        QStringList options{u"--yes"_s};
        if (!pin.isEmpty())
            options << u"--pin"_s << pin;
        m_receiver = startReceiver(options);
        QVERIFY(m_receiver);

        // No --pin and no WISPLINE_PIN: the terminal is the only way to the PIN.
        QVERIFY(startOnTerminal(m_lan->hostCommand(1, {cliPath(), u"send"_s, u"--to"_s, u"127.0.0.1"_s, path}),
                                homeEnv(m_senderHome->path())));
        if (!pin.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(screen().contains("PIN for "), m_screen.constData(), 30000);
            // A person types once the prompt shows; by then the echo must be off, or the PIN shows.
            QTRY_VERIFY_WITH_TIMEOUT(!echoOn(), 5000);
            QVERIFY(type(pin.toUtf8() + '\n'));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(childEnded(), m_screen.constData(), 60000);
        QVERIFY2(WIFEXITED(m_childStatus) && WEXITSTATUS(m_childStatus) == 0, m_screen.constData());
        screen();

        qsizetype lastAttempt = 0;
        if (!pin.isEmpty()) {
            // The prompt on a line of its own, even after the refused attempt's progress; then only
            // the new line the program prints for the Enter whose echo it turned off, and the next
            // attempt. The echo is back on for whatever runs next.
            static const QRegularExpression prompt(u"\nPIN for [^\r\n]*: \nWaiting for "_s);
            const QRegularExpressionMatch m = prompt.match(QString::fromUtf8(m_screen));
            QVERIFY2(m.hasMatch(), m_screen.constData());
            lastAttempt = m_screen.indexOf("\nPIN for ");
            QVERIFY(echoOn());
        }
        // From the first progress line on: the line redrawn in place ("\r", text, rest of the
        // old line cleared), the last at 100 %, then one new line, the summary and the result.
        const qsizetype firstRedraw = m_screen.indexOf('\r', lastAttempt);
        QVERIFY2(firstRedraw > 0, m_screen.constData());
        static const QRegularExpression oneLine(
            u"^(\r[^\r\n\x1b]*\x1b\\[K)*\r100% file 1 of 1, 8.0 MB of 8.0 MB[^\r\n\x1b]*\x1b\\[K\n"
            "1 file, 8.0 MB in [^\r\n\x1b]* on average\n"
            "sent 1 file\\(s\\) to [^\r\n\x1b]*\n$"_s);
        QVERIFY2(oneLine.match(QString::fromUtf8(m_screen.mid(firstRedraw))).hasMatch(), m_screen.constData());

        const QString saved = m_receiverHome->filePath(u"Downloads/Wispline/movie.bin"_s);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(saved).size(), size, 10000);
        QCOMPARE(sha256Of(saved), sha256Of(path));
    }
};

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "test_cli_terminal.moc"
