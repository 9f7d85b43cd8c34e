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
#include "core/storage/part_file_journal.h"
#include "core/utils/crypto_util.h"

Q_LOGGING_CATEGORY(lcTransfer, "wispline.transfer")

namespace wispline {

using namespace Qt::StringLiterals;

TransferService::TransferService(FileSaveService &fileSaveService, SettingsRepository settings, TlsManager &tlsManager,
                                 const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_fileSaveService(fileSaveService)
    , m_settings(std::move(settings))
    , m_tlsManager(tlsManager)
    , m_clock(clock)
    , m_sessionManager(clock)
    , m_pinLockout(clock)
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
    // Only files this instance recorded are touched; the store is ours alone while it is open.
    if (const int removed = partFileJournal().removeLeftovers(); removed > 0)
        qCDebug(lcTransfer).noquote() << u"已删除上次遗留的临时文件: "_s + QString::number(removed);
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

PartFileJournal TransferService::partFileJournal() const
{
    return PartFileJournal(m_settings.collection());
}

void TransferService::stop()
{
    if (m_server)
        m_server->close();
    // Uploads cut here never finish: their temporary files go now, not when their handlers
    // resume, since the process may end first.
    const auto partFiles = std::exchange(m_partFilesInFlight, {});
    PartFileJournal journal = partFileJournal();
    for (auto it = partFiles.cbegin(); it != partFiles.cend(); ++it) {
        it.value()->close();
        QFile::remove(it.key());
        journal.remove(it.key());
    }
    const QList<QPointer<http::HttpRequest>> uploads = m_incomingUploads.values();
    m_incomingUploads.clear();
    for (const auto &upload : uploads) {
        if (upload)
            upload->abort();
    }
    if (m_receivedFilesRepository)
        m_receivedFilesRepository->flush();
    m_taskOrder.clear();
    m_activeTasks.clear();
    if (!m_channelsClosed) {
        m_channelsClosed = true;
        Q_EMIT streamsClosed();
    }
    wakeRateLimitWaits();
}

void TransferService::wakeRateLimitWaits()
{
    // Each wait looks at its own task again and ends when that one is gone or cancelled.
    for (Waker *waker : std::as_const(m_rateLimitWaits))
        waker->notify();
}

bool TransferService::hasRoomFor(const ReceiveRequest &request) const
{
    return m_fileSaveService.hasRoomFor(request.files);
}

// ---------------------------------------------------------------- routing

namespace {
QByteArray retryAfterSeconds(Micros wait)
{
    return QByteArray::number(std::max<qint64>(1, (wait.count() + 999'999) / 1'000'000));
}
} // namespace

bool TransferService::uploadIsInLiveSession(const http::HttpRequest &request)
{
    // An upload of a file that an accepted offer mapped to a live session is part of a transfer
    // the user agreed to: it does not spend the address's budget, so a large offer is not cut
    // off at its 30th file. A wrong PIN is never exempt, so guesses stay as slow as the budget.
    const auto sessionId = request.head().field(ProtocolConstants::headerSessionId().toLatin1());
    if (!sessionId)
        return false;
    const QString path = QString::fromUtf8(request.head().path());
    if (request.head().method != "POST" || !path.startsWith(ProtocolConstants::uploadPathPrefix()))
        return false;
    const QString fileId = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
    return m_sessionManager.coversFile(QString::fromUtf8(*sessionId), fileId) && pinAccepted(request);
}

QCoro::Task<> TransferService::_handleRequest(http::HttpRequest &request)
{
    QPointer<TransferService> self(this);
    QPointer<http::HttpRequest> guard(&request);
    const QString remoteAddress = request.remoteAddress();
    if (const Micros locked = m_pinLockout.lockedFor(remoteAddress); locked > Micros{0}) {
        const QList<std::pair<QByteArray, QByteArray>> fields{{QByteArray("Retry-After"), retryAfterSeconds(locked)}};
        co_await request.respondJson(429, http::jsonErrorBody(u"Too many wrong PINs"_s), fields);
        co_return;
    }
    if (!uploadIsInLiveSession(request) && !m_sessionManager.rateLimitCheck(remoteAddress)) {
        const QByteArray retryAfter = retryAfterSeconds(m_sessionManager.rateLimitRetryAfter(remoteAddress));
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

namespace {
bool isFinished(TransferStatus status)
{
    return status == TransferStatus::completed || status == TransferStatus::failed
           || status == TransferStatus::cancelled;
}
} // namespace

void TransferService::forgetFinishedTasks()
{
    // Newest first: the latest finished task always stays, older ones while within both limits.
    int kept = 0;
    qsizetype keptFiles = 0;
    for (qsizetype i = m_taskOrder.size() - 1; i >= 0; --i) {
        const QString id = m_taskOrder.at(i);
        const auto &task = m_activeTasks.value(id);
        if (!isFinished(task->status))
            continue;
        if (kept == 0 || (kept < maxFinishedTasksKept && keptFiles + task->files.size() <= maxFinishedTaskFilesKept)) {
            ++kept;
            keptFiles += task->files.size();
            continue;
        }
        m_activeTasks.remove(id);
        m_taskOrder.removeAt(i);
    }
}

std::shared_ptr<TransferTask> TransferService::startReceiveTask(const QList<FileInfo> &files, const DeviceInfo &sender)
{
    auto task =
        std::make_shared<TransferTask>(newTransferTaskId(m_clock), sender, files, TransferDirection::receive, m_clock);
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
    // Published once finished: from now on only the few recent results are kept.
    if (isFinished(task.status))
        forgetFinishedTasks();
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
    wakeRateLimitWaits();
    if (task->direction == TransferDirection::send) {
        if (const auto client = m_outgoingReplies.value(taskId))
            client->abort(u"Transfer cancelled"_s);
        return;
    }
    // Receiving: later uploads of its files find no session (401); those in flight are cut and
    // delete their partial files on the way out.
    for (auto it = m_sessionTasks.begin(); it != m_sessionTasks.end();) {
        if (it.value() == taskId) {
            m_sessionManager.removeSession(it.key());
            it = m_sessionTasks.erase(it);
        } else {
            ++it;
        }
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

bool TransferService::pinAccepted(const http::HttpRequest &request) const
{
    if (!pinProtection())
        return true;
    const QString stored = pinCode();
    const auto sent = request.head().field(ProtocolConstants::headerPin().toLatin1());
    return !stored.isEmpty() && sent && constantTimeEquals(QString::fromUtf8(*sent), stored);
}

void TransferService::recordWrongPin(const QString &address, const std::optional<QString> &sessionId)
{
    m_pinLockout.recordWrongPin(address);
    if (sessionId && m_sessionManager.recordWrongPin(*sessionId) >= SessionManager::maxWrongPinsPerSession) {
        qCWarning(lcTransfer) << "upload session ended after too many wrong PINs from" << address;
        endSession(*sessionId, u"Too many wrong PINs"_s);
    }
}

void TransferService::endSession(const QString &sessionId, const QString &reason)
{
    m_sessionManager.removeSession(sessionId);
    const QString taskId = m_sessionTasks.take(sessionId);
    const auto task = m_activeTasks.value(taskId);
    if (!task || task->status != TransferStatus::transferring)
        return;
    task->status = TransferStatus::failed;
    task->errorMessage = reason;
    _notifyUpdate(*task);
}

void TransferService::reapEndedSessions()
{
    QStringList ended;
    for (auto it = m_sessionTasks.cbegin(); it != m_sessionTasks.cend(); ++it) {
        if (!m_sessionManager.validateSession(it.key()))
            ended.append(it.key());
    }
    for (const QString &sessionId : std::as_const(ended))
        endSession(sessionId, u"Upload session expired"_s);
}

} // namespace wispline
