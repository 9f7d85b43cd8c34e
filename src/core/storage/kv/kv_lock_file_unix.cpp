#include "core/storage/kv/kv_lock_file.h"

#include <cerrno>
#include <cstring>

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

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

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::unique_ptr<KvLockFile> KvLockFile::acquire(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // A few attempts cover the race with a holder that deletes the file as we open it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = u"Cannot open lock file %1: %2"_s.arg(path, systemError(errno));
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK)
                *error = u"%1 is locked: the collection is already open elsewhere, in another process or another store."_s
                             .arg(path);
            else
                *error = u"Cannot lock %1: %2"_s.arg(path, systemError(code));
            return nullptr;
        }
        struct stat held{};
        struct stat named{};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            if (::ftruncate(fd, 0) != 0) {
                // An empty lock file is tidier but not needed for the lock to hold.
            }
            return std::make_unique<UnixLockFile>(native, fd);
        }
        ::close(fd); // the previous holder removed the file after we opened it
    }
    *error = u"Cannot lock %1: the file keeps being replaced."_s.arg(path);
    return nullptr;
}

} // namespace wispline
