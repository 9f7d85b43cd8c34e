// Start-up: the steps run in their fixed order over real stores and files in a temporary
// documents directory, a failing step stops the sequence, and shutdown releases the store.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "core/network/device_identity.h"
#include "core/network/discovery_service.h"
#include "core/network/protocol/constants.h"
#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_store.h"
#include "core/storage/settings_repository.h"
#include "core/providers/startup_sequence.h"
#include "support/fake_secure_key_store.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace wispline;

namespace {

StartupSequence::Options optionsFor(const QString &docs)
{
    StartupSequence::Options o;
    o.documentsDir = docs;
    o.factories.tlsManager = [docs] {
        return std::make_unique<TlsManager>(docs, std::make_unique<test::FakeSecureKeyStore>());
    };
    return o;
}

// Runs a coroutine to completion and reports a thrown error as text (waitFor would hang).
QString runToEnd(std::function<QCoro::Task<>()> step)
{
    QString error;
    bool done = false;
    [](std::function<QCoro::Task<>()> s, QString *err, bool *finished) -> QCoro::Task<> {
        try {
            co_await s();
        } catch (const std::exception &e) {
            *err = QString::fromUtf8(e.what());
        }
        *finished = true;
    }(std::move(step), &error, &done);
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("timed out");
    return error;
}

} // namespace

class TestStartupSequence final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsStepsInOrder()
    {
        // Discovery and the receive server open real sockets.
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTemporaryDir docs;
        StartupSequence startup(optionsFor(docs.path()));
        bool trayCalled = false;
        QStringList orderAtTray;
        StartupHooks hooks;
        hooks.initializeTray = [&](bool, bool, bool) -> QCoro::Task<> {
            orderAtTray = startup.registry().creationOrder();
            trayCalled = true;
            co_return;
        };
        QCOMPARE(runToEnd([&] { return startup.run(hooks); }), QString());
        QVERIFY(trayCalled);
        // The tray comes after settings and before the identity.
        QCOMPARE(orderAtTray, (QStringList{QStringLiteral("settingsRepository"), QStringLiteral("locale")}));
        QCOMPARE(startup.registry().creationOrder(),
                 (QStringList{QStringLiteral("settingsRepository"), QStringLiteral("locale"),
                              QStringLiteral("tlsManager"), QStringLiteral("deviceIdentity"),
                              QStringLiteral("discoveryService"), QStringLiteral("fileSaveService"),
                              QStringLiteral("transferService"), QStringLiteral("receivedFilesRepository")}));
        QVERIFY(startup.registry().tlsManager().isInitialized());
        TransferService &transfer = startup.registry().transferService();
        QCOMPARE(transfer.deviceInfo()->fingerprint, startup.deviceInfo().fingerprint);
        QVERIFY2(transfer.isListening(), qPrintable(startup.serverStartError().value_or(QString())));

        // Quitting stops announcing and refuses new connections before the store is closed.
        QCOMPARE(runToEnd([&] { return startup.shutdown(); }), QString());
        QVERIFY(startup.registry().discoveryService().isStopped());
        QVERIFY(!transfer.isListening());
        QVERIFY(!startup.store().isOpen(SettingsRepository::collectionName()));
        QCOMPARE(startup.deviceInfo().fingerprint, *startup.registry().tlsManager().fingerprint());
        QCOMPARE(startup.deviceInfo().alias, startup.registry().settingsRepository().state().deviceAlias());
        QVERIFY(QFile::exists(StartupSequence::storeDirectory(docs.path()) + QStringLiteral("/settings.wkv")));
    }

    void saveServiceTakesTheStoredChoice()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTemporaryDir docs;
        {
            StartupSequence first(optionsFor(docs.path()));
            QCOMPARE(runToEnd([&] { return first.run(); }), QString());
            QVERIFY(first.registry().fileSaveService().classifyByType());
            first.registry().settingsRepository().setClassifyByType(false);
            QCOMPARE(runToEnd([&] { return first.shutdown(); }), QString());
        }
        StartupSequence second(optionsFor(docs.path()));
        QCOMPARE(runToEnd([&] { return second.run(); }), QString());
        QVERIFY(!second.registry().fileSaveService().classifyByType());
    }

    void portInUseStillStarts()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, ProtocolConstants::port()));
        QTemporaryDir docs;
        StartupSequence startup(optionsFor(docs.path()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^接收服务器启动失败（TLS 不可用）: ")));
        QCOMPARE(runToEnd([&] { return startup.run(); }), QString());
        QVERIFY(startup.serverStartError().has_value());
        QVERIFY(!startup.registry().transferService().isListening());
        QCOMPARE(runToEnd([&] { return startup.shutdown(); }), QString());
    }

    void secondInstanceOnTheSameStoreFails()
    {
        QTemporaryDir docs;
        StartupSequence::Options storeOnly = optionsFor(docs.path());
        storeOnly.startNetworkServices = false;
        StartupSequence first(storeOnly);
        QCOMPARE(runToEnd([&] { return first.run(); }), QString());
        StartupSequence second(storeOnly);
        QVERIFY(!runToEnd([&] { return second.run(); }).isEmpty());
        // Once the first has shut down, the store opens again.
        QCOMPARE(runToEnd([&] { return first.shutdown(); }), QString());
        StartupSequence third(storeOnly);
        QCOMPARE(runToEnd([&] { return third.run(); }), QString());
    }

    void identityFailureStopsStartUp()
    {
        QTemporaryDir home;
        const QString docs = home.filePath(QStringLiteral("docs"));
        QDir().mkpath(docs);
        StartupSequence::Options o = optionsFor(docs);
        // The certificate cannot be written where its directory is a file.
        const QString blocked = home.filePath(QStringLiteral("not-a-dir"));
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        o.factories.tlsManager = [blocked] {
            return std::make_unique<TlsManager>(blocked, std::make_unique<test::FakeSecureKeyStore>());
        };
        StartupSequence startup(o);
        QVERIFY(!runToEnd([&] { return startup.run(); }).isEmpty());
        QVERIFY(!startup.registry().creationOrder().contains(QStringLiteral("deviceIdentity")));
    }
};

QTEST_GUILESS_MAIN(TestStartupSequence)
#include "test_startup_sequence.moc"
