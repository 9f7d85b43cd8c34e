// Where the Windows key store keeps its file: in the local folder, with a key an earlier version
// left in the roaming folder moved there, so the identity neither roams nor is lost.
#include <QTest>

#include "core/security/key_file_location.h"

using namespace wispline;

class TestKeyFileLocation final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decide_data()
    {
        const QString local = QStringLiteral("C:/Users/a/AppData/Local/Wispline/wispline_tls.dat");
        const QString roaming = QStringLiteral("C:/Users/a/AppData/Roaming/Wispline/wispline_tls.dat");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("localExists");
        QTest::addColumn<QString>("roaming");
        QTest::addColumn<bool>("roamingExists");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("moveFrom");
        QTest::newRow("first start") << local << false << roaming << false << local << QString();
        QTest::newRow("already local") << local << true << roaming << false << local << QString();
        QTest::newRow("only roaming: moved") << local << false << roaming << true << local << roaming;
        QTest::newRow("both: local wins, roaming left") << local << true << roaming << true << local << QString();
        QTest::newRow("one place for both") << local << true << local << true << local << QString();
        QTest::newRow("no roaming place") << local << false << QString() << false << local << QString();
        QTest::newRow("no local place: kept roaming") << QString() << false << roaming << true << roaming << QString();
    }
    void decide()
    {
        QFETCH(QString, local);
        QFETCH(bool, localExists);
        QFETCH(QString, roaming);
        QFETCH(bool, roamingExists);
        QFETCH(QString, path);
        QFETCH(QString, moveFrom);
        const KeyFileLocation location = keyFileLocation(local, localExists, roaming, roamingExists);
        QCOMPARE(location.path, path);
        QCOMPARE(location.moveFrom, moveFrom);
    }
};

QTEST_GUILESS_MAIN(TestKeyFileLocation)
#include "test_key_file_location.moc"
