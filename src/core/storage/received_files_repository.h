#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/storage/kv/kv_value.h"
#include "core/storage/stored_list.h"
#include "core/utils/clock.h"

namespace wispline {

class KvCollection;

// One received file as recorded after it was finalised, or one received folder: the folder as
// saved, with fileType folderMimeType(), the files of it stored so far in fileCount and their
// size in fileSize.
struct ReceivedFileRecord {
    QString id; // the offered file's id (a folder's own fresh id); not unique across transfers
    QString fileName;
    QString fileType;
    qint64 fileSize = 0;
    QString savedPath;
    TimePoint receivedTime; // stored to the microsecond
    // Only for a folder; records written before folders were received have none.
    std::optional<qint64> fileCount;

    bool isFolder() const { return fileCount.has_value(); }

    // "512 B", "1.5 KB", "1.0 MB", "1.0 GB".
    QString readableSize() const;

    // The stored map: id, fileName, fileType, fileSize, savedPath, receivedTime, in that order,
    // and a folder's fileCount after them.
    KvValue toMap() const;
    // nullopt when the value is not such a map (a field missing or of another type, a negative
    // size, a time that does not parse).
    static std::optional<ReceivedFileRecord> fromMap(const KvValue &value);

    bool operator==(const ReceivedFileRecord &) const = default;
};

// The received files, newest first, at most 100: a view over the list "received_files" in the
// "settings" collection. Copies share the collection and the change signal, so a write through a
// copy held by the receive server reaches the observers of the list. A new record is seen at once
// by every copy but written to the store at most once a second (the whole list is rewritten each
// time); flush() writes it now, as the end of a transfer and shutdown do.
class ReceivedFilesRepository {
public:
    static inline constexpr qsizetype maxRecords = 100;
    static QString storageKey(); // "received_files"

    // Without `changes`, the repository (and its copies) get a signal of their own.
    explicit ReceivedFilesRepository(KvCollection &settings, std::shared_ptr<StoredListChanges> changes = {});

    // Newest receivedTime first; damaged elements are left out.
    QList<ReceivedFileRecord> records() const;
    qsizetype count() const { return records().size(); }
    // Puts the record first (no de-duplication) and keeps the newest 100; then emits. Written
    // within StoredListChanges::writeInterval.
    void addRecord(const ReceivedFileRecord &record);
    // Replaces the record with the same id and savedPath (a received folder growing with each
    // file), or puts it first as addRecord does; then emits.
    void updateRecord(const ReceivedFileRecord &record);
    // Removes every record with this id (the file on disk stays) and writes the list at once;
    // then emits, also when none matched.
    void removeRecord(const QString &id);
    // Writes a list held back by addRecord now. False when the store refused the write.
    bool flush() { return m_changes->flush(); }

    StoredListChanges *changes() const { return m_changes.get(); }

private:
    static KvValue toStored(const QList<ReceivedFileRecord> &records);
    void store(const QList<ReceivedFileRecord> &records);

    KvCollection *m_settings;
    std::shared_ptr<StoredListChanges> m_changes;
};

} // namespace wispline
