#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include "core/storage/kv/kv_error.h"
#include "core/storage/kv/kv_value.h"

namespace wispline {

// One open collection of the key-value store: a table from text keys to values held in memory and
// kept on disk as an append-only log of frames (see docs/storage-format.md).
//
// Reads never touch the disk. Each put or remove appends one frame to the collection file with a
// plain write (no flush to the device), and compacts the file when enough frames are dead.
// Obtained from KvStore::openCollection(); the store owns it, and keeps the object alive after
// closing it, so a pointer held by a repository never dangles (a closed collection still answers
// get() from memory, and refuses put() and remove()).
class KvCollection {
public:
    // File name endings. Fixed for good: files written by one build are read by the next.
    static QString dataExtension();       // ".wkv"
    static QString compactionExtension(); // ".wkvc"
    static QString lockExtension();       // ".lock"
    // Appended to the collection file's name for the copy kept of a damaged file; further copies
    // get ".1", ".2" and so on after it.
    static QString damagedExtension(); // ".damaged"
    // Copies of damaged files kept at most, so that a store damaged again and again cannot fill
    // the disk. With all of them present, damage is read past but no longer cleaned from the file.
    static constexpr int maxDamagedCopies = 10;

    // Opens (creating when absent) the collection `name` (lower-cased) in `directory`, which must
    // exist: takes the lock file, finishes or rolls back an interrupted compaction and reads every
    // frame. Damaged bytes cost only the frames they hit: reading resumes at the next whole frame
    // after them, and the file is rewritten with the frames that were read, after a copy of it was
    // kept beside it. Throws KvError when the collection is locked by another holder, a file cannot
    // be opened, or a frame with a valid checksum cannot be decoded.
    static std::unique_ptr<KvCollection> open(const QString &directory, const QString &name);
    // Reads the collection as it is on disk now, for a process that must not disturb the holder
    // of the lock: takes no lock, and never writes, repairs, compacts or creates any file.
    // Damaged bytes are skipped in memory only. put() and remove() refuse. An absent file reads
    // as empty. Throws KvError when the file cannot be read or a checksummed frame cannot be
    // decoded.
    static std::unique_ptr<KvCollection> openReadOnly(const QString &directory, const QString &name);

    ~KvCollection();
    KvCollection(const KvCollection &) = delete;
    KvCollection &operator=(const KvCollection &) = delete;

    QString name() const;
    // The collection file.
    QString path() const;
    bool isOpen() const;
    // Opened by openReadOnly().
    bool isReadOnly() const;

    // The value of `key`, or `defaultValue` when the key is absent.
    KvValue get(const QString &key, const KvValue &defaultValue = {}) const;
    bool containsKey(const QString &key) const;
    // The text keys, in the order of their frames in the file.
    QStringList keys() const;
    // The number of live keys (integer keys included).
    qsizetype length() const;

    // Sets `key` to `value`: visible to get() at once, then written to the file. On a write
    // failure the previous value is restored in memory and false is returned. Also false (with no
    // change) for a key of more than 255 UTF-8 bytes, a value nested too deeply, or a closed
    // collection.
    bool put(const QString &key, const KvValue &value);
    // Removes `key` by appending a deletion frame; true when the key was absent. On a write failure
    // the entry is restored and false is returned.
    bool remove(const QString &key);

    // True when the open found damaged bytes: values whose frames were hit are lost (their keys
    // read as absent or as an older value), so settings may have fallen back to defaults.
    bool recoveredFromDamage() const;
    // The copy of the damaged file that the open kept; empty when there was none to keep or it
    // could not be written.
    QString damagedCopyPath() const;

    // Frames in the file that a later frame replaced or deleted, since the last compaction.
    qsizetype deadEntries() const;
    // Rewrites the file with only the live frames. Done automatically when more than 60 frames are
    // dead and they are more than 15% of the live keys; false when the compaction failed (the
    // collection file is then left as it was).
    bool compact();

    // Closes the collection file, then releases and deletes the lock file. Idempotent.
    void close();

private:
    class Private;
    // The collection's state without its file: name and paths, checked.
    static std::unique_ptr<Private> named(const QString &directory, const QString &name);
    // Reads every frame of d's file into d; returns the damaged bytes skipped.
    static qsizetype readFrames(Private &d, const QByteArray &bytes, int *framesAfterDamage);
    explicit KvCollection(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace wispline
