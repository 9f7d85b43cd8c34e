#include "core/storage/kv/kv_lock_file.h"

#include <cerrno>

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/storage/kv/kv_lock_attempt.h"
#include "core/utils/system_error_text.h"

namespace wispline {

namespace {

// flock() locks belong to the open file description, so a second open of the same collection in
// this process is refused just like one in another process.
class UnixLockFile final : public KvLockFile {
public:
    UnixLockFile(QByteArray path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~UnixLockFile() override
    {
        // Unlink while still holding the lock: a waiting opener that already opened the old file
        // sees on its identity check that the path no longer names it, and starts over.
        ::unlink(m_path.constData());
        ::close(m_fd);
    }

private:
    QByteArray m_path;
    int m_fd;
};

// One try: open, lock without waiting, and check the locked file still has the name.
KvLockAttempt tryLock(const QByteArray &native, int *fd, int *code)
{
    *fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (*fd < 0) {
        *code = errno;
        return KvLockAttempt::openFailed;
    }
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        *code = errno;
        ::close(*fd);
        return *code == EWOULDBLOCK ? KvLockAttempt::busy : KvLockAttempt::lockFailed;
    }
    struct stat held{};
    struct stat named{};
    if (::fstat(*fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        return KvLockAttempt::held;
    ::close(*fd); // the previous holder removed the file after we opened it
    return KvLockAttempt::replaced;
}

} // namespace

std::unique_ptr<KvLockFile> KvLockFile::acquire(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0;; ++attempt) {
        int fd = -1;
        int code = 0;
        const KvLockAttempt result = tryLock(native, &fd, &code);
        const KvLockDecision decision =
            decideKvLockAttempt(path, result, attempt, code ? systemErrorText(static_cast<unsigned long>(code)) : QString());
        if (decision.step == KvLockDecision::Step::retry)
            continue;
        if (decision.step == KvLockDecision::Step::fail) {
            *error = decision.error;
            return nullptr;
        }
        if (::ftruncate(fd, 0) != 0) {
            // An empty lock file is tidier but not needed for the lock to hold.
        }
        return std::make_unique<UnixLockFile>(native, fd);
    }
}

} // namespace wispline
