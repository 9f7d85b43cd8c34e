#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/network/protocol/models.h"
#include "core/storage/kv/kv_value.h"
#include "core/storage/stored_list.h"
#include "core/utils/clock.h"

namespace wispline {

class KvCollection;

// A device this user recently chose to send to. Its identity is `ip`.
struct DeviceRecord {
    QString ip;
    int port = 53317;
    QString protocolVersion;
    DeviceType deviceType = DeviceType::mobile;
    QString alias;
    QString modelName;
    QString fingerprint; // possibly empty
    TimePoint lastSeen;  // stored to the microsecond

    // The stored map: ip, port, protocolVersion, deviceType, alias, modelName, fingerprint,
    // lastSeen, in that order.
    KvValue toMap() const;
    // nullopt when the value is not such a map (a field missing or of another type, a device type
    // other than the three names, a time that does not parse).
    static std::optional<DeviceRecord> fromMap(const KvValue &value);

    // The record for the device the user just chose.
    static DeviceRecord fromDeviceInfo(const DeviceInfo &device, TimePoint chosenAt);
    DeviceInfo toDeviceInfo() const;

    bool operator==(const DeviceRecord &) const = default;
};

// The recently chosen devices, newest first, at most 20, one per address: a view over the list
// "device_history" in the "settings" collection. Copies share the collection and the change signal.
class DeviceHistoryRepository {
public:
    static inline constexpr qsizetype maxRecords = 20;
    static QString storageKey(); // "device_history"

    // Without `changes`, the repository (and its copies) get a signal of their own.
    explicit DeviceHistoryRepository(KvCollection &settings, std::shared_ptr<StoredListChanges> changes = {});

    // Newest lastSeen first; damaged elements are left out.
    QList<DeviceRecord> records() const;
    // Puts the record first, dropping any other record with the same ip and all beyond 20; then
    // emits changes()->changed().
    void addRecord(const DeviceRecord &record);

    StoredListChanges *changes() const { return m_changes.get(); }

private:
    KvCollection *m_settings;
    std::shared_ptr<StoredListChanges> m_changes;
};

} // namespace wispline
