#pragma once

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/navigation_args.h"
#include "app/page.h"
#include "core/network/protocol/transfer_task.h"
#include "features/file_picker/receiver_answer_bound.h"

class QLabel;
class QPushButton;

namespace wispline {

class ElidedLabel;
class ProgressRing;

// A transfer in progress: the ring with its percentage, the file being moved, speed and time
// left, and a way to cancel. Sending, the page starts the job; receiving, it follows the task the
// receive page registered. It follows its own task only (by id), and once that task has completed
// or failed it replaces itself by the complete page with the job's figures. A send that makes its
// own offer (Resume) waits for the answer as the file picker does: at most
// ReceiverAnswerBound::defaultTimeout, then it takes the offer back and goes back saying so.
class TransferPage final : public Page {
    Q_OBJECT
public:
    TransferPage(PageContext context, std::optional<TransferPageArgs> args, QWidget *parent);

    void retranslate() override;
    void refreshLook() override;
    // Leaving the page in any way cancels the transfer first.
    void handleBack() override;

    // The figures of the complete page.

    TransferTaskSnapshot shownTask() const { return m_task; }
    // For tests: a shorter bound on the wait for the receiver's answer (before the job starts).
    void setReceiverAnswerTimeout(std::chrono::milliseconds timeout) { m_answerBound.setTimeout(timeout); }
    bool isWaitingForAnswer() const { return m_answerBound.isRunning(); }
    ProgressRing *ring() const { return m_ring; }

private:
    void _setupTaskListeners();
    QCoro::Task<> _startTransfer();
    void onSnapshot(const TransferTaskSnapshot &snapshot);
    void onFileReceived(const QString &taskId, const FileInfo &file, const QString &savedPath);
    void show(TransferTaskSnapshot task);
    void _logTaskUpdate(const TransferTask &task);
    void _handleTaskCompletion(const TransferTask &task);
    // Replaces this page by the complete page, once the stored path of the last of `filesToSave`
    // files is known (or a short wait has passed).
    QCoro::Task<> moveToComplete(CompletePageArgs args, qint64 totalBytes, std::chrono::milliseconds elapsed,
                                 int filesToSave);
    void _cancelTransfer();
    // Cancels the task and goes back to the page before (once this page is on top), saying `said`
    // there.
    QCoro::Task<> leave(QString said);
    void answerTimedOut();
    void redraw();

    std::optional<TransferPageArgs> m_args;
    TransferTaskSnapshot m_task;
    // The task this page follows; set when the job is started or picked up.
    std::optional<QString> m_taskId;
    bool _started = false;
    bool _completionHandled = false;
    // The last file of this task stored on disk (receiving): what the complete page offers to open.
    QString m_lastSavedPath;
    QStringList m_savedPaths;
    QList<SavedEntry> m_savedEntries;
    int m_filesSaved = 0;

    ProgressRing *m_ring;
    QLabel *m_percent;
    QLabel *m_percentSign;
    ElidedLabel *m_fileName;
    QLabel *m_speed;
    QLabel *m_remaining;
    QPushButton *m_cancel;
    // Runs while a send's own offer waits for the receiver's answer.
    ReceiverAnswerBound m_answerBound{this};
};

} // namespace wispline
