#pragma once

#include <chrono>
#include <memory>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "core/network/protocol/transfer_task.h"

namespace wispline {

// Every transfer task of both directions, in order of registration, and the one place that
// publishes their snapshots. Finished tasks beyond the few most recent are forgotten once they
// have been published.
class TaskTable final : public QObject {
    Q_OBJECT
public:
    // Finished tasks kept after they have been published, so that a page opened late can still
    // show the latest result: at most this many, and together at most this many files.
    static inline constexpr int maxFinishedTasksKept = 8;
    static inline constexpr qsizetype maxFinishedTaskFilesKept = 10'000;

    // Progress of one task (bytes within a file) is published at most this often: the pages and
    // the CLI redraw on each snapshot, and a fast transfer would otherwise make thousands.
    static inline constexpr std::chrono::milliseconds progressInterval{100};

    using QObject::QObject;

    void store(const std::shared_ptr<TransferTask> &task);
    // Publishes a snapshot of the task (nothing once closed).
    void publish(const TransferTask &task);
    // Publishes a progress snapshot unless one of this task went out less than progressInterval
    // ago; true when it was published.
    bool publishProgress(const TransferTask &task);
    std::shared_ptr<TransferTask> task(const QString &taskId) const { return m_tasks.value(taskId); }
    // The first pending or transferring task; else the last task; else none.
    TransferTaskSnapshot activeTask() const;
    // The newest receiving task with these files not in `bound`.
    std::shared_ptr<TransferTask> newestReceiveTask(const QList<FileInfo> &files, const QSet<QString> &bound) const;
    // The newest receiving task that offered this file id, with that file.
    std::shared_ptr<TransferTask> newestReceiveTaskWith(const QString &fileId, FileInfo *file) const;
    // Forgets every task and publishes nothing more.
    void close();
    bool isClosed() const { return m_closed; }

    static bool isFinished(TransferStatus status);

Q_SIGNALS:
    void published(const wispline::TransferTaskSnapshot &snapshot);

private:
    void forgetFinishedTasks();

    // Insertion-ordered: ids in order of first registration, the tasks by id.
    QList<QString> m_order;
    QHash<QString, std::shared_ptr<TransferTask>> m_tasks;
    // When each task's progress was last published.
    QHash<QString, QElapsedTimer> m_lastProgress;
    bool m_closed = false;
};

} // namespace wispline
