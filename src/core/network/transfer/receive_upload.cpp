// The upload of one accepted file: checked, streamed to a temporary file as it arrives,
// finalised under a free name and recorded.
#include <algorithm>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <qcoro/qcorotimer.h>

#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/file_type.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/local_files_offer.h"
#include "core/network/transfer/receive_server.h"
#include "core/network/transfer/task_table.h"
#include "core/storage/file_attributes.h"
#include "core/storage/file_preallocation.h"
#include "core/storage/file_save_service.h"
#include "core/storage/part_file_journal.h"
#include "core/utils/content_digest.h"
#include "core/utils/crypto_util.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {

// The nine characters that no file name on any desktop may hold.
QString cleanFileName(QString name)
{
    for (QChar &c : name) {
        switch (c.unicode()) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '/':
        case '\\':
        case '|':
        case '?':
        case '*':
            c = u'_';
            break;
        default:
            break;
        }
    }
    return name;
}
} // namespace

namespace {
const QString diskFullReason = u"Disk full: not enough space to save the files"_s;
const QString tooLargeReason = u"File too large"_s;
// The body ended before the declared size: kept, it would pass for the whole file.
const QString incompleteReason = u"Incomplete file"_s;
const QString transferFailedReason = u"Transfer failed"_s;
// The digest after the body differs from the bytes that came: nothing of them is kept.
const QString damagedReason = u"The file arrived damaged"_s;
const QString unknownDigestReason = u"Unknown digest"_s;
// An upload that starts past a prefix this receiver did not offer to hold for it.
const QString invalidOffsetReason = u"Invalid offset"_s;
// A file of at least this size has its blocks asked for ahead of the bytes, this far at a time:
// far enough to make it 16 calls per GiB, near enough that a sender who stops early holds little
// disk it never filled.
constexpr qint64 preallocationMinimumBytes = qint64(1) << 20;
constexpr qint64 preallocationStepBytes = qint64(64) << 20;
// How long a file sent again waits for the upload it replaces to end (its handler needs only
// the next turns of the event loop once cut), and how often it looks.
constexpr std::chrono::milliseconds supersedeWait{5000};
constexpr std::chrono::milliseconds supersedePoll{10};
} // namespace

QString ReceiveServer::folderSavePath(AcceptedOffer *accepted, const FileInfo &file)
{
    if (!file.relativePath)
        return {};
    QStringList inner = FileSaveService::relativePathElements(*file.relativePath);
    if (inner.size() < 2)
        return {}; // a name alone: a loose file
    inner.removeLast(); // the file's own name is its fileName
    const QString top = inner.takeFirst();
    QString topFolder = accepted ? accepted->folders.value(top) : QString();
    if (topFolder.isEmpty() || !QFileInfo(topFolder).isDir()) {
        topFolder = m_fileSaveService.createReceivedFolder(top);
        if (accepted)
            accepted->folders.insert(top, topFolder);
    }
    return m_fileSaveService.getSavePathInFolder(topFolder, inner, cleanFileName(file.fileName));
}

QCoro::Task<std::optional<ReceiveServer::AdmittedUpload>>
ReceiveServer::admitUpload(http::HttpRequest &request, QString fileId, std::optional<QString> sessionId,
                           bool shareToken)
{
    // The checks run in a fixed order: no session (401) before the PIN (403) before the session's
    // validity (403). None of them changes anything, except that an expired session met in the
    // last one is dropped and a wrong PIN is counted.
    if (!sessionId || !m_sessionManager.holdsFile(fileId)) {
        co_await request.respondJson(401, http::jsonErrorBody("Invalid session"));
        co_return std::nullopt;
    }
    if (!shareToken && !pinAccepted(request)) {
        // Counted whether or not the named session is live, so that the order of the answers
        // cannot be used to test PINs any faster than the lockout allows.
        recordWrongPin(request.remoteAddress(), sessionId);
        co_await request.respondJson(403, http::jsonErrorBody("PIN required or incorrect"));
        co_return std::nullopt;
    }
    if (!m_sessionManager.validateSession(*sessionId) || !m_sessionManager.validateFileAccess(*sessionId, fileId)) {
        co_await request.respondJson(403, http::jsonErrorBody("Session mismatch"));
        co_return std::nullopt;
    }
    if (const QString inFlightKey = *sessionId + u'/' + fileId; m_uploadsInFlight.contains(inFlightKey)) {
        // One upload per file at a time: a second copy would write the same file twice. Its own
        // sender sending it again (its connection broke where this receiver has not yet seen it)
        // replaces the old one once that has ended.
        QPointer<ReceiveServer> self(this);
        const bool replaced = co_await supersedeUpload(request, *sessionId, inFlightKey);
        if (!self)
            co_return std::nullopt;
        if (!replaced) {
            co_await request.respondJson(409, http::jsonErrorBody("Upload already in progress"));
            co_return std::nullopt;
        }
        // The session may have ended meanwhile (its sender cancelled).
        if (!m_sessionManager.validateSession(*sessionId) || !m_sessionManager.validateFileAccess(*sessionId, fileId)) {
            co_await request.respondJson(403, http::jsonErrorBody("Session mismatch"));
            co_return std::nullopt;
        }
    }
    // The task the session was bound to when its offer was accepted; else the newest receiving
    // task that offered this file id.
    AdmittedUpload admitted;
    if (const auto accepted = m_acceptedOffers.constFind(*sessionId); accepted != m_acceptedOffers.cend()) {
        const auto bound = m_tasks.task(accepted->taskId);
        const qsizetype at = accepted->fileIndex.value(fileId, -1);
        if (bound && bound->direction == TransferDirection::receive && at >= 0 && at < bound->files.size()
            && bound->files.at(at).id == fileId) {
            admitted.task = bound;
            admitted.file = bound->files.at(at);
        }
    }
    if (!admitted.task)
        admitted.task = m_tasks.newestReceiveTaskWith(fileId, &admitted.file);
    if (!admitted.task) {
        co_await request.respondJson(404, http::jsonErrorBody("File not found"));
        co_return std::nullopt;
    }
    co_return admitted;
}

QCoro::Task<bool> ReceiveServer::supersedeUpload(http::HttpRequest &request, const QString &sessionId,
                                                 const QString &inFlightKey)
{
    QPointer<ReceiveServer> self(this);
    const auto old = m_uploadsInFlight.find(inFlightKey);
    if (old == m_uploadsInFlight.end())
        co_return true;
    // Only the old upload's sender may replace it: it holds the session's secret (checked
    // before), and comes from the same address with the certificate the offer came with. A
    // sender without one cannot be told from a second copy running beside the first.
    const auto accepted = m_acceptedOffers.constFind(sessionId);
    if (old->superseded || accepted == m_acceptedOffers.cend() || accepted->senderFingerprint.isEmpty()
        || old->address != request.remoteAddress() || old->fingerprint != accepted->senderFingerprint
        || request.peerFingerprint() != accepted->senderFingerprint)
        co_return false;
    old->superseded = true;
    qCDebug(lcTransfer) << "a file sent again replaces its upload in flight";
    // Cut as a broken connection is: its part is kept for resuming or deleted, as for any cut.
    if (const QPointer<http::HttpRequest> cut = old->request)
        cut->abort();
    QDeadlineTimer deadline(supersedeWait);
    while (self && m_uploadsInFlight.contains(inFlightKey) && !deadline.hasExpired() && !request.isClosed())
        co_await QCoro::sleepFor(supersedePoll);
    if (!self)
        co_return false;
    if (const auto still = m_uploadsInFlight.find(inFlightKey); still != m_uploadsInFlight.end()) {
        // It did not end in time: it ends as its own, and the newer one is refused.
        still->superseded = false;
        co_return false;
    }
    co_return !request.isClosed();
}

QCoro::Task<ReceiveServer::BodyOutcome> ReceiveServer::receiveBody(http::HttpRequest &request,
                                                                   std::shared_ptr<TransferTask> task, FileInfo file,
                                                                   QFile *part, qint64 trailerSize, qint64 offset)
{
    QPointer<ReceiveServer> self(this);
    BodyOutcome outcome;
    const qint64 expected = file.fileSize - offset + trailerSize; // with a digest, exactly the body
    const double limit = trailerSize > 0 ? static_cast<double>(expected)
                                         : static_cast<double>(file.fileSize) * uploadSizeTolerance;
    qint64 received = 0; // of the body
    ContentDigest digest;
    if (offset > 0) {
        // The digest after the body is the whole file's: the kept bytes count first.
        QFile kept(part->fileName());
        if (!kept.open(QIODevice::ReadOnly) || !digest.addFrom(kept, offset)) {
            outcome.failure = u"cannot read the kept part"_s;
            co_return outcome;
        }
        outcome.stored = offset;
    }
    QByteArray trailer;
    qint64 lastPublished = 0;
    qint64 preallocatedTo = file.fileSize >= preallocationMinimumBytes ? outcome.stored : file.fileSize;
    request.setMinimumBodyRate(minUploadBytesPerSecond, minUploadRateWindow);
    try {
        while (true) {
            QByteArray chunk;
            try {
                chunk = co_await request.readChunk();
            } catch (const http::HttpError &) {
                outcome.connectionBroke = true;
                throw;
            }
            if (!self)
                throw std::runtime_error("transfer service gone");
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            if (static_cast<double>(received) > limit) {
                outcome.refusedForSize = true; // the chunk that crossed the limit is not written
                break;
            }
            qsizetype fileBytes = chunk.size();
            if (trailerSize > 0) {
                // The bytes past the file's size are its digest.
                fileBytes = static_cast<qsizetype>(std::clamp<qint64>(file.fileSize - outcome.stored, 0, chunk.size()));
                trailer.append(chunk.constData() + fileBytes, chunk.size() - fileBytes);
                digest.add(QByteArrayView(chunk.constData(), fileBytes));
            }
            if (outcome.stored + fileBytes > preallocatedTo && preallocatedTo < file.fileSize) {
                const qint64 to = std::min(file.fileSize, outcome.stored + fileBytes + preallocationStepBytes);
                preallocateFileRange(*part, preallocatedTo, to - preallocatedTo);
                preallocatedTo = to;
            }
            // A write cut short is tried again for the rest, so that a full disk shows as its own
            // error (a short count alone carries no reason).
            qint64 written = 0;
            while (written < fileBytes) {
                const qint64 n = part->write(chunk.constData() + written, fileBytes - written);
                if (n <= 0)
                    break;
                written += n;
            }
            if (written != fileBytes) {
                outcome.diskFull = part->error() == QFileDevice::ResourceError;
                throw std::runtime_error(part->errorString().toStdString());
            }
            outcome.stored += fileBytes;
            // Two uploads of one task may run side by side: each adds its own bytes.
            task->currentFileBytesSent += fileBytes;
            if (outcome.stored - lastPublished >= progressStepBytes && m_tasks.publishProgress(*task))
                lastPublished = outcome.stored;
        }
        outcome.incomplete = !outcome.refusedForSize && received < expected;
        outcome.damaged =
            !outcome.refusedForSize && !outcome.incomplete && trailerSize > 0 && trailer != digest.result();
        if (!outcome.refusedForSize && !outcome.incomplete && !outcome.damaged) {
            if (!part->flush()) {
                outcome.diskFull = part->error() == QFileDevice::ResourceError;
                throw std::runtime_error(part->errorString().toStdString());
            }
            part->close();
        }
    } catch (const std::exception &e) {
        outcome.failure = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

std::optional<ReceiveServer::BodyRefusal> ReceiveServer::refuseBodyHead(const http::HttpRequestHead &head,
                                                                         const FileInfo &file, qint64 *trailerSize,
                                                                         qint64 offset)
{
    // A body that ends with the file's digest (a sender this receiver told that it checks one)
    // must be exactly the file and the digest; a bare body keeps the usual tolerance.
    *trailerSize = 0;
    if (const std::optional<QByteArray> kind = head.field(ContentDigest::header)) {
        if (*kind != ContentDigest::algorithm)
            return BodyRefusal{400, unknownDigestReason};
        *trailerSize = ContentDigest::size;
    }
    // The rest of a file goes only with its digest: the whole file is checked after it.
    if (offset > 0 && *trailerSize == 0)
        return BodyRefusal{400, invalidOffsetReason};
    const qint64 expected = file.fileSize - offset + *trailerSize;
    const double limit = *trailerSize > 0 ? static_cast<double>(expected)
                                          : static_cast<double>(file.fileSize) * uploadSizeTolerance;
    const auto declared = head.contentLength;
    // Announced too large: refused before anything is written.
    if (declared && static_cast<double>(*declared) > limit)
        return BodyRefusal{413, tooLargeReason};
    // Announced too short: it could only ever be a truncated copy.
    if (declared && *declared < static_cast<quint64>(expected))
        return BodyRefusal{400, incompleteReason};
    return std::nullopt;
}

std::optional<ReceivedFileRecord> ReceiveServer::countInFolderRecord(const QString &session, const FileInfo &file)
{
    const auto accepted = m_acceptedOffers.find(session);
    if (accepted == m_acceptedOffers.end() || !file.relativePath)
        return std::nullopt;
    const QStringList elements = FileSaveService::relativePathElements(*file.relativePath);
    if (elements.size() < 2)
        return std::nullopt;
    const QString top = elements.first();
    const QString folder = accepted->folders.value(top);
    if (folder.isEmpty())
        return std::nullopt;
    auto record = accepted->folderRecords.find(top);
    // (A folder made again because the first went meanwhile is a record of its own.)
    if (record == accepted->folderRecords.end() || record->savedPath != folder) {
        ReceivedFileRecord fresh;
        fresh.id = newFileId();
        fresh.fileName = QFileInfo(folder).fileName(); // as saved: "Holiday (1)" beside "Holiday"
        fresh.fileType = folderMimeType();
        fresh.savedPath = folder;
        fresh.fileCount = 0;
        // A folder continued from a broken transfer stays one row: its row from then is replaced.
        if (accepted->continuedFolders.contains(top) && m_receivedFilesRepository) {
            const QList<ReceivedFileRecord> earlier = m_receivedFilesRepository->records();
            const auto same = std::find_if(earlier.cbegin(), earlier.cend(), [&](const ReceivedFileRecord &r) {
                return r.isFolder() && r.savedPath == folder;
            });
            if (same != earlier.cend())
                fresh.id = same->id;
        }
        record = accepted->folderRecords.insert(top, fresh); // replaces an older one
    }
    record->fileCount = *record->fileCount + 1;
    record->fileSize += file.fileSize;
    record->receivedTime = m_clock.now();
    return *record;
}

void ReceiveServer::countStoredFile(TransferTask &task, const FileInfo &file, const QString &finalPath, qint64 stored,
                                    const QString &session)
{
    task.totalBytesSent += stored;
    task.currentFileBytesSent = std::max<qint64>(0, task.currentFileBytesSent - stored);
    task.currentFileIndex += 1;
    if (file.fileSize > 0 && std::abs(stored - file.fileSize) > sizeMismatchLogBytes)
        qCDebug(lcTransfer).noquote() << u"文件大小不匹配: 预期 "_s + QString::number(file.fileSize) + u", 实际 "_s
                                             + QString::number(stored);
    // A cancelled task stays cancelled.
    if (task.currentFileIndex >= task.files.size() && task.status == TransferStatus::transferring) {
        task.status = TransferStatus::completed;
        if (const auto accepted = m_acceptedOffers.constFind(session); accepted != m_acceptedOffers.cend())
            forgetKeptFolders(*accepted);
    }
    m_tasks.publish(task);
    if (!m_receivedFilesRepository)
        return;
    try {
        if (const std::optional<ReceivedFileRecord> folder = countInFolderRecord(session, file))
            m_receivedFilesRepository->updateRecord(*folder);
        else
            m_receivedFilesRepository->addRecord(
                ReceivedFileRecord{file.id, file.fileName, file.fileType, file.fileSize, finalPath, m_clock.now()});
        // The transfer is over: its records go to the store now rather than within the second.
        if (task.status != TransferStatus::transferring)
            m_receivedFilesRepository->flush();
    } catch (const std::exception &e) {
        qCWarning(lcTransfer) << "could not record a received file:" << e.what();
    }
}

QCoro::Task<> ReceiveServer::handleUpload(http::HttpRequest &request, QString fileId,
                                             std::optional<QString> sessionId, bool shareToken)
{
    QPointer<ReceiveServer> self(this);
    const std::optional<AdmittedUpload> admitted = co_await admitUpload(request, fileId, sessionId, shareToken);
    if (!self || !admitted)
        co_return;
    const std::shared_ptr<TransferTask> task = admitted->task;
    const FileInfo file = admitted->file;
    const QString session = *sessionId;
    const QString taskId = task->id;
    const QString inFlightKey = session + u'/' + fileId;
    // Marked in flight until this handler ends, whichever way it ends; meanwhile its sender is
    // not silent.
    m_uploadsInFlight.insert(inFlightKey, UploadInFlight{&request, request.remoteAddress(), request.peerFingerprint()});
    m_silence.uploadStarted(session);
    const auto inFlight = qScopeGuard([this, self, inFlightKey, session] {
        if (!self)
            return;
        m_uploadsInFlight.remove(inFlightKey);
        m_silence.uploadEnded(session);
    });
    // Ends this upload: the file leaves its session (a session with nothing left goes).
    // One replaced by a newer upload of the file leaves the file in its session for that one.
    const auto forgetMapping = [this, self, fileId, session, inFlightKey](UploadEnd end,
                                                                          const QString &failure = QString()) {
        if (self && !m_uploadsInFlight.value(inFlightKey).superseded)
            fileUploadEnded(session, fileId, end, failure);
    };

    const auto acceptedOffer = m_acceptedOffers.find(session);
    AcceptedOffer *accepted = acceptedOffer != m_acceptedOffers.end() ? &acceptedOffer.value() : nullptr;
    // Only where this receiver offered to hold the file's start for this sender may its upload
    // begin past it.
    qint64 offset = 0;
    if (const std::optional<QByteArray> offsetField = request.head().field(PrepareUploadResponse::HeldPrefix::header)) {
        bool isNumber = false;
        offset = offsetField->toLongLong(&isNumber);
        if (!isNumber || offset <= 0 || !accepted || accepted->held.value(fileId, 0) != offset
            || request.peerFingerprint() != accepted->senderFingerprint) {
            // Nothing changes: the sender may send the whole file instead.
            co_await request.respondJson(400, http::jsonErrorBody(invalidOffsetReason));
            co_return;
        }
    }
    qint64 trailerSize = 0;
    if (const std::optional<BodyRefusal> refusal = refuseBodyHead(request.head(), file, &trailerSize, offset)) {
        forgetMapping(UploadEnd::refused, refusal->reason);
        co_await request.respondJson(refusal->status, http::jsonErrorBody(refusal->reason));
        co_return;
    }

    // A failure here is answered 500 "Internal Server Error" by the router.
    QString savePath = folderSavePath(accepted, file);
    if (savePath.isEmpty())
        savePath = m_fileSaveService.getSavePath(cleanFileName(file.fileName), file.fileType);
    // Our own sender (it sends a digest) under the offer's certificate: what arrives is written
    // to a kept part, which an interruption leaves for the same sender to continue. Only where a
    // rename can put it in place; elsewhere it goes to a ".part" beside its place, as before.
    std::optional<KeptParts::Key> keptKey;
    const bool ownSender = accepted && trailerSize > 0 && request.peerFingerprint() == accepted->senderFingerprint;
    if (ownSender) {
        keptKey = keptPartKey(*accepted, file);
        recordFolderUpload(*accepted, file);
    }
    // One upload writes a part at a time (the same file offered twice at once goes the old way).
    if (keptKey && m_keptPartsWriting.contains(KeptParts::idOf(*keptKey)))
        keptKey.reset();
    if (keptKey && offset == 0 && !m_kept.onSameVolumeAs(QFileInfo(savePath).path()))
        keptKey.reset();
    std::unique_ptr<QFile> part;
    if (keptKey)
        part = m_kept.open(*keptKey, offset);
    if (!part)
        keptKey.reset();
    if (offset > 0 && !keptKey) {
        // What was offered is gone, changed size or is being written since the answer (or
        // keeping was turned off meanwhile).
        co_await request.respondJson(400, http::jsonErrorBody(invalidOffsetReason));
        co_return;
    }
    const QString keptId = keptKey ? KeptParts::idOf(*keptKey) : QString();
    if (keptKey)
        m_keptPartsWriting.insert(keptId);
    const auto keptDone = qScopeGuard([this, self, keptId] {
        if (self && !keptId.isEmpty())
            m_keptPartsWriting.remove(keptId);
    });
    if (!part) {
        part = m_fileSaveService.openPartFile(savePath);
        // Recorded before the first byte, so that a crash from here on leaves nothing for good.
        if (!partFileJournal().add(part->fileName())) {
            part->close();
            QFile::remove(part->fileName());
            throw std::runtime_error("cannot record the temporary file");
        }
        m_partFilesInFlight.insert(part->fileName(), part.get());
    }
    const QString partPath = part->fileName();
    // Whichever way the upload ends, the file is renamed or deleted by then (a kept part stays).
    const auto partDone = qScopeGuard([this, self, partPath, kept = keptKey.has_value()] {
        if (!self || kept)
            return;
        m_partFilesInFlight.remove(partPath);
        partFileJournal().remove(partPath);
    });

    m_incomingUploads.insert(taskId, &request);
    // The held start counts as received, not as moving (the page's speed).
    task->skippedBytes += offset;
    BodyOutcome outcome = co_await receiveBody(request, task, file, part.get(), trailerSize, offset);
    QString finalPath;
    if (self && !outcome.failure && !outcome.refusedForSize && !outcome.incomplete && !outcome.damaged) {
        try {
            finalPath = m_fileSaveService.finalizeReceivedFile(part->fileName(), savePath);
            // Renamed: the temporary name is no longer ours to delete.
            if (keptKey) {
                m_kept.forget(*keptKey);
            } else {
                m_partFilesInFlight.remove(partPath);
                partFileJournal().remove(partPath);
            }
            applyFileAttributes(finalPath, file.modified, file.executable);
            // (Found again: the offers may have changed while the body came.)
            if (const auto again = m_acceptedOffers.find(session); ownSender && again != m_acceptedOffers.end())
                recordWholeFile(again.value(), file, finalPath);
        } catch (const std::exception &e) {
            outcome.failure = QString::fromUtf8(e.what());
        }
    }
    if (self)
        m_incomingUploads.remove(taskId, QPointer<http::HttpRequest>(&request));
    if (!self && !outcome.failure)
        outcome.failure = u"transfer service gone"_s;
    if (outcome.refusedForSize || outcome.incomplete || outcome.damaged || outcome.failure) {
        if (self) {
            task->currentFileBytesSent = std::max<qint64>(0, task->currentFileBytesSent - outcome.stored);
            task->skippedBytes -= offset;
        }
        // Only this upload's own temporary file goes; what arrived of an interrupted one is kept,
        // unless it was found damaged or refused. A handler outliving its server leaves the part
        // and its record as they are: the next start sees them.
        part->close();
        const bool interrupted = !outcome.damaged && !outcome.refusedForSize && !outcome.diskFull
                                 && (outcome.connectionBroke || outcome.incomplete || !self);
        if (!keptKey)
            part->remove();
        else if (self && interrupted && m_settings.keepInterruptedTransfers())
            m_kept.keep(*keptKey);
        else if (self)
            m_kept.discard(*keptKey);
        const QString reason = outcome.diskFull         ? diskFullReason
                               : outcome.refusedForSize ? tooLargeReason
                               : outcome.incomplete     ? incompleteReason
                               : outcome.damaged        ? damagedReason
                                                        : transferFailedReason;
        forgetMapping(outcome.connectionBroke ? UploadEnd::connectionBroke : UploadEnd::refused, reason);
        if (outcome.failure)
            qCDebug(lcTransfer) << "upload failed:" << *outcome.failure;
        if (outcome.diskFull) {
            // Every later file would meet the same full disk: the task ends here, with the reason
            // its user can act on, and so does the sender's.
            if (self && task->status == TransferStatus::transferring) {
                task->status = TransferStatus::failed;
                task->errorMessage = diskFullReason;
                m_tasks.publish(*task);
            }
            if (self)
                endSession(session, diskFullReason);
            co_await request.respondJson(507, http::jsonErrorBody(diskFullReason));
            co_return;
        }
        const int status = outcome.refusedForSize ? 413 : outcome.incomplete ? 400 : outcome.damaged ? 422 : 500;
        co_await request.respondJson(status, http::jsonErrorBody(reason));
        co_return;
    }

    // The file is complete under its final name: nothing below deletes it.
    countStoredFile(*task, file, finalPath, outcome.stored, session);
    forgetMapping(UploadEnd::stored);
    Json answer = Json::object();
    answer["status"] = "ok";
    answer["bytesReceived"] = outcome.stored - offset; // this upload's bytes: a kept start came before
    // If this answer cannot be written the file stays: it arrived whole.
    co_await request.respondJson(200, json_fields::dump(answer));
    if (self)
        Q_EMIT fileReceived(taskId, file, finalPath);
}

} // namespace wispline
