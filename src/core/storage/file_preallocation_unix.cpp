#include "core/storage/file_preallocation.h"

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace wispline {

bool preallocateFileRange(QFile &file, qint64 offset, qint64 length)
{
#ifdef Q_OS_LINUX
    const int fd = file.handle();
    if (fd < 0 || offset < 0 || length <= 0)
        return false;
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0;
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
    return false;
#endif
}

} // namespace wispline
