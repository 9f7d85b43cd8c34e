/*
 * Keeps one entry per session and a single-shot timer aimed at the earliest deadline among
 * sessions with no upload in flight. A change to the limits or the entries leads to reschedule(),
 * which works out that deadline afresh. When the timer fires, check() drops the overdue sessions,
 * rearms and then emits silent() for each.
 */
#include "core/network/transfer/sender_silence_watch.h"

#include <algorithm>
#include <optional>

#include <QStringList>

namespace wispline {

SenderSilenceWatch::SenderSilenceWatch(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SenderSilenceWatch::check);
}

void SenderSilenceWatch::setLimits(const Limits &limits)
{
    m_limits = limits;
    reschedule();
}

void SenderSilenceWatch::watch(const QString &sessionId)
{
    // Watching an id again replaces its entry, so the in-flight count and the upload flag start
    // over.
    m_sessions.insert(sessionId, Entry{m_clock.now()});
    reschedule();
}

void SenderSilenceWatch::uploadStarted(const QString &sessionId)
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    it->uploaded = true;
    ++it->inFlight;
    reschedule();
}

void SenderSilenceWatch::uploadEnded(const QString &sessionId)
{
    const auto it = m_sessions.find(sessionId);
    if (it == m_sessions.end())
        return;
    // A negative count would fail the == 0 tests and hide the session from check().
    it->inFlight = std::max(0, it->inFlight - 1);
    it->since = m_clock.now();
    reschedule();
}

void SenderSilenceWatch::forget(const QString &sessionId)
{
    if (m_sessions.remove(sessionId))
        reschedule();
}

TimePoint SenderSilenceWatch::deadline(const Entry &entry) const
{
    // With the default limits, a session accepted at 0 s is due at 300 s; once an upload ends at
    // 20 s, it is due at 80 s.
    return entry.since + (entry.uploaded ? m_limits.afterUpload : m_limits.beforeFirstUpload);
}

void SenderSilenceWatch::check()
{
    const TimePoint now = m_clock.now();
    QStringList overdue;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->inFlight == 0 && deadline(*it) <= now)
            overdue.append(it.key());
    }
    for (const QString &sessionId : std::as_const(overdue))
        m_sessions.remove(sessionId);
    reschedule();
    // After the table is consistent: a receiver of the signal may call back into this watch.
    for (const QString &sessionId : std::as_const(overdue))
        Q_EMIT silent(sessionId);
}

void SenderSilenceWatch::reschedule()
{
    std::optional<TimePoint> earliest;
    for (const Entry &entry : std::as_const(m_sessions)) {
        if (entry.inFlight == 0 && (!earliest || deadline(entry) < *earliest))
            earliest = deadline(entry);
    }
    if (!earliest) {
        m_timer.stop();
        return;
    }
    // Rounded up, so 0.4 ms left waits 1 ms rather than waking too soon; a deadline already past
    // gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - m_clock.now());
    m_timer.start(std::max(wait, std::chrono::milliseconds{0}));
}

} // namespace wispline
