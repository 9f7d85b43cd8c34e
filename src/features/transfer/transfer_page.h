#pragma once

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/navigation_args.h"
#include "app/page.h"
#include "core/network/protocol/transfer_task.h"

class QLabel;
class QPushButton;

namespace wispline {

class ElidedLabel;
class ProgressRing;

// A transfer in progress: the ring with its percentage, the file being moved, speed and time
// left, and a way to cancel. Sending, the page starts the job; receiving, it follows the task the
// receive page registered. It follows its own task only (by id), and once that task has completed
// or failed it replaces itself by the complete page with the job's figures.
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
    ProgressRing *ring() const { return m_ring; }

private:
    void _setupTaskListeners();
    QCoro::Task<> _startTransfer();
    void onSnapshot(const TransferTaskSnapshot &snapshot);
    void onFileReceived(const QString &taskId, const QString &savedPath);
    void show(TransferTaskSnapshot task);
    void _logTaskUpdate(const TransferTask &task);
    void _handleTaskCompletion(const TransferTask &task);
    // Replaces this page by the complete page, once the stored path of the last of `filesToSave`
    // files is known (or a short wait has passed).
    QCoro::Task<> moveToComplete(CompletePageArgs args, qint64 totalBytes, std::chrono::milliseconds elapsed,
                                 int filesToSave);
    void _cancelTransfer();
    void redraw();

    std::optional<TransferPageArgs> m_args;
    TransferTaskSnapshot m_task;
    // The task this page follows; set when the job is started or picked up.
    std::optional<QString> m_taskId;
    // True only while sendFiles publishes its first snapshot, which names the new task.
    bool m_claimingSendTask = false;
    bool _started = false;
    bool _completionHandled = false;
    // The last file of this task stored on disk (receiving): what the complete page offers to open.
    QString m_lastSavedPath;
    QStringList m_savedPaths;
    int m_filesSaved = 0;

    ProgressRing *m_ring;
    QLabel *m_percent;
    QLabel *m_percentSign;
    ElidedLabel *m_fileName;
    QLabel *m_speed;
    QLabel *m_remaining;
    QPushButton *m_cancel;
};

} // namespace wispline
