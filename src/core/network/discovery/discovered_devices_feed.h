#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/network/protocol/models.h"

namespace wispline {

class DiscoveryService;

// The holder of the discovered-devices list the devices page observes: waiting until the first
// list arrives, then the latest list, or the failure of the stream. It lives for the run, so a
// later visit of the page starts from the last list instead of waiting again.
class DiscoveredDevicesFeed final : public QObject {
    Q_OBJECT
public:
    enum class State { waiting, data, error };

    explicit DiscoveredDevicesFeed(DiscoveryService &discovery, QObject *parent = nullptr);

    State state() const { return m_state; }
    const QList<DeviceInfo> &devices() const { return m_devices; }
    const QString &error() const { return m_error; }

    // Drops the subscription and subscribes afresh; what was shown stays until the next list.
    void resubscribe();
    // The stream failed: the page shows the error until a list arrives again.
    void fail(const QString &error);

Q_SIGNALS:
    void changed();

private:
    void subscribe();
    void receive(const QList<DeviceInfo> &devices);

    QPointer<DiscoveryService> m_discovery;
    QMetaObject::Connection m_subscription;
    State m_state = State::waiting;
    QList<DeviceInfo> m_devices;
    QString m_error;
};

} // namespace wispline
