#pragma once

#include <memory>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"

namespace wispline::test {

// The wall clock moved by a chosen offset, so that a test can jump ahead (expire a session)
// while task ids, made from the time, stay distinct.
class OffsetClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now() + m_offset; }
    void advance(std::chrono::microseconds d) { m_offset += d; }

private:
    std::chrono::microseconds m_offset{0};
};

// One instance's transfer service over its own stores, in a temporary directory: settings
// collection, received-files list, a TLS identity (one per role, made once per process), and a
// save folder under its own home. The server listens on 127.0.0.1 on a free port.
class TransferNode {
public:
    // `role` picks the identity: nodes of the same role share one certificate.
    explicit TransferNode(const QString &role, const QString &alias = QStringLiteral("node"));
    ~TransferNode();

    // Starts the server (false on failure).
    bool startServer();
    // This node as a peer sees it (address 127.0.0.1, the server's port).
    DeviceInfo peer() const;
    QString fingerprint() const { return tls->fingerprint().value_or(QString()); }
    QString saveFolder() const; // <home>/Downloads/Wispline
    // Every file under the save folder, relative to it, sorted.
    QStringList savedFiles() const;
    void setStoredPin(bool protection, const QString &code);
    QStringList trustedDevices() const { return settings->trustedDevices(); }
    // Through the service's own list, so records not yet written to the store are seen too.
    QList<ReceivedFileRecord> records() const { return receivedFiles->records(); }

    QTemporaryDir dir;
    OffsetClock clock;
    std::unique_ptr<KvCollection> collection;
    std::optional<ReceivedFilesRepository> receivedFiles;
    std::unique_ptr<SettingsRepository> settings;
    std::unique_ptr<SaveLocations> locations;
    std::unique_ptr<FileSaveService> fileSave;
    std::unique_ptr<TlsManager> tls;
    std::unique_ptr<TransferService> service;
};

// Accepts every offer the node raises: registers the receiving task, then answers yes.
void autoAccept(TransferNode &node);

// A JSON offer body as a sender writes it.
QByteArray offerBody(const DeviceInfo &sender, const QList<FileInfo> &files);
FileInfo fileInfo(const QString &id, const QString &name, qint64 size,
                  const QString &type = QStringLiteral("application/octet-stream"));

} // namespace wispline::test
