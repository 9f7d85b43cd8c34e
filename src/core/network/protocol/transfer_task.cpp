#include "core/network/protocol/transfer_task.h"

#include <algorithm>
#include <atomic>

namespace wispline {

QString transferStatusName(TransferStatus status)
{
    // There is no default branch, so a compiler can warn when an enumerator is added; a value
    // outside the enum falls through to the empty string.
    switch (status) {
    case TransferStatus::pending:
        return QStringLiteral("pending");
    case TransferStatus::transferring:
        return QStringLiteral("transferring");
    case TransferStatus::completed:
        return QStringLiteral("completed");
    case TransferStatus::failed:
        return QStringLiteral("failed");
    case TransferStatus::cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

Failure TransferTask::endFailure() const
{
    if (endCause != TransferEndCause::none)
        return {endCause, endDetail};
    if (errorMessage)
        return failureFromReason(*errorMessage);
    return {};
}

TransferTask::TransferTask(QString id_, DeviceInfo device_, QList<FileInfo> files_, TransferDirection direction_,
                           const Clock &clock)
    : id(std::move(id_)), device(std::move(device_)), files(std::move(files_)), direction(direction_),
      startTime(clock.now())
{
}

qint64 TransferTask::totalBytes() const
{
    qint64 sum = 0;
    for (const FileInfo &f : files)
        sum += f.fileSize;
    return sum;
}

double TransferTask::progress() const
{
    const qint64 total = totalBytes();
    // Keeps the division below defined. A task of nothing but empty files reports 0.0 whatever its
    // status.
    if (total <= 0)
        return 0.0;
    const double p = static_cast<double>(transferredBytes()) / static_cast<double>(total);
    return std::clamp(p, 0.0, 1.0);
}

QString TransferTask::currentFileName() const
{
    // An index past either end falls back to the last file's name.
    if (currentFileIndex >= 0 && currentFileIndex < files.size())
        return files.at(currentFileIndex).fileName;
    if (files.isEmpty())
        return {};
    return files.last().fileName;
}

namespace {
qint64 elapsedMs(TimePoint start, const Clock &clock)
{
    // Less than a millisecond truncates to 0, and a clock set back gives a negative value; both
    // callers treat these as no time elapsed yet.
    return std::chrono::duration_cast<Millis>(clock.now() - start).count();
}
} // namespace

QString TransferTask::speedText(const Clock &clock) const
{
    const qint64 elapsed = elapsedMs(startTime, clock);
    const qint64 moved = transferredBytes();
    if (elapsed <= 0 || moved <= 0)
        return QStringLiteral("0 MB/s");
    // Bytes per second: 3145728 bytes in 2000 ms give 1572864, shown as "1.5 MB/s".
    const double speed = static_cast<double>(moved) / (static_cast<double>(elapsed) / 1000.0);
    if (speed < 1024.0)
        return QStringLiteral("%1 B/s").arg(speed, 0, 'f', 0);
    if (speed < 1048576.0)
        return QStringLiteral("%1 KB/s").arg(speed / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB/s").arg(speed / 1048576.0, 0, 'f', 1);
}

QString TransferTask::remainingText(const Clock &clock) const
{
    const QString calculating = QStringLiteral("计算中...");
    const qint64 elapsed = elapsedMs(startTime, clock);
    const qint64 moved = transferredBytes();
    if (elapsed <= 0 || moved <= 0)
        return calculating;
    const qint64 total = totalBytes();
    if (total <= 0)
        return calculating;
    const qint64 remaining = total - moved;
    if (remaining <= 0)
        return QStringLiteral("0秒");
    const double speed = static_cast<double>(moved) / (static_cast<double>(elapsed) / 1000.0);
    // With 25 of 100 MB moved in 10 s, the other 75 MB at 2.5 MB/s take 30 s. Seconds are cut, not
    // rounded (59.9 shows 59); 90 s shows as 1.5 minutes.
    const double seconds = static_cast<double>(remaining) / speed;
    if (seconds < 60.0)
        return QStringLiteral("%1秒").arg(static_cast<qint64>(seconds));
    return QStringLiteral("%1分钟").arg(seconds / 60.0, 0, 'f', 1);
}

QString newTransferTaskId(const Clock &clock)
{
    // Two tasks made within the same millisecond (two offers accepted at once) must still differ:
    // the task table, and every page following a task, tell them apart by id alone.
    static std::atomic<qint64> lastIssued{0};
    const qint64 now = std::chrono::duration_cast<Millis>(clock.now().time_since_epoch()).count();
    qint64 previous = lastIssued.load();
    qint64 next = now;
    // A failed exchange reloads `previous`, and the candidate is worked out again. With 1003
    // issued last and the clock at 1001, the next id is 1004, so a clock set back can't repeat one
    // either.
    do {
        next = std::max(now, previous + 1);
    } while (!lastIssued.compare_exchange_weak(previous, next));
    return QString::number(next);
}

} // namespace wispline
