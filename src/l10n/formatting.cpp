/*
 * Turns raw sizes, speeds, times and counts into text for display. Figures with words in them take
 * their wording from the AppLocalizations passed in, while sizes, speeds and clock readings use
 * fixed symbols. The functions keep no state and build on each other: speed() on size(),
 * duration() and remaining() on wholeDuration(), counted() on countedKey().
 */
#include "l10n/formatting.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace wispline::format {

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

// One decimal, cut (not rounded).
QString tenths(qint64 milliseconds)
{
    // 14190 ms gives t = 141 and so "14.1". Needs a value of zero or more, since a negative
    // remainder would put a minus sign after the point.
    const qint64 t = milliseconds / 100;
    return u"%1.%2"_s.arg(t / 10).arg(t % 10);
}

// Whole seconds as "14 s", "2 min 5 s", "1 h 3 min" in the language of `texts`.
QString wholeDuration(qint64 seconds, const AppLocalizations &texts)
{
    if (seconds < 60)
        return texts.tr(u"durationSeconds"_s, {{u"seconds"_s, number(seconds)}});
    if (seconds < 3600)
        return texts.tr(u"durationMinutes"_s, {{u"minutes"_s, number(seconds / 60)}, {u"seconds"_s, number(seconds % 60)}});
    // 3780 s gives 3780 / 3600 = 1 hour and 63 % 60 = 3 minutes.
    return texts.tr(u"durationHours"_s, {{u"hours"_s, number(seconds / 3600)}, {u"minutes"_s, number(seconds / 60 % 60)}});
}

} // namespace

QString size(qint64 bytes)
{
    if (bytes < 1024)
        return number(std::max<qint64>(0, bytes)) + u" B"_s;
    static const char16_t *const units[] = {u"KB", u"MB", u"GB", u"TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at the last unit, so larger sizes simply grow as TB and the index stays inside the
    // array.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return u"%1 %2"_s.arg(value, 0, 'f', unit >= 2 ? 2 : 1).arg(QString::fromUtf16(units[unit]));
}

QString speed(double bytesPerSecond)
{
    // Written as a negation so that NaN, which fails every comparison, also ends up here and never
    // reaches the integer cast.
    if (!(bytesPerSecond > 0))
        return u"0 B/s"_s;
    return size(qint64(bytesPerSecond)) + u"/s"_s;
}

QString duration(std::chrono::milliseconds elapsed, const AppLocalizations &texts)
{
    const qint64 ms = std::max<qint64>(0, elapsed.count());
    if (ms < 60'000)
        return texts.tr(u"durationSeconds"_s, {{u"seconds"_s, tenths(ms)}});
    return wholeDuration(ms / 1000, texts);
}

QString remaining(std::optional<qint64> seconds, const AppLocalizations &texts)
{
    if (!seconds || *seconds < 0)
        return texts.calculating();
    return texts.tr(u"remainingTime"_s, {{u"time"_s, wholeDuration(*seconds, texts)}});
}

QString clockReading(std::optional<qint64> seconds)
{
    if (!seconds || *seconds < 0)
        return u"-"_s;
    const qint64 h = *seconds / 3600;
    const qint64 m = (*seconds / 60) % 60;
    const qint64 s = *seconds % 60;
    if (h > 0)
        return u"%1:%2:%3"_s.arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return u"%1:%2"_s.arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString timeAgo(WallTime then, WallTime now, const AppLocalizations &texts, bool withTime)
{
    using namespace std::chrono;
    const auto difference = now - then;
    const qint64 minutesAgo = duration_cast<minutes>(difference).count();
    const qint64 hoursAgo = duration_cast<hours>(difference).count();
    const qint64 daysAgo = hoursAgo / 24;
    // A negative difference is caught here too, so the later branches see only positive counts.
    if (minutesAgo < 1)
        return texts.justNow();
    if (hoursAgo < 1)
        return texts.tr(u"minutesAgo"_s, {{u"count"_s, number(minutesAgo)}});
    if (daysAgo < 1)
        return texts.tr(u"hoursAgo"_s, {{u"count"_s, number(hoursAgo)}});
    if (daysAgo < 7)
        return texts.tr(u"daysAgo"_s, {{u"count"_s, number(daysAgo)}});
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(then.time_since_epoch()).count());
    return local.toString(withTime ? u"yyyy-MM-dd HH:mm"_s : u"yyyy-MM-dd"_s);
}

QString counted(const AppLocalizations &texts, const QString &key, qint64 count, const AppLocalizations::Params &more)
{
    // @count is filled before the entries of `more`, so a value in `more` that happens to contain
    // "@count", such as a file name, is left alone.
    AppLocalizations::Params params{{u"count"_s, number(count)}};
    params.append(more);
    return texts.tr(countedKey(texts, key, count), params);
}

QString countedKey(const AppLocalizations &texts, const QString &key, qint64 count)
{
    const QString singular = key + u"One"_s;
    // has() must be asked first: tr() returns an unknown key as it is, so the user would see
    // "filesCountOne" itself.
    return count == 1 && texts.has(singular) ? singular : key;
}

} // namespace wispline::format
