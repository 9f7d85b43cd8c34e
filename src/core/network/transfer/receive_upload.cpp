// The upload of one accepted file: checked, streamed to a temporary file as it arrives,
// finalised under a free name and recorded.
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/receive_server.h"
#include "core/network/transfer/task_table.h"
#include "core/storage/file_save_service.h"
#include "core/storage/part_file_journal.h"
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
} // namespace

QCoro::Task<> ReceiveServer::handleUpload(http::HttpRequest &request, QString fileId,
                                             std::optional<QString> sessionId, bool shareToken)
{
    // The checks run in a fixed order: no session (401) before the PIN (403) before the session's
    // validity (403). None of them changes anything, except that an expired session met in the
    // last one is dropped and a wrong PIN is counted.
    if (!sessionId || !m_sessionManager.holdsFile(fileId)) {
        co_await request.respondJson(401, http::jsonErrorBody("Invalid session"));
        co_return;
    }
    if (!shareToken && !pinAccepted(request)) {
        // Counted whether or not the named session is live, so that the order of the answers
        // cannot be used to test PINs any faster than the lockout allows.
        recordWrongPin(request.remoteAddress(), sessionId);
        co_await request.respondJson(403, http::jsonErrorBody("PIN required or incorrect"));
        co_return;
    }
    if (!m_sessionManager.validateSession(*sessionId) || !m_sessionManager.validateFileAccess(*sessionId, fileId)) {
        co_await request.respondJson(403, http::jsonErrorBody("Session mismatch"));
        co_return;
    }
    const QString session = *sessionId;
    const QString inFlightKey = session + u'/' + fileId;
    if (m_uploadsInFlight.contains(inFlightKey)) {
        // One upload per file at a time: a second copy would write the same file twice.
        co_await request.respondJson(409, http::jsonErrorBody("Upload already in progress"));
        co_return;
    }
    // The task the session was bound to when its offer was accepted; else the newest receiving
    // task that offered this file id.
    std::shared_ptr<TransferTask> task;
    FileInfo file;
    if (const auto accepted = m_acceptedOffers.constFind(session); accepted != m_acceptedOffers.cend()) {
        const auto bound = m_tasks.task(accepted->taskId);
        const qsizetype at = accepted->fileIndex.value(fileId, -1);
        if (bound && bound->direction == TransferDirection::receive && at >= 0 && at < bound->files.size()
            && bound->files.at(at).id == fileId) {
            task = bound;
            file = bound->files.at(at);
        }
    }
    if (!task)
        task = m_tasks.newestReceiveTaskWith(fileId, &file);
    if (!task) {
        co_await request.respondJson(404, http::jsonErrorBody("File not found"));
        co_return;
    }

    QPointer<ReceiveServer> self(this);
    const QString taskId = task->id;
    // Marked in flight until this handler ends, whichever way it ends; meanwhile its sender is
    // not silent.
    m_uploadsInFlight.insert(inFlightKey);
    m_silence.uploadStarted(session);
    const auto inFlight = qScopeGuard([this, self, inFlightKey, session] {
        if (!self)
            return;
        m_uploadsInFlight.remove(inFlightKey);
        m_silence.uploadEnded(session);
    });
    // Ends this upload: the file leaves its session (a session with nothing left goes).
    const auto forgetMapping = [this, self, fileId, session](UploadEnd end, const QString &failure = QString()) {
        if (self)
            fileUploadEnded(session, fileId, end, failure);
    };
    const double limit = static_cast<double>(file.fileSize) * uploadSizeTolerance;
    const auto declared = request.head().contentLength;
    if (declared && static_cast<double>(*declared) > limit) {
        // Announced too large: refused before anything is written.
        forgetMapping(UploadEnd::refused, tooLargeReason);
        co_await request.respondJson(413, http::jsonErrorBody(tooLargeReason));
        co_return;
    }
    if (declared && *declared < file.fileSize) {
        // Announced too short: it could only ever be a truncated copy.
        forgetMapping(UploadEnd::refused, incompleteReason);
        co_await request.respondJson(400, http::jsonErrorBody(incompleteReason));
        co_return;
    }

    // A failure here is answered 500 "Internal Server Error" by the router.
    const QString savePath = m_fileSaveService.getSavePath(cleanFileName(file.fileName), file.fileType);
    std::unique_ptr<QFile> part = m_fileSaveService.openPartFile(savePath);
    // Recorded before the first byte, so that a crash from here on leaves nothing for good.
    if (!partFileJournal().add(part->fileName())) {
        part->close();
        QFile::remove(part->fileName());
        throw std::runtime_error("cannot record the temporary file");
    }
    const QString partPath = part->fileName();
    m_partFilesInFlight.insert(partPath, part.get());
    // Whichever way the upload ends, the file is renamed or deleted by then.
    const auto partDone = qScopeGuard([this, self, partPath] {
        if (!self)
            return;
        m_partFilesInFlight.remove(partPath);
        partFileJournal().remove(partPath);
    });

    m_incomingUploads.insert(taskId, &request);
    qint64 received = 0;
    qint64 lastPublished = 0;
    bool refusedForSize = false;
    bool incomplete = false;
    bool diskFull = false;        // the disk filled up while writing (ENOSPC)
    bool connectionBroke = false; // the body stopped coming (cut, stalled or malformed)
    std::optional<QString> failure;
    QString finalPath;
    request.setMinimumBodyRate(minUploadBytesPerSecond, minUploadRateWindow);
    try {
        while (true) {
            QByteArray chunk;
            try {
                chunk = co_await request.readChunk();
            } catch (const http::HttpError &) {
                connectionBroke = true;
                throw;
            }
            if (!self)
                throw std::runtime_error("transfer service gone");
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            if (static_cast<double>(received) > limit) {
                refusedForSize = true; // the chunk that crossed the limit is not written
                break;
            }
            // A write cut short is tried again for the rest, so that a full disk shows as its own
            // error (a short count alone carries no reason).
            qint64 written = 0;
            while (written < chunk.size()) {
                const qint64 n = part->write(chunk.constData() + written, chunk.size() - written);
                if (n <= 0)
                    break;
                written += n;
            }
            if (written != chunk.size()) {
                diskFull = part->error() == QFileDevice::ResourceError;
                throw std::runtime_error(part->errorString().toStdString());
            }
            task->currentFileBytesSent = received;
            if (received - lastPublished >= progressStepBytes && m_tasks.publishProgress(*task))
                lastPublished = received;
        }
        incomplete = !refusedForSize && received < file.fileSize;
        if (!refusedForSize && !incomplete) {
            if (!part->flush()) {
                diskFull = part->error() == QFileDevice::ResourceError;
                throw std::runtime_error(part->errorString().toStdString());
            }
            part->close();
            finalPath = m_fileSaveService.finalizeReceivedFile(part->fileName(), savePath);
            // Renamed: the temporary name is no longer ours to delete.
            m_partFilesInFlight.remove(partPath);
            partFileJournal().remove(partPath);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self)
        m_incomingUploads.remove(taskId, QPointer<http::HttpRequest>(&request));
    if (refusedForSize || incomplete || failure) {
        // Only this upload's own temporary file goes.
        part->close();
        part->remove();
        const QString reason = diskFull         ? diskFullReason
                               : refusedForSize ? tooLargeReason
                               : incomplete     ? incompleteReason
                                                : transferFailedReason;
        if (self)
            forgetMapping(connectionBroke ? UploadEnd::connectionBroke : UploadEnd::refused, reason);
        if (failure)
            qCDebug(lcTransfer) << "upload failed:" << *failure;
        if (diskFull) {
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
        co_await request.respondJson(refusedForSize ? 413 : incomplete ? 400 : 500, http::jsonErrorBody(reason));
        co_return;
    }

    // The file is complete under its final name: nothing below deletes it.
    task->totalBytesSent += received;
    task->currentFileBytesSent = 0;
    task->currentFileIndex += 1;
    if (file.fileSize > 0 && std::abs(received - file.fileSize) > sizeMismatchLogBytes)
        qCDebug(lcTransfer).noquote() << u"文件大小不匹配: 预期 "_s + QString::number(file.fileSize) + u", 实际 "_s
                                             + QString::number(received);
    // A cancelled task stays cancelled.
    if (task->currentFileIndex >= task->files.size() && task->status == TransferStatus::transferring)
        task->status = TransferStatus::completed;
    m_tasks.publish(*task);
    if (m_receivedFilesRepository) {
        try {
            m_receivedFilesRepository->addRecord(ReceivedFileRecord{file.id, file.fileName, file.fileType,
                                                                    file.fileSize, finalPath, m_clock.now()});
            // The transfer is over: its records go to the store now rather than within the second.
            if (task->status != TransferStatus::transferring)
                m_receivedFilesRepository->flush();
        } catch (const std::exception &e) {
            qCWarning(lcTransfer) << "could not record a received file:" << e.what();
        }
    }
    forgetMapping(UploadEnd::stored);
    Json answer = Json::object();
    answer["status"] = "ok";
    answer["bytesReceived"] = received;
    // If this answer cannot be written the file stays: it arrived whole.
    co_await request.respondJson(200, json_fields::dump(answer));
    if (self)
        Q_EMIT fileReceived(taskId, file, finalPath);
}

} // namespace wispline
