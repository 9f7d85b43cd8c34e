#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "core/network/protocol/models.h"
#include "core/utils/clock.h"

namespace wispline {

// The peers currently visible, keyed by the address they were seen from. Entries keep the
// place where their address was first added; an update replaces the record in place.
class DeviceTable {
public:
    // Stores the record under its address, replacing whatever was there. A new address in a full
    // table takes the room of the entry seen longest ago (the first of equals in table order):
    // spoofed sources that keep refreshing must not lock a real newcomer out.
    void addOrUpdate(const DeviceInfo &device);
    // Drops every entry whose age, truncated to whole seconds, is greater than maxAgeSeconds.
    // Returns how many were dropped.
    int removeOlderThan(TimePoint now, int maxAgeSeconds);
    void clear();

    QList<DeviceInfo> devices() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }

    // Spoofed source addresses cost nothing to send; the table must not grow without bound.
    static inline constexpr qsizetype maxEntries = 1024;

private:
    void removeLongestUnseen();

    QList<DeviceInfo> m_entries;
    QHash<QString, qsizetype> m_index; // address -> position in m_entries
};

} // namespace wispline
