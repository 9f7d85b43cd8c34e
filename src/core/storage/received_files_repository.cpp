#include "core/storage/received_files_repository.h"

#include <algorithm>

#include "core/network/protocol/models.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/kv/kv_log.h"

using namespace Qt::StringLiterals;

namespace wispline {

QString ReceivedFileRecord::readableSize() const { return wispline::readableSize(fileSize); }

KvValue ReceivedFileRecord::toMap() const
{
    KvMap map{
        {u"id"_s, id},
        {u"fileName"_s, fileName},
        {u"fileType"_s, fileType},
        {u"fileSize"_s, fileSize},
        {u"savedPath"_s, savedPath},
        {u"receivedTime"_s, formatLocalIsoTime(receivedTime)},
    };
    if (fileCount)
        map.append({u"fileCount"_s, *fileCount});
    return map;
}

std::optional<ReceivedFileRecord> ReceivedFileRecord::fromMap(const KvValue &value)
{
    namespace f = stored_list;
    if (!value.isMap())
        return std::nullopt;
    const auto id = f::text(value, u"id"_s);
    const auto fileName = f::text(value, u"fileName"_s);
    const auto fileType = f::text(value, u"fileType"_s);
    const auto fileSize = f::integer(value, u"fileSize"_s);
    const auto savedPath = f::text(value, u"savedPath"_s);
    const auto receivedTime = f::time(value, u"receivedTime"_s);
    if (!id || !fileName || !fileType || !fileSize || *fileSize < 0 || !savedPath || !receivedTime)
        return std::nullopt;
    // A folder's count is optional: a record without one is a file, as every older record is.
    std::optional<qint64> fileCount;
    if (!value.value(u"fileCount"_s).isNull()) {
        fileCount = f::integer(value, u"fileCount"_s);
        if (!fileCount || *fileCount < 0)
            return std::nullopt;
    }
    return ReceivedFileRecord{*id, *fileName, *fileType, *fileSize, *savedPath, *receivedTime, fileCount};
}

QString ReceivedFilesRepository::storageKey() { return QStringLiteral("received_files"); }

ReceivedFilesRepository::ReceivedFilesRepository(KvCollection &settings, std::shared_ptr<StoredListChanges> changes)
    : m_settings(&settings), m_changes(changes ? std::move(changes) : std::make_shared<StoredListChanges>())
{
}

QList<ReceivedFileRecord> ReceivedFilesRepository::records() const
{
    const std::optional<KvValue> held = m_changes->held(storageKey());
    QList<ReceivedFileRecord> records =
        held ? stored_list::read<ReceivedFileRecord>(*held, storageKey(), &ReceivedFileRecord::fromMap)
             : stored_list::read<ReceivedFileRecord>(*m_settings, storageKey(), &ReceivedFileRecord::fromMap);
    // Stable, so records with equal times keep their stored order, in which addRecord puts the
    // later arrival first.
    std::stable_sort(records.begin(), records.end(), [](const ReceivedFileRecord &a, const ReceivedFileRecord &b) {
        return a.receivedTime > b.receivedTime;
    });
    return records;
}

void ReceivedFilesRepository::addRecord(const ReceivedFileRecord &record)
{
    // Files can arrive by the thousand: the stored list is extended as it is, newest first as
    // records() orders it, without reading every record back, and written at most once per
    // interval.
    const std::optional<KvValue> held = m_changes->held(storageKey());
    // The held list is newer than the collection's; extending the stored one instead would drop
    // the records added since the last write.
    const KvValue stored = held ? *held : m_settings->get(storageKey(), KvList());
    KvList list = stored.isList() ? stored.toList() : KvList();
    list.prepend(record.toMap());
    // With 100 records present the prepend gives 101, and the last by position goes, whatever its
    // receivedTime.
    if (list.size() > maxRecords)
        list.resize(maxRecords);
    m_changes->writeLater(*m_settings, storageKey(), list);
    Q_EMIT m_changes->changed();
}

void ReceivedFilesRepository::updateRecord(const ReceivedFileRecord &record)
{
    const std::optional<KvValue> held = m_changes->held(storageKey());
    const KvValue stored = held ? *held : m_settings->get(storageKey(), KvList());
    KvList list = stored.isList() ? stored.toList() : KvList();
    // Found by its stored fields alone: the list is at most maxRecords long.
    list.removeIf([&record](const KvValue &element) {
        return stored_list::text(element, u"id"_s) == record.id
               && stored_list::text(element, u"savedPath"_s) == record.savedPath;
    });
    list.prepend(record.toMap());
    if (list.size() > maxRecords)
        list.resize(maxRecords);
    m_changes->writeLater(*m_settings, storageKey(), list);
    Q_EMIT m_changes->changed();
}

void ReceivedFilesRepository::removeRecord(const QString &id)
{
    // Starts from parsed records, so elements that fromMap rejects are not in the list written
    // back.
    QList<ReceivedFileRecord> records = this->records();
    records.removeIf([&](const ReceivedFileRecord &r) { return r.id == id; });
    store(records);
}

KvValue ReceivedFilesRepository::toStored(const QList<ReceivedFileRecord> &records)
{
    KvList stored;
    stored.reserve(records.size());
    for (const ReceivedFileRecord &r : records)
        stored.append(r.toMap());
    return stored;
}

void ReceivedFilesRepository::store(const QList<ReceivedFileRecord> &records)
{
    // This write holds every record, so nothing held back remains to be written.
    m_changes->forgetHeld();
    // The held list has to go before this point: it would hide the new list from records() and
    // overwrite it when its timer fired.
    if (!m_settings->put(storageKey(), toStored(records)))
        qCWarning(lcKvStorage, "无法写入 %s", qUtf8Printable(storageKey()));
    Q_EMIT m_changes->changed();
}

} // namespace wispline
