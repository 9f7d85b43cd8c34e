/*
 * Holds the tasks in a hash by id, beside a list that gives their order of registration and drives
 * the searches. Tasks are shared pointers that others may change, so listeners learn of a change
 * only when publish() emits a snapshot. Publishing a finished task also prunes older finished
 * ones.
 */
#include "core/network/transfer/task_table.h"

#include <QSet>

namespace wispline {

bool TaskTable::isFinished(TransferStatus status)
{
    return status == TransferStatus::completed || status == TransferStatus::failed
           || status == TransferStatus::cancelled;
}

void TaskTable::store(const std::shared_ptr<TransferTask> &task)
{
    // Storing an id again swaps the task but keeps its place. Both containers must hold the same
    // ids, because the loops below dereference what they look up without a check.
    if (!m_tasks.contains(task->id))
        m_order.append(task->id);
    m_tasks.insert(task->id, task);
}

void TaskTable::publish(const TransferTask &task)
{
    if (m_closed)
        return;
    Q_EMIT published(snapshotOf(task));
    // Published once finished: from now on only the few recent results are kept.
    if (isFinished(task.status)) {
        m_lastProgress.remove(task.id);
        forgetFinishedTasks();
    }
}

bool TaskTable::publishProgress(const TransferTask &task)
{
    if (m_closed)
        return false;
    // A first call creates an invalid timer here, which lets that snapshot through at once.
    QElapsedTimer &last = m_lastProgress[task.id];
    if (last.isValid() && last.elapsed() < progressInterval.count())
        return false;
    // Restarted before publish(), which erases this entry when the task is finished and would
    // leave the reference dangling.
    last.start();
    publish(task);
    return true;
}

void TaskTable::forgetFinishedTasks()
{
    // Newest first: the latest finished task always stays, older ones while within both limits.
    int kept = 0;
    qsizetype keptFiles = 0;
    for (qsizetype i = m_order.size() - 1; i >= 0; --i) {
        // A copy, since removeAt() below destroys the list's own string.
        const QString id = m_order.at(i);
        const auto &task = m_tasks.value(id);
        if (!isFinished(task->status))
            continue;
        // With 6,000, 5,000 and 3,000 files, newest first, the second is dropped (11,000 in all)
        // and the third still fits (9,000).
        if (kept == 0 || (kept < maxFinishedTasksKept && keptFiles + task->files.size() <= maxFinishedTaskFilesKept)) {
            ++kept;
            keptFiles += task->files.size();
            continue;
        }
        m_tasks.remove(id);
        // Walking downwards, a removal shifts only entries already visited.
        m_order.removeAt(i);
    }
}

TransferTaskSnapshot TaskTable::activeTask() const
{
    for (const QString &id : m_order) {
        const auto &t = m_tasks.value(id);
        if (t->status == TransferStatus::transferring || t->status == TransferStatus::pending)
            return snapshotOf(*t);
    }
    if (m_order.isEmpty())
        return nullptr;
    return snapshotOf(*m_tasks.value(m_order.last()));
}

std::shared_ptr<TransferTask> TaskTable::newestReceiveTask(const QList<FileInfo> &files,
                                                           const QSet<QString> &bound) const
{
    for (qsizetype i = m_order.size() - 1; i >= 0; --i) {
        const auto &candidate = m_tasks.value(m_order.at(i));
        // The lists must match element by element, so the same files in another order do not
        // count.
        if (candidate->direction == TransferDirection::receive && !bound.contains(candidate->id)
            && candidate->files == files)
            return candidate;
    }
    return nullptr;
}

// Writes to `file` only on a match; otherwise it is left as it was.
std::shared_ptr<TransferTask> TaskTable::newestReceiveTaskWith(const QString &fileId, FileInfo *file) const
{
    for (qsizetype i = m_order.size() - 1; i >= 0; --i) {
        const auto &candidate = m_tasks.value(m_order.at(i));
        if (candidate->direction != TransferDirection::receive)
            continue;
        for (const FileInfo &f : std::as_const(candidate->files)) {
            if (f.id == fileId) {
                *file = f;
                return candidate;
            }
        }
    }
    return nullptr;
}

void TaskTable::close()
{
    m_order.clear();
    m_tasks.clear();
    m_lastProgress.clear();
    m_closed = true;
}

} // namespace wispline
