// Each service follows the settings by itself: a change stored through the settings holder (as
// the settings page stores it) reaches the tray, the save service, and this device's identity,
// whose new record discovery announces and the transfer service answers with.
#include <QTest>

#include "core/network/device_identity.h"
#include "core/network/discovery_service.h"
#include "core/network/transfer_service.h"
#include "core/storage/file_save_service.h"
#include "shell_fixture.h"

using namespace wispline;
using namespace Qt::StringLiterals;

class TestSettingsReactions final : public QObject, protected test::ShellFixture {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        setUpShell();
        makeShell();
    }
    void cleanup() { tearDownShell(); }

    void aChangeReachesTheServiceThatUsesIt_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("close to tray") << u"closeToTray"_s;
        QTest::newRow("minimise to tray") << u"minimizeToTray"_s;
        QTest::newRow("save mode") << u"classifyByType"_s;
        QTest::newRow("alias") << u"deviceAlias"_s;
    }
    void aChangeReachesTheServiceThatUsesIt()
    {
        QFETCH(QString, setting);
        DesktopTrayService &tray = *m_service;
        FileSaveService &saves = m_registry->fileSaveService();
        DeviceIdentityService &identity = m_registry->deviceIdentity();
        QVERIFY(test::awaitTask(identity.initialize(u"Before"_s, u"AB12"_s)));
        DiscoveryService &discovery = m_registry->discoveryService();
        TransferService &transfer = m_registry->transferService();
        QVERIFY(tray.closeToTray() && tray.minimizeToTray() && saves.classifyByType());

        if (setting == u"closeToTray") {
            settings().setCloseToTray(false);
            QVERIFY(!tray.closeToTray());
            QVERIFY(tray.minimizeToTray());
        } else if (setting == u"minimizeToTray") {
            settings().setMinimizeToTray(false);
            QVERIFY(!tray.minimizeToTray());
            QVERIFY(tray.closeToTray());
        } else if (setting == u"classifyByType") {
            settings().setClassifyByType(false);
            QVERIFY(!saves.classifyByType());
            settings().setClassifyByType(true);
            QVERIFY(saves.classifyByType());
        } else {
            settings().setDeviceAlias(u"After"_s);
            QTRY_COMPARE(identity.localDevice()->alias, u"After"_s);
            QCOMPARE(identity.localDevice()->fingerprint, u"AB12"_s);
            QCOMPARE(discovery.localDevice()->alias, u"After"_s);
            QCOMPARE(transfer.deviceInfo()->alias, u"After"_s);
            QCOMPARE(transfer.deviceInfo()->fingerprint, u"AB12"_s);
        }
        // Another setting changes none of them.
        settings().setAutoAccept(true);
        QCOMPARE(tray.closeToTray(), setting != u"closeToTray");
        QCOMPARE(tray.minimizeToTray(), setting != u"minimizeToTray");
        QVERIFY(saves.classifyByType());
    }
};

QTEST_MAIN(TestSettingsReactions)
#include "test_settings_reactions.moc"
