// The receive server's routing, its register answer, PIN checks and session bookkeeping; offers
// are in receive_offer.cpp, uploads in receive_upload.cpp.
#include "core/network/transfer/receive_server.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>

#include "core/network/http/https_server.h"
#include "core/network/http/json_error.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/offer_state.h"
#include "core/network/transfer/task_table.h"
#include "core/network/transfer/transfer_service_error.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/part_file_journal.h"
#include "core/utils/crypto_util.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

ReceiveServer::ReceiveServer(TaskTable &tasks, FileSaveService &fileSaveService, SettingsRepository settings,
                             TlsManager &tlsManager, const std::optional<DeviceInfo> &self, const Clock &clock,
                             QObject *parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_fileSaveService(fileSaveService)
    , m_settings(std::move(settings))
    , m_tlsManager(tlsManager)
    , m_self(self)
    , m_clock(clock)
    , m_sessionManager(clock)
    , m_pinLockout(clock)
    , m_kept(KeptParts::defaultDirectory(), clock)
    , m_keptFolders(KeptParts::defaultDirectory(), clock)
    , m_silence(clock)
    , m_shares(clock)
{
    connect(&m_silence, &SenderSilenceWatch::silent, this, [this](const QString &sessionId) {
        qCDebug(lcTransfer) << "sender stopped responding; its upload session ends";
        endSession(sessionId, u"The sender stopped responding"_s, TransferEndCause::senderStoppedResponding);
    });
}

ReceiveServer::~ReceiveServer() = default;

QCoro::Task<> ReceiveServer::start()
{
    QPointer<ReceiveServer> self(this);
    co_await m_tlsManager.initialize();
    if (!self)
        co_return;
    // Only files this instance recorded are touched; the store is ours alone while it is open.
    if (const int removed = partFileJournal().removeLeftovers(); removed > 0)
        qCDebug(lcTransfer).noquote() << u"已删除上次遗留的临时文件: "_s + QString::number(removed);
    sweepKeptParts();
    if (!m_keptPartsSweep) {
        m_keptPartsSweep = new QTimer(this);
        m_keptPartsSweep->setInterval(keptPartsSweepInterval);
        connect(m_keptPartsSweep, &QTimer::timeout, this, &ReceiveServer::sweepKeptParts);
        m_keptPartsSweep->start();
    }
    const std::optional<QString> fingerprint = m_tlsManager.fingerprint();
    if (!m_tlsManager.isInitialized() || !fingerprint || fingerprint->isEmpty() || m_tlsManager.certificate().isNull())
        throw TransferServiceError(u"TLS 证书不可用，服务器拒绝以明文启动"_s, {FailureKind::noTlsIdentity, {}});
    auto server = std::make_unique<http::HttpsServer>(
        m_tlsManager.serverConfiguration(),
        [self](http::HttpRequest &request) -> QCoro::Task<> {
            if (self)
                co_await self->handleRequest(request);
        },
        m_httpLimits);
    QString error;
    if (!server->listen(m_listenAddress, m_listenPort.value_or(ProtocolConstants::port()), &error))
        throw TransferServiceError(error, {FailureKind::cannotListen, error});
    m_server = std::move(server);
    qCDebug(lcTransfer).noquote() << u"TLS 服务器已启动，指纹: "_s + *fingerprint;
}

bool ReceiveServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 ReceiveServer::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

PartFileJournal ReceiveServer::partFileJournal() const
{
    return PartFileJournal(m_settings.collection());
}

void ReceiveServer::sweepKeptParts()
{
    QSet<QString> inUse = m_keptPartsWriting;
    QSet<QString> foldersInUse;
    if (m_settings.keepInterruptedTransfers()) {
        for (const AcceptedOffer &accepted : std::as_const(m_acceptedOffers)) {
            inUse.unite(accepted.heldPartIds);
            for (const QString &top : accepted.recordedFolders)
                foldersInUse.insert(KeptFolders::idOf({accepted.senderFingerprint, top}));
        }
    }
    // Keeping turned off: nothing is kept any longer, except what is being written now.
    const int removed = (m_settings.keepInterruptedTransfers() ? m_kept.sweep(inUse) : m_kept.removeAll(inUse))
                        + m_keptFolders.sweep(foldersInUse, !m_settings.keepInterruptedTransfers());
    if (removed > 0)
        qCDebug(lcTransfer).noquote() << u"已删除过期的中断传输: "_s + QString::number(removed);
}

std::optional<KeptParts::Key> ReceiveServer::keptPartKey(const AcceptedOffer &accepted, const FileInfo &file) const
{
    if (file.fileSize < KeptParts::minFileSize || accepted.senderFingerprint.isEmpty() || !file.modified
        || !m_settings.keepInterruptedTransfers())
        return std::nullopt;
    return KeptParts::Key{accepted.senderFingerprint, file.relativePath.value_or(file.fileName), file.fileSize,
                          *file.modified};
}

void ReceiveServer::stop()
{
    if (m_server)
        m_server->close();
    m_shares.endAll();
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
}

bool ReceiveServer::hasRoomFor(const QList<FileInfo> &files) const
{
    return m_fileSaveService.hasRoomFor(files);
}

void ReceiveServer::cancelTask(const QString &taskId)
{
    // Later uploads of its files find no session (401); those in flight are cut and delete their
    // partial files on the way out.
    for (auto it = m_acceptedOffers.begin(); it != m_acceptedOffers.end();) {
        if (it->taskId == taskId) {
            m_sessionManager.removeSession(it.key());
            m_silence.forget(it.key());
            removeUnusedFolders(*it);
            it = m_acceptedOffers.erase(it);
        } else {
            ++it;
        }
    }
    cutUploads(taskId);
}

void ReceiveServer::cutUploads(const QString &taskId)
{
    const QList<QPointer<http::HttpRequest>> uploads = m_incomingUploads.values(taskId);
    m_incomingUploads.remove(taskId);
    for (const auto &upload : uploads) {
        if (upload)
            upload->abort();
    }
}

// ---------------------------------------------------------------- routing

namespace {
QByteArray retryAfterSeconds(Micros wait)
{
    return QByteArray::number(std::max<qint64>(1, (wait.count() + 999'999) / 1'000'000));
}
} // namespace

bool ReceiveServer::uploadIsInLiveSession(const http::HttpRequest &request)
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

QCoro::Task<> ReceiveServer::handleRequest(http::HttpRequest &request)
{
    QPointer<http::HttpRequest> guard(&request);
    const QString remoteAddress = request.remoteAddress();
    if (const Micros locked = m_pinLockout.lockedFor(remoteAddress); locked > Micros{0}) {
        const QList<std::pair<QByteArray, QByteArray>> fields{{QByteArray("Retry-After"), retryAfterSeconds(locked)}};
        co_await request.respondJson(429, http::jsonErrorBody(u"Too many wrong PINs"_s), fields);
        co_return;
    }
    // A request under an open share's token is one the user invited by showing the token; any
    // other, a wrong token included, spends the address's budget.
    const std::optional<BrowserShares::Match> share = m_shares.match(request.head().path());
    if (!share && !uploadIsInLiveSession(request) && !m_sessionManager.rateLimitCheck(remoteAddress)) {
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
            co_await handlePrepareUpload(request, remoteAddress);
        } else if (method == "POST" && path.startsWith(ProtocolConstants::uploadPathPrefix())) {
            const QString fileId = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8());
            std::optional<QString> sessionId;
            if (const auto header = request.head().field(ProtocolConstants::headerSessionId().toLatin1()))
                sessionId = QString::fromUtf8(*header);
            co_await handleUpload(request, fileId, sessionId);
        } else if (method == "GET" && path == ProtocolConstants::registerPath()) {
            co_await handleRegister(request);
        } else if (method == "POST" && path == ProtocolConstants::cancelPath()) {
            co_await handleCancel(request, remoteAddress);
        } else if (share) {
            co_await handleShare(request, *share);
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

QCoro::Task<> ReceiveServer::handleRegister(http::HttpRequest &request)
{
    if (!m_self) {
        co_await request.respondJson(503, http::jsonErrorBody(u"Device info not available"_s));
        co_return;
    }
    co_await request.respondJson(200, json_fields::dump(m_self->toJson()));
}

// ---------------------------------------------------------------- PIN and sessions

bool ReceiveServer::pinProtection() const
{
    return m_pinOverride ? true : m_settings.pinProtection();
}

QString ReceiveServer::pinCode() const
{
    return m_pinOverride ? *m_pinOverride : m_settings.pinCode();
}

bool ReceiveServer::pinAccepted(const http::HttpRequest &request) const
{
    if (!pinProtection())
        return true;
    const QString stored = pinCode();
    const auto sent = request.head().field(ProtocolConstants::headerPin().toLatin1());
    return !stored.isEmpty() && sent && constantTimeEquals(QString::fromUtf8(*sent), stored);
}

void ReceiveServer::recordWrongPin(const QString &address, const std::optional<QString> &sessionId)
{
    m_pinLockout.recordWrongPin(address);
    if (sessionId && m_sessionManager.recordWrongPin(*sessionId) >= SessionManager::maxWrongPinsPerSession) {
        qCWarning(lcTransfer) << "upload session ended after too many wrong PINs from" << address;
        endSession(*sessionId, u"Too many wrong PINs"_s);
    }
}

void ReceiveServer::endSession(const QString &sessionId, const QString &reason, TransferEndCause cause)
{
    m_sessionManager.removeSession(sessionId);
    m_silence.forget(sessionId);
    const AcceptedOffer ended = m_acceptedOffers.take(sessionId);
    removeUnusedFolders(ended);
    const QString taskId = ended.taskId;
    const auto task = m_tasks.task(taskId);
    if (!task || task->status != TransferStatus::transferring)
        return;
    task->status = TransferStatus::failed;
    task->errorMessage = reason;
    task->endCause = cause;
    m_tasks.publish(*task);
}

namespace {
// `path` and the folders below it, when none of them holds anything else. Never through a link,
// and never a file: removing a folder that is not empty fails and leaves it as it is.
void removeEmptyTree(const QString &path)
{
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        removeEmptyTree(dir.filePath(name));
    QDir().rmdir(path);
}
} // namespace

void ReceiveServer::removeUnusedFolders(const AcceptedOffer &accepted) const
{
    for (auto it = accepted.folders.cbegin(); it != accepted.folders.cend(); ++it) {
        if (accepted.folderRecords.contains(it.key()) || accepted.continuedFolders.contains(it.key())
            || accepted.recordedFolders.contains(it.key()))
            continue;
        const QFileInfo made(it.value());
        if (made.isDir() && !made.isSymLink())
            removeEmptyTree(it.value());
    }
}

void ReceiveServer::fileUploadEnded(const QString &sessionId, const QString &fileId, UploadEnd end,
                                    const QString &failure)
{
    m_sessionManager.finishFile(sessionId, fileId);
    if (m_sessionManager.validateSession(sessionId))
        return; // files still to come
    const auto it = m_acceptedOffers.find(sessionId);
    const auto task = it != m_acceptedOffers.end() ? m_tasks.task(it->taskId) : nullptr;
    if (task && task->status == TransferStatus::transferring && end != UploadEnd::refused) {
        // Some file did not arrive, and its sender may have stopped on purpose (a cut connection
        // is what a cancel looks like first): its word, or its silence, ends the offer.
        it->filesDone = true;
        return;
    }
    if (it != m_acceptedOffers.end()) {
        if (task && task->status != TransferStatus::completed)
            removeUnusedFolders(*it);
        m_acceptedOffers.erase(it);
    }
    m_silence.forget(sessionId);
    if (!task || task->status != TransferStatus::transferring)
        return;
    // Refused, and no upload can come for it any more: the task ends with the refusal.
    task->status = TransferStatus::failed;
    task->errorMessage = failure;
    m_tasks.publish(*task);
}

void ReceiveServer::reapEndedSessions()
{
    QStringList ended;
    for (auto it = m_acceptedOffers.cbegin(); it != m_acceptedOffers.cend(); ++it) {
        if (!it->filesDone && !m_sessionManager.validateSession(it.key()))
            ended.append(it.key());
    }
    for (const QString &sessionId : std::as_const(ended))
        endSession(sessionId, u"Upload session expired"_s);
}

} // namespace wispline
