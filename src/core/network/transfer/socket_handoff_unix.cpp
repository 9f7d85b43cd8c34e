/*
 * Gives the caller its own non-blocking descriptor for a connection that another owner keeps open,
 * and closes it.
 */
#include "core/network/transfer/socket_handoff.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wispline::socket_handoff {

qintptr duplicate(qintptr qtDescriptor)
{
    if (qtDescriptor < 0)
        return -1;
    const int fd = ::fcntl(static_cast<int>(qtDescriptor), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Both descriptors share these status flags, so O_NONBLOCK reaches the original too.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void resetOnClose(qintptr descriptor)
{
    if (descriptor < 0)
        return;
    // Set on the shared socket, so it acts when the last descriptor closes.
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void close(qintptr descriptor)
{
    if (descriptor >= 0)
        ::close(static_cast<int>(descriptor));
}

} // namespace wispline::socket_handoff
