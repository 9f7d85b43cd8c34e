/*
 * Delays and merges writes of a stored list, and converts the times and fields its records are
 * made of. writeLater() keeps the newest list in memory and starts a timer; flush(), called by the
 * timer, by an owner or on destruction, puts it into the collection. Until that succeeds, held()
 * lets readers see the pending list.
 */
#include "core/storage/stored_list.h"

#include <QDateTime>
#include <QRegularExpression>

#include "core/storage/kv/kv_log.h"

namespace wispline {

QString formatLocalIsoTime(TimePoint t)
{
    using namespace std::chrono;
    // floor rounds towards the past, which keeps the fraction positive before 1970 too: -0.5 s
    // splits into second -1 and 500000 microseconds, where truncation would give 0 and a negative
    // fraction.
    const auto micros = floor<microseconds>(t.time_since_epoch());
    const auto secs = floor<seconds>(micros);
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secs.count(), Qt::LocalTime);
    return local.toString(u"yyyy-MM-dd'T'HH:mm:ss") + u'.'
           + QStringLiteral("%1").arg((micros - secs).count(), 6, 10, QLatin1Char('0'));
}

std::optional<TimePoint> parseLocalIsoTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only, so month 13 or hour 25 gets this far and is rejected by the
    // validity test.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    // Padding on the right turns the digits into nanoseconds: "5" becomes 500000000, half a
    // second, and a missing fraction becomes 0.
    const QString fraction = m.captured(7).leftJustified(9, QLatin1Char('0'));
    using namespace std::chrono;
    const auto sinceEpoch = seconds(local.toSecsSinceEpoch()) + nanoseconds(fraction.toLongLong());
    return TimePoint{} + duration_cast<TimePoint::duration>(sinceEpoch);
}

StoredListChanges::StoredListChanges()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(writeInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
}

StoredListChanges::~StoredListChanges()
{
    // The collection may have been closed before the last owner of this object let go, and then
    // the held list is dropped.
    if (m_held && m_collection && m_collection->isOpen())
        flush();
}

std::optional<KvValue> StoredListChanges::held(const QString &key) const
{
    if (m_held && key == m_key)
        return m_held;
    return std::nullopt;
}

void StoredListChanges::writeLater(KvCollection &collection, const QString &key, const KvValue &value)
{
    // A list held for another key is written first, so nothing is lost.
    if (m_held && (m_collection != &collection || m_key != key))
        flush();
    m_collection = &collection;
    m_key = key;
    m_held = value;
    // Not restarted by later changes: while they keep coming, one write per interval.
    if (!m_timer.isActive())
        m_timer.start();
}

bool StoredListChanges::flush()
{
    // Stopped first because flush() is also called directly; a timeout left running would only
    // repeat the work.
    m_timer.stop();
    if (!m_held || !m_collection)
        return true;
    if (m_collection->isReadOnly()) {
        // The process holding the store owns its lists; a reader's changes stay in memory.
        m_held.reset();
        return false;
    }
    // On failure m_held stays set, so readers still see the list, and the timer tries again after
    // another interval while the collection is open.
    if (!m_collection->put(m_key, *m_held)) {
        qCWarning(lcKvStorage, "无法写入 %s，稍后重试", qUtf8Printable(m_key));
        if (m_collection->isOpen())
            m_timer.start();
        return false;
    }
    m_held.reset();
    return true;
}

namespace stored_list {

void warnNotAList(const QString &key)
{
    qCWarning(lcKvStorage, "存储的 %s 不是列表，按空列表读取", qUtf8Printable(key));
}

void warnSkipped(const QString &key, qsizetype count)
{
    qCWarning(lcKvStorage, "跳过 %s 中 %lld 条无法解析的记录", qUtf8Printable(key), static_cast<long long>(count));
}

std::optional<QString> text(const KvValue &map, const QString &key)
{
    const KvValue v = map.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> integer(const KvValue &map, const QString &key)
{
    // The type must match exactly: a size stored as the double 12.0 counts as missing, and the
    // record is skipped.
    const KvValue v = map.value(key);
    if (!v.isInt())
        return std::nullopt;
    return v.toInt();
}

std::optional<TimePoint> time(const KvValue &map, const QString &key)
{
    const std::optional<QString> t = text(map, key);
    return t ? parseLocalIsoTime(*t) : std::nullopt;
}

} // namespace stored_list

} // namespace wispline
