/*
 * Lets a second start find a running one over a local socket. handOver() is the client side, which
 * sends one line and waits for one line back; listen() is the server side, which answers and emits
 * activationRequested(). handOver() has to come first, with listen() following only when it gives
 * false, because listen() may remove a socket of the same name that is in its way.
 */
#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <qcoro/qcorolocalsocket.h>

namespace wispline {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray showAnswer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent), m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    // The hash has 64 hex digits and the first 16 are kept, so the name is 25 characters long
    // whatever the path.
    const QByteArray home = QDir::homePath().toUtf8();
    return QStringLiteral("wispline-")
           + QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16));
}

QCoro::Task<bool> SingleInstance::handOver()
{
    QLocalSocket socket;
    auto client = qCoro(socket);
    // Each wait has its own limit of 2000 ms, so the steps together can take longer.
    if (!co_await client.connectToServer(m_serverName, QIODevice::ReadWrite,
                                         std::chrono::milliseconds(handOverTimeoutMs)))
        co_return false;
    socket.write(showRequest);
    if (!co_await client.waitForBytesWritten(std::chrono::milliseconds(handOverTimeoutMs)))
        co_return false;
    QByteArray answer;
    while (answer.size() < showAnswer.size()) {
        // The answer can come in pieces: after "o" the next read asks for 2 bytes. An empty read
        // means a timeout or a closed connection.
        const QByteArray more = co_await client.read(showAnswer.size() - answer.size(),
                                                     std::chrono::milliseconds(handOverTimeoutMs));
        if (more.isEmpty())
            break;
        answer += more;
    }
    co_return answer == showAnswer;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Nobody answered handOver(), so a socket file of that name is a leftover.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one short request is understood; anything longer is dropped.
                if (peer->bytesAvailable() > showRequest.size()) {
                    peer->abort();
                    return;
                }
                // After a partial request such as "sho" the next readyRead() tries again.
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() == showRequest) {
                    peer->write(showAnswer);
                    Q_EMIT activationRequested();
                }
                // Unlike abort(), this lets the pending answer go out first.
                peer->disconnectFromServer();
            });
        }
    });
    return true;
}

} // namespace wispline
