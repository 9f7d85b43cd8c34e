#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"

namespace wispline {
class DeviceIdentityService;
class FileSaveService;
class KvCollection;
class KvStore;
class SettingsRepository;
class TlsManager;
class TransferService;
} // namespace wispline

namespace wispline::cli {

// The services of one headless instance, over the same stores as the app (the user's documents
// directory, so HOME selects the instance): the settings collection, the TLS identity, this
// device's DeviceInfo, the file save service and the transfer service, wired as the app's
// start-up wires them.
class CliNode {
public:
    ~CliNode();

    // Opens the store and brings the services up. Throws with a readable message on failure
    // (for instance when another instance holds the store).
    static QCoro::Task<std::unique_ptr<CliNode>> start(std::optional<QString> alias);

    TransferService &transfer() { return *m_transfer; }
    TlsManager &tls() { return *m_tls; }
    const DeviceInfo &device() const { return m_device; }

    // Stops the transfer service and closes the store.
    QCoro::Task<> shutdown();

private:
    CliNode();

    std::unique_ptr<KvStore> m_store;
    KvCollection *m_settingsCollection = nullptr;
    std::unique_ptr<SettingsRepository> m_settings;
    std::unique_ptr<TlsManager> m_tls;
    std::unique_ptr<DeviceIdentityService> m_identity;
    std::unique_ptr<FileSaveService> m_fileSave;
    std::unique_ptr<TransferService> m_transfer;
    DeviceInfo m_device;
    bool m_stopped = false;
};

// Writes a line to stdout or stderr at once (the tests read them while the command runs).
void printOut(const QString &line);
void printErr(const QString &line);

} // namespace wispline::cli
