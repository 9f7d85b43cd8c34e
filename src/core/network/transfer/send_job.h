#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "core/utils/failure.h"

#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/transfer/upload_lanes.h"
#include "core/utils/waker.h"

namespace wispline {

class CancelNotices;
class DirectTlsClient;
class OutgoingRequest;
class SendContext;
class TaskTable;

// One outgoing transfer: the offer (unless an answer is given), then each accepted file's
// upload, with its task registered and published as it goes. Files go on up to two kept-alive
// connections side by side (UploadLanes decides which may start). A transfer the receiver accepted
// that ends without every file (cancelled, failed, stopped) says so to the receiver through
// CancelNotices. A new step of a transfer (resuming a file, sending a folder) is a step of run()
// here, on the requests of SendContext.
class SendJob final : public QObject {
    Q_OBJECT
public:
    // Sent bytes between two progress snapshots of a sending task.
    static inline constexpr qint64 progressStepBytes = 262'144;
    // PINs tried in all (the first one included) before a receiver's refusal of the PIN fails
    // the job; the receiver's own limits (10 per session, 15 per address in 10 minutes) are
    // never reached by one job.
    static inline constexpr int maxPinTries = 3;
    // Asks for the receiver's PIN again after the receiver refused the last one; `triesLeft`
    // counts this try. None: the user gave up (or the asking page went away).
    using PinAsker = std::function<QCoro::Task<std::optional<QString>>(int triesLeft)>;

    SendJob(SendContext &context, CancelNotices &cancelNotices, TaskTable &tasks, const Clock &clock,
            QList<FileInfo> files, std::optional<QString> pin, std::optional<PrepareUploadResponse> preparedResponse,
            DeviceInfo device, QStringList emptyFolders, QObject *parent = nullptr);

    // The live task, registered in the table from construction on.
    const std::shared_ptr<TransferTask> &task() const { return m_task; }
    // Without an asker (the default), the first refusal of the PIN fails the job.
    void setPinAsker(PinAsker askPin) { m_askPin = std::move(askPin); }
    // Runs the whole job and completes once it has ended; never throws, failures end in the
    // task. finished() is emitted at the end.
    QCoro::Task<> run();
    // Stops the job: the requests in flight are cut with `reason`, no further file is sent, and a
    // receiver that accepted the offer is told at once. The caller marks the task (cancelled)
    // first.
    void cancel(const QString &reason);

Q_SIGNALS:
    void finished();

private:
    // Why one upload failed; `localFile` when the file itself could not be read, which costs only
    // that file, not the rest of the job.
    struct UploadFailure {
        QString reason;
        bool localFile = false;
        Failure failure; // what the front ends show
    };
    QCoro::Task<> runSteps();
    // Uploads one file on `lane` and records how it ended; wakes runSteps() when done.
    QCoro::Task<> runLane(int lane, qsizetype fileIndex, QString sessionId, QString uploadPath);
    // None on success, else why the upload failed.
    QCoro::Task<std::optional<UploadFailure>> uploadFile(FileInfo file, int lane, QString sessionId,
                                                         QString uploadPath);
    // The task's progress from the files in flight: the first of them and its bytes.
    void showFilesInFlight();
    // Fails the task: `reason` is its errorMessage (the text the logs and older front ends read),
    // `failure` its cause unless one is already set.
    void fail(const QString &reason, const Failure &failure);
    // Cuts every upload in flight.
    void abortUploads(const QString &reason);
    // The next PIN from the asker, or none: no asker, the tries used up, the user gave up, or
    // the job was cancelled meanwhile.
    QCoro::Task<std::optional<QString>> askPinAgain();
    // Tells the receiver that accepted the offer that this transfer stopped; once per job.
    void tellReceiverStopped();

    SendContext &m_context;
    CancelNotices &m_cancelNotices;
    TaskTable &m_tasks;
    const Clock &m_clock;
    QList<FileInfo> m_files;
    std::optional<QString> m_pin;
    PinAsker m_askPin;
    // PINs tried so far, the one the job started with included.
    int m_pinTries = 1;
    // Counts the PINs the user gave: a lane refused with an older one sends again with the newest
    // rather than asking; while one lane asks, the other waits for the answer.
    int m_pinGeneration = 0;
    bool m_askingPin = false;
    bool m_pinGivenUp = false; // no further PIN will come: the user gave up or the tries are used
    Waker m_pinAnswered;
    std::optional<PrepareUploadResponse> m_preparedResponse;
    DeviceInfo m_device;
    QStringList m_emptyFolders;
    std::shared_ptr<TransferTask> m_task;
    // The offer in flight, which cancel() cuts.
    QPointer<OutgoingRequest> m_inFlight;
    // Each lane's connection, made with its first upload and kept for the next files.
    std::array<QPointer<DirectTlsClient>, UploadLanes::count> m_uploads;
    UploadLanes m_lanes;
    // Woken when a lane has finished its file.
    Waker m_laneFreed;
    // Files that could not be read when their turn came, each with its reason.
    QStringList m_notDelivered;
    // An upload failed for a reason that ends the job: the other lanes stop.
    bool m_stopped = false;
    // The receiver checks a digest after each file's bytes (its answer to the offer said so).
    bool m_sendDigests = false;
    // What the receiver holds of files from an interrupted upload (its answer said so), by id.
    QHash<QString, PrepareUploadResponse::HeldPrefix> m_held;
    // The files the receiver holds whole already (a folder it continues): not sent.
    QSet<QString> m_whole;
    // The session of the receiver's acceptance, while the receiver has not been told that this
    // transfer stopped.
    std::optional<QString> m_acceptedSession;
};

} // namespace wispline
