// wispline-cli identity in an empty home: the first run makes the identity, the second finds
// it, and both print the same record whose fingerprint is the certificate file's.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include "core/network/protocol/json_fields.h"
#include "support/test_env.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace wispline;
using namespace wispline::test;

namespace {

// Runs the CLI as a separate process in a throwaway home and checks its exit status, its output
// and the files it leaves. runCli starts one process and gathers all of that in a Run;
// sameIdentityTwice calls it twice on one home, so the second call meets what the first one
// stored. The files are read after both runs and compared with the printed fingerprint.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runCli(const QString &home, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Where set, these would take precedence over HOME and lead the CLI out of the test's
    // directory.
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_DATA_DIRS"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(cliPath(), args);
    Run run;
    // On a timeout the process is killed and waited for, so none is left behind; the caller gets
    // status -1 and empty output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // An exit code means something just after a normal exit; a crash is reported as -1, which no
    // check here accepts.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestCliIdentity final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameIdentityTwice()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTemporaryDir home(scratchRoot() + QStringLiteral("/cli-identity-XXXXXX"));
        QVERIFY(home.isValid());

        QString fingerprints[2];
        for (QString &fingerprint : fingerprints) {
            const Run run = runCli(home.path(), {QStringLiteral("identity")});
            QVERIFY2(run.status == 0, run.err.constData());
            // One line of JSON on stdout.
            QVERIFY2(run.out.endsWith('\n') && run.out.count('\n') == 1, run.out.constData());
            const Json json = json_fields::parse(run.out.trimmed());
            // Compared as a list, so a key that is missing, added or moved fails.
            const std::vector<std::string> keys{"alias", "modelName", "deviceType", "fingerprint",
                                                "port", "protocolVersion", "address"};
            std::vector<std::string> actualKeys;
            for (const auto &item : json.items())
                actualKeys.push_back(item.key());
            QVERIFY(actualKeys == keys);
            QCOMPARE(json["deviceType"].get<std::string>(), std::string("desktop"));
            QCOMPARE(json["port"].get<int>(), 53317);
            QCOMPARE(json["protocolVersion"].get<std::string>(), std::string("2.0"));
            // The loopback-only namespace has no usable interface: the fallback address.
            QCOMPARE(json["address"].get<std::string>(), std::string("127.0.0.1"));
            fingerprint = json_fields::toQString(json["fingerprint"].get<std::string>());
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{64}$")).match(fingerprint).hasMatch(),
                     qPrintable(fingerprint));
        }
        QCOMPARE(fingerprints[1], fingerprints[0]);

        // The certificate file in the documents directory of that home, hashed here.
        const QString certPath = home.path() + QStringLiteral("/Documents/wispline_tls_cert.pem");
        // A missing or unreadable file gives an empty list, so the size check must come before
        // first().
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath);
        QCOMPARE(certs.size(), 1);
        // The hash is taken over the DER bytes, not the PEM text in the file, and written as 64
        // uppercase hex digits like the printed one.
        QCOMPARE(fingerprints[0],
                 QString::fromLatin1(QCryptographicHash::hash(certs.first().toDer(), QCryptographicHash::Sha256)
                                         .toHex()
                                         .toUpper()));
        // Only the certificate may lie in the documents directory, not its private key.
        QVERIFY(!QFile::exists(home.path() + QStringLiteral("/Documents/wispline_tls_key.pem")));

#ifdef Q_OS_UNIX
        // The key went to the owner-only store under that same home.
        const QString store = home.path() + QStringLiteral("/.local/share/Wispline/wispline_tls.json");
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(store).constData(), &st), 0);
        // The mask drops the file type bits that st_mode also holds; 0600 is read and write for
        // the owner and nothing for others.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
#endif
    }

    // An unknown option must end with status 2 and leave stdout empty, where a caller would
    // otherwise expect the JSON record.
    void extraArgumentsAreAUsageError()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTemporaryDir home(scratchRoot() + QStringLiteral("/cli-identity-XXXXXX"));
        const Run run = runCli(home.path(), {QStringLiteral("identity"), QStringLiteral("--bogus")});
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliIdentity)
#include "test_cli_identity.moc"
