#include "core/network/transfer/upload_lanes.h"

namespace wispline {

bool UploadLanes::mayStart(qint64 size) const
{
    int busy = 0;
    for (const Lane &lane : m_lanes) {
        if (lane.fileIndex < 0)
            continue;
        if (lane.size >= aloneBytes)
            return false;
        ++busy;
    }
    // With one 3 MiB file busy, a 5 MiB file may start beside it, but a 16 MiB file waits until
    // busy is 0.
    return busy == 0 || (busy < count && size < aloneBytes);
}

int UploadLanes::start(qsizetype fileIndex, qint64 size)
{
    for (int i = 0; i < count; ++i) {
        if (m_lanes[i].fileIndex < 0) {
            m_lanes[i] = Lane{fileIndex, size, 0};
            return i;
        }
    }
    Q_ASSERT_X(false, "UploadLanes::start", "no free lane");
    return 0;
}

bool UploadLanes::idle() const
{
    return firstInFlight() < 0;
}

qsizetype UploadLanes::firstInFlight() const
{
    qsizetype first = -1;
    for (const Lane &lane : m_lanes) {
        if (lane.fileIndex >= 0 && (first < 0 || lane.fileIndex < first))
            first = lane.fileIndex;
    }
    return first;
}

qint64 UploadLanes::sentInFlight() const
{
    qint64 sent = 0;
    for (const Lane &lane : m_lanes) {
        if (lane.fileIndex >= 0)
            sent += lane.sent;
    }
    return sent;
}

} // namespace wispline
