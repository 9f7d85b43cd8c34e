/*
 * Carries discovery datagrams over one UDP socket. open() binds it, joins the group and connects
 * readPending(), which passes each datagram on as a signal; send() writes to the group and port
 * that open() stored. The socket pointer doubles as the open flag: joinInterfaces(), send() and
 * close() do nothing while it is null.
 */
#include "core/network/discovery/multicast_channel.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

#include "core/network/discovery/discovery_logging.h"
#include "core/network/discovery/multicast_adapters.h"

namespace wispline {

UdpMulticastChannel::UdpMulticastChannel(QObject *parent)
    : MulticastChannel(parent)
{
}

UdpMulticastChannel::~UdpMulticastChannel()
{
    close();
}

bool UdpMulticastChannel::open(const QHostAddress &group, quint16 port, const QStringList &interfaceNames)
{
    // Reopening starts afresh, since the recorded joins belong to the old socket.
    close();
    auto *socket = new QUdpSocket(this);
    if (!socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        qCDebug(lcDiscovery) << "UDP bind failed:" << socket->errorString();
        delete socket;
        return false;
    }
    // Routers do not forward a packet with a time-to-live of 1, so announcements stay on the local
    // network.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
    // Stored before joining, because joinInterfaces() returns at once while the pointer is null.
    m_socket = socket;
    m_group = group;
    m_port = port;
    joinInterfaces(interfaceNames);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpMulticastChannel::readPending);
    return true;
}

void UdpMulticastChannel::joinInterfaces(const QStringList &interfaceNames)
{
    if (!m_socket)
        return;
    for (const QString &name : interfaceNames) {
        // A name enters the set after a successful join, so a failed one is tried again on the
        // next call.
        if (m_joined.contains(name))
            continue;
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
        if (iface.isValid() && m_socket->joinMulticastGroup(m_group, iface))
            m_joined.insert(name);
        else
            qCDebug(lcDiscovery) << "joining the group failed on" << name << m_socket->errorString();
    }
    // A machine whose only adapters are loopback or virtual still hears the group through
    // the route the system picks.
    if (m_joined.isEmpty() && !m_joinedDefault) {
        m_joinedDefault = m_socket->joinMulticastGroup(m_group);
        if (!m_joinedDefault)
            qCDebug(lcDiscovery) << "joining the group failed:" << m_socket->errorString();
    }
}

void UdpMulticastChannel::send(const QByteArray &datagram, const QStringList &interfaceNames)
{
    if (!m_socket)
        return;
    if (interfaceNames.isEmpty()) {
        m_socket->writeDatagram(datagram, m_group, m_port);
        return;
    }
    for (const QString &name : interfaceNames) {
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
        if (!iface.isValid())
            continue;
        // The outgoing interface is a setting of the socket, so it is chosen anew before each
        // write.
        m_socket->setMulticastInterface(iface);
        if (m_socket->writeDatagram(datagram, m_group, m_port) < 0)
            qCDebug(lcDiscovery) << "announcement not sent on" << name << m_socket->errorString();
    }
}

void UdpMulticastChannel::close()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->close();
    // Deleted later, because a datagramReceived() slot may call close() while the socket's own
    // readyRead signal is still running.
    m_socket->deleteLater();
    m_socket = nullptr;
    m_joined.clear();
    m_joinedDefault = false;
}

void UdpMulticastChannel::readPending()
{
    // The pointer is tested on each round, as a slot may have closed the channel during the
    // previous one.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(maxDatagramBytes);
        if (!datagram.isValid())
            break;
        Q_EMIT datagramReceived(datagram.data(), addressText(datagram.senderAddress()));
    }
}

} // namespace wispline
