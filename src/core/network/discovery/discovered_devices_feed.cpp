/*
 * Mirrors the discovery service's device list for an observer: receive() and fail() set state,
 * list and error first and emit changed() last, so a slot reads a consistent set.
 */
#include "core/network/discovery/discovered_devices_feed.h"

#include "core/network/discovery_service.h"

namespace wispline {

DiscoveredDevicesFeed::DiscoveredDevicesFeed(DiscoveryService &discovery, QObject *parent)
    : QObject(parent)
    , m_discovery(&discovery)
{
    subscribe();
}

void DiscoveredDevicesFeed::subscribe()
{
    // The QPointer turns null once the service is destroyed; then there is nothing to connect to.
    if (m_discovery)
        m_subscription = connect(m_discovery, &DiscoveryService::devicesChanged, this, &DiscoveredDevicesFeed::receive);
}

void DiscoveredDevicesFeed::resubscribe()
{
    // Without this, each list would arrive twice.
    disconnect(m_subscription);
    subscribe();
}

void DiscoveredDevicesFeed::fail(const QString &error)
{
    m_state = State::error;
    m_error = error;
    m_devices.clear();
    Q_EMIT changed();
}

void DiscoveredDevicesFeed::receive(const QList<DeviceInfo> &devices)
{
    m_state = State::data;
    m_devices = devices;
    m_error.clear();
    Q_EMIT changed();
}

} // namespace wispline
