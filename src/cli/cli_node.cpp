#include "cli/cli_node.h"

#include <cstdio>

#include "cli/cli_texts.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/providers/startup_sequence.h"
#include "core/security/tls_manager.h"
#include "core/storage/kv/kv_error.h"
#include "core/storage/kv/kv_store.h"
#include "core/storage/settings_repository.h"
#include "l10n/failure_texts.h"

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

QCoro::Task<std::unique_ptr<CliNode>> CliNode::start(std::optional<QString> alias, bool readOnlyBeside)
{
    // make_unique cannot reach the private constructor.
    std::unique_ptr<CliNode> node(new CliNode());
    StartupSequence::Options options;
    options.startNetworkServices = false;
    node->m_startup = std::make_unique<StartupSequence>(options);
    // co_await is not allowed inside a catch block, so the handler only notes the lock and the
    // retry happens below.
    bool held = false;
    try {
        co_await node->m_startup->run();
    } catch (const KvLockedError &) {
        if (!readOnlyBeside)
            throw;
        held = true;
    }
    if (held) {
        // The running instance owns the store: read what this run needs, change nothing.
        options.readOnlyStore = true;
        // A fresh sequence replaces the failed one; an exception from this second run goes to the
        // caller.
        node->m_startup = std::make_unique<StartupSequence>(options);
        node->m_readOnlyStore = true;
        co_await node->m_startup->run();
    }
    node->m_tls = &node->m_startup->registry().tlsManager();
    if (alias) {
        // Done before m_device is copied, so device() reports this run's alias rather than the
        // stored one.
        DeviceInfo renamed = node->m_startup->deviceInfo();
        renamed.alias = *alias;
        node->m_startup->setDeviceInfo(renamed);
    }
    node->m_device = node->m_startup->deviceInfo();
    node->m_transfer = &node->m_startup->wireTransferService();
    co_return node;
}

KvCollection &CliNode::settings()
{
    return *m_startup->store().collection(SettingsRepository::collectionName());
}

QCoro::Task<> CliNode::shutdown()
{
    // A second call skips the stop but still reaches the start-up sequence's shutdown, which comes
    // after the notices have been awaited.
    if (!m_stopped) {
        m_stopped = true;
        m_transfer->stop();
        // A receiver whose transfer this send stopped is told before the process ends.
        co_await m_transfer->cancelNoticesSent();
    }
    co_await m_startup->shutdown();
}

QCoro::Task<bool> CliNode::startReceiveServer()
{
    std::optional<Failure> startFailure;
    try {
        co_await m_transfer->startServer();
    } catch (const TransferServiceError &e) {
        startFailure = e.failure();
    } catch (const std::exception &e) {
        startFailure = Failure{FailureKind::other, QString::fromUtf8(e.what())};
    }
    if (!startFailure)
        co_return true;
    printErr(QStringLiteral("wispline-cli: ")
             + text(QStringLiteral("cliCannotReceive"), {{QStringLiteral("error"), failureText(texts(), *startFailure)}}));
    co_await shutdown();
    co_return false;
}

} // namespace wispline::cli
