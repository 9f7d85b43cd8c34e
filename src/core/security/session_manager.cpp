/*
 * Tracks upload sessions and recent requests in two lists, both measured against the clock passed
 * to the constructor. createSession fills a place; the other session methods find it again by id
 * through indexOf, and finishFile counts its files down until it goes. Expiry has no timer: an old
 * session stays in the list until createSession, freePlaces or a validation meets it. The lists
 * have no lock, so calls must not overlap.
 */
#include "core/security/session_manager.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace wispline {

SessionManager::SessionManager(const Clock &clock)
    : m_clock(clock)
{
}

std::optional<QString> SessionManager::createSession(const QStringList &fileIds)
{
    // freePlaces drops expired sessions first, so the limit is measured against live ones alone.
    if (freePlaces() <= 0)
        return std::nullopt; // every session held still has files to come
    SessionInfo session{_generateSessionId(), {}, m_clock.now()};
    // A repeated id is counted: an offer of a, a, b gives a = 2 and b = 1, and a then needs two
    // finishFile calls.
    for (const QString &fileId : fileIds)
        session.fileIds[fileId] += 1;
    // The local session is moved from here, so the id is read back from the list.
    m_sessions.append(std::move(session));
    return m_sessions.last().id;
}

int SessionManager::freePlaces()
{
    _cleanupExpiredSessions();
    return maxSessions - static_cast<int>(m_sessions.size());
}

bool SessionManager::coversFile(const QString &sessionId, const QString &fileId) const
{
    const qsizetype i = indexOf(sessionId);
    return i >= 0 && isLive(m_sessions.at(i), m_clock.now()) && m_sessions.at(i).fileIds.contains(fileId);
}

bool SessionManager::holdsFile(const QString &fileId) const
{
    for (const SessionInfo &s : m_sessions) {
        if (s.fileIds.contains(fileId))
            return true;
    }
    return false;
}

void SessionManager::finishFile(const QString &sessionId, const QString &fileId)
{
    // Age is not looked at, so an upload that ends after the session's lifetime is still counted
    // off.
    const qsizetype i = indexOf(sessionId);
    if (i < 0)
        return;
    SessionInfo &session = m_sessions[i];
    const auto it = session.fileIds.find(fileId);
    if (it == session.fileIds.end())
        return;
    // With a count of 2 the first call leaves 1 and the second erases the entry; the iterator is
    // dead after that.
    if (--it.value() <= 0)
        session.fileIds.erase(it);
    if (session.fileIds.isEmpty())
        m_sessions.removeAt(i);
}

int SessionManager::recordWrongPin(const QString &sessionId)
{
    const qsizetype i = indexOf(sessionId);
    return i < 0 ? 0 : ++m_sessions[i].wrongPins;
}

QString SessionManager::_generateSessionId() const
{
    // The buffer starts uninitialised and is filled as 32 / 4 = 8 whole words, so sessionIdBytes
    // must stay a multiple of 4.
    QByteArray bytes(sessionIdBytes, Qt::Uninitialized);
    // QRandomGenerator::system() draws from the operating system's secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), sessionIdBytes / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

bool SessionManager::isLive(const SessionInfo &session, TimePoint now) const
{
    // The limit is inclusive: an age of exactly 1,800,000,000 microseconds is live, one more is
    // expired.
    return std::chrono::duration_cast<Micros>(now - session.createdAt) <= sessionLifetime;
}

void SessionManager::_cleanupExpiredSessions()
{
    const TimePoint now = m_clock.now();
    m_sessions.removeIf([&](const SessionInfo &s) { return !isLive(s, now); });
}

qsizetype SessionManager::indexOf(const QString &sessionId) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i).id == sessionId)
            return i;
    }
    return -1;
}

bool SessionManager::validateSession(const QString &sessionId)
{
    const qsizetype i = indexOf(sessionId);
    if (i < 0)
        return false;
    if (isLive(m_sessions.at(i), m_clock.now()))
        return true;
    m_sessions.removeAt(i);
    return false;
}

bool SessionManager::validateFileAccess(const QString &sessionId, const QString &fileId)
{
    const qsizetype i = indexOf(sessionId);
    if (i < 0)
        return false;
    if (isLive(m_sessions.at(i), m_clock.now()))
        return m_sessions.at(i).fileIds.contains(fileId);
    m_sessions.removeAt(i);
    return false;
}

void SessionManager::removeSession(const QString &sessionId)
{
    const qsizetype i = indexOf(sessionId);
    if (i >= 0)
        m_sessions.removeAt(i);
}

void SessionManager::dropOldEntries(TimePoint now)
{
    // An entry exactly 60 seconds old still counts, which is why rateLimitRetryAfter adds one
    // microsecond.
    m_rateLog.removeIf(
        [&](const RateLimitEntry &e) { return std::chrono::duration_cast<Micros>(now - e.time) > rateLimitWindow; });
}

bool SessionManager::rateLimitCheck(const QString &address)
{
    const TimePoint now = m_clock.now();
    dropOldEntries(now);
    qsizetype count = 0;
    for (const RateLimitEntry &e : std::as_const(m_rateLog)) {
        if (e.address == address)
            ++count;
    }
    if (count >= requestsPerWindow)
        return false;
    m_rateLog.append(RateLimitEntry{address, now});
    return true;
}

Micros SessionManager::rateLimitRetryAfter(const QString &address)
{
    const TimePoint now = m_clock.now();
    dropOldEntries(now);
    // The log is in admission order: the budget frees when the oldest of the address's last
    // 30 entries leaves the window.
    QList<TimePoint> times;
    for (const RateLimitEntry &e : std::as_const(m_rateLog)) {
        if (e.address == address)
            times.append(e.time);
    }
    if (times.size() < requestsPerWindow)
        return Micros{0};
    // With exactly 30 entries, the oldest at 0 s, and now at 45 s, the index is 0, the budget
    // frees at 60.000001 s and the wait is 15.000001 s.
    const TimePoint frees = times.at(times.size() - requestsPerWindow) + rateLimitWindow + Micros{1};
    return std::chrono::duration_cast<Micros>(frees - now);
}

} // namespace wispline
