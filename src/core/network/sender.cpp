// The sending half: the offer, then each file's upload, each on a client pinned to the
// receiver's announced fingerprint.
#include <memory>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include "core/network/file_upload_source.h"
#include "core/network/pinned_client.h"
#include "core/network/pinned_upload_client.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer_service.h"
#include "core/security/fingerprint.h"
#include "core/security/tls_manager.h"
#include "core/utils/waker.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {
// Setting the parts one by one avoids parsing a joined string: setPath takes decoded text, so a
// "?" in the path is encoded instead of starting a query.
QUrl peerUrl(const DeviceInfo &device, const QString &path)
{
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(device.address);
    url.setPort(device.port);
    url.setPath(path);
    return url;
}

// Used where there is no text to pass on; sendFiles then puts its own default reason in the task.
PrepareUploadResponse refusedWithoutReason()
{
    PrepareUploadResponse r;
    r.rejected = true;
    return r;
}

// The reason a receiver gives with an error status: its "error" text, else "HTTP <status>".
QString answerErrorText(int status, const QByteArray &body)
{
    // An error body need not be JSON. Status 500 with an HTML page fails to parse and gives "HTTP
    // 500".
    try {
        const Json json = json_fields::parse(body);
        if (json.is_object()) {
            if (const auto text = json_fields::text(json, "error"); text && !text->isEmpty())
                return *text;
        }
    } catch (const std::exception &) {
    }
    return u"HTTP %1"_s.arg(status);
}

bool isSuccess(int status)
{
    // Covers bodiless answers such as 204 too; the offer and the upload deal with an empty body in
    // their own ways.
    return status >= 200 && status < 300;
}
} // namespace

// Returns nothing when the caller should try again, and a reason when it should give up. `attempt`
// counts from 0, and an empty `taskId` means that no task is behind the request.
QCoro::Task<std::optional<QString>> TransferService::_waitOutRateLimit(int attempt, QByteArray retryAfter,
                                                                      QString errorText, QString taskId)
{
    bool ok = false;
    // Only the seconds form of Retry-After is understood. An HTTP date, an absent value or a
    // negative number falls back to the default wait.
    int seconds = retryAfter.trimmed().toInt(&ok);
    if (!ok || seconds < 0)
        seconds = static_cast<int>(rateLimitWaitWithoutHint.count());
    // Asked to come back much later (a PIN lockout answers ten minutes): not worth holding on.
    if (seconds > m_maxRateLimitWait.count())
        co_return errorText;
    // With a limit of 3, attempts 0, 1 and 2 wait and attempt 3 gives up, so a receiver that stays
    // busy gets four requests.
    if (attempt >= m_maxRateLimitRetries)
        co_return u"The receiver is busy (%1); try again later"_s.arg(errorText);
    // A hint of 0 would otherwise repeat the request at once. The signal and the timer both use
    // the raised value.
    seconds = std::max(seconds, 1);
    qCDebug(lcTransfer).noquote() << u"receiver busy, retrying in %1 s"_s.arg(seconds);
    Q_EMIT waitingForBusyReceiver(taskId, seconds);

    QPointer<TransferService> self(this);
    Waker waker;
    // Lets the service cut the wait short. The waker lives in this coroutine's frame, so it has to
    // leave the set before the coroutine returns; when the service is gone, so is the set.
    m_rateLimitWaits.insert(&waker);
    QElapsedTimer waited;
    waited.start();
    // The total is fixed and measured against elapsed time, so an early wake-up doesn't restart
    // the wait: 10 s interrupted after 4 s sleeps for the remaining 6.
    const qint64 total = std::chrono::milliseconds(std::chrono::seconds(seconds)).count();
    while (true) {
        if (!self)
            co_return u"Transfer service stopped"_s;
        std::optional<QString> end;
        // Checked on each pass, the first included, so a wait that starts after the channels
        // closed ends without sleeping.
        if (m_channelsClosed) {
            end = u"Transfer service stopped"_s;
        } else if (!taskId.isEmpty()) {
            // A task cancelled, or already forgotten, ends its wait.
            const auto task = m_activeTasks.value(taskId);
            if (!task || task->status == TransferStatus::cancelled)
                end = u"Transfer cancelled"_s;
        }
        const qint64 left = total - waited.elapsed();
        // When the time has simply run out, `end` is still empty, which tells the caller to retry.
        if (end || left <= 0) {
            m_rateLimitWaits.remove(&waker);
            co_return end;
        }
        co_await waker.wait(std::chrono::milliseconds(left));
    }
}

// Judges one finished request without suspending. `reached` separates a host that didn't answer
// from one that answered with something unusable.
TransferService::PeerLookup TransferService::_lookUpPeerOnce(const PinnedClient::Result &result,
                                                             const QString &presentedFingerprint,
                                                             const QString &host, quint16 port)
{
    PeerLookup lookup;
    lookup.reached = result.answered;
    if (!result.answered) {
        lookup.error = result.error;
        return lookup;
    }
    if (result.status != 200) {
        lookup.error = answerErrorText(result.status, result.body);
        return lookup;
    }
    try {
        DeviceInfo device = DeviceInfo::fromJson(json_fields::parse(result.body), host);
        // The fingerprint in the answer is what later clients are pinned to, so it has to be the
        // one this connection really presented.
        if (!verifyFingerprintMatch(device.fingerprint, presentedFingerprint)) {
            lookup.error = u"the receiver's certificate is not the one it declares"_s;
            return lookup;
        }
        device.port = port; // reached here, whatever it announces
        lookup.device = std::move(device);
    } catch (const std::exception &e) {
        lookup.error = QString::fromUtf8(e.what());
    }
    return lookup;
}

// The arguments are taken by value because a coroutine can outlive the caller's temporaries.
QCoro::Task<TransferService::PeerLookup> TransferService::lookUpPeer(QString host, quint16 port)
{
    QPointer<TransferService> self(this);
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    url.setPort(port);
    url.setPath(ProtocolConstants::registerPath());
    for (int attempt = 0;; ++attempt) {
        // A fresh client for each attempt, owned by this frame and released when the attempt ends.
        std::unique_ptr<PinnedClient> client(PinnedClient::learning(m_tlsManager.clientConfiguration(), connectTimeout));
        client->get(url);
        const PinnedClient::Result result = co_await client->finished();
        if (!self)
            co_return PeerLookup{std::nullopt, u"Transfer service stopped"_s, false};
        if (result.answered && result.status == 429) {
            const std::optional<QString> givenUp = co_await _waitOutRateLimit(
                attempt, result.retryAfter, answerErrorText(result.status, result.body), QString());
            // The service needs no new check here: the wait returns a reason when the service is
            // gone, so an empty result means that it was still there.
            if (!givenUp)
                continue;
            // `reached` is true because the peer did answer, if only with 429.
            co_return PeerLookup{std::nullopt, *givenUp, true};
        }
        co_return _lookUpPeerOnce(result, client->presentedFingerprint(), host, port);
    }
}

void TransferService::trustPinnedPeer(const QString &expected, const QString &actual)
{
    // The manager learns of the peer at once, while the settings follow later. The timer has the
    // service as its context, so the pending write is dropped if the service is destroyed first.
    m_tlsManager.addTrustedFingerprint(expected, actual);
    // Stored on a later turn of the event loop, never inside the handshake; straight on the
    // repository, so settings observers are not rebuilt for it.
    QTimer::singleShot(0, this, [this, expected] { m_settings.addTrustedDevice(expected); });
}

PinnedClient *TransferService::_createPinnedClient(const QString &expectedFingerprint, const QString &taskId)
{
    auto *client = new PinnedClient(m_tlsManager.clientConfiguration(), expectedFingerprint, connectTimeout, this);
    client->onPinned = [this](const QString &expected, const QString &actual) { trustPinnedPeer(expected, actual); };
    // Entered under the task's id so that the running request can be found through its task. An
    // offer made without a task has no entry.
    if (!taskId.isEmpty())
        m_outgoingReplies.insert(taskId, client);
    return client;
}

PinnedUploadClient *TransferService::_createUploadClient(const QString &expectedFingerprint, const QString &taskId)
{
    auto *client =
        new PinnedUploadClient(m_tlsManager.clientConfiguration(), expectedFingerprint, connectTimeout, this);
    // An upload should keep moving, so it gets stall limits; an offer has none, since it waits for
    // a person.
    client->setStallTimeouts(m_uploadNoProgressTimeout, m_uploadAnswerTimeout);
    client->onPinned = [this](const QString &expected, const QString &actual) { trustPinnedPeer(expected, actual); };
    if (!taskId.isEmpty())
        m_outgoingReplies.insert(taskId, client);
    return client;
}

// Makes an offer before any task exists. The answer can be handed to sendFiles as
// `preparedResponse`, which then skips its own offer. Note that the private overload takes the
// arguments in the other order.
QCoro::Task<PrepareUploadResponse> TransferService::prepareUpload(QList<FileInfo> files, DeviceInfo device)
{
    co_return co_await _prepareUpload(std::move(device), std::move(files), QString());
}

QCoro::Task<PrepareUploadResponse> TransferService::_prepareUpload(DeviceInfo device, QList<FileInfo> files,
                                                                   QString taskId)
{
    // Without this device's own description there is no sender to name, so nothing is sent.
    if (!m_deviceInfo)
        co_return refusedWithoutReason();
    QPointer<TransferService> self(this);
    PrepareUploadRequest offer;
    offer.sender = *m_deviceInfo;
    offer.files = files; // keyed by id on the wire: a later file with the same id replaces an earlier one
    // Serialised once, so each retry repeats the same offer.
    const QByteArray body = json_fields::dump(offer.toJson());
    PinnedClient::Result result;
    for (int attempt = 0;; ++attempt) {
        PinnedClient *client = _createPinnedClient(device.fingerprint, taskId);
        client->post(peerUrl(device, ProtocolConstants::prepareUploadPath()), {{"Content-Type", "application/json"}},
                     body);
        // No time limit once connected: the receiver answers when its user has decided.
        result = co_await client->finished();
        client->deleteLater();
        if (!self)
            co_return refusedWithoutReason();
        // Removed only if it is still this client's entry; another one may have taken its place
        // during the await.
        if (!taskId.isEmpty() && m_outgoingReplies.value(taskId) == client)
            m_outgoingReplies.remove(taskId);
        // Only 429 is retried. A failed connection leaves the loop and is reported below.
        if (!result.answered || result.status != 429)
            break;
        const std::optional<QString> givenUp = co_await _waitOutRateLimit(
            attempt, result.retryAfter, answerErrorText(result.status, result.body), taskId);
        if (!self)
            co_return refusedWithoutReason();
        if (givenUp)
            co_return PrepareUploadResponse::refused(*givenUp);
    }

    if (!result.answered) {
        qCDebug(lcTransfer).noquote() << u"准备上传失败: "_s + result.error;
        co_return PrepareUploadResponse::refused(u"连接失败: "_s + result.error);
    }
    if (!isSuccess(result.status))
        co_return PrepareUploadResponse::refused(answerErrorText(result.status, result.body));
    // A success status with no body carries no session, so it counts as a refusal.
    if (result.body.isEmpty())
        co_return refusedWithoutReason();
    try {
        co_return PrepareUploadResponse::fromJson(json_fields::parse(result.body));
    } catch (const FormatError &e) {
        qCDebug(lcTransfer).noquote() << u"准备上传失败: "_s + e.message();
        co_return PrepareUploadResponse::refused(u"连接失败: "_s + e.message());
    }
}

// Runs a whole send: stores a task, obtains the answer to the offer, then uploads the files one
// after another. The outcome is read from the returned task's status and errorMessage. The task is
// shared with the service's table and may be cancelled during any await, so its status is looked
// at again after each one.
QCoro::Task<std::shared_ptr<TransferTask>>
TransferService::sendFiles(QList<FileInfo> files, std::optional<QString> pin,
                           std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device)
{
    QPointer<TransferService> self(this);
    auto task = std::make_shared<TransferTask>(newTransferTaskId(m_clock), device, files, TransferDirection::send,
                                               m_clock);
    storeTask(task);
    const QString taskId = task->id;
    const auto cancelled = [&task] { return task->status == TransferStatus::cancelled; };
    // The task gets its final state even when the service is gone; the notification alone depends
    // on the service.
    const auto fail = [&](const QString &reason) {
        task->status = TransferStatus::failed;
        task->errorMessage = reason;
        qCDebug(lcTransfer).noquote() << u"传输失败: "_s + reason;
        if (self)
            _notifyUpdate(*task);
    };

    qCDebug(lcTransfer).noquote() << u"开始传输任务，目标设备: "_s + device.alias;
    _notifyUpdate(*task);

    // (Kept out of a conditional expression: GCC 12 destroys the awaited temporary too early.)
    PrepareUploadResponse response;
    // An answer obtained earlier is used as it is, without asking the receiver twice.
    if (preparedResponse)
        response = *preparedResponse;
    else
        response = co_await _prepareUpload(device, files, taskId);
    // Tested before the answer is looked at. A cancelled rate-limit wait comes back as a refusal,
    // which would otherwise turn "cancelled" into "failed".
    if (!self || cancelled())
        co_return task;
    if (response.rejected) {
        task->status = TransferStatus::failed;
        task->errorMessage = response.rejectReason.value_or(u"对方拒绝了传输请求"_s);
        qCDebug(lcTransfer).noquote() << u"传输被拒绝: "_s + *task->errorMessage;
        _notifyUpdate(*task);
        co_return task;
    }

    task->status = TransferStatus::transferring;
    task->startTime = m_clock.now(); // speed and remaining time count from the acceptance
    _notifyUpdate(*task);

    // Files that could not be read when their turn came, each with its reason.
    QStringList notDelivered;

    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileInfo &file = files.at(i);
        task->currentFileIndex = i;
        task->currentFileBytesSent = 0;
        _notifyUpdate(*task);
        // A file the receiver left out adds nothing to the byte count. With files of 100 and 300
        // bytes and only the first accepted, the task completes at a progress of 0.25.
        const std::optional<QString> uploadPath = lookup(response.files, file.id);
        if (!uploadPath)
            continue; // not accepted by the receiver: nothing sent
        qCDebug(lcTransfer).noquote() << u"开始上传文件 (%1/%2): %3 (%4 bytes)"_s.arg(i).arg(files.size())
                                             .arg(file.fileName)
                                             .arg(file.fileSize);
        // Holds the task by shared pointer and the service by guarded pointer, as the upload
        // client may call it after either would otherwise have gone.
        const auto onProgress = [self, task](qint64 sent) {
            task->currentFileBytesSent = sent;
            if (self)
                self->_notifyUpdate(*task);
        };
        const std::optional<UploadFailure> failure =
            co_await _uploadFile(file, onProgress, pin, response.sessionId, device, *uploadPath, taskId);
        if (!self || cancelled())
            co_return task; // stays cancelled: no further file is sent
        // A file that can't be read here costs just that file, and the next one still goes out. A
        // failure on the connection or at the receiver ends the job.
        if (failure && failure->localFile) {
            qCDebug(lcTransfer).noquote() << u"文件未送达: "_s + file.fileName + u": "_s + failure->reason;
            notDelivered.append(u"%1 (%2)"_s.arg(file.fileName, failure->reason));
            // Bytes already sent of an undelivered file no longer count as transferred.
            task->currentFileBytesSent = 0;
            continue;
        }
        if (failure) {
            fail(failure->reason);
            co_return task;
        }
        qCDebug(lcTransfer).noquote() << u"文件 "_s + file.fileName + u" 上传完成"_s;
        // Moves the file from the current counter to the total with no notification in between.
        // With 100 bytes done and a 50-byte file just finished, observers see 150 before and
        // after, never 200.
        task->totalBytesSent += file.fileSize;
        task->currentFileBytesSent = 0;
    }
    // One unreadable file is enough to fail the task, though the others were delivered; the
    // message lists each missing file with its reason.
    if (!notDelivered.isEmpty()) {
        fail(u"Not delivered: "_s + notDelivered.join(u"; "_s));
        co_return task;
    }
    task->status = TransferStatus::completed;
    _notifyUpdate(*task);
    co_return task;
}

// Returns nothing once the receiver has taken the file. Otherwise the failure's `localFile` tells
// sendFiles whether to go on with the next file or stop.
QCoro::Task<std::optional<TransferService::UploadFailure>>
TransferService::_uploadFile(FileInfo file, std::function<void(qint64)> onProgress, std::optional<QString> pin,
                             QString sessionId, DeviceInfo device, QString uploadPath, QString taskId)
{
    const auto failed = [](QString reason) { return UploadFailure{std::move(reason), false}; };
    const auto unreadable = [](QString reason) { return UploadFailure{std::move(reason), true}; };
    if (!file.filePath)
        co_return unreadable(u"No file on disk"_s);
    QPointer<TransferService> self(this);
    // The size declared in the offer is used for the header, the source and the post alike, so the
    // three agree.
    QList<std::pair<QByteArray, QByteArray>> fields{
        {"Content-Type", ProtocolConstants::octetStreamContentType().toLatin1()},
        {"Content-Length", QByteArray::number(file.fileSize)},
        {ProtocolConstants::headerSessionId().toLatin1(), sessionId.toUtf8()},
    };
    // An empty PIN is treated as none, and the header is left out.
    if (pin && !pin->isEmpty())
        fields.append({ProtocolConstants::headerPin().toLatin1(), pin->toUtf8()});

    for (int attempt = 0;; ++attempt) {
        // Opened anew for each attempt, because the previous one may have read part of the file.
        auto source = std::make_unique<FileUploadSource>(*file.filePath, file.fileSize);
        if (!source->openSource())
            co_return unreadable(source->failure().value_or(u"Cannot read the file"_s));
        // The body goes out on a socket of this thread: handing it to another thread in small
        // pieces costs more than the encryption.
        PinnedUploadClient *client = _createUploadClient(device.fingerprint, taskId);
        struct Progress {
            qint64 sent = 0;
            qint64 reported = 0;
        };
        // Shared with the callback, which the client keeps until its deferred deletion, later than
        // this pass of the loop.
        auto progress = std::make_shared<Progress>();
        client->onBodyProgress = [progress, onProgress](qint64 sent) {
            progress->sent = sent;
            // Limits how often observers are told. With a step of 100, counts of 60 and 90 stay
            // unreported, 130 is reported, and the next report needs at least 230.
            if (sent - progress->reported >= progressStepBytes) {
                progress->reported = sent;
                onProgress(sent);
            }
        };
        const PinnedUploadClient::Result result =
            co_await client->post(peerUrl(device, uploadPath), fields, source.get(), file.fileSize);
        // The failure is copied out before the source is freed, and the source is freed only after
        // the post has finished reading from it.
        const std::optional<QString> readFailure = source->failure();
        source.reset();
        client->deleteLater();
        if (!self)
            co_return failed(u"Transfer service stopped"_s);
        if (m_outgoingReplies.value(taskId) == client)
            m_outgoingReplies.remove(taskId);
        // Checked before the answer, since a broken read can also leave the request unanswered. It
        // has to count as local, or the remaining files would not be sent.
        if (readFailure)
            co_return unreadable(*readFailure);
        if (!result.answered)
            co_return failed(result.error);
        if (result.status == 429) {
            // A receiver that still counts uploads against its per-address budget: wait for the
            // window to free instead of failing the job.
            const std::optional<QString> givenUp = co_await _waitOutRateLimit(
                attempt, result.retryAfter, answerErrorText(result.status, result.body), taskId);
            if (!self)
                co_return failed(u"Transfer service stopped"_s);
            if (givenUp)
                co_return failed(*givenUp);
            // The next attempt sends the file from its beginning with new counters, so the
            // reported progress can go back.
            continue;
        }
        if (!isSuccess(result.status))
            co_return failed(answerErrorText(result.status, result.body));
        // Reports the remainder that fell short of a full step; a file smaller than one step gets
        // its single report here.
        if (progress->sent != progress->reported)
            onProgress(progress->sent);
        co_return std::nullopt;
    }
}

} // namespace wispline
