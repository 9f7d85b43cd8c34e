#include "core/network/transfer/kept_connections.h"

#include <QDeadlineTimer>

#include "core/network/transfer/direct_tls_client.h"

namespace wispline {

KeptConnections::KeptConnections(QObject *parent)
    : QObject(parent)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        dropExpired();
        scheduleExpiry();
    });
}

KeptConnections::~KeptConnections()
{
    clear();
}

qint64 KeptConnections::now() const
{
    return QDeadlineTimer::current().deadline();
}

DirectTlsClient *KeptConnections::take(const QString &host, quint16 port, const PeerPin &pin)
{
    dropExpired();
    for (qsizetype i = m_kept.size() - 1; i >= 0; --i) { // the newest first
        DirectTlsClient *client = m_kept.at(i).client;
        if (!client) {
            m_kept.removeAt(i);
            continue;
        }
        const QUrl &peer = client->peer();
        if (peer.host() != host || peer.port() != port)
            continue;
        m_kept.removeAt(i);
        // Closed meanwhile by the peer, or another certificate than this request's pin wants.
        if (!client->connectionUsable() || !client->repin(pin)) {
            client->deleteLater();
            continue;
        }
        client->setParent(nullptr);
        scheduleExpiry();
        return client;
    }
    scheduleExpiry();
    return nullptr;
}

void KeptConnections::keep(DirectTlsClient *client)
{
    if (!client)
        return;
    client->onBodyProgress = nullptr; // its last request's, which has ended
    if (!client->connectionUsable()) {
        client->deleteLater();
        return;
    }
    client->setParent(this);
    m_kept.append(Kept{client, now()});
    while (m_kept.size() > maxKept)
        m_kept.takeFirst().client->deleteLater();
    scheduleExpiry();
}

void KeptConnections::clear()
{
    for (const Kept &kept : std::as_const(m_kept)) {
        if (kept.client)
            delete kept.client.data();
    }
    m_kept.clear();
    m_expiry.stop();
}

void KeptConnections::dropExpired()
{
    const qint64 limit = now() - idleTimeout.count();
    m_kept.removeIf([limit](const Kept &kept) {
        if (kept.client && kept.keptAt > limit)
            return false;
        if (kept.client)
            kept.client->deleteLater();
        return true;
    });
}

void KeptConnections::scheduleExpiry()
{
    if (m_kept.isEmpty()) {
        m_expiry.stop();
        return;
    }
    m_expiry.start(std::max<qint64>(0, m_kept.constFirst().keptAt + idleTimeout.count() - now()));
}

} // namespace wispline
