#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QString>

struct ssl_st;
struct ssl_ctx_st;

namespace wispline::test {

// A TLS client on OpenSSL over a blocking socket, for peers that no well-behaved client would be:
// one that hangs up in the middle, offers only costly key exchanges, presents a huge certificate
// or asks for key updates while the server writes. Every call is bounded by a timeout. It blocks,
// so a server in the same process must be given the event loop meanwhile: run the peer through
// runBeside().
class RawTlsPeer {
public:
    struct Options {
        QByteArray groups;          // key-exchange groups offered (OpenSSL names); empty: the default
        QByteArray certificatePem;  // a client certificate to present, with its key
        QByteArray keyPem;
        bool tls13Only = false;
        std::chrono::milliseconds timeout{5000};
    };

    RawTlsPeer();
    explicit RawTlsPeer(Options options);
    ~RawTlsPeer();
    RawTlsPeer(const RawTlsPeer &) = delete;
    RawTlsPeer &operator=(const RawTlsPeer &) = delete;

    // TCP to 127.0.0.1:port, from the local address `from` when given (127.0.0.x).
    bool connectTo(quint16 port, const QString &from = QString());
    // Runs on a connected socket of the caller's (a socket pair, say), and closes it in the end.
    void adopt(int descriptor);
    // Sends the ClientHello and returns without waiting for the answer.
    bool sendHello();
    // The whole handshake; false when the server refused it.
    bool handshake();
    bool write(const QByteArray &bytes);
    // Reads until `size` bytes have come, the connection ends or the timeout passes.
    QByteArray read(qint64 size);
    // Asks the server to update its keys too, and sends the request at once.
    bool requestKeyUpdate();
    // Closes the socket without a TLS close; unread data makes the kernel send a reset.
    void hangUp();

private:
    Options m_options;
    ssl_ctx_st *m_ctx = nullptr;
    ssl_st *m_ssl = nullptr;
    int m_fd = -1;
};

// Runs `work` on a thread of its own while this thread's event loop keeps running, and returns
// once it has ended (so a server in this process can answer a blocking peer).
void runBeside(const std::function<void()> &work);

// Peers that hang up early, each against 127.0.0.1:port: after the ClientHello; after one
// request; after `count` pipelined requests and a pause of `pause`.
void hangUpAfterHello(quint16 port);
void hangUpAfterRequest(quint16 port, const QByteArray &request);
void hangUpAfterPipelined(quint16 port, const QByteArray &request, int count, std::chrono::milliseconds pause);

} // namespace wispline::test
