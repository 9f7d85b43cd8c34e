// One outgoing transfer: the offer, then each file's upload on a client pinned to the
// receiver's announced fingerprint.
#include "core/network/transfer/send_job.h"

#include <utility>

#include <QLoggingCategory>

#include "core/network/protocol/constants.h"
#include "core/network/transfer/cancel_notices.h"
#include "core/network/transfer/file_upload_source.h"
#include "core/network/transfer/outgoing_request.h"
#include "core/network/transfer/peer_pin.h"
#include "core/network/transfer/direct_tls_client.h"
#include "core/network/transfer/send_context.h"
#include "core/network/transfer/task_table.h"
#include "core/utils/content_digest.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {
// The receiver's answer to an upload whose PIN it refused (403, docs/protocol.md).
const QString wrongPinAnswer = u"PIN required or incorrect"_s;
// The receiver's answer to the rest of a file whose start it no longer holds (docs/protocol.md).
const QString invalidOffsetAnswer = u"Invalid offset"_s;

void setPinField(QList<std::pair<QByteArray, QByteArray>> &fields, const QString &pin)
{
    const QByteArray name = ProtocolConstants::headerPin().toLatin1();
    fields.removeIf([&name](const auto &field) { return field.first == name; });
    fields.append({name, pin.toUtf8()});
}
} // namespace

SendJob::SendJob(SendContext &context, CancelNotices &cancelNotices, TaskTable &tasks, const Clock &clock,
                 QList<FileInfo> files, std::optional<QString> pin,
                 std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device, QStringList emptyFolders,
                 QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_cancelNotices(cancelNotices)
    , m_tasks(tasks)
    , m_clock(clock)
    , m_files(std::move(files))
    , m_pin(std::move(pin))
    , m_preparedResponse(std::move(preparedResponse))
    , m_device(std::move(device))
    , m_emptyFolders(std::move(emptyFolders))
    , m_task(std::make_shared<TransferTask>(newTransferTaskId(clock), m_device, m_files, TransferDirection::send,
                                            clock))
{
    m_tasks.store(m_task);
}

void SendJob::cancel(const QString &reason)
{
    if (m_inFlight)
        m_inFlight->abort(reason);
    abortUploads(reason);
    // Now rather than when the job unwinds: the process may be about to end.
    tellReceiverStopped();
}

void SendJob::tellReceiverStopped()
{
    if (const std::optional<QString> session = std::exchange(m_acceptedSession, std::nullopt))
        m_cancelNotices.send(m_device, *session);
}

void SendJob::abortUploads(const QString &reason)
{
    for (const QPointer<DirectTlsClient> &client : m_uploads) {
        if (client)
            client->abort(reason);
    }
}

QCoro::Task<std::optional<QString>> SendJob::askPinAgain()
{
    if (!m_askPin || m_pinTries >= maxPinTries || m_task->status == TransferStatus::cancelled)
        co_return std::nullopt;
    ++m_pinTries;
    // Copied: the asker may be replaced, or the job deleted, while the user types.
    const PinAsker ask = m_askPin;
    const std::shared_ptr<TransferTask> task = m_task;
    const int triesLeft = maxPinTries - m_pinTries + 1;
    std::optional<QString> pin = co_await ask(triesLeft);
    if (task->status == TransferStatus::cancelled)
        co_return std::nullopt;
    co_return pin;
}

void SendJob::fail(const QString &reason, const Failure &failure)
{
    m_task->status = TransferStatus::failed;
    m_task->errorMessage = reason;
    if (m_task->endCause == TransferEndCause::none) {
        m_task->endCause = failure.kind;
        m_task->endDetail = failure.detail;
    }
    qCDebug(lcTransfer).noquote() << u"传输失败: "_s + reason;
    m_tasks.publish(*m_task);
}

QCoro::Task<> SendJob::run()
{
    QPointer<SendJob> self(this);
    co_await runSteps();
    if (!self)
        co_return;
    // A completed job's connections may carry the next transfer to the same receiver.
    for (QPointer<DirectTlsClient> &client : m_uploads) {
        if (client && m_task->status == TransferStatus::completed)
            m_context.keepConnection(client);
        else if (client)
            client->deleteLater();
        client = nullptr;
    }
    // Ended without every file: the receiver need not wait for the rest.
    if (m_task->status != TransferStatus::completed)
        tellReceiverStopped();
    Q_EMIT finished();
}

QCoro::Task<> SendJob::runSteps()
{
    QPointer<SendJob> self(this);
    // Held by the frame: the job may be gone when a step resumes.
    const std::shared_ptr<TransferTask> task = m_task;
    const auto cancelled = [&task] { return task->status == TransferStatus::cancelled; };

    qCDebug(lcTransfer).noquote() << u"开始传输任务，目标设备: "_s + m_device.alias;
    m_tasks.publish(*task);

    // (Kept out of a conditional expression: GCC 12 destroys the awaited temporary too early.)
    PrepareUploadResponse response;
    if (m_preparedResponse)
        response = *m_preparedResponse;
    else
        response = co_await m_context.offer(m_device, m_files, task->id, &m_inFlight, nullptr, m_emptyFolders);
    if (!self)
        co_return;
    // Known before anything else can end the job, so that every way it ends can tell the receiver.
    if (!response.rejected && !response.sessionId.isEmpty())
        m_acceptedSession = response.sessionId;
    if (cancelled())
        co_return;
    if (response.rejected) {
        task->status = TransferStatus::failed;
        task->errorMessage = response.rejectReason.value_or(failure_reasons::refusedWithoutReason());
        const Failure refusal = failureOfOfferRefusal(response.rejectReason);
        task->endCause = refusal.kind;
        task->endDetail = refusal.detail;
        qCDebug(lcTransfer).noquote() << u"传输被拒绝: "_s + *task->errorMessage;
        m_tasks.publish(*task);
        co_return;
    }

    m_sendDigests = response.digest == QLatin1StringView(ContentDigest::algorithm);
    // A held prefix is only of use with a digest: the receiver checks the whole file after the rest.
    if (m_sendDigests) {
        for (const auto &[id, prefix] : response.held) {
            if (!m_held.contains(id))
                m_held.insert(id, prefix);
        }
        m_whole = QSet<QString>(response.whole.cbegin(), response.whole.cend());
    }
    task->status = TransferStatus::transferring;
    task->startTime = m_clock.now(); // speed and remaining time count from the acceptance
    m_tasks.publish(*task);

    // Each file's upload path by id, the first the receiver named for it (looked up once per file:
    // a walk through the answer for each would cost the square of the number of files).
    QHash<QString, QString> uploadPaths;
    uploadPaths.reserve(response.files.size());
    for (auto it = response.files.crbegin(); it != response.files.crend(); ++it)
        uploadPaths.insert(it->first, it->second); // backwards, so the first of an id is the one kept

    const auto ended = [&] { return !self || cancelled() || m_stopped; };
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        const FileInfo &file = m_files.at(i);
        const auto uploadPath = uploadPaths.constFind(file.id);
        if (uploadPath == uploadPaths.cend())
            continue; // not accepted by the receiver: nothing sent
        if (m_whole.contains(file.id)) {
            // Arrived whole in an earlier attempt: counted as held, as a resumed file's start is.
            task->skippedBytes += file.fileSize;
            task->totalBytesSent += file.fileSize;
            continue;
        }
        while (!ended() && !m_lanes.mayStart(file.fileSize))
            co_await m_laneFreed.wait();
        if (ended())
            break;
        const int lane = m_lanes.start(i, file.fileSize);
        showFilesInFlight();
        m_tasks.publish(*task);
        qCDebug(lcTransfer).noquote() << u"开始上传文件 (%1/%2): %3 (%4 bytes)"_s.arg(i).arg(m_files.size())
                                             .arg(file.fileName)
                                             .arg(file.fileSize);
        // Runs beside this loop (a started task goes on by itself); it wakes the loop when done.
        runLane(lane, i, response.sessionId, uploadPath.value());
    }
    // The files in flight end (an ended job has cut them; they still say so).
    while (self && !m_lanes.idle())
        co_await m_laneFreed.wait();
    if (!self || cancelled() || m_stopped)
        co_return; // a cancel stays cancelled; a failure has been published
    if (!m_notDelivered.isEmpty()) {
        const QString notDelivered = m_notDelivered.join(u"; "_s);
        fail(u"Not delivered: "_s + notDelivered, {FailureKind::notDelivered, notDelivered});
        co_return;
    }
    task->currentFileIndex = m_files.size() - 1;
    task->currentFileBytesSent = 0;
    task->status = TransferStatus::completed;
    m_tasks.publish(*task);
}

void SendJob::showFilesInFlight()
{
    const qsizetype first = m_lanes.firstInFlight();
    if (first < 0)
        return;
    m_task->currentFileIndex = first;
    m_task->currentFileBytesSent = m_lanes.sentInFlight();
}

QCoro::Task<> SendJob::runLane(int lane, qsizetype fileIndex, QString sessionId, QString uploadPath)
{
    QPointer<SendJob> self(this);
    const std::shared_ptr<TransferTask> task = m_task;
    const FileInfo file = m_files.at(fileIndex);
    const std::optional<UploadFailure> failure = co_await uploadFile(file, lane, sessionId, uploadPath);
    if (!self)
        co_return;
    m_lanes.finish(lane);
    if (task->status != TransferStatus::cancelled && !m_stopped) {
        if (!failure) {
            qCDebug(lcTransfer).noquote() << u"文件 "_s + file.fileName + u" 上传完成"_s;
            task->totalBytesSent += file.fileSize;
            showFilesInFlight();
            if (m_lanes.idle())
                task->currentFileBytesSent = 0;
        } else if (failure->localFile) {
            qCDebug(lcTransfer).noquote() << u"文件未送达: "_s + file.fileName + u": "_s + failure->reason;
            m_notDelivered.append(u"%1 (%2)"_s.arg(file.fileName, failure->reason));
            showFilesInFlight();
        } else {
            // The job ends here, at this file; a file in flight beside it is cut (the receiver
            // drops it) and a lane waiting to try again stops waiting.
            m_stopped = true;
            task->currentFileIndex = fileIndex;
            task->currentFileBytesSent = 0;
            fail(failure->reason, failure->failure);
            abortUploads(failure->reason);
            m_context.wakeRateLimitWaits();
        }
    }
    m_laneFreed.notify();
}

QCoro::Task<std::optional<SendJob::UploadFailure>> SendJob::uploadFile(FileInfo file, int lane, QString sessionId,
                                                                       QString uploadPath)
{
    // Failures of the connection carry the system's text; the receiver's answers are read as its
    // words; a file that cannot be read is named (it is not delivered, the others go on).
    const auto failed = [](QString reason, Failure failure) {
        return UploadFailure{std::move(reason), false, std::move(failure)};
    };
    const auto stopped = [&failed] {
        return failed(failure_reasons::serviceStopped(), {FailureKind::serviceStopped, {}});
    };
    const auto unreadable = [](QString reason) { return UploadFailure{std::move(reason), true, {}}; };
    if (!file.filePath)
        co_return unreadable(u"No file on disk"_s);
    QPointer<SendJob> self(this);
    const std::shared_ptr<TransferTask> task = m_task;
    // With a digest the body is the file and then its digest; a receiver asked for it knows where
    // the file ends.
    const FileUploadSource::Trailer trailer =
        m_sendDigests ? FileUploadSource::Trailer::digest : FileUploadSource::Trailer::none;
    QList<std::pair<QByteArray, QByteArray>> fields{
        {"Content-Type", ProtocolConstants::octetStreamContentType().toLatin1()},
        {ProtocolConstants::headerSessionId().toLatin1(), sessionId.toUtf8()},
    };
    if (m_sendDigests)
        fields.append({QByteArray(ContentDigest::header), QByteArray(ContentDigest::algorithm)});
    auto held = m_held.constFind(file.id);
    qint64 skippedHere = 0; // of this file, counted in the task
    const QUrl url = peerUrl(m_device.address, static_cast<quint16>(m_device.port), uploadPath);

    int reconnects = 0;
    for (int attempt = 0;;) {
        // The newest PIN the user gave (the other lane may have asked for one meanwhile).
        const int pinGeneration = m_pinGeneration;
        fields.removeIf([](const auto &field) { return field.first == ProtocolConstants::headerPin().toLatin1(); });
        if (m_pin && !m_pin->isEmpty())
            setPinField(fields, *m_pin);
        auto source = std::make_unique<FileUploadSource>(*file.filePath, file.fileSize, trailer);
        if (!source->openSource())
            co_return unreadable(source->failure().value_or(u"Cannot read the file"_s));
        // The receiver holds the start of this file: only the rest goes when our file starts
        // with the very same bytes; else the whole file, which replaces what it holds.
        qint64 offset = 0;
        if (held != m_held.cend() && source->resumeAt(held->offset, held->digest)) {
            offset = held->offset;
            qCDebug(lcTransfer).noquote() << u"续传: 跳过 %1 bytes"_s.arg(offset);
        } else if (source->failure()) {
            co_return unreadable(*source->failure());
        }
        // Counted from the start of the upload (once, whatever the attempts), so that the speed
        // shown is that of the bytes that move.
        task->skippedBytes += offset - skippedHere;
        skippedHere = offset;
        const qint64 bodyLength = source->size();
        fields.removeIf([](const auto &field) {
            return field.first == "Content-Length" || field.first == PrepareUploadResponse::HeldPrefix::header;
        });
        fields.append({"Content-Length", QByteArray::number(bodyLength)});
        if (offset > 0)
            fields.append({QByteArray(PrepareUploadResponse::HeldPrefix::header), QByteArray::number(offset)});
        // The body goes out on a socket of this thread, encrypted by OpenSSL straight into it; a
        // lane's connection carries its files one after another. The first lane usually takes the
        // offer's connection.
        if (!m_uploads[lane])
            m_uploads[lane] = m_context.clientFor(m_device);
        DirectTlsClient *client = m_uploads[lane];
        struct Progress {
            qint64 sent = 0;
            qint64 reported = 0;
        };
        auto progress = std::make_shared<Progress>();
        const qint64 fileSize = file.fileSize;
        client->onBodyProgress = [this, progress, lane, self, fileSize, offset](qint64 sent) {
            if (!self)
                return;
            sent = std::min(sent + offset, fileSize); // the digest after the file is not the file's
            progress->sent = sent;
            m_lanes.setSent(lane, sent);
            showFilesInFlight();
            if (sent - progress->reported >= progressStepBytes && m_tasks.publishProgress(*m_task))
                progress->reported = sent;
        };
        const DirectTlsClient::Result result = co_await client->post(url, fields, source.get(), bodyLength);
        const std::optional<QString> readFailure = source->failure();
        source.reset();
        if (!self)
            co_return stopped();
        if (readFailure)
            co_return unreadable(*readFailure);
        if (result.notConnected) {
            const bool again = co_await m_context.waitToReconnect(reconnects++, task->id);
            if (!self)
                co_return stopped();
            if (again)
                continue;
        }
        if (!result.answered)
            co_return failed(result.error, {FailureKind::connectionLost, result.error});
        if (result.status == 429) {
            // A receiver that still counts uploads against its per-address budget: wait for the
            // window to free instead of failing the job.
            const std::optional<QString> givenUp = co_await m_context.waitOutRateLimit(
                attempt++, result.retryAfter, SendContext::answerErrorText(result.status, result.body), task->id);
            if (!self)
                co_return stopped();
            if (givenUp)
                co_return failed(*givenUp, failureFromPeerText(*givenUp));
            continue;
        }
        if (result.status == 403 && SendContext::answerErrorText(result.status, result.body) == wrongPinAnswer) {
            // The receiver refused the PIN: the user may type it again, a few times, for the same
            // files and session; the upload is sent again with the new one.
            // Files go two at a time: one question for both.
            while (m_askingPin) {
                co_await m_pinAnswered.wait();
                if (!self)
                    co_return stopped();
            }
            if (m_pinGeneration != pinGeneration)
                continue; // answered for the other lane: sent again with that PIN
            std::optional<QString> again;
            if (!m_pinGivenUp) {
                m_askingPin = true;
                again = co_await askPinAgain();
                if (!self)
                    co_return stopped();
                m_askingPin = false;
                m_pinGivenUp = !again;
                m_pinAnswered.notify();
            }
            if (again) {
                m_pin = *again;
                ++m_pinGeneration;
                continue;
            }
            // Refused without any PIN: the receiver wants one; with one: it was wrong every time.
            const bool pinGiven = m_pin && !m_pin->isEmpty();
            co_return failed(wrongPinAnswer, {pinGiven ? FailureKind::wrongPin : FailureKind::pinRequired, {}});
        }
        if (offset > 0 && result.status == 400
            && SendContext::answerErrorText(result.status, result.body) == invalidOffsetAnswer) {
            // The receiver no longer holds what it offered: the whole file goes instead.
            m_held.remove(file.id);
            held = m_held.cend();
            continue;
        }
        if (!(result.status >= 200 && result.status < 300)) {
            const QString answer = SendContext::answerErrorText(result.status, result.body);
            co_return failed(answer, failureFromPeerText(answer));
        }
        if (progress->sent != progress->reported)
            m_tasks.publish(*task);
        co_return std::nullopt;
    }
}

} // namespace wispline
