#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QSslSocket>

#include "support/test_identity.h"

namespace wispline::test {

struct RawResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> fields;
    QByteArray body;
    std::optional<QByteArray> field(QByteArrayView name) const;
};

// A TLS client that writes raw bytes and parses the answers, for driving a server with
// requests that no well-behaved client would send. Waits spin the event loop.
class RawHttpsClient {
public:
    explicit RawHttpsClient(const TestIdentity *clientIdentity = nullptr);
    bool connectTo(quint16 port, int timeoutMs = 5000);
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    // The next complete answer (interim 1xx answers included), or nullopt on close or timeout.
    std::optional<RawResponse> readResponse(int timeoutMs = 5000);
    // True once the server has closed the connection (within the timeout).
    bool waitClosed(int timeoutMs = 5000);
    QSslSocket &socket() { return m_socket; }

private:
    QSslSocket m_socket;
    QByteArray m_in;
};

} // namespace wispline::test
