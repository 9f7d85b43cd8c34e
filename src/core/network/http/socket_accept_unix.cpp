/*
 * Takes one waiting connection off a non-blocking listening socket and sorts errno into what the
 * caller does next: try again, stop or back off. An interrupted call is repeated here and does not
 * reach the caller.
 */
#include "core/network/http/socket_accept.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wispline::http {

AcceptOutcome acceptConnection(qintptr listener)
{
    while (true) {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
        const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
#else
        const int fd = ::accept(static_cast<int>(listener), nullptr, nullptr);
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
        if (fd >= 0)
            return {AcceptOutcome::Kind::accepted, fd, {}};
        // Saved at once, because later library calls may overwrite errno.
        const int error = errno;
        switch (error) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Where both names are one number, a second case label would not compile.
        case EWOULDBLOCK:
#endif
            return {};
        // A connection that failed between its arrival and accept(): the next one is fine.
        case ECONNABORTED:
        // Linux reports network errors already pending on the new connection through accept(), so
        // these do not condemn the listener.
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EOPNOTSUPP:
            return {AcceptOutcome::Kind::dropped, -1, {}};
        // Running out of descriptors (EMFILE, ENFILE) lands here.
        default:
            return {AcceptOutcome::Kind::failed, -1, QString::fromLocal8Bit(std::strerror(error))};
        }
    }
}

void closeDescriptor(qintptr descriptor)
{
    ::close(static_cast<int>(descriptor));
}

} // namespace wispline::http
