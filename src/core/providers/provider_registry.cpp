#include "core/providers/provider_registry.h"

#include "core/config/deployment_config.h"
#include "core/network/device_identity.h"
#include "core/network/discovery/discovered_devices_feed.h"
#include "core/network/discovery_service.h"
#include "core/network/transfer_service.h"
#include "core/permission/permission_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/settings_repository.h"
#include "core/storage/storage_providers.h"
#include "core/update/app_update_service.h"
#include "core/utils/clock.h"

namespace wispline {

ProviderRegistry::ProviderRegistry(KvCollection &settings, ProviderFactories factories, QObject *parent)
    : QObject(parent), m_settings(settings), m_factories(std::move(factories))
{
}

// Destroyed in the reverse order of creation: observers (locale, theme) before what they observe.
ProviderRegistry::~ProviderRegistry()
{
    // Resetting an empty slot does nothing, so entries that were not asked for need no check.
    m_appUpdateService.reset();
    m_permissionService.reset();
    m_deviceHistory.reset();
    m_receivedFiles.reset();
    // Built from the save service, the settings and the TLS manager, so it goes before all three.
    m_transferService.reset();
    m_fileSaveService.reset();
    m_discoveredDevices.reset();
    m_discoveryService.reset();
    m_deviceIdentity.reset();
    m_tlsManager.reset();
    m_themeMode.reset();
    m_locale.reset();
    m_settingsRepository.reset();
}

template <class T, class Make>
T &ProviderRegistry::entry(std::unique_ptr<T> &slot, const char *name, Make make)
{
    if (!slot) {
        // If the maker throws, the slot stays empty and no name is recorded, so the next call
        // tries again. The name is added after the maker returns: on a fresh registry, locale()
        // records "settingsRepository" and then "locale".
        slot = make();
        m_creationOrder << QString::fromLatin1(name);
    }
    return *slot;
}

SettingsRepoNotifier &ProviderRegistry::settingsRepository()
{
    return entry(m_settingsRepository, "settingsRepository",
                 [this] { return std::make_unique<SettingsRepoNotifier>(m_settings); });
}

LocaleNotifier &ProviderRegistry::locale()
{
    return entry(m_locale, "locale", [this] { return std::make_unique<LocaleNotifier>(settingsRepository()); });
}

ThemeModeNotifier &ProviderRegistry::themeMode()
{
    return entry(m_themeMode, "themeMode",
                 [this] { return std::make_unique<ThemeModeNotifier>(settingsRepository()); });
}

TlsManager &ProviderRegistry::tlsManager()
{
    return entry(m_tlsManager, "tlsManager", [this] {
        return m_factories.tlsManager ? m_factories.tlsManager() : std::make_unique<TlsManager>();
    });
}

DeviceIdentityService &ProviderRegistry::deviceIdentity()
{
    return entry(m_deviceIdentity, "deviceIdentity", [this] {
        auto identity =
            m_factories.deviceIdentity ? m_factories.deviceIdentity() : std::make_unique<DeviceIdentityService>();
        identity->followSettings(settingsRepository());
        return identity;
    });
}

DiscoveryService &ProviderRegistry::discoveryService()
{
    return entry(m_discoveryService, "discoveryService", [this] {
        auto discovery =
            m_factories.discoveryService ? m_factories.discoveryService() : std::make_unique<DiscoveryService>();
        // It announces this device's record as it is now.
        DeviceIdentityService &identity = deviceIdentity();
        if (identity.localDevice())
            discovery->setLocalDevice(*identity.localDevice());
        connect(&identity, &DeviceIdentityService::localDeviceChanged, discovery.get(),
                &DiscoveryService::setLocalDevice);
        return discovery;
    });
}

DiscoveredDevicesFeed &ProviderRegistry::discoveredDevices()
{
    // Fetched outside the maker, so the discovery service is created and recorded before its feed;
    // on later calls this is a plain lookup.
    DiscoveryService &discovery = discoveryService();
    return entry(m_discoveredDevices, "discoveredDevices",
                 [&discovery] { return std::make_unique<DiscoveredDevicesFeed>(discovery); });
}

TransferService &ProviderRegistry::transferService()
{
    // The save service is created while the transfer service is being created.
    return entry(m_transferService, "transferService", [this] {
        FileSaveService &saves = fileSaveService();
        auto transfer = std::make_unique<TransferService>(saves, settingsRepository().state(), tlsManager());
        // It answers register requests and sends offers with this device's record as it is now.
        DeviceIdentityService &identity = deviceIdentity();
        transfer->setDeviceInfo(identity.localDevice());
        connect(&identity, &DeviceIdentityService::localDeviceChanged, transfer.get(),
                [service = transfer.get()](const DeviceInfo &device) { service->setDeviceInfo(device); });
        return transfer;
    });
}

FileSaveService &ProviderRegistry::fileSaveService()
{
    return entry(m_fileSaveService, "fileSaveService", [this] {
        auto saves = m_factories.fileSaveService ? m_factories.fileSaveService() : std::make_unique<FileSaveService>();
        saves->followSettings(settingsRepository());
        return saves;
    });
}

ReceivedFilesNotifier &ProviderRegistry::receivedFilesRepository()
{
    // Built straight on the settings collection, so this call does not create the settings
    // repository entry.
    return entry(m_receivedFiles, "receivedFilesRepository",
                 [this] { return std::make_unique<ReceivedFilesNotifier>(m_settings); });
}

DeviceHistoryNotifier &ProviderRegistry::deviceHistoryRepository()
{
    return entry(m_deviceHistory, "deviceHistoryRepository",
                 [this] { return std::make_unique<DeviceHistoryNotifier>(m_settings); });
}

PermissionService &ProviderRegistry::permissionService()
{
    return entry(m_permissionService, "permissionService", [] { return std::make_unique<PermissionService>(); });
}

AppUpdateService &ProviderRegistry::appUpdateService()
{
    return entry(m_appUpdateService, "appUpdateService", [this] {
        // Returning here means the deployment configuration is not read when a factory is
        // supplied.
        if (m_factories.appUpdateService)
            return m_factories.appUpdateService();
        const DeploymentConfig &config = DeploymentConfig::process();
        return std::make_unique<AppUpdateService>(AppUpdateService::Settings{config.updateBaseUrl, config.updatePassKey});
    });
}

const Clock &ProviderRegistry::clock() const
{
    // A supplied clock is borrowed, not owned, so it must outlive everyone who holds this
    // reference.
    return m_factories.clock ? *m_factories.clock : Clock::system();
}

} // namespace wispline
