#include "cli/cli_node.h"

#include <cstdio>

#include <QDir>
#include <QStandardPaths>

#include "core/network/device_identity.h"
#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_store.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/scrambled_constant.h"

namespace wispline::cli {

void printOut(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printErr(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

CliNode::CliNode() = default;

CliNode::~CliNode()
{
    if (m_transfer && !m_stopped)
        m_transfer->stop();
}

QCoro::Task<std::unique_ptr<CliNode>> CliNode::start(std::optional<QString> alias)
{
    std::unique_ptr<CliNode> node(new CliNode());
    // The app's start-up order: store and settings, TLS identity, device identity, then the
    // transfer service with its device and received-files store, the save mode, the server.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    node->m_store = std::make_unique<KvStore>(QDir(documents).filePath(scrambled::hiveDirName.decode()));
    node->m_settingsCollection = co_await node->m_store->openCollection(SettingsRepository::collectionName());
    node->m_settings = std::make_unique<SettingsRepository>(*node->m_settingsCollection);

    node->m_tls = std::make_unique<TlsManager>();
    co_await node->m_tls->initialize();

    node->m_identity = std::make_unique<DeviceIdentityService>();
    node->m_device = co_await node->m_identity->initialize(alias.value_or(node->m_settings->deviceAlias()),
                                                           node->m_tls->fingerprint().value_or(QString()));

    node->m_fileSave = std::make_unique<FileSaveService>();
    node->m_transfer = std::make_unique<TransferService>(*node->m_fileSave, *node->m_settings, *node->m_tls);
    node->m_transfer->setDeviceInfo(node->m_device);
    node->m_transfer->setReceivedFilesRepository(ReceivedFilesRepository(*node->m_settingsCollection));
    node->m_fileSave->setClassifyByType(node->m_settings->classifyByType());
    co_return node;
}

QCoro::Task<> CliNode::shutdown()
{
    if (!m_stopped) {
        m_stopped = true;
        m_transfer->stop();
    }
    co_await m_store->close();
}

} // namespace wispline::cli
