#pragma once

#include <chrono>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"
#include "core/utils/waker.h"

namespace wispline {

class SendContext;

// Tells receivers that this sender stopped the transfer of an offer they accepted (its user
// cancelled, a file could not be read, an upload failed, the program is quitting), so that each
// ends the session at once instead of waiting for the sender to fall silent. A notice is one
// request on a client pinned like every other; it is sent without waiting for it, and what comes
// back changes nothing here: a receiver without the request answers 404, one out of reach does not
// answer, and either is left to notice the silence.
class CancelNotices final : public QObject {
    Q_OBJECT
public:
    // A notice that is not answered within this time (the connection included) is given up.
    static inline constexpr std::chrono::milliseconds noticeTimeout{5000};

    explicit CancelNotices(SendContext &context, QObject *parent = nullptr);

    // Sends the notice for the session `sessionId` to the receiver.
    void send(const DeviceInfo &receiver, const QString &sessionId);
    // Notices sent and not yet answered or given up.
    int pending() const { return m_pending; }
    // Completes once no notice is pending, or after `bound` at most: before a process ends.
    QCoro::Task<> settled(std::chrono::milliseconds bound);

Q_SIGNALS:
    // A notice has ended: `status` is the receiver's answer, 0 when there was none.
    void noticeEnded(int status);

private:
    QCoro::Task<> run(DeviceInfo receiver, QString sessionId);

    SendContext &m_context;
    int m_pending = 0;
    Waker m_waker;
};

} // namespace wispline
