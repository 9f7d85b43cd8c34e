#pragma once

#include <chrono>
#include <functional>

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QSocketNotifier;

namespace wispline::http {

// A listening TCP socket that accepts connections itself and hands each descriptor straight to
// its owner: nothing is queued, so no pending-connection count can pause accepting. When
// accept() fails for want of resources (descriptors, memory), accepting pauses for `retryDelay`
// instead of retrying in a busy loop, then resumes by itself. (QTcpServer is used only to bind;
// its own accepting reports such a failure as temporary once any accept() has come back empty,
// and then spins.)
class TcpListener final : public QObject {
    Q_OBJECT
public:
    // `accepted` is given each new descriptor and returns whether it took ownership; a descriptor
    // it did not take is closed here.
    TcpListener(std::function<bool(qintptr)> accepted, std::chrono::milliseconds retryDelay, QObject *parent = nullptr);
    ~TcpListener() override;

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void acceptReady();

    std::function<bool(qintptr)> m_accepted;
    std::chrono::milliseconds m_retryDelay;
    QTcpServer m_server;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_retry;
};

} // namespace wispline::http
