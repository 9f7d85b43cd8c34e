#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>

#include "core/storage/kv/kv_collection.h"
#include "core/utils/clock.h"

namespace wispline {

// The change signal of one stored list, shared by every repository object over that list: a write
// through any of them (an old copy held by a service included) reaches the list's observers.
class StoredListChanges final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

// Record times are stored as local date and time without a zone, to the microsecond:
// "2024-05-01T12:34:56.789012".
QString formatLocalIsoTime(TimePoint t);
// Reads that form (1 to 9 fractional digits, or none); nullopt when it does not parse.
std::optional<TimePoint> parseLocalIsoTime(const QString &text);

namespace stored_list {

void warnNotAList(const QString &key);
void warnSkipped(const QString &key, qsizetype count);

// Every element of the list stored under `key` that `parse` accepts, in stored order. A value
// that is not a list, or elements that do not parse (a damaged or hand-edited file), are skipped
// with a warning; the rest stay readable.
template <class Record, class Parse>
QList<Record> read(const KvCollection &collection, const QString &key, Parse parse)
{
    const KvValue stored = collection.get(key, KvList());
    QList<Record> out;
    if (!stored.isList()) {
        warnNotAList(key);
        return out;
    }
    const KvList elements = stored.toList();
    out.reserve(elements.size());
    qsizetype skipped = 0;
    for (const KvValue &element : elements) {
        if (std::optional<Record> record = parse(element))
            out.append(std::move(*record));
        else
            ++skipped;
    }
    if (skipped)
        warnSkipped(key, skipped);
    return out;
}

// Typed fields of a stored record map; nullopt when absent or of another type.
std::optional<QString> text(const KvValue &map, const QString &key);
std::optional<qint64> integer(const KvValue &map, const QString &key);
std::optional<TimePoint> time(const KvValue &map, const QString &key);

} // namespace stored_list

} // namespace wispline
