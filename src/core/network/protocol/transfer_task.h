#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/network/protocol/models.h"
#include "core/utils/clock.h"
#include "core/utils/failure.h"

namespace wispline {

enum class TransferDirection { send, receive };
enum class TransferStatus { pending, transferring, completed, failed, cancelled };

QString transferStatusName(TransferStatus status);

// Why a task ended without success, as a kind the front ends put in the user's language
// (l10n failure_texts); `none` when only errorMessage says it.
using TransferEndCause = FailureKind;

// One send or receive job. The transfer service owns the live task and is its only writer;
// observers get immutable snapshots (TransferTaskSnapshot), so "did anything change" is a
// pointer comparison. QString/QList are implicitly shared, so a snapshot shares `device` and
// `files` with the live task instead of duplicating them.
struct TransferTask {
    QString id;
    DeviceInfo device;
    QList<FileInfo> files;
    TransferDirection direction = TransferDirection::send;
    TransferStatus status = TransferStatus::pending;
    qint64 currentFileIndex = 0;
    // Bytes of the files in flight (small files go two at a time), so that with totalBytesSent
    // (the finished files) it is all that has moved.
    qint64 currentFileBytesSent = 0;
    qint64 totalBytesSent = 0;
    // Bytes the receiver already held from an interrupted upload of the same files, which did not
    // travel again (counted in totalBytesSent once their file is done).
    qint64 skippedBytes = 0;
    TimePoint startTime;
    std::optional<QString> errorMessage;
    TransferEndCause endCause = TransferEndCause::none;
    // What only the failing party can add to the cause (a socket's error, a peer's words).
    QString endDetail;

    TransferTask(QString id, DeviceInfo device, QList<FileInfo> files, TransferDirection direction,
                 const Clock &clock = Clock::system());

    qint64 totalBytes() const;
    qint64 transferredBytes() const { return totalBytesSent + currentFileBytesSent; }
    double progress() const;
    QString currentFileName() const;
    QString speedText(const Clock &clock = Clock::system()) const;
    QString remainingText(const Clock &clock = Clock::system()) const;

    // The failure to show: the cause with its detail; for a task that has only an errorMessage,
    // that text read by failureFromReason; none when nothing went wrong.
    Failure endFailure() const;

    bool isFinished() const
    {
        return status == TransferStatus::completed || status == TransferStatus::failed
               || status == TransferStatus::cancelled;
    }
};

using TransferTaskSnapshot = std::shared_ptr<const TransferTask>;

inline TransferTaskSnapshot snapshotOf(const TransferTask &live)
{
    return std::make_shared<const TransferTask>(live);
}

// Task ids are the creation time in milliseconds since the epoch, as decimal text; a task made
// in a millisecond that already has one takes the next free millisecond, so ids never repeat.
QString newTransferTaskId(const Clock &clock = Clock::system());

} // namespace wispline
