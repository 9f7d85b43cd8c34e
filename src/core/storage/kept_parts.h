#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include "core/utils/clock.h"

namespace wispline {

// What arrived of interrupted uploads, kept in a folder of the app's own (never beside the
// user's files) so that the same sender can send only the rest of the same file later. Each part
// is "<id>.part" with a record "<id>.json" of what it belongs to: the sender's certificate
// fingerprint, the file's path in the offer, its size and modification time. The record is
// written before the first byte and the part is written without a buffer of our own, so a crash
// leaves a prefix whose length is what reached the file; the digest of that prefix is computed
// from the disk when it is offered again, never remembered, so bytes changed on disk are noticed.
//
// Parts go after `maxAge` without use and, oldest first, while all together exceed
// `maxTotalBytes`: at start and on a timer of the receive server (`sweep`).
class KeptParts {
public:
    static inline constexpr std::chrono::hours maxAge{24};
    // 16 GiB in all: a few interrupted large files, never a disk filled by forgotten halves.
    static inline constexpr qint64 maxTotalBytes = 16LL * 1024 * 1024 * 1024;
    // Smaller files are sent again whole: they take no longer than keeping them would cost (a
    // record written and synced per file), and many small files keep their pace.
    static inline constexpr qint64 minFileSize = 16LL * 1024 * 1024;

    // Which file a part belongs to. `path` is the file's relative path in its offer, or its name.
    struct Key {
        QString senderFingerprint;
        QString path;
        qint64 size = 0;
        qint64 modified = 0; // ms since the epoch
    };
    // The bytes held of a file, and the digest (ContentDigest) of exactly those bytes.
    struct Held {
        qint64 bytes = 0;
        QByteArray digest;
    };

    KeptParts(QString directory, const Clock &clock);
    // "<app local data>/interrupted-uploads".
    static QString defaultDirectory();
    const QString &directory() const { return m_directory; }

    static QString idOf(const Key &key);
    QString partPath(const Key &key) const;

    // What is kept of the file: none when nothing is, the record belongs to another file, or the
    // part is empty or not shorter than the file. Reads the part to hash it.
    std::optional<Held> held(const Key &key) const;
    // Opens the part to write from `offset`: 0 starts afresh (what was kept goes), else continues
    // a part of exactly `offset` bytes. The record is written first. None when it cannot be done.
    std::unique_ptr<QFile> open(const Key &key, qint64 offset);
    // The upload was interrupted: the part stays, and its age counts from now.
    void keep(const Key &key);
    // The part and its record go (damaged, refused, or no longer wanted).
    void discard(const Key &key);
    // The part was moved into place: its record goes.
    void forget(const Key &key);

    // Removes parts unused for `maxAge`, then the oldest while the rest exceed `maxTotalBytes`,
    // and any file of the folder without its pair; never a part whose id is in `inUse`. Returns
    // how many parts went.
    int sweep(const QSet<QString> &inUse = {}) { return sweep(inUse, false); }
    // Removes every part but those in `inUse` (keeping was turned off). Returns how many went.
    int removeAll(const QSet<QString> &inUse = {}) { return sweep(inUse, true); }

    // Whether a file written here can be renamed into `folder` (the same volume).
    bool onSameVolumeAs(const QString &folder) const;

private:
    int sweep(const QSet<QString> &inUse, bool all);
    QString recordPath(const QString &id) const;
    bool writeRecord(const Key &key) const;

    QString m_directory;
    const Clock *m_clock;
};

} // namespace wispline
