#pragma once

#include <chrono>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/utils/clock.h"

namespace wispline {

// Upload sessions and the per-address request budget of the receive server. Everything is held
// in memory; nothing survives a restart.
class SessionManager {
public:
    static inline constexpr Micros sessionLifetime{1'800'000'000}; // 30 minutes
    static inline constexpr int maxSessions = 100;
    static inline constexpr int sessionIdBytes = 32;
    static inline constexpr Micros rateLimitWindow{60'000'000}; // 60 seconds
    static inline constexpr int requestsPerWindow = 30;

    explicit SessionManager(const Clock &clock = Clock::system());

    // Creates a session for the offered file ids (in offer order) and returns its id: 32 secure
    // random bytes in URL-safe base64 with padding, always 44 characters.
    QString createSession(const QStringList &fileIds);
    // True while the session exists and is at most 30 minutes old; an expired one is removed.
    bool validateSession(const QString &sessionId);
    // Like validateSession, and the session names the file id.
    bool validateFileAccess(const QString &sessionId, const QString &fileId);
    void removeSession(const QString &sessionId);

    // Admits (and records) a request from the address, or refuses it when 30 were admitted from
    // it in the last 60 seconds. Refused requests are not recorded.
    bool rateLimitCheck(const QString &address);
    // How long until the address has budget again; zero when it has some now.
    Micros rateLimitRetryAfter(const QString &address);

    int sessionCount() const { return static_cast<int>(m_sessions.size()); }

private:
    struct SessionInfo {
        QString id;
        QStringList fileIds;
        TimePoint createdAt;
    };
    struct RateLimitEntry {
        QString address;
        TimePoint time;
    };

    QString _generateSessionId() const;
    void _cleanupExpiredSessions();
    bool isLive(const SessionInfo &session, TimePoint now) const;
    // Index of the session in insertion order, or -1.
    qsizetype indexOf(const QString &sessionId) const;
    void dropOldEntries(TimePoint now);

    const Clock &m_clock;
    // Insertion-ordered: the first session is the oldest still held. At most 100, so a list
    // scan is as quick as a map.
    QList<SessionInfo> m_sessions;
    QList<RateLimitEntry> m_rateLog;
};

} // namespace wispline
