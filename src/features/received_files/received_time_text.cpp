/*
 * Words the age of a received file by trying the smallest unit first, and falls back to a local
 * date and time from seven days on.
 */
#include "features/received_files/received_time_text.h"

#include <QDateTime>

#include "l10n/app_localizations.h"

namespace wispline {

QString formatReceivedTime(TimePoint then, TimePoint now, const AppLocalizations &texts)
{
    using namespace std::chrono;
    const auto difference = now - then;
    const auto count = [](auto value) { return QString::number(value); };
    // The three counts are totals, not parts of one another: 90 minutes give minutes 90, hours 1
    // and days 0, which reads as one hour.
    const qint64 minutes = duration_cast<std::chrono::minutes>(difference).count();
    const qint64 hours = duration_cast<std::chrono::hours>(difference).count();
    // Whole days of 24 hours, not calendar days: 47 hours are still 1 day.
    const qint64 days = hours / 24;
    if (minutes < 1)
        return texts.justNow();
    if (hours < 1)
        return texts.tr(QStringLiteral("minutesAgo"), {{QStringLiteral("count"), count(minutes)}});
    if (days < 1)
        return texts.tr(QStringLiteral("hoursAgo"), {{QStringLiteral("count"), count(hours)}});
    if (days < 7)
        return texts.tr(QStringLiteral("daysAgo"), {{QStringLiteral("count"), count(days)}});
    // Relies on TimePoint counting from the Unix epoch, as QDateTime does here.
    const qint64 msec = duration_cast<milliseconds>(then.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msec);
    const QDate date = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace wispline
