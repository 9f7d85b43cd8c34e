#pragma once

#include <chrono>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "core/network/transfer/peer_pin.h"

namespace wispline {

class DirectTlsClient;

// Connections to peers left open after an answer, for the next request to the same peer: the
// register request's connection carries the offer, the offer's the first file, a finished
// transfer's the next transfer. Saves a handshake each (and the receiver's work for it). A kept
// connection is given out only under the new request's pin, decided by PeerPin on the
// certificate the connection was made with, so it is never a way around the pin; it is closed
// after `idleTimeout` unused, well before a receiver drops it (30 s).
class KeptConnections final : public QObject {
    Q_OBJECT
public:
    static inline constexpr std::chrono::milliseconds idleTimeout{10'000};
    // Connections kept at once, over all peers (one transfer uses two).
    static inline constexpr int maxKept = 4;

    explicit KeptConnections(QObject *parent = nullptr);
    ~KeptConnections() override;

    // A client whose open connection goes to host:port and passes `pin`, taken out of the kept
    // ones (the caller owns it from now on); null when there is none.
    DirectTlsClient *take(const QString &host, quint16 port, const PeerPin &pin);
    // Keeps the client (owned from now on) when its connection is still usable, else deletes it.
    void keep(DirectTlsClient *client);
    // Closes every kept connection.
    void clear();
    int size() const { return static_cast<int>(m_kept.size()); }

private:
    struct Kept {
        QPointer<DirectTlsClient> client;
        qint64 keptAt = 0; // monotonic milliseconds
    };
    void dropExpired();
    void scheduleExpiry();

    QList<Kept> m_kept; // oldest first
    QTimer m_expiry;
    qint64 now() const;
};

} // namespace wispline
