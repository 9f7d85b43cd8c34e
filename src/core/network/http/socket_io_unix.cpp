#include "core/network/http/socket_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>

namespace wispline::socket_io {

namespace {
// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE once the peer has reset the
// connection; this one sends with MSG_NOSIGNAL instead. The descriptor is the BIO's data.
int descriptorOf(BIO *bio)
{
    // The pointer is the number itself, stored by newSocketBio(), and must not be dereferenced.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool isTransient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int bioWrite(BIO *bio, const char *data, int size)
{
    // A retry flag left from an earlier call would make a hard error look like a wait.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(descriptorOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && isTransient(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO *bio, char *data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(descriptorOf(bio), data, static_cast<size_t>(size), 0);
    if (n < 0 && isTransient(errno))
        BIO_set_retry_read(bio);
    else if (n == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF); // the peer's end, which OpenSSL tells from a failure
    return static_cast<int>(n);
}

int bioPuts(BIO *bio, const char *text)
{
    return bioWrite(bio, text, static_cast<int>(std::strlen(text)));
}

// Unknown commands get 0, meaning unsupported. That also answers the pending-byte queries a
// buffering BIO passes down: nothing is held at this level.
long bioControl(BIO *bio, int command, long, void *pointer)
{
    switch (command) {
    // Nothing is buffered here, but a flush must still report success: OpenSSL flushes during the
    // handshake and takes 0 as a failure.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    case BIO_C_GET_FD:
        if (pointer)
            *static_cast<int *>(pointer) = descriptorOf(bio);
        return descriptorOf(bio);
    default:
        return 0;
    }
}

int bioCreate(BIO *bio)
{
    // BIO_read() and BIO_write() refuse a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD *socketMethod()
{
    // Made once, on first use; every connection runs on the one thread of the event loop.
    static BIO_METHOD *const method = [] {
        // The descriptor flag lets SSL_get_fd() find this BIO in a chain and ask it for the number
        // through BIO_C_GET_FD.
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "wispline socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_puts(m, bioPuts);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}
} // namespace

// The copy shares one open file description with Qt's descriptor, so O_NONBLOCK set here holds for
// both, while closing one leaves the other open.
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
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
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
    // Lingering switched on with a time of 0 is what turns close() into a reset.
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

qint64 unacknowledgedBytes(qintptr descriptor)
{
    if (descriptor < 0)
        return 0;
    int queued = 0;
#if defined(SO_NWRITE)
    socklen_t length = sizeof queued;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_NWRITE, &queued, &length) != 0)
        return 0;
#elif defined(__linux__)
    // TIOCOUTQ on a TCP socket: bytes in the send queue, sent or not, that the peer has not
    // acknowledged.
    if (::ioctl(static_cast<int>(descriptor), TIOCOUTQ, &queued) != 0)
        return 0;
#endif
    return std::max(queued, 0);
}

void close(qintptr descriptor)
{
    if (descriptor >= 0)
        ::close(static_cast<int>(descriptor));
}

bio_st *newSocketBio(qintptr descriptor)
{
    BIO *bio = BIO_new(socketMethod());
    if (bio)
        BIO_set_data(bio, reinterpret_cast<void *>(static_cast<std::intptr_t>(descriptor)));
    return bio;
}

} // namespace wispline::socket_io
