#pragma once

#include <chrono>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/utils/clock.h"

namespace wispline {

// Upload sessions and the per-address request budget of the receive server. Everything is held
// in memory; nothing survives a restart.
//
// A session is created when an offer is accepted and lists the files still to come. Each finished
// upload takes its file off the list, and a session with nothing left goes, so every session held
// has work left: when all 100 places are taken by live sessions, a new one is refused rather than
// evicting a transfer in progress.
class SessionManager {
public:
    static inline constexpr Micros sessionLifetime{1'800'000'000}; // 30 minutes
    static inline constexpr int maxSessions = 100;
    static inline constexpr int sessionIdBytes = 32;
    static inline constexpr Micros rateLimitWindow{60'000'000}; // 60 seconds
    static inline constexpr int requestsPerWindow = 30;

    explicit SessionManager(const Clock &clock = Clock::system());

    // Wrong PINs within one session after which that session ends.
    static inline constexpr int maxWrongPinsPerSession = 10;

    // Creates a session for the accepted file ids and returns its id: 32 secure random bytes in
    // URL-safe base64 with padding, always 44 characters. None when all places are held by live
    // sessions (expired ones are dropped first).
    std::optional<QString> createSession(const QStringList &fileIds);
    // Places free for new sessions now (expired sessions are dropped first).
    int freePlaces();
    // Like validateFileAccess, but changes nothing (an expired session stays until a validation
    // meets it).
    bool coversFile(const QString &sessionId, const QString &fileId) const;
    // Whether any session held, live or expired, still lists the file id.
    bool holdsFile(const QString &fileId) const;
    // The upload of one of the session's files has ended: the file leaves the session's list, and a
    // session with no file left is removed.
    void finishFile(const QString &sessionId, const QString &fileId);
    // Counts a wrong PIN sent under the session and returns how many it has had (0 for an unknown
    // session).
    int recordWrongPin(const QString &sessionId);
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
        // file id -> how many uploads of it are still to come (an offer may repeat an id)
        QHash<QString, int> fileIds;
        TimePoint createdAt;
        int wrongPins = 0;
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
