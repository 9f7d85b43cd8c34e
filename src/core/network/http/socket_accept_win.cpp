/*
 * Makes one Winsock accept() call and sorts its error code into the outcomes the caller acts on.
 */
#include "core/network/http/socket_accept.h"

#include <winsock2.h>

namespace wispline::http {

AcceptOutcome acceptConnection(qintptr listener)
{
    const SOCKET socket = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    if (socket != INVALID_SOCKET)
        return {AcceptOutcome::Kind::accepted, static_cast<qintptr>(socket), {}};
    const int error = ::WSAGetLastError();
    switch (error) {
    // An interrupted call counts as nothing waiting and is not repeated; a connection still queued
    // is left for a later call.
    case WSAEWOULDBLOCK:
    case WSAEINTR:
        return {};
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETDOWN:
        return {AcceptOutcome::Kind::dropped, -1, {}};
    default:
        return {AcceptOutcome::Kind::failed, -1, QStringLiteral("Winsock error %1").arg(error)};
    }
}

void closeDescriptor(qintptr descriptor)
{
    ::closesocket(static_cast<SOCKET>(descriptor));
}

} // namespace wispline::http
