#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/http/http_types.h"
#include "core/network/outgoing_request.h"
#include "core/network/pinned_client.h"
#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/receive_request.h"
#include "core/security/pin_lockout.h"
#include "core/security/session_manager.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"
#include "core/utils/waker.h"

namespace wispline {

namespace http {
class HttpRequest;
class HttpsServer;
} // namespace http

class FileSaveService;
class PartFileJournal;
class OfferState;
class PinnedClient;
class PinnedUploadClient;
class TlsManager;

// A failure of the transfer service's own operations (the server cannot start).
class TransferServiceError : public std::runtime_error {
public:
    explicit TransferServiceError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

// Both halves of file transfer. Receiving: an HTTPS server on the protocol port that answers
// register requests, raises each offer as a ReceiveRequest and streams accepted uploads to disk.
// Sending: offers files to a peer pinned to its announced fingerprint and uploads them one by
// one. Both keep their jobs in one table of TransferTasks and publish a snapshot after every
// change. Everything runs on the one event loop.
class TransferService final : public QObject {
    Q_OBJECT
public:
    // Named limits of the receiving side.
    static inline constexpr qint64 maxOfferBodyBytes = 16 * 1024 * 1024;
    static inline constexpr qsizetype maxOfferedFiles = 10'000;
    static inline constexpr qint64 progressStepBytes = 262'144;
    static inline constexpr double uploadSizeTolerance = 1.1;
    static inline constexpr qint64 sizeMismatchLogBytes = 1024;
    // Offers held open for an answer, overall and from one address: each holds a connection and
    // its file list until the user answers or the sender goes.
    static inline constexpr int maxPendingOffers = 16;
    static inline constexpr int maxPendingOffersPerAddress = 4;
    // Finished tasks kept after they have been published, so that a page opened late can still
    // show the latest result: at most this many, and together at most this many files.
    static inline constexpr int maxFinishedTasksKept = 8;
    static inline constexpr qsizetype maxFinishedTaskFilesKept = 10'000;
    // How slowly a peer may send: an offer body must have arrived within the deadline; an upload,
    // which may be very large, must keep up the minimum rate over each window.
    static inline constexpr std::chrono::milliseconds offerBodyDeadline{30'000};
    static inline constexpr qint64 minUploadBytesPerSecond = 4 * 1024;
    static inline constexpr std::chrono::milliseconds minUploadRateWindow{30'000};
    // Sending side.
    static inline constexpr std::chrono::milliseconds connectTimeout{5000};
    // A 429 answer is waited out and the request sent again, at most this many times, when the
    // receiver asks for at most this long (its rate window is a minute); a longer wait (a PIN
    // lockout) fails at once. A 429 without Retry-After is retried after the fallback wait.
    static inline constexpr std::chrono::seconds maxRateLimitWait{60};
    static inline constexpr int maxRateLimitRetries = 5;
    static inline constexpr std::chrono::seconds rateLimitWaitWithoutHint{5};
    // An upload fails when the socket takes none of its body for this long, or when no answer
    // comes this long after the whole body went out.
    static inline constexpr std::chrono::milliseconds uploadNoProgressTimeout{60'000};
    static inline constexpr std::chrono::milliseconds uploadAnswerTimeout{60'000};

    // The collaborators are kept for the life of the service. `settings` is a view over the
    // shared settings collection, so later changes to the stored settings are seen.
    TransferService(FileSaveService &fileSaveService, SettingsRepository settings, TlsManager &tlsManager,
                    const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~TransferService() override;

    // --- set by start-up ---
    // This device as peers see it: the answer to register requests and the sender of offers.
    const std::optional<DeviceInfo> &deviceInfo() const { return m_deviceInfo; }
    void setDeviceInfo(std::optional<DeviceInfo> info) { m_deviceInfo = std::move(info); }
    // Where completed uploads are recorded; none before start-up sets it.
    void setReceivedFilesRepository(std::optional<ReceivedFilesRepository> repository)
    {
        m_receivedFilesRepository = std::move(repository);
    }
    // A PIN for this run only, used instead of the stored PIN settings; none: the stored ones.
    void setPinOverride(std::optional<QString> pin) { m_pinOverride = std::move(pin); }
    // Where startServer binds (all IPv4 addresses on the protocol port unless changed) and the
    // limits of its connections.
    void setListenAddress(const QHostAddress &address, quint16 port);
    void setHttpLimits(const http::HttpLimits &limits) { m_httpLimits = limits; }
    // The two limits of an upload in flight (tests shorten them).
    void setUploadTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_uploadNoProgressTimeout = noProgress;
        m_uploadAnswerTimeout = answer;
    }

    // The bounds of waiting out 429 answers (tests shorten them).
    void setRateLimitRetry(std::chrono::seconds maxWait, int maxRetries)
    {
        m_maxRateLimitWait = maxWait;
        m_maxRateLimitRetries = maxRetries;
    }

    // --- receiving ---
    // Removes the temporary files that an earlier run left recorded (it was killed mid-upload),
    // then binds the HTTPS server. Throws TransferServiceError when the TLS identity is missing
    // (never starts without TLS) or the address cannot be bound.
    QCoro::Task<> startServer();
    bool isListening() const;
    quint16 serverPort() const;
    // Closes the server, cuts the uploads being received and deletes their temporary files,
    // writes the received-files list, forgets every task and ends both channels. Other requests
    // being served run to their end.
    void stop();

    // The offer most recently raised and not yet answered.
    std::optional<ReceiveRequest> pendingRequest() const { return m_pendingRequest; }
    // Registers and publishes the receiving task of an accepted offer. Call before
    // respond(true), so that the first upload finds it.
    std::shared_ptr<TransferTask> startReceiveTask(const QList<FileInfo> &files, const DeviceInfo &sender);
    // Publishes a snapshot of the task.
    void _notifyUpdate(const TransferTask &task);
    // Whether the offered files fit in the free space of the folders they would be saved in.
    // Accepting an offer that does not fit answers it as refused with "Not enough free space".
    bool hasRoomFor(const ReceiveRequest &request) const;
    // The upload sessions and the per-address request budget of the receive server.
    SessionManager &sessionManager() { return m_sessionManager; }

    // --- sending ---
    // The answer to a register request: the device, or why there is none.
    struct PeerLookup {
        std::optional<DeviceInfo> device;
        QString error;
        // The peer answered (it refused, was busy or described itself wrongly): not unreachable.
        bool reached = false;
    };
    // Asks host:port who it is, accepting any certificate and keeping the answer only when the
    // fingerprint it declares is the presented certificate's. A 429 is waited out as for an offer.
    QCoro::Task<PeerLookup> lookUpPeer(QString host, quint16 port);
    // Offers the files to the device and waits, without a time limit, for its answer.
    QCoro::Task<PrepareUploadResponse> prepareUpload(QList<FileInfo> files, DeviceInfo device);
    // Runs the whole job (the offer unless `preparedResponse` is given, then every upload) and
    // returns the live task once it has ended. Never throws: failures end in the task.
    QCoro::Task<std::shared_ptr<TransferTask>> sendFiles(QList<FileInfo> files, std::optional<QString> pin,
                                                         std::optional<PrepareUploadResponse> preparedResponse,
                                                         DeviceInfo device);

    // Either direction: marks the task cancelled and stops its work. A sending task's upload in
    // flight is aborted and no further file is sent; a receiving task's uploads in flight are
    // aborted (their partial files deleted) and its file sessions forgotten.
    void cancelTransfer(const QString &taskId);
    // The first pending or transferring task; else the last task; else none.
    TransferTaskSnapshot activeTask() const;
    // The live task with that id, or null.
    std::shared_ptr<TransferTask> task(const QString &taskId) const;

Q_SIGNALS:
    // Each offer as it arrives.
    void receiveRequestStream(const wispline::ReceiveRequest &request);
    // An offer whose sender went away before it was answered; answering it does nothing now.
    void receiveRequestWithdrawn(const wispline::ReceiveRequest &request);
    // A snapshot after every change of any task, both directions.
    void taskUpdatesStream(const wispline::TransferTaskSnapshot &snapshot);
    // Both channels have ended (stop); nothing more is published.
    void streamsClosed();
    // A file of a receiving task has been stored and recorded, and its upload answered.
    void fileReceived(const QString &taskId, const wispline::FileInfo &file, const QString &savedPath);
    // The receiver answered 429: the request is sent again in `seconds` unless the task (empty for
    // a register request or an offer outside a task) is cancelled first.
    void waitingForBusyReceiver(const QString &taskId, int seconds);

private:
    friend class ReceiveRequest;
    friend class OfferState;
    struct UploadAttempt;
    // Why one upload failed; `localFile` when the file itself could not be read, which costs only
    // that file, not the rest of the job.
    struct UploadFailure {
        QString reason;
        bool localFile = false;
    };

    // receiving (transfer_service.cpp, receive_offer.cpp, receive_upload.cpp)
    QCoro::Task<> _handleRequest(http::HttpRequest &request);
    QCoro::Task<> _handleRegister(http::HttpRequest &request);
    QCoro::Task<> _handlePrepareUpload(http::HttpRequest &request, QString remoteAddress);
    QCoro::Task<> _handleUpload(http::HttpRequest &request, QString fileId, std::optional<QString> sessionId);
    bool uploadIsInLiveSession(const http::HttpRequest &request);
    bool pinProtection() const;
    QString pinCode() const;
    // PIN protection is off, or the request carries the right PIN.
    bool pinAccepted(const http::HttpRequest &request) const;
    // Counts a wrong PIN against the address and the named session; the session ends at its limit.
    void recordWrongPin(const QString &address, const std::optional<QString> &sessionId);
    // The refusal of a new offer from the address when too many wait or no session could be made
    // for it; none when it may be held.
    std::optional<std::pair<int, QByteArray>> offerRefusal(const QString &address);
    void storeTask(const std::shared_ptr<TransferTask> &task);
    // The record of the temporary files being written, in the settings collection.
    PartFileJournal partFileJournal() const;
    // Forgets finished tasks beyond the few recent ones that are kept.
    void forgetFinishedTasks();
    // Ends an upload session early; its receiving task fails with the reason unless it has ended.
    void endSession(const QString &sessionId, const QString &reason);
    // Sessions that ended by expiry leave their unfinished receiving task failed.
    void reapEndedSessions();
    // Creates the offer's session (on acceptance) and returns the JSON answer.
    QByteArray answerOffer(const std::shared_ptr<OfferState> &offer, bool accepted);

    // sending (sender.cpp)
    // After a 429 answer with `errorText` on the request's `attempt` (0 first): waits out the
    // receiver's Retry-After and returns none, so the request is sent again; or returns why the
    // request is given up (the wait is too long, retries are used up, the task was cancelled or
    // forgotten, the service stopped).
    QCoro::Task<std::optional<QString>> _waitOutRateLimit(int attempt, QByteArray retryAfter, QString errorText,
                                                          QString taskId);
    QCoro::Task<PrepareUploadResponse> _prepareUpload(DeviceInfo device, QList<FileInfo> files, QString taskId);
    // None on success, else why the upload failed.
    QCoro::Task<std::optional<UploadFailure>> _uploadFile(FileInfo file, std::function<void(qint64)> onProgress,
                                                          std::optional<QString> pin, QString sessionId,
                                                          DeviceInfo device, QString uploadPath, QString taskId);
    // Wakes every wait for a busy receiver, so that each checks whether it should end.
    void wakeRateLimitWaits();
    // The register answer read: the device it describes, or why not.
    static PeerLookup _lookUpPeerOnce(const PinnedClient::Result &result, const QString &presentedFingerprint,
                                      const QString &host, quint16 port);
    // A client pinned to the fingerprint; registered under the task so that cancelling cuts it.
    PinnedClient *_createPinnedClient(const QString &expectedFingerprint, const QString &taskId);
    PinnedUploadClient *_createUploadClient(const QString &expectedFingerprint, const QString &taskId);
    void trustPinnedPeer(const QString &expected, const QString &actual);

    FileSaveService &m_fileSaveService;
    SettingsRepository m_settings;
    TlsManager &m_tlsManager;
    const Clock &m_clock;
    SessionManager m_sessionManager;

    std::optional<DeviceInfo> m_deviceInfo;
    std::optional<ReceivedFilesRepository> m_receivedFilesRepository;
    std::optional<QString> m_pinOverride;
    QHostAddress m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    std::optional<quint16> m_listenPort;
    http::HttpLimits m_httpLimits;
    std::chrono::milliseconds m_uploadNoProgressTimeout = uploadNoProgressTimeout;
    std::chrono::milliseconds m_uploadAnswerTimeout = uploadAnswerTimeout;
    std::chrono::seconds m_maxRateLimitWait = maxRateLimitWait;
    int m_maxRateLimitRetries = maxRateLimitRetries;
    // Waits for a busy receiver in progress; each is woken when a task is cancelled or on stop.
    QSet<Waker *> m_rateLimitWaits;

    std::unique_ptr<http::HttpsServer> m_server;
    // Insertion-ordered: ids in order of first registration, the tasks by id.
    QList<QString> m_taskOrder;
    QHash<QString, std::shared_ptr<TransferTask>> m_activeTasks;
    // session id -> the receiving task its uploads count for (bound when the offer is accepted).
    QHash<QString, QString> m_sessionTasks;
    // Uploads being received, as "<session id>/<file id>": one at a time per file.
    QSet<QString> m_uploadsInFlight;
    // Offers being read or waiting for their answer, oldest first.
    QList<std::shared_ptr<OfferState>> m_pendingOffers;
    PinLockout m_pinLockout;
    std::optional<ReceiveRequest> m_pendingRequest;
    bool m_channelsClosed = false;

    // Work in flight that cancelTransfer stops: uploads being received, per receiving task, and
    // the request a sending task is waiting on.
    QMultiHash<QString, QPointer<http::HttpRequest>> m_incomingUploads;
    // The temporary files being written, by path; each is also recorded in the part-file journal
    // until it is renamed or deleted.
    QHash<QString, QFile *> m_partFilesInFlight;
    QHash<QString, QPointer<OutgoingRequest>> m_outgoingReplies;
};

} // namespace wispline
