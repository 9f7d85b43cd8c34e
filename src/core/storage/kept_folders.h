#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "core/utils/clock.h"

namespace wispline {

// Which folder an interrupted transfer of a sent folder was going into, kept beside the kept
// parts (KeptParts: same folder, same age and sweep), so that the same sender offering the same
// folder again continues in it rather than in a second "Name (1)", and the files that had
// arrived whole are not sent again. One record "<id>.folder" per sender and offered top folder:
// a first line naming them and the folder made on disk, then one line per file that arrived
// whole, appended as it arrives (no sync: a line lost in a crash only means that file goes again).
class KeptFolders {
public:
    struct Key {
        QString senderFingerprint;
        QString top; // the top folder's name in the offer
    };
    // A file that arrived whole: its path in the offer, size and modification time (ms since the
    // epoch), and where it was saved, relative to the folder.
    struct Entry {
        QString path;
        qint64 size = 0;
        qint64 modified = 0;
        QString saved;
    };
    struct Record {
        QString folder; // the folder's path on disk
        // When that folder was made (ms since the epoch; 0 where the file system does not say), so
        // that another folder put at its place meanwhile is not taken for it.
        qint64 born = 0;
        QHash<QString, Entry> whole; // by `path`
    };

    KeptFolders(QString directory, const Clock &clock);

    static QString idOf(const Key &key);

    // The record of that sender's folder; none when there is none or it belongs to another.
    std::optional<Record> find(const Key &key) const;
    // Whether `record`'s folder is still the one it names: a folder (not a link) at that place,
    // made when it was (where the file system tells).
    static bool stillThere(const Record &record);
    // Starts the record afresh (its age counts from now), with `whole` as the files held already.
    bool begin(const Key &key, const QString &folder, const QList<Entry> &whole = {});
    // One more file arrived whole (a record not begun is not made by it).
    void add(const Key &key, const Entry &entry);
    // The transfer completed: the record goes.
    void forget(const Key &key);

    // Removes records older than KeptParts::maxAge (all of them with `all`), but those in `inUse`.
    int sweep(const QSet<QString> &inUse, bool all);

    static inline const QString ending = QStringLiteral(".folder");

private:
    QString recordPath(const QString &id) const;

    QString m_directory;
    const Clock *m_clock;
};

} // namespace wispline
