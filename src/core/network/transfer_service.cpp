#include "core/network/transfer_service.h"
#include "core/network/http/json_error.h"

#include <QLoggingCategory>
#include <QUrl>

#include "core/network/http/https_server.h"
#include "core/network/pinned_client.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"

Q_LOGGING_CATEGORY(lcTransfer, "wispline.transfer")

namespace wispline {

using namespace Qt::StringLiterals;

TransferService::TransferService(FileSaveService &fileSaveService, SettingsRepository settings, TlsManager &tlsManager,
                                 const Clock &clock, QObject *parent)
    : QObject(parent), m_fileSaveService(fileSaveService), m_settings(std::move(settings)), m_tlsManager(tlsManager),
      m_clock(clock), m_sessionManager(clock)
{
    qRegisterMetaType<ReceiveRequest>();
    qRegisterMetaType<TransferTaskSnapshot>();
}

TransferService::~TransferService()
{
    // Work still running must not call back into a dead service.
    for (const auto &client : std::as_const(m_outgoingReplies)) {
        if (client)
            client->abort(u"Transfer service stopped"_s);
    }
}

void TransferService::setListenAddress(const QHostAddress &address, quint16 port)
{
    m_listenAddress = address;
    m_listenPort = port;
}

QCoro::Task<> TransferService::startServer()
{
    QPointer<TransferService> self(this);
    co_await m_tlsManager.initialize();
    if (!self)
        co_return;
    const std::optional<QString> fingerprint = m_tlsManager.fingerprint();
    if (!m_tlsManager.isInitialized() || !fingerprint || fingerprint->isEmpty() || m_tlsManager.certificate().isNull())
        throw TransferServiceError(u"TLS 证书不可用，服务器拒绝以明文启动"_s);
    auto server = std::make_unique<http::HttpsServer>(
        m_tlsManager.serverConfiguration(),
        [self](http::HttpRequest &request) -> QCoro::Task<> {
            if (self)
                co_await self->_handleRequest(request);
        },
        m_httpLimits);
    QString error;
    if (!server->listen(m_listenAddress, m_listenPort.value_or(ProtocolConstants::port()), &error))
        throw TransferServiceError(error);
    m_server = std::move(server);
    qCDebug(lcTransfer).noquote() << u"TLS 服务器已启动，指纹: "_s + *fingerprint;
}

bool TransferService::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 TransferService::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

void TransferService::stop()
{
    if (m_server)
        m_server->close();
    m_taskOrder.clear();
    m_activeTasks.clear();
    if (!m_channelsClosed) {
        m_channelsClosed = true;
        Q_EMIT streamsClosed();
    }
}

// ---------------------------------------------------------------- routing

bool TransferService::uploadIsInLiveSession(const http::HttpRequest &request)
{
    // An upload of a file that an accepted offer mapped to a live session is part of a transfer
    // the user agreed to: it does not spend the address's budget, so a large offer is not cut
    // off at its 30th file.
    const auto sessionId = request.head().field(ProtocolConstants::headerSessionId().toLatin1());
    if (!sessionId)
        return false;
    const QString path = QString::fromUtf8(request.head().path());
    if (request.head().method != "POST" || !path.startsWith(ProtocolConstants::uploadPathPrefix()))
        return false;
    const QString fileId = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
    const QString session = QString::fromUtf8(*sessionId);
    const auto mapped = m_fileSessions.constFind(fileId);
    return mapped != m_fileSessions.constEnd() && *mapped == session
           && m_sessionManager.validateFileAccess(session, fileId);
}

QCoro::Task<> TransferService::_handleRequest(http::HttpRequest &request)
{
    QPointer<TransferService> self(this);
    QPointer<http::HttpRequest> guard(&request);
    const QString remoteAddress = request.remoteAddress();
    if (!uploadIsInLiveSession(request) && !m_sessionManager.rateLimitCheck(remoteAddress)) {
        const qint64 waitMicros = m_sessionManager.rateLimitRetryAfter(remoteAddress).count();
        const QByteArray retryAfter = QByteArray::number(std::max<qint64>(1, (waitMicros + 999'999) / 1'000'000));
        const QList<std::pair<QByteArray, QByteArray>> fields{{QByteArray("Retry-After"), retryAfter}};
        co_await request.respondJson(429, http::jsonErrorBody(u"Rate limit exceeded"_s), fields);
        co_return;
    }
    bool failed = false;
    try {
        const QByteArray &method = request.head().method;
        const QString path = QString::fromUtf8(request.head().path());
        if (method == "POST" && path == ProtocolConstants::prepareUploadPath()) {
            co_await _handlePrepareUpload(request, remoteAddress);
        } else if (method == "POST" && path.startsWith(ProtocolConstants::uploadPathPrefix())) {
            const QString fileId = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
            std::optional<QString> sessionId;
            if (const auto header = request.head().field(ProtocolConstants::headerSessionId().toLatin1()))
                sessionId = QString::fromUtf8(*header);
            co_await _handleUpload(request, fileId, sessionId);
        } else if (method == "GET" && path == ProtocolConstants::registerPath()) {
            co_await _handleRegister(request);
        } else {
            co_await request.respond(404, QByteArray("Not Found"), QByteArray());
        }
    } catch (const std::exception &e) {
        qCDebug(lcTransfer) << "request failed:" << e.what();
        failed = true;
    }
    // Any failure of a handler: 500, unless an answer was already started (then nothing more).
    if (failed && guard && !guard->hasResponded())
        co_await guard->respondJson(500, http::jsonErrorBody(u"Internal Server Error"_s));
}

QCoro::Task<> TransferService::_handleRegister(http::HttpRequest &request)
{
    if (!m_deviceInfo) {
        co_await request.respondJson(503, http::jsonErrorBody(u"Device info not available"_s));
        co_return;
    }
    co_await request.respondJson(200, json_fields::dump(m_deviceInfo->toJson()));
}

// ---------------------------------------------------------------- tasks

void TransferService::storeTask(const std::shared_ptr<TransferTask> &task)
{
    if (!m_activeTasks.contains(task->id))
        m_taskOrder.append(task->id);
    m_activeTasks.insert(task->id, task);
}

std::shared_ptr<TransferTask> TransferService::startReceiveTask(const QList<FileInfo> &files, const DeviceInfo &sender)
{
    auto task = std::make_shared<TransferTask>(newTransferTaskId(m_clock), sender, files, TransferDirection::receive,
                                               m_clock);
    task->status = TransferStatus::transferring;
    storeTask(task);
    _notifyUpdate(*task);
    return task;
}

void TransferService::_notifyUpdate(const TransferTask &task)
{
    if (m_channelsClosed)
        return;
    Q_EMIT taskUpdatesStream(snapshotOf(task));
}

std::shared_ptr<TransferTask> TransferService::task(const QString &taskId) const
{
    return m_activeTasks.value(taskId);
}

TransferTaskSnapshot TransferService::activeTask() const
{
    for (const QString &id : m_taskOrder) {
        const auto &t = m_activeTasks.value(id);
        if (t->status == TransferStatus::transferring || t->status == TransferStatus::pending)
            return snapshotOf(*t);
    }
    if (m_taskOrder.isEmpty())
        return nullptr;
    return snapshotOf(*m_activeTasks.value(m_taskOrder.last()));
}

void TransferService::cancelTransfer(const QString &taskId)
{
    const auto task = m_activeTasks.value(taskId);
    if (!task)
        return;
    task->status = TransferStatus::cancelled;
    _notifyUpdate(*task);
    if (task->direction == TransferDirection::send) {
        if (const auto client = m_outgoingReplies.value(taskId))
            client->abort(u"Transfer cancelled"_s);
        return;
    }
    // Receiving: later uploads of its files find no session (401); those in flight are cut and
    // delete their partial files on the way out.
    for (const FileInfo &file : std::as_const(task->files)) {
        const auto mapped = m_fileSessions.constFind(file.id);
        if (mapped == m_fileSessions.constEnd())
            continue;
        m_sessionManager.removeSession(*mapped);
        m_fileSessions.erase(mapped);
    }
    const QList<QPointer<http::HttpRequest>> uploads = m_incomingUploads.values(taskId);
    m_incomingUploads.remove(taskId);
    for (const auto &upload : uploads) {
        if (upload)
            upload->abort();
    }
}

bool TransferService::pinProtection() const
{
    return m_pinOverride ? true : m_settings.pinProtection();
}

QString TransferService::pinCode() const
{
    return m_pinOverride ? *m_pinOverride : m_settings.pinCode();
}

} // namespace wispline
