#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"
#include "core/providers/provider_registry.h"
#include "core/utils/failure.h"

namespace wispline {

class KvStore;
class TransferService;

// What the interface contributes to start-up; the headless tool leaves it empty.
struct StartupHooks {
    // Step 7: the tray and window, with the tray options and whether the interface is Chinese.
    // Start-up goes on once the window is shown and the tray is set up (or failed to be).
    std::function<QCoro::Task<>(bool closeToTray, bool minimizeToTray, bool chinese)> initializeTray;
};

// The start-up steps after the toolkit is up, in their fixed order, and the shutdown sequence.
// The desktop app and wispline-cli run the same sequence over the same stores, so an instance
// of either sees the same identity, settings and received files.
class StartupSequence {
public:
    struct Options {
        QString documentsDir; // empty: the user's documents directory
        ProviderFactories factories;
        // False: stop after this device's record (no discovery, no receive server).
        bool startNetworkServices = true;
        // True: read the store without locking or writing it (another process holds it); every
        // write is refused. Only for a headless instance that sends.
        bool readOnlyStore = false;
    };

    StartupSequence();
    explicit StartupSequence(Options options);
    ~StartupSequence();

    // Steps 3 to 13. Throws on a failure of any step but 13 (the receive server), as start-up
    // must then stop; a failure of step 13 is logged and start-up goes on.
    QCoro::Task<> run(StartupHooks hooks = {});

    // Steps 11 and 12 on their own, for a headless instance that stopped after step 9 and
    // brings up only what it needs. Uses deviceInfo() as this device's record.
    TransferService &wireTransferService();
    void setDeviceInfo(const DeviceInfo &device) { m_deviceInfo = device; }

    // The exit hook: stop discovery, stop the transfer service, close the store.
    QCoro::Task<> shutdown();

    KvStore &store() { return *m_store; }
    ProviderRegistry &registry() { return *m_registry; }
    // This device's record as made in step 9.
    const DeviceInfo &deviceInfo() const { return m_deviceInfo; }
    // The failure of step 13, if any: its text (as logged), and as a value for the interface.
    const std::optional<QString> &serverStartError() const { return m_serverStartError; }
    const std::optional<Failure> &serverStartFailure() const { return m_serverStartFailure; }

    // The store's directory: documents joined with the fixed store directory name.
    static QString storeDirectory(const QString &documentsDir);

private:
    Options m_options;
    std::unique_ptr<KvStore> m_store;
    std::unique_ptr<ProviderRegistry> m_registry;
    DeviceInfo m_deviceInfo;
    std::optional<QString> m_serverStartError;
    std::optional<Failure> m_serverStartFailure;
    bool m_networkServicesStarted = false;
};

} // namespace wispline
