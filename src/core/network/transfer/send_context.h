#pragma once

#include <array>
#include <chrono>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/http/tls_context.h"
#include "core/network/protocol/models.h"
#include "core/network/transfer/kept_connections.h"
#include "core/network/transfer/peer_pin.h"
#include "core/storage/settings_repository.h"

namespace wispline {

class OfferWithdrawal;
class OutgoingRequest;
class DirectTlsClient;
class TaskTable;
class TlsManager;
class Waker;

// What every request to a peer shares: the TLS identity (one client context for the run), the
// pinned clients (each recording a peer that passed its pin as trusted) and the connections they
// leave open for the next request to the same peer, the limits of a connection and of an upload,
// and waiting out a receiver that answers 429. The register request and the offer are here since
// they are also sent outside a task; the steps of one transfer are in SendJob.
class SendContext final : public QObject {
    Q_OBJECT
public:
    static inline constexpr std::chrono::milliseconds connectTimeout{5000};
    // A 429 answer is waited out and the request sent again, at most this many times, when the
    // receiver asks for at most this long (its rate window is a minute); a longer wait (a PIN
    // lockout) fails at once. A 429 without Retry-After is retried after the fallback wait.
    static inline constexpr std::chrono::seconds maxRateLimitWait{60};
    static inline constexpr int maxRateLimitRetries = 5;
    static inline constexpr std::chrono::seconds rateLimitWaitWithoutHint{5};
    // A connection refused, reset or closed before its request went out (a receiver at its
    // connection limits, or one restarting) is made again after each of these waits in turn
    // before the request fails.
    static inline constexpr std::array<std::chrono::milliseconds, 4> reconnectDelays{
        std::chrono::milliseconds(200), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000)};
    // An upload fails when the socket takes none of its body for this long, or when no answer
    // comes this long after the whole body went out.
    static inline constexpr std::chrono::milliseconds uploadNoProgressTimeout{60'000};
    static inline constexpr std::chrono::milliseconds uploadAnswerTimeout{60'000};
    // The longest answer to an offer taken: it names an upload path for each accepted file (a
    // receiver takes offers of at most 16 MiB).
    static inline constexpr std::uint64_t offerAnswerLimit = 16 * 1024 * 1024;

    // The answer to a register request: the device, or why there is none.
    struct PeerLookup {
        std::optional<DeviceInfo> device;
        QString error;
        // The peer answered (it refused, was busy or described itself wrongly): not unreachable.
        bool reached = false;
    };

    // `self` is this device as peers see it, owned by the caller.
    SendContext(TlsManager &tlsManager, SettingsRepository settings, TaskTable &tasks,
                const std::optional<DeviceInfo> &self, QObject *parent = nullptr);

    void setUploadTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_uploadNoProgressTimeout = noProgress;
        m_uploadAnswerTimeout = answer;
    }
    void setRateLimitRetry(std::chrono::seconds maxWait, int maxRetries)
    {
        m_maxRateLimitWait = maxWait;
        m_maxRateLimitRetries = maxRetries;
    }

    // Asks host:port who it is, keeping the answer only when the fingerprint it declares is the
    // presented certificate's. A 429 is waited out.
    QCoro::Task<PeerLookup> lookUpPeer(QString host, quint16 port);
    // Offers the files to the device and waits, without a time limit, for its answer. The client
    // in flight is kept in `inFlight` (when given) so that a cancel can cut it. An offer that
    // `withdrawal` (when given) takes back is not sent again and answers as refused with its reason.
    // `emptyFolders`: of sent folders, offered beside the files.
    QCoro::Task<PrepareUploadResponse> offer(DeviceInfo device, QList<FileInfo> files, QString taskId,
                                             QPointer<OutgoingRequest> *inFlight,
                                             const OfferWithdrawal *withdrawal = nullptr,
                                             QStringList emptyFolders = {});

    // After a 429 answer with `errorText` on the request's `attempt` (0 first): waits out the
    // receiver's Retry-After and returns none, so the request is sent again; or returns why the
    // request is given up (the wait is too long, retries are used up, the task was cancelled or
    // forgotten, the requests were stopped).
    QCoro::Task<std::optional<QString>> waitOutRateLimit(int attempt, QByteArray retryAfter, QString errorText,
                                                         QString taskId);
    // After a request on its `attempt` (0 first) found no connection (Result::notConnected): waits
    // before the next attempt and returns true, or returns false when the attempts are used up or
    // the task was cancelled or the requests stopped meanwhile.
    QCoro::Task<bool> waitToReconnect(int attempt, QString taskId);
    // Wakes every wait for a busy receiver, so that each checks whether it should end.
    void wakeRateLimitWaits();
    // No further request waits; every wait ends now.
    void stop();
    bool isStopped() const { return m_stopped; }

    // A client for requests to host:port under `pin`: one whose kept connection to that peer
    // passes the pin, else a new one (connecting with its first request). Owned by this context
    // until the caller deletes it or hands it back with keepConnection().
    DirectTlsClient *clientFor(const QString &host, quint16 port, PeerPin pin);
    // The same for a device, pinned to the fingerprint it announced.
    DirectTlsClient *clientFor(const DeviceInfo &device);
    // Takes back a client whose request has ended: its connection, if still open, serves the next
    // request to the same peer for a while.
    void keepConnection(DirectTlsClient *client);
    int keptConnections() const { return m_kept.size(); }

    // The reason a receiver gives with an error status: its "error" text, else "HTTP <status>".
    static QString answerErrorText(int status, const QByteArray &body);

Q_SIGNALS:
    // The receiver answered 429: the request is sent again in `seconds` unless the task (empty for
    // a register request or an offer outside a task) is cancelled first.
    void waitingForBusyReceiver(const QString &taskId, int seconds);

private:
    // Waits `total` unless the requests stop or the task (if any) is cancelled or forgotten first;
    // returns why it ended early.
    QCoro::Task<std::optional<QString>> waitUnlessEnded(std::chrono::milliseconds total, QString taskId);
    void trustPinnedPeer(const QString &expected, const QString &actual);
    // This device's identity as every client presents it; made once it carries a certificate.
    http::TlsContextPtr clientTlsContext();

    TlsManager &m_tlsManager;
    SettingsRepository m_settings;
    TaskTable &m_tasks;
    const std::optional<DeviceInfo> &m_self;
    std::chrono::milliseconds m_uploadNoProgressTimeout = uploadNoProgressTimeout;
    std::chrono::milliseconds m_uploadAnswerTimeout = uploadAnswerTimeout;
    std::chrono::seconds m_maxRateLimitWait = maxRateLimitWait;
    int m_maxRateLimitRetries = maxRateLimitRetries;
    // Waits in progress (a busy receiver, a reconnection); each is woken when a task is cancelled
    // or on stop.
    QSet<Waker *> m_waits;
    bool m_stopped = false;
    http::TlsContextPtr m_clientTls;
    KeptConnections m_kept;
};

} // namespace wispline
