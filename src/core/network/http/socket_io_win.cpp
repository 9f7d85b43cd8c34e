#include "core/network/http/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <openssl/bio.h>

namespace wispline::socket_io {

qintptr duplicate(qintptr qtDescriptor)
{
    if (qtDescriptor == static_cast<qintptr>(INVALID_SOCKET))
        return -1;
    // Winsock copies a socket in two steps: it describes the socket for a target process, here
    // this one, and a second socket is then opened from that description.
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(static_cast<SOCKET>(qtDescriptor), ::GetCurrentProcessId(), &info) != 0)
        return -1;
    // Family, type and protocol are taken from `info`; the last flag keeps child processes from
    // inheriting the copy.
    const SOCKET socket = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return -1;
    // Nobody else knows the copy yet, so a failure has to close it here.
    if (!makeNonBlocking(static_cast<qintptr>(socket))) {
        ::closesocket(socket);
        return -1;
    }
    return static_cast<qintptr>(socket);
}

bool makeNonBlocking(qintptr descriptor)
{
    if (descriptor == -1)
        return false;
    u_long nonBlocking = 1;
    return ::ioctlsocket(static_cast<SOCKET>(descriptor), FIONBIO, &nonBlocking) == 0;
}

void sendWithoutDelay(qintptr descriptor)
{
    const BOOL on = TRUE;
    if (descriptor != -1)
        ::setsockopt(static_cast<SOCKET>(descriptor), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                     sizeof on);
}

QHostAddress peerAddress(qintptr descriptor)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (descriptor == -1
        || ::getpeername(static_cast<SOCKET>(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

void resetOnClose(qintptr descriptor)
{
    if (descriptor == -1)
        return;
    // On with a time of 0: closesocket() then aborts the connection and discards unsent data.
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(static_cast<SOCKET>(descriptor), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&option),
                 sizeof option);
}

qint64 unacknowledgedBytes(qintptr)
{
    // Windows keeps only a small send backlog of its own; the bytes handed over are near enough.
    return 0;
}

void close(qintptr descriptor)
{
    if (descriptor != -1)
        ::closesocket(static_cast<SOCKET>(descriptor));
}

bio_st *newSocketBio(qintptr descriptor)
{
    // Windows sockets raise no signal on a reset connection: OpenSSL's own socket BIO will do.
    return BIO_new_socket(static_cast<int>(descriptor), BIO_NOCLOSE);
}

} // namespace wispline::socket_io
