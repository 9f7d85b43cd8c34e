#pragma once

#include <array>

#include <QtGlobal>

namespace wispline {

// Which files of one transfer are in flight, and on which connection. Small files go two at a
// time, each on a connection of its own, so that the receiver's work at the end of one file (flush,
// close, rename, record, answer) overlaps the next file's bytes instead of stopping the stream. A
// large file goes alone: it keeps the stream busy by itself, and two at once would only share the
// disk.
class UploadLanes {
public:
    static inline constexpr int count = 2;
    // A file of at least this size is uploaded with no other file beside it.
    static inline constexpr qint64 aloneBytes = 16 * 1024 * 1024;

    // A file of `size` bytes may start now.
    bool mayStart(qint64 size) const;
    // Marks the file at `fileIndex` in flight; returns its lane (0 or 1), whose connection it uses.
    // Only when mayStart(size).
    int start(qsizetype fileIndex, qint64 size);
    void setSent(int lane, qint64 sent) { m_lanes[lane].sent = sent; }
    void finish(int lane) { m_lanes[lane] = Lane{}; }

    bool idle() const;
    // The lowest file index in flight, -1 when none: the file a progress display shows.
    qsizetype firstInFlight() const;
    // Bytes sent of every file in flight: with the finished files, what the task has moved.
    qint64 sentInFlight() const;

private:
    struct Lane {
        qsizetype fileIndex = -1;
        qint64 size = 0;
        qint64 sent = 0;
    };
    std::array<Lane, count> m_lanes;
};

} // namespace wispline
