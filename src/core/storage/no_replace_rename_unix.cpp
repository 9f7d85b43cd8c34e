#include "core/storage/no_replace_rename.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace wispline {

namespace {

RenameResult fail(int err, QString *error)
{
    if (err == EEXIST)
        return RenameResult::exists;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(err));
    return RenameResult::failed;
}

#if defined(__linux__)
// Returns -1 with errno ENOSYS/EINVAL when the kernel or the file system cannot do it.
int renameNoReplaceSyscall(const char *from, const char *to)
{
#if defined(SYS_renameat2)
    constexpr unsigned int renameNoReplaceFlag = 1; // RENAME_NOREPLACE
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, renameNoReplaceFlag));
#else
    errno = ENOSYS;
    return -1;
#endif
}
#endif

} // namespace

RenameResult renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);

#if defined(__linux__)
    if (renameNoReplaceSyscall(src.constData(), dst.constData()) == 0)
        return RenameResult::done;
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP)
        return fail(errno, error);
#endif

    // A hard link fails with EEXIST when the name is taken, atomically.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
        return RenameResult::done;
    }
    if (errno == EEXIST)
        return RenameResult::exists;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(errno, error);

    // File systems without hard links: reserve the name with an exclusively created empty file,
    // then rename over that placeholder, which is ours.
    const int fd = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno, error);
    ::close(fd);
    if (::rename(src.constData(), dst.constData()) == 0)
        return RenameResult::done;
    const int err = errno;
    ::unlink(dst.constData());
    return fail(err, error);
}

} // namespace wispline
