/*
 * Accepts connections from a read notifier on the bound socket. listen() binds and creates the
 * notifier; a wake-up runs acceptReady(), which passes descriptors to the callback until the queue
 * is empty, the limit is reached or accepting fails. A failure disables the notifier and starts a
 * one-shot timer that enables it again. The notifier pointer also marks the listener as open:
 * close() nulls it, and the loop and the timer check it.
 */
#include "core/network/http/tcp_listener.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include "core/network/http/socket_accept.h"

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace wispline::http {

namespace {
// Connections taken per wake-up before the event loop gets its turn again; the rest wait for the
// next one.
constexpr int maxAcceptsPerWake = 64;
} // namespace

TcpListener::TcpListener(std::function<bool(qintptr)> accepted, std::chrono::milliseconds retryDelay, QObject *parent)
    : QObject(parent)
    , m_accepted(std::move(accepted))
    , m_retryDelay(retryDelay)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

TcpListener::~TcpListener()
{
    close();
}

bool TcpListener::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    // QTcpServer's own accepting stays off; the socket is read here.
    m_server.pauseAccepting();
    m_notifier = new QSocketNotifier(m_server.socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TcpListener::acceptReady);
    return true;
}

void TcpListener::close()
{
    m_retry.stop();
    delete m_notifier; // before the descriptor it watches is closed
    m_notifier = nullptr;
    m_server.close();
}

void TcpListener::acceptReady()
{
    // The callback may call close(), so the notifier is checked before each round. With 100
    // connections waiting, 64 are taken now; the socket stays readable, so the notifier fires
    // again for the other 36.
    for (int i = 0; i < maxAcceptsPerWake && m_notifier; ++i) {
        const AcceptOutcome outcome = acceptConnection(m_server.socketDescriptor());
        switch (outcome.kind) {
        case AcceptOutcome::Kind::accepted:
            if (!m_accepted(outcome.descriptor))
                closeDescriptor(outcome.descriptor);
            break;
        case AcceptOutcome::Kind::dropped:
            break;
        case AcceptOutcome::Kind::none:
            return;
        case AcceptOutcome::Kind::failed:
            qCWarning(lcHttp) << "accepting a connection failed:" << outcome.error << "- retrying in"
                              << m_retryDelay.count() << "ms";
            // Waiting connections keep the socket readable, so an enabled notifier would fire
            // again at once.
            m_notifier->setEnabled(false);
            m_retry.start(m_retryDelay);
            return;
        }
    }
}

} // namespace wispline::http
