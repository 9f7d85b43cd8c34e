#include "core/providers/startup_sequence.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QStandardPaths>

#include "core/network/device_identity.h"
#include "core/network/discovery_service.h"
#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_store.h"
#include "core/storage/settings_repository.h"
#include "core/storage/storage_providers.h"
#include "core/utils/scrambled_constant.h"

Q_LOGGING_CATEGORY(lcStartup, "wispline.startup")

namespace wispline {

namespace {
const QString &hiveDirName()
{
    static const QString name = scrambled::hiveDirName.decode();
    return name;
}
} // namespace

StartupSequence::StartupSequence() : StartupSequence(Options{}) {}

StartupSequence::StartupSequence(Options options) : m_options(std::move(options)) {}

StartupSequence::~StartupSequence()
{
    // The registry's stores are views over the collection the store owns.
    m_registry.reset();
    m_store.reset();
}

QString StartupSequence::storeDirectory(const QString &documentsDir)
{
    const QString docs = documentsDir.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                             : documentsDir;
    return QDir(docs).filePath(hiveDirName());
}

QCoro::Task<> StartupSequence::run(StartupHooks hooks)
{
    // 3. The key-value store under the documents directory.
    m_store = std::make_unique<KvStore>(storeDirectory(m_options.documentsDir));
    m_store->setReadOnly(m_options.readOnlyStore);

    // 4. The collection "settings", open before the settings repository is first read.
    KvCollection *settings = co_await m_store->openCollection(SettingsRepository::collectionName());

    // 5. The provider registry.
    m_registry = std::make_unique<ProviderRegistry>(*settings, m_options.factories);
    ProviderRegistry &registry = *m_registry;

    // 6. Settings and the interface language.
    const SettingsRepository &settingsRepo = registry.settingsRepository().state();
    const bool chinese = registry.locale().state().language() == QLocale::Chinese;

    // 7. Tray and window (the interface's part).
    if (hooks.initializeTray)
        co_await hooks.initializeTray(settingsRepo.closeToTray(), settingsRepo.minimizeToTray(), chinese);

    // 8. TLS identity: made or loaded. A failure here stops start-up.
    TlsManager &tls = registry.tlsManager();
    co_await tls.initialize();

    // 9. This device's record.
    m_deviceInfo = co_await registry.deviceIdentity().initialize(settingsRepo.deviceAlias(),
                                                                 tls.fingerprint().value_or(QString()));

    if (!m_options.startNetworkServices)
        co_return;

    m_networkServicesStarted = true;
    // 10. Discovery: multicast socket bound, group joined, cleanup tick running.
    co_await registry.discoveryService().initialize(m_deviceInfo);

    // 11-12. The transfer service and the save service.
    TransferService &transfer = wireTransferService();

    // 13. The receive server. Without it this device cannot receive, but it can still send.
    try {
        co_await transfer.startServer();
    } catch (const TransferServiceError &e) {
        m_serverStartError = e.message();
        m_serverStartFailure = e.failure();
    } catch (const std::exception &e) {
        m_serverStartError = QString::fromUtf8(e.what());
        m_serverStartFailure = Failure{FailureKind::other, *m_serverStartError};
    }
    if (m_serverStartError)
        qCWarning(lcStartup).noquote() << QStringLiteral("接收服务器启动失败（TLS 不可用）: ") + *m_serverStartError;
}

TransferService &StartupSequence::wireTransferService()
{
    ProviderRegistry &registry = *m_registry;
    // 11. The transfer service, wired with this device and the received-files store.
    TransferService &transfer = registry.transferService();
    transfer.setDeviceInfo(m_deviceInfo);
    transfer.setReceivedFilesRepository(registry.receivedFilesRepository().state());
    // 12. The save service starts with the stored choice, not its own default.
    registry.fileSaveService().setClassifyByType(registry.settingsRepository().state().classifyByType());
    return transfer;
}

QCoro::Task<> StartupSequence::shutdown()
{
    if (m_registry && m_networkServicesStarted) {
        // 1. Stop announcing and probing.
        m_registry->discoveryService().stop();
        // 2. Close the receive server, forget every task, end both channels; transfers being sent
        // stop, and their receivers are told before the store closes.
        m_registry->transferService().stop();
        co_await m_registry->transferService().cancelNoticesSent();
    }
    // 3. Close the store.
    if (m_store)
        co_await m_store->close();
}

} // namespace wispline
