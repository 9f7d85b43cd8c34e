#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/storage/kv/kv_collection.h"
#include "core/utils/clock.h"

namespace wispline {

// The change signal of one stored list, shared by every repository object over that list: a write
// through any of them (an old copy held by a service included) reaches the list's observers.
// It also holds a list whose write was put off: a list that changes with every received file is
// written at most once per interval, and at once on flush(); readers take the held list first.
class StoredListChanges final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds writeInterval{1000};

    StoredListChanges();
    // Writes what is still held, if the collection is still open.
    ~StoredListChanges() override;

    // The list held for `key` and not yet written; none when the store is up to date.
    std::optional<KvValue> held(const QString &key) const;
    // Holds `value` as the list of `key` and writes it within writeInterval.
    void writeLater(KvCollection &collection, const QString &key, const KvValue &value);
    // Writes the held list now (nothing when none is held). False when the write failed; the list
    // then stays held for the next try.
    bool flush();
    // Drops the held list: a write of the whole list at once replaces it.
    void forgetHeld() { m_held.reset(); m_timer.stop(); }

Q_SIGNALS:
    void changed();

private:
    QTimer m_timer;
    KvCollection *m_collection = nullptr;
    QString m_key;
    std::optional<KvValue> m_held;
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
QList<Record> read(const KvValue &stored, const QString &key, Parse parse)
{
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

template <class Record, class Parse>
QList<Record> read(const KvCollection &collection, const QString &key, Parse parse)
{
    return read<Record>(collection.get(key, KvList()), key, parse);
}

// Typed fields of a stored record map; nullopt when absent or of another type.
std::optional<QString> text(const KvValue &map, const QString &key);
std::optional<qint64> integer(const KvValue &map, const QString &key);
std::optional<TimePoint> time(const KvValue &map, const QString &key);

} // namespace stored_list

} // namespace wispline
