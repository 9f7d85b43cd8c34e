// A real browser against wispline-cli on the private LAN: headless Chromium on host 2 opens the
// address the CLI prints on host 1, sends files that arrive whole once they are accepted, is told
// when they are declined, and downloads shared files whole; tokens that are not open get 404, and
// the printed QR code reads back as the address. Prints the speeds beside wispline-cli's own.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/file_hash.h"
#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

// Drives a CLI process on host 1 and a Python browser driver on host 2, and judges both by their
// printed output and the files they leave. startShareHost polls the CLI's output until the address
// shows and picks out the QR lines, which decodeCode turns into a bitmap for zbarimg; drive passes
// the address to the driver and returns its result, status and seconds lines. The LAN and the
// directory of source files last for the whole run, while both homes are new for each test. Hosts
// are recorded in m_hosts so that cleanup can end them before the next test starts its own.
QStringList homeEnv(const QString &home)
{
    return {u"HOME="_s + home, u"XDG_CONFIG_HOME="_s + home + u"/.config"_s,
            u"XDG_DATA_HOME="_s + home + u"/.local/share"_s, u"XDG_DOCUMENTS_DIR="_s + home + u"/Documents"_s};
}

// The modules of a QR code drawn in block characters (light cells drawn), as a plain bitmap.
QByteArray bitmapOfTerminalCode(const QStringList &lines, int scale)
{
    // One text line carries two rows of modules. A drawn half is light, so an upper half block
    // gives top false and bottom true, and a space gives true for both; true means dark.
    QList<QList<bool>> rows;
    for (const QString &line : lines) {
        QList<bool> top, bottom;
        for (const QChar c : line) {
            top.append(!(c == QChar(0x2588) || c == QChar(0x2580)));
            bottom.append(!(c == QChar(0x2588) || c == QChar(0x2584)));
        }
        rows.append(top);
        rows.append(bottom);
    }
    const int height = static_cast<int>(rows.size());
    const int width = height ? static_cast<int>(rows.constFirst().size()) : 0;
    QByteArray out = "P1\n" + QByteArray::number(width * scale) + ' ' + QByteArray::number(height * scale) + '\n';
    // Each module becomes a square of scale by scale pixels: at scale 4, pixels 0 to 3 come from
    // module 0. In this bitmap format 1 is black. A row shorter than the first is filled up with
    // light pixels, since value() gives false past the end.
    for (int y = 0; y < height * scale; ++y) {
        for (int x = 0; x < width * scale; ++x)
            out += rows.at(y / scale).value(x / scale) ? "1 " : "0 ";
        out += '\n';
    }
    return out;
}

double mebibytesPerSecond(qint64 bytes, double seconds)
{
    // A time of 0, which secondsIn gives when the driver printed none, yields 0 instead of a
    // division by zero.
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

} // namespace

class TestBrowserShareLan final : public QObject {
    Q_OBJECT

    std::unique_ptr<Lan> m_lan;
    // init replaces both homes before each test, so files saved by one test do not count in the
    // next.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_browserHome;
    std::unique_ptr<QTemporaryDir> m_files;
    QString m_driver;
    // The instances started on host 1; one a failed check left running is stopped after it.
    QList<QPointer<QProcess>> m_hosts;
    static inline constexpr qint64 bigSize = 200LL * 1024 * 1024;

    // Writes size bytes under m_files and returns the path, or an empty string if the file cannot
    // be opened. The random MiB is made once and reused, which keeps 200 MiB quick to produce.
    QString makeFile(const QString &name, qint64 size)
    {
        QFile f(m_files->filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (char &c : block)
            c = static_cast<char>(QRandomGenerator::global()->generate());
        // The last piece may be short: 3 MiB + 5 takes four rounds, the fourth writing 5 bytes,
        // after which left is negative and the loop ends.
        for (qint64 left = size, n = 0; left > 0; left -= block.size(), ++n) {
            // Each MiB made different from the last, so a piece lost or repeated changes the hash.
            block[0] = static_cast<char>(n);
            // With the high byte of the counter here, the pieces stay different for up to 65536
            // rounds.
            block[1] = static_cast<char>(n >> 8);
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        }
        return f.fileName();
    }

    // Starts `wispline-cli ARGS` on host 1 and waits for its share address; fills the QR lines.
    QProcess *startShareHost(const QStringList &args, QString *url, QStringList *codeLines, QByteArray *out)
    {
        QProcess *p = m_lan->start(1, QStringList{cliPath()} + args, homeEnv(m_home->path()));
        // Recorded before the wait, so cleanup also stops a host that never printed an address.
        m_hosts.append(p);
        static const QRegularExpression address(u"share address (https://\\S+)"_s);
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
            QTest::qWait(50);
            *out += p->readAllStandardOutput();
            // The whole output is decoded again each time, because a read may end in the middle of
            // a multi-byte character such as a block.
            const QString text = QString::fromUtf8(*out);
            if (const auto m = address.match(text); m.hasMatch()) {
                *url = m.captured(1);
                // Callers pass the same list for a second host, so the first one's code has to go.
                codeLines->clear();
                for (const QString &line : text.split(u'\n')) {
                    // A line belongs to the code if it holds nothing but spaces and the three
                    // block characters: their counts then add up to its length.
                    if (!line.isEmpty() && line.count(u' ') + line.count(QChar(0x2588)) + line.count(QChar(0x2580))
                                                   + line.count(QChar(0x2584))
                                               == line.size())
                        codeLines->append(line);
                }
                return p;
            }
        }
        qWarning() << "no share address:" << *out << p->readAllStandardError();
        return nullptr;
    }

    // Runs the browser driver on host 2; its output.
    QByteArray drive(const QStringList &args, int *status = nullptr)
    {
        QByteArray out, err;
        const int code = m_lan->run(2, QStringList{u"/usr/bin/python3"_s, m_driver} + args, &out, &err, 280000,
                                    homeEnv(m_browserHome->path()));
        if (status)
            *status = code;
        // A failing driver is just logged here; the callers notice it because the output lacks the
        // line they look for.
        if (code != 0)
            qWarning() << "driver:" << out << err.right(2000);
        return out;
    }

    // The seconds the driver reports, or 0 if it printed no such line.
    static double secondsIn(const QByteArray &out)
    {
        static const QRegularExpression seconds(u"seconds ([0-9.]+)"_s);
        const auto m = seconds.match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1).toDouble() : 0;
    }

    // Returns the text zbarimg reads from the drawn code. If the image cannot be written or the
    // reader gives nothing, the result is empty, and the callers' comparison with the address
    // fails.
    QString decodeCode(const QStringList &lines)
    {
        QTemporaryDir dir;
        QFile image(dir.filePath(u"code.pbm"_s));
        if (!image.open(QIODevice::WriteOnly))
            return {};
        image.write(bitmapOfTerminalCode(lines, 4));
        // Closed first, so that all the bytes are in the file when the other process opens it.
        image.close();
        QProcess reader;
        reader.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, image.fileName()});
        reader.waitForFinished(20000);
        return QString::fromUtf8(reader.readAllStandardOutput().trimmed());
    }

    // Asks the process to end and returns its exit code, or -1 if it still runs after 15 seconds;
    // cleanup then kills it. What it printed while ending is added to out, so checks on those
    // lines must come after this call.
    int stop(QProcess *p, QByteArray *out)
    {
        p->terminate();
        if (!p->waitForFinished(15000))
            return -1;
        *out += p->readAllStandardOutput();
        return p->exitCode();
    }

private Q_SLOTS:
    // A skip in here skips the whole run, so the tools are looked for before the LAN is built.
    void initTestCase()
    {
        WISPLINE_REQUIRE_LAN();
        for (const QString &tool : {u"/usr/bin/chromium"_s, u"/usr/bin/chromedriver"_s})
            if (!QFileInfo(tool).isExecutable())
                QSKIP(qPrintable(u"[harness-skip] %1 is not installed (scripts/setup installs it)"_s.arg(tool)));
        if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
            QSKIP("[harness-skip] zbarimg is not installed (scripts/setup installs it)");
        m_driver = QStringLiteral(WISPLINE_TEST_SOURCE_DIR) + u"/e2e/browser_share_driver.py"_s;
        m_lan = std::make_unique<Lan>(u"wlbr"_s, 2);
        QVERIFY(m_lan->isUp());
        m_files = std::make_unique<QTemporaryDir>(scratchRoot() + u"/browser-files-XXXXXX"_s);
        QVERIFY(m_files->isValid());
    }

    // Runs after each test, failed ones included. A host left alive would keep port 53317 from the
    // next one. The pointer is null if the process object is already gone.
    void cleanup()
    {
        for (const QPointer<QProcess> &p : std::as_const(m_hosts)) {
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        m_hosts.clear();
    }

    // Assigning the new directories deletes the old ones; cleanup of the previous test has stopped
    // the hosts that used them by then.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>(scratchRoot() + u"/browser-host-XXXXXX"_s);
        m_browserHome = std::make_unique<QTemporaryDir>(scratchRoot() + u"/browser-XXXXXX"_s);
    }

    void browserSendsFilesTheReceiverAnswers()
    {
        const QStringList names{u"notes.txt"_s, u"照片 one.bin"_s, u"big.bin"_s};
        // Less than one block, a size that is no multiple of a MiB, and a large one.
        const QList<qint64> sizes{1000, 3 * 1024 * 1024 + 5, bigSize};
        QStringList paths;
        for (qsizetype i = 0; i < names.size(); ++i)
            paths.append(makeFile(names.at(i), sizes.at(i)));

        // Accepted: every file arrives whole.
        QString url;
        QStringList code;
        QByteArray out;
        QProcess *receiver = startShareHost({u"receive"_s, u"--browser"_s, u"--yes"_s, u"--once"_s}, &url, &code, &out);
        QVERIFY(receiver);
        QVERIFY2(QRegularExpression(u"^https://10\\.77\\.0\\.1:53317/[0-9a-f]{32}/$"_s).match(url).hasMatch(),
                 qPrintable(url));
        QCOMPARE(decodeCode(code), url);
        const QByteArray result = drive(QStringList{u"upload"_s, url} + paths);
        QVERIFY2(result.contains("result ok"), result.constData());
        // With --once the receiver ends by itself after the transfer; waiting for that means its
        // exit code is final and the files are complete before they are hashed.
        QTRY_COMPARE_WITH_TIMEOUT(receiver->state(), QProcess::NotRunning, 30000);
        out += receiver->readAllStandardOutput();
        QCOMPARE(receiver->exitCode(), 0);
        const QString saved = m_home->filePath(u"Downloads/Wispline/"_s);
        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(QFileInfo(saved + names.at(i)).size(), sizes.at(i));
            QCOMPARE(sha256Of(saved + names.at(i)), sha256Of(paths.at(i)));
        }
        const double uploadSeconds = secondsIn(result);

        // Declined (no terminal to ask, no --yes): the page says so, nothing is saved.
        QByteArray declineOut;
        QString secondUrl;
        // Without --once this host stays up after declining, so it can answer the status requests
        // below.
        QProcess *decliner = startShareHost({u"receive"_s, u"--browser"_s}, &secondUrl, &code, &declineOut);
        QVERIFY(decliner);
        const QByteArray declined = drive({u"upload"_s, secondUrl, paths.at(0)});
        QVERIFY2(declined.contains("result error The receiver declined."), declined.constData());
        // The first run's token, and one never given, lead nowhere.
        QVERIFY(url != secondUrl);
        QCOMPARE(drive({u"status"_s, url}).trimmed(), QByteArray("status 404"));
        // The made-up token has the right length and digits, so the 404 is not owed to its form.
        QCOMPARE(drive({u"status"_s, u"https://10.77.0.1:53317/0123456789abcdef0123456789abcdef/"_s}).trimmed(),
                 QByteArray("status 404"));
        // The open token still answers after the decline, which shows that the 404s came from a
        // working server.
        QCOMPARE(drive({u"status"_s, secondUrl}).trimmed(), QByteArray("status 200"));
        QCOMPARE(stop(decliner, &declineOut), 0);
        // A declined notes.txt saved under a new name would make this four.
        QCOMPARE(QDir(saved).entryList(QDir::Files).size(), names.size());

        // The same large file from wispline-cli on the same LAN, for comparison.
        QByteArray cliOut;
        QString unused;
        // The sender here is no browser, but startShareHost waits for the share address, which
        // needs --browser.
        QProcess *cliReceiver = startShareHost({u"receive"_s, u"--browser"_s, u"--yes"_s, u"--once"_s}, &unused, &code, &cliOut);
        QVERIFY(cliReceiver);
        QElapsedTimer timer;
        timer.start();
        QByteArray sendErr;
        QCOMPARE(m_lan->run(2, {cliPath(), u"send"_s, u"--to"_s, m_lan->address(1), paths.at(2)}, nullptr, &sendErr,
                            240000, homeEnv(m_browserHome->path())),
                 0);
        // Measured around the whole command, so process start counts too.
        const double cliSeconds = timer.elapsed() / 1000.0;
        QTRY_COMPARE_WITH_TIMEOUT(cliReceiver->state(), QProcess::NotRunning, 30000);
        // Both rates count the bytes of big.bin alone; the other two files add about 3 MiB to the
        // browser's 200. The figures are printed and not checked.
        qInfo("upload of %lld MiB and two small files: browser %.1f MiB/s (%.2f s), wispline-cli send %.1f MiB/s "
              "(%.2f s, large file alone, offer and connection included)",
              bigSize >> 20, mebibytesPerSecond(bigSize, uploadSeconds), uploadSeconds,
              mebibytesPerSecond(bigSize, cliSeconds), cliSeconds);
    }

    void browserDownloadsSharedFiles()
    {
        // Non-ASCII survives through filename*; quotes Chromium itself replaces in what it saves.
        const QStringList names{u"报告 final.txt"_s, u"large.bin"_s};
        const QList<qint64> sizes{4321, bigSize};
        QStringList paths;
        for (qsizetype i = 0; i < names.size(); ++i)
            paths.append(makeFile(names.at(i), sizes.at(i)));
        QString url;
        QStringList code;
        QByteArray out;
        QProcess *sharer = startShareHost(QStringList{u"share"_s} + paths, &url, &code, &out);
        QVERIFY(sharer);
        QCOMPARE(decodeCode(code), url);
        QTemporaryDir downloads(scratchRoot() + u"/browser-downloads-XXXXXX"_s);
        const QByteArray result = drive({u"download"_s, url, downloads.path(), QString::number(names.size())});
        QVERIFY2(result.contains("result ok"), result.constData());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString got = downloads.filePath(names.at(i));
            // On failure the message lists what was saved, which shows a file that arrived under a
            // changed name.
            QVERIFY2(QFileInfo::exists(got), qPrintable(QDir(downloads.path()).entryList().join(u", "_s)));
            QCOMPARE(sha256Of(got), sha256Of(paths.at(i)));
        }
        // The page's visitor is listed; stopping the share ends it.
        QCOMPARE(stop(sharer, &out), 0);
        // In either language the line names the browser's address.
        QVERIFY2(out.contains("10.77.0.2"), out.constData());
        const double seconds = secondsIn(result);
        qInfo("download of %lld MiB and a small file: browser %.1f MiB/s (%.2f s)", bigSize >> 20,
              mebibytesPerSecond(bigSize, seconds), seconds);
    }
};

QTEST_GUILESS_MAIN(TestBrowserShareLan)
#include "test_browser_share_lan.moc"
