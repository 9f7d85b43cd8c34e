#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/http/http_types.h"
#include "core/network/transfer/cancel_notices.h"
#include "core/network/transfer/offer_withdrawal.h"
#include "core/network/transfer/receive_server.h"
#include "core/network/transfer/send_context.h"
#include "core/network/transfer/send_job.h"
#include "core/network/transfer/task_table.h"
#include "core/network/transfer/transfer_service_error.h"
#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/receive_request.h"
#include "core/security/session_manager.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"

namespace wispline {

namespace http {
class HttpRequest;
class HttpsServer;
} // namespace http

class FileSaveService;
class TlsManager;

// A failure of the transfer service's own operations (the server cannot start).
// Both halves of file transfer, the one face the pages and the CLI use. Receiving: the
// ReceiveServer (register answers, offers raised as ReceiveRequests, uploads streamed to disk).
// Sending: one SendJob per transfer over the requests of SendContext, every peer pinned to its
// announced fingerprint. Both keep their tasks in one TaskTable, which publishes a snapshot
// after every change. Everything runs on the one event loop.
class TransferService final : public QObject {
    Q_OBJECT
public:
    // The limits of the parts, under the names the front ends and tests know.
    static inline constexpr qint64 maxOfferBodyBytes = ReceiveServer::maxOfferBodyBytes;
    static inline constexpr qsizetype maxOfferedFiles = ReceiveServer::maxOfferedFiles;
    static inline constexpr int maxPendingOffers = ReceiveServer::maxPendingOffers;
    static inline constexpr int maxPendingOffersPerAddress = ReceiveServer::maxPendingOffersPerAddress;
    static inline constexpr int maxTransfersPerAddress = ReceiveServer::maxTransfersPerAddress;
    // How long stopping waits for the receivers of stopped transfers to be told.
    static inline constexpr std::chrono::milliseconds cancelNoticeWait{500};
    static inline constexpr int maxFinishedTasksKept = TaskTable::maxFinishedTasksKept;
    static inline constexpr qsizetype maxFinishedTaskFilesKept = TaskTable::maxFinishedTaskFilesKept;
    static inline constexpr std::chrono::milliseconds connectTimeout = SendContext::connectTimeout;
    static inline constexpr std::chrono::seconds maxRateLimitWait = SendContext::maxRateLimitWait;
    static inline constexpr int maxRateLimitRetries = SendContext::maxRateLimitRetries;
    static inline constexpr std::chrono::seconds rateLimitWaitWithoutHint = SendContext::rateLimitWaitWithoutHint;
    static inline constexpr std::chrono::milliseconds uploadNoProgressTimeout = SendContext::uploadNoProgressTimeout;
    static inline constexpr std::chrono::milliseconds uploadAnswerTimeout = SendContext::uploadAnswerTimeout;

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
        m_server->setReceivedFilesRepository(std::move(repository));
    }
    // A PIN for this run only, used instead of the stored PIN settings; none: the stored ones.
    void setPinOverride(std::optional<QString> pin) { m_server->setPinOverride(std::move(pin)); }
    // Where startServer binds (all IPv4 addresses on the protocol port unless changed) and the
    // limits of its connections.
    void setListenAddress(const QHostAddress &address, quint16 port);
    void setHttpLimits(const http::HttpLimits &limits) { m_server->setHttpLimits(limits); }
    // The two limits of an upload in flight (tests shorten them).
    void setUploadTimeouts(std::chrono::milliseconds noProgress, std::chrono::milliseconds answer)
    {
        m_sendContext->setUploadTimeouts(noProgress, answer);
    }

    // How long an accepted offer may go without an upload before the receiver ends it as "the
    // sender stopped responding" (tests shorten them).
    void setSenderSilenceLimits(const SenderSilenceWatch::Limits &limits)
    {
        m_server->setSenderSilenceLimits(limits);
    }

    // Where what arrived of interrupted uploads is kept (KeptParts::defaultDirectory() unless set).
    void setKeptPartsDirectory(const QString &directory) { m_server->setKeptPartsDirectory(directory); }
    const KeptParts &keptParts() const { return m_server->keptParts(); }

    // The bounds of waiting out 429 answers (tests shorten them).
    void setRateLimitRetry(std::chrono::seconds maxWait, int maxRetries)
    {
        m_sendContext->setRateLimitRetry(maxWait, maxRetries);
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
    // being served run to their end. Transfers being sent stop, and the receivers that accepted
    // them are told (cancelNoticesSent waits for that).
    void stop();
    // Completes once every receiver told that a transfer stopped has answered or been given up,
    // or after `bound`: before the process ends.
    QCoro::Task<> cancelNoticesSent(std::chrono::milliseconds bound = cancelNoticeWait);

    // The offer most recently raised and not yet answered.
    std::optional<ReceiveRequest> pendingRequest() const { return m_server->pendingRequest(); }
    // Registers and publishes the receiving task of an accepted offer. Call before
    // respond(true), so that the first upload finds it.
    std::shared_ptr<TransferTask> startReceiveTask(const QList<FileInfo> &files, const DeviceInfo &sender);
    // Accepting an offer, for every front end: its receiving task is registered (and `registered`
    // told its id, before the sender can upload), the offer answered, and the sender's fingerprint
    // trusted. Returns the task's id once the answer is out.
    QCoro::Task<QString> acceptOffer(ReceiveRequest offer, std::function<void(const QString &taskId)> registered = {});
    // Publishes a snapshot of the task.
    void _notifyUpdate(const TransferTask &task);
    // Whether the offered files fit in the free space of the folders they would be saved in.
    // Accepting an offer that does not fit answers it as refused with "Not enough free space".
    bool hasRoomFor(const ReceiveRequest &request) const;
    // The upload sessions and the per-address request budget of the receive server.
    SessionManager &sessionManager() { return m_server->sessionManager(); }

    // --- browsers ---
    // The shares open to web browsers on the server's port (receiving from one, or offering
    // files to be downloaded).
    BrowserShares &browserShares() { return m_server->browserShares(); }
    // The address a browser opens for the share: this device's address and the server's port.
    QString shareUrl(const QString &token) const;

    // --- sending ---
    // The answer to a register request: the device, or why there is none.
    using PeerLookup = SendContext::PeerLookup;
    // Asks host:port who it is, accepting any certificate and keeping the answer only when the
    // fingerprint it declares is the presented certificate's. A 429 is waited out as for an offer.
    QCoro::Task<PeerLookup> lookUpPeer(QString host, quint16 port);
    // Offers the files to the device and waits, without a time limit, for its answer. Through
    // `withdrawal` (when given) the sender may take the offer back meanwhile: the answer is then a
    // refusal with the withdrawal's reason, and a receiver whose acceptance crossed it is told
    // that the files will not come.
    QCoro::Task<PrepareUploadResponse> prepareUpload(QList<FileInfo> files, DeviceInfo device,
                                                     std::shared_ptr<OfferWithdrawal> withdrawal = {},
                                                     QStringList emptyFolders = {});
    // Asks the user again for the receiver's PIN after the receiver refused the one given;
    // `triesLeft` counts this one. None: the user gave up.
    using PinAsker = SendJob::PinAsker;
    // Runs the whole job (the offer unless `preparedResponse` is given, then every upload) and
    // returns the live task once it has ended. Never throws: failures end in the task. With
    // `askPin`, a PIN the receiver refuses is asked for again (SendJob::maxPinTries in all)
    // before the task fails; without it the first refusal fails the task.
    QCoro::Task<std::shared_ptr<TransferTask>> sendFiles(QList<FileInfo> files, std::optional<QString> pin,
                                                         std::optional<PrepareUploadResponse> preparedResponse,
                                                         DeviceInfo device, PinAsker askPin = {},
                                                         QStringList emptyFolders = {});

    // sendFiles started and left to run: returns the new task's id at once, so the caller follows
    // that task (its snapshots on taskUpdatesStream) and no other.
    QString startSend(QList<FileInfo> files, std::optional<QString> pin,
                      std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device, PinAsker askPin = {},
                      QStringList emptyFolders = {});

    // What a finished sending task offered, to offer it again ("Resume" after a failed send):
    // the same device and the same local files. Given to prepareUpload / sendFiles, the receiver
    // recognises what it kept of an interrupted file and only the rest is sent. None for a
    // receiving task, an unknown one, or one still running.
    struct OfferAgain {
        DeviceInfo device;
        QList<FileInfo> files;
    };
    std::optional<OfferAgain> offerAgain(const QString &taskId) const;

    // An offer the receiver accepted is given up before sendFiles (a PIN prompt dismissed): the
    // receiver is told, so it ends the session at once.
    void abandonOffer(const DeviceInfo &device, const PrepareUploadResponse &response);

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
    SendJob *newSendJob(QList<FileInfo> files, std::optional<QString> pin,
                        std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device, PinAsker askPin,
                        QStringList emptyFolders);
    QCoro::Task<std::shared_ptr<TransferTask>> runSendJob(SendJob *job);

    TaskTable *m_tasks;
    std::optional<DeviceInfo> m_deviceInfo;
    const Clock &m_clock;
    SettingsRepository m_settings;
    ReceiveServer *m_server;
    SendContext *m_sendContext;
    CancelNotices *m_cancelNotices;
    // The jobs of the transfers being sent, by task id.
    QHash<QString, QPointer<SendJob>> m_sendJobs;
    bool m_channelsClosed = false;
};

} // namespace wispline
