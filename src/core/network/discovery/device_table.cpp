#include "core/network/discovery/device_table.h"

#include <chrono>

namespace wispline {

bool DeviceTable::addOrUpdate(const DeviceInfo &device)
{
    const auto it = m_index.constFind(device.address);
    if (it != m_index.constEnd()) {
        m_entries[*it] = device;
        return true;
    }
    if (m_entries.size() >= maxEntries)
        return false;
    m_index.insert(device.address, m_entries.size());
    m_entries.append(device);
    return true;
}

int DeviceTable::removeOlderThan(TimePoint now, int maxAgeSeconds)
{
    const auto tooOld = [&](const DeviceInfo &d) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - d.lastSeen).count() > maxAgeSeconds;
    };
    const qsizetype removed = m_entries.removeIf(tooOld);
    if (removed > 0) {
        m_index.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries[i].address, i);
    }
    return static_cast<int>(removed);
}

void DeviceTable::clear()
{
    m_entries.clear();
    m_index.clear();
}

} // namespace wispline
