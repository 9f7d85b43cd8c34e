#pragma once

#include <chrono>

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/utils/clock.h"

namespace wispline {

// Notices accepted offers whose sender has gone quiet (it crashed, lost its network, or is a peer
// that never says it stopped): a session with no upload in flight is silent once `afterUpload`
// has passed since its last upload ended, or `beforeFirstUpload` since its acceptance when none
// has begun (the sender's user may still be typing the PIN). An upload in flight is never silent:
// the server's own body-rate limit watches it. Times are read from the clock; one timer wakes for
// the earliest deadline.
class SenderSilenceWatch final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds afterUpload{60'000};
        std::chrono::milliseconds beforeFirstUpload{300'000};
    };

    explicit SenderSilenceWatch(const Clock &clock, QObject *parent = nullptr);

    void setLimits(const Limits &limits);
    const Limits &limits() const { return m_limits; }

    // The session's offer was accepted now.
    void watch(const QString &sessionId);
    void uploadStarted(const QString &sessionId);
    void uploadEnded(const QString &sessionId);
    // The session ended some other way; unknown ids are ignored.
    void forget(const QString &sessionId);
    qsizetype watchedCount() const { return m_sessions.size(); }

Q_SIGNALS:
    // The session's sender has been silent past its limit; the session is no longer watched.
    void silent(const QString &sessionId);

private:
    struct Entry {
        TimePoint since; // accepted, or the last upload ended
        bool uploaded = false;
        int inFlight = 0;
    };
    TimePoint deadline(const Entry &entry) const;
    void check();
    void reschedule();

    const Clock &m_clock;
    Limits m_limits;
    QHash<QString, Entry> m_sessions;
    QTimer m_timer;
};

} // namespace wispline
