#include "core/network/http/socket_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wispline::socket_io {

qintptr duplicate(qintptr qtDescriptor)
{
    if (qtDescriptor < 0)
        return -1;
    const int fd = ::fcntl(static_cast<int>(qtDescriptor), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (!makeNonBlocking(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool makeNonBlocking(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    const int fd = static_cast<int>(descriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void sendWithoutDelay(qintptr descriptor)
{
    const int on = 1;
    if (descriptor >= 0)
        ::setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

QHostAddress peerAddress(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (descriptor < 0 || ::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

void resetOnClose(qintptr descriptor)
{
    if (descriptor < 0)
        return;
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

} // namespace wispline::socket_io
