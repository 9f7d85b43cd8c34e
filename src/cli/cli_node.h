#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"

namespace wispline {
class KvCollection;
class StartupSequence;
class TlsManager;
class TransferService;
} // namespace wispline

namespace wispline::cli {

// The services of one headless instance, over the same stores as the app (the user's documents
// directory, so HOME selects the instance). The app's own start-up runs up to this device's
// record (store, settings, TLS identity, device identity); then the transfer service is wired as
// start-up wires it (steps 11 and 12). Discovery and the receive server are left to the command.
class CliNode {
public:
    ~CliNode();

    // Opens the store and brings the services up. `alias`, when given, names this device for
    // this run instead of the stored alias. Throws with a readable message on failure (for
    // instance when another instance holds the store).
    // With `readOnlyBeside`, a store held by another process (the app, or a receive) is read
    // without being locked or written instead: readOnlyStore() then tells, and nothing this
    // instance does is recorded.
    static QCoro::Task<std::unique_ptr<CliNode>> start(std::optional<QString> alias, bool readOnlyBeside = false);

    TransferService &transfer() { return *m_transfer; }
    TlsManager &tls() { return *m_tls; }
    const DeviceInfo &device() const { return m_device; }
    // The "settings" collection (the device history, the trusted devices and the rest).
    KvCollection &settings();
    bool readOnlyStore() const { return m_readOnlyStore; }

    // Stops the transfer service and closes the store.
    QCoro::Task<> shutdown();
    // Starts the receive server; when it cannot start, says why on stderr and shuts the node
    // down, and gives false.
    QCoro::Task<bool> startReceiveServer();

private:
    CliNode();

    std::unique_ptr<StartupSequence> m_startup;
    TransferService *m_transfer = nullptr;
    TlsManager *m_tls = nullptr;
    DeviceInfo m_device;
    bool m_stopped = false;
    bool m_readOnlyStore = false;
};

// Writes a line to stdout or stderr at once (the tests read them while the command runs).
void printOut(const QString &line);
void printErr(const QString &line);

} // namespace wispline::cli
