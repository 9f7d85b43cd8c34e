/*
 * Keeps a list of records in step with a hash from address to list position. An update touches one
 * slot, whereas a removal shifts positions, so both removal paths repair the hash before they
 * return.
 */
#include "core/network/discovery/device_table.h"

#include <algorithm>
#include <chrono>

namespace wispline {

void DeviceTable::addOrUpdate(const DeviceInfo &device)
{
    const auto it = m_index.constFind(device.address);
    if (it != m_index.constEnd()) {
        m_entries[*it] = device;
        return;
    }
    if (m_entries.size() >= maxEntries)
        removeLongestUnseen();
    // The size before the append is the new record's position, so this comes first.
    m_index.insert(device.address, m_entries.size());
    m_entries.append(device);
}

// Linear, but only reached with a full table, once per new address.
void DeviceTable::removeLongestUnseen()
{
    const auto oldest =
        std::min_element(m_entries.cbegin(), m_entries.cend(),
                         [](const DeviceInfo &a, const DeviceInfo &b) { return a.lastSeen < b.lastSeen; });
    if (oldest == m_entries.cend())
        return;
    // Position and address are read before removeAt() invalidates the iterator.
    const qsizetype at = oldest - m_entries.cbegin();
    m_index.remove(oldest->address);
    m_entries.removeAt(at);
    // Entries behind the gap moved down by one: removing position 2 of 5 renumbers 2 and 3.
    for (qsizetype i = at; i < m_entries.size(); ++i)
        m_index[m_entries[i].address] = i;
}

int DeviceTable::removeOlderThan(TimePoint now, int maxAgeSeconds)
{
    // With a limit of 10, an age of 10.9 seconds counts as 10 and stays; 11 goes.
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
