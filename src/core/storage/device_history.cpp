/*
 * Converts a chosen device between DeviceInfo, DeviceRecord and the stored map, and keeps the list
 * of recent devices under one key of the collection. Nothing is cached: records reads and sorts
 * the whole list, and addRecord builds on it, writes the whole list back and then signals. toMap
 * and fromMap must agree on the field names and types, or stored entries are dropped on reading.
 */
#include "core/storage/device_history.h"

#include <algorithm>

#include "core/storage/kv/kv_collection.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

std::optional<DeviceType> deviceTypeFromStored(const QString &name)
{
    // Comparing with deviceTypeToString keeps reading and writing in step. A type missing from
    // this list could be stored but would not be read back.
    for (const DeviceType t : {DeviceType::mobile, DeviceType::desktop, DeviceType::web})
        if (deviceTypeToString(t) == name)
            return t;
    return std::nullopt;
}

} // namespace

KvValue DeviceRecord::toMap() const
{
    return KvMap{
        {u"ip"_s, ip},
        {u"port"_s, port},
        {u"protocolVersion"_s, protocolVersion},
        {u"deviceType"_s, deviceTypeToString(deviceType)},
        {u"alias"_s, alias},
        {u"modelName"_s, modelName},
        {u"fingerprint"_s, fingerprint},
        {u"lastSeen"_s, formatLocalIsoTime(lastSeen)},
    };
}

std::optional<DeviceRecord> DeviceRecord::fromMap(const KvValue &value)
{
    namespace f = stored_list;
    if (!value.isMap())
        return std::nullopt;
    const auto ip = f::text(value, u"ip"_s);
    const auto port = f::integer(value, u"port"_s);
    const auto protocolVersion = f::text(value, u"protocolVersion"_s);
    const auto typeName = f::text(value, u"deviceType"_s);
    const auto alias = f::text(value, u"alias"_s);
    const auto modelName = f::text(value, u"modelName"_s);
    const auto fingerprint = f::text(value, u"fingerprint"_s);
    const auto lastSeen = f::time(value, u"lastSeen"_s);
    const auto type = typeName ? deviceTypeFromStored(*typeName) : std::nullopt;
    // Each optional is tested before it is dereferenced, so the order matters for port. Ports 0
    // and 65535 pass, -1 and 65536 do not, which also makes the cast to int lossless.
    if (!ip || !port || *port < 0 || *port > 65535 || !protocolVersion || !type || !alias || !modelName
        || !fingerprint || !lastSeen)
        return std::nullopt;
    // Filled by position: the values must follow the order in which DeviceRecord declares its
    // members.
    return DeviceRecord{*ip, int(*port), *protocolVersion, *type, *alias, *modelName, *fingerprint, *lastSeen};
}

DeviceRecord DeviceRecord::fromDeviceInfo(const DeviceInfo &device, TimePoint chosenAt)
{
    // lastSeen takes the time of the choice, not the device's own lastSeen.
    return DeviceRecord{device.address, device.port,     device.protocolVersion, device.deviceType,
                        device.alias,   device.modelName, device.fingerprint,    chosenAt};
}

DeviceInfo DeviceRecord::toDeviceInfo() const
{
    DeviceInfo info;
    info.alias = alias;
    info.modelName = modelName;
    info.deviceType = deviceType;
    info.fingerprint = fingerprint;
    info.port = port;
    info.protocolVersion = protocolVersion;
    info.address = ip;
    info.lastSeen = lastSeen;
    return info;
}

QString DeviceHistoryRepository::storageKey() { return QStringLiteral("device_history"); }

// m_changes is never null after this, so addRecord can emit without a check.
DeviceHistoryRepository::DeviceHistoryRepository(KvCollection &settings, std::shared_ptr<StoredListChanges> changes)
    : m_settings(&settings), m_changes(changes ? std::move(changes) : std::make_shared<StoredListChanges>())
{
}

QList<DeviceRecord> DeviceHistoryRepository::records() const
{
    QList<DeviceRecord> records = stored_list::read<DeviceRecord>(*m_settings, storageKey(), &DeviceRecord::fromMap);
    // Stable, so records with equal times keep their stored order, in which the later added one
    // comes first.
    std::stable_sort(records.begin(), records.end(),
                     [](const DeviceRecord &a, const DeviceRecord &b) { return a.lastSeen > b.lastSeen; });
    return records;
}

void DeviceHistoryRepository::addRecord(const DeviceRecord &record)
{
    QList<DeviceRecord> records = this->records();
    // Removed before the prepend, or the new record would go too. With 20 other addresses the list
    // grows to 21 and loses its last; choosing one of the 20 again drops no other device.
    records.removeIf([&](const DeviceRecord &r) { return r.ip == record.ip; });
    records.prepend(record);
    if (records.size() > maxRecords)
        records.resize(maxRecords);
    KvList stored;
    stored.reserve(records.size());
    for (const DeviceRecord &r : records)
        stored.append(r.toMap());
    // Stored before the signal, so a listener that calls records sees the new list.
    m_settings->put(storageKey(), stored);
    Q_EMIT m_changes->changed();
}

} // namespace wispline
