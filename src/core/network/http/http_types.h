#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>

namespace wispline::http {

// Limits a server connection applies to every peer. Each names one defence of a public-facing
// server; none of them limits a healthy transfer.
struct HttpLimits {
    // Request line and header fields together.
    int maxHeadBytes = 64 * 1024;
    // A connection that has not delivered a complete request head in this time is closed (this
    // is also the idle time of a kept-alive connection).
    std::chrono::milliseconds headTimeout{30'000};
    // A body that delivers no byte for this long fails the request.
    std::chrono::milliseconds bodyStallTimeout{60'000};
    // An answer the peer does not take within this time is given up.
    std::chrono::milliseconds writeTimeout{60'000};
    // Most bytes taken from the socket at once: with the TLS read-ahead (256 KiB, see
    // makeTlsContext) it bounds the memory one connection holds, whatever the size of the body.
    qint64 readChunkBytes = 256 * 1024;
    // After an answer sent before the body was read, the rest of the body is read and thrown
    // away for at most this long so that the peer sees the answer instead of a reset.
    std::chrono::milliseconds lingerTimeout{2'000};

    // What the server as a whole lets peers hold, so one address cannot take the slots every other
    // peer needs. A connection over a cap of open connections is closed as soon as it is accepted.
    // A TLS handshake that has not finished in this time is cut.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // A handshake whose peer sends nothing for this long is cut sooner: an honest client sends
    // its hello as it connects and answers our flight at once.
    std::chrono::milliseconds handshakeSilenceTimeout{4'000};
    // Connections still in their handshake, from one address and from all. When either is full,
    // the oldest handshake of the address that holds the most gives way to the newcomer: half-open
    // connections from a flood are churned, and an honest client still gets its turn.
    int maxHandshakesPerAddress = 8;
    int maxHandshakes = 64;
    // Open connections (handshakes included), from one address and from all. The total stays well
    // below the usual limit of 1024 descriptors, leaving room for the files being received.
    int maxConnectionsPerAddress = 32;
    int maxConnections = 256;
    // After accept() fails (out of descriptors, for one), accepting pauses this long instead of
    // retrying at once in a busy loop.
    std::chrono::milliseconds acceptRetryDelay{200};
};

// The head of one request as parsed.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;
    int version = 11; // 10 or 11
    QList<std::pair<QByteArray, QByteArray>> fields;
    std::optional<quint64> contentLength;
    bool chunked = false;
    bool keepAlive = true;
    bool expectContinue = false;

    // The target's path without the query, as sent (not decoded).
    QByteArray path() const
    {
        const qsizetype q = target.indexOf('?');
        return q < 0 ? target : target.left(q);
    }
    // First field of that name (names compare case-insensitively).
    std::optional<QByteArray> field(QByteArrayView name) const
    {
        for (const auto &f : fields) {
            if (f.first.compare(name, Qt::CaseInsensitive) == 0)
                return f.second;
        }
        return std::nullopt;
    }
};

// A request whose body cannot be read any further: the connection broke or stalled, or the
// body was malformed. what() is an English reason.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading the whole body went past the caller's limit.
class BodyTooLarge : public HttpError {
public:
    BodyTooLarge()
        : HttpError("request body too large")
    {
    }
};

QByteArray reasonPhrase(int status);

} // namespace wispline::http
