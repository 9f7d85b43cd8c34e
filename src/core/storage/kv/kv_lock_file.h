#pragma once

#include <memory>

#include <QString>

namespace wispline {

// An exclusive operating-system lock on a lock file, held for the object's life. Each platform
// has its own implementation (kv_lock_file_unix.cpp, kv_lock_file_win.cpp).
class KvLockFile {
public:
    // Creates or empties `path`, opens it for writing and takes an exclusive lock without waiting.
    // Returns nullptr with the reason in `error` when another holder (another process, or another
    // open of the same collection) has the lock or the file cannot be opened.
    static std::unique_ptr<KvLockFile> acquire(const QString &path, QString *error);

    // Releases the lock. On Unix the file is deleted too (openers check they locked the file that
    // has the name); on Windows it stays, since a deleted name there can be created afresh and
    // locked by a third opener while a second still holds the old file.
    virtual ~KvLockFile() = default;

protected:
    KvLockFile() = default;
};

} // namespace wispline
