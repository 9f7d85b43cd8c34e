#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"

namespace wispline {

class CancelNotices;
class DirectTlsUploadClient;
class OutgoingRequest;
class SendContext;
class TaskTable;

// One outgoing transfer: the offer (unless an answer is given), then each accepted file's
// upload, with its task registered and published as it goes. A transfer the receiver accepted
// that ends without every file (cancelled, failed, stopped) says so to the receiver through
// CancelNotices. A new step of a transfer (resuming a file, sending a folder) is a step of run()
// here, on the requests of SendContext.
class SendJob final : public QObject {
    Q_OBJECT
public:
    // Sent bytes between two progress snapshots of a sending task.
    static inline constexpr qint64 progressStepBytes = 262'144;

    SendJob(SendContext &context, CancelNotices &cancelNotices, TaskTable &tasks, const Clock &clock,
            QList<FileInfo> files, std::optional<QString> pin, std::optional<PrepareUploadResponse> preparedResponse,
            DeviceInfo device, QObject *parent = nullptr);

    // The live task, registered in the table from construction on.
    const std::shared_ptr<TransferTask> &task() const { return m_task; }
    // Runs the whole job and completes once it has ended; never throws, failures end in the
    // task. finished() is emitted at the end.
    QCoro::Task<> run();
    // Stops the job: the request in flight is cut with `reason`, no further file is sent, and a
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
    };
    QCoro::Task<> runSteps();
    // None on success, else why the upload failed.
    QCoro::Task<std::optional<UploadFailure>> uploadFile(FileInfo file, QString sessionId, QString uploadPath);
    void fail(const QString &reason);
    // Tells the receiver that accepted the offer that this transfer stopped; once per job.
    void tellReceiverStopped();

    SendContext &m_context;
    CancelNotices &m_cancelNotices;
    TaskTable &m_tasks;
    const Clock &m_clock;
    QList<FileInfo> m_files;
    std::optional<QString> m_pin;
    std::optional<PrepareUploadResponse> m_preparedResponse;
    DeviceInfo m_device;
    std::shared_ptr<TransferTask> m_task;
    // The request in flight, which cancel() cuts.
    QPointer<OutgoingRequest> m_inFlight;
    // The connection the files are uploaded on, one after another; made with the first upload.
    QPointer<DirectTlsUploadClient> m_uploads;
    // The session of the receiver's acceptance, while the receiver has not been told that this
    // transfer stopped.
    std::optional<QString> m_acceptedSession;
};

} // namespace wispline
