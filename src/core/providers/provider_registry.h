#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QStringList>

namespace wispline {

class KvCollection;
class SettingsRepoNotifier;
class LocaleNotifier;
class ThemeModeNotifier;
class TlsManager;
class DeviceIdentityService;
class FileSaveService;
class ReceivedFilesNotifier;
class DeviceHistoryNotifier;
class DiscoveryService;
class DiscoveredDevicesFeed;
class TransferService;
class PermissionService;
class AppUpdateService;
class Clock;

// Factories a test (or the CLI) may replace; empty members mean "the real thing".
struct ProviderFactories {
    std::function<std::unique_ptr<TlsManager>()> tlsManager;
    std::function<std::unique_ptr<DeviceIdentityService>()> deviceIdentity;
    std::function<std::unique_ptr<FileSaveService>()> fileSaveService;
    std::function<std::unique_ptr<DiscoveryService>()> discoveryService;
    // Empty: the service configured by the deployment file (DeploymentConfig).
    std::function<std::unique_ptr<AppUpdateService>()> appUpdateService;
    // The time pages show relative times against; null: the system clock.
    const Clock *clock = nullptr;
};

// The one registry of long-lived services and state holders, owned by the start-up sequence
// (or a test). Each accessor creates its object on first call and keeps it for the registry's
// life, so objects come into being in the order start-up first reads them; pages read the very
// objects start-up made.
class ProviderRegistry final : public QObject {
    Q_OBJECT
public:
    // `settings` is the open collection the stores are views over; it outlives the registry.
    explicit ProviderRegistry(KvCollection &settings, ProviderFactories factories = {}, QObject *parent = nullptr);
    ~ProviderRegistry() override;

    SettingsRepoNotifier &settingsRepository();     // settingsRepositoryProvider
    LocaleNotifier &locale();                       // localeProvider
    ThemeModeNotifier &themeMode();                 // themeModeProvider
    TlsManager &tlsManager();                       // tlsManagerProvider
    DeviceIdentityService &deviceIdentity();        // deviceIdentityProvider
    DiscoveryService &discoveryService();           // discoveryServiceProvider (devicesChanged is the
                                                    // discoveredDevicesProvider feed)
    DiscoveredDevicesFeed &discoveredDevices();     // discoveredDevicesProvider: the list's holder
    FileSaveService &fileSaveService();             // fileSaveServiceProvider
    // transferServiceProvider: reads the save service, the settings and the TLS manager once.
    // Its receiveRequestStream / taskUpdatesStream signals are the receiveRequestProvider and
    // currentTransferProvider feeds; activeTask() is activeTransferProvider.
    TransferService &transferService();
    ReceivedFilesNotifier &receivedFilesRepository(); // receivedFilesRepositoryProvider
    DeviceHistoryNotifier &deviceHistoryRepository(); // deviceHistoryRepositoryProvider
    PermissionService &permissionService();           // permissionServiceProvider
    AppUpdateService &appUpdateService();             // appUpdateServiceProvider
    // Not an entry: the clock every reader of "now" in the interface shares.
    const Clock &clock() const;

    // Entry names in the order their objects were created; lets tests check the start-up order.
    const QStringList &creationOrder() const { return m_creationOrder; }

private:
    template <class T, class Make>
    T &entry(std::unique_ptr<T> &slot, const char *name, Make make);

    KvCollection &m_settings;
    ProviderFactories m_factories;
    QStringList m_creationOrder;

    std::unique_ptr<SettingsRepoNotifier> m_settingsRepository;
    std::unique_ptr<LocaleNotifier> m_locale;
    std::unique_ptr<ThemeModeNotifier> m_themeMode;
    std::unique_ptr<TlsManager> m_tlsManager;
    std::unique_ptr<DeviceIdentityService> m_deviceIdentity;
    std::unique_ptr<FileSaveService> m_fileSaveService;
    std::unique_ptr<DiscoveryService> m_discoveryService;
    std::unique_ptr<DiscoveredDevicesFeed> m_discoveredDevices;
    std::unique_ptr<TransferService> m_transferService;
    std::unique_ptr<ReceivedFilesNotifier> m_receivedFiles;
    std::unique_ptr<DeviceHistoryNotifier> m_deviceHistory;
    std::unique_ptr<PermissionService> m_permissionService;
    std::unique_ptr<AppUpdateService> m_appUpdateService;
};

} // namespace wispline
