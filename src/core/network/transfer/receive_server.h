#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/network/browser/browser_shares.h"
#include "core/network/http/http_types.h"
#include "core/network/protocol/models.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/transfer/sender_silence_watch.h"
#include "core/network/receive_request.h"
#include "core/security/pin_lockout.h"
#include "core/security/session_manager.h"
#include "core/storage/kept_folders.h"
#include "core/storage/kept_parts.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"

class QFile;
class QTimer;

namespace wispline {

namespace http {
class HttpRequest;
class HttpsServer;
} // namespace http

class FileSaveService;
class OfferState;
class PartFileJournal;
class TaskTable;
class TlsManager;

// The receiving half: an HTTPS server on the protocol port that routes each request (PIN
// lockout, then the per-address budget), answers register requests, holds each offer until its
// ReceiveRequest is answered, streams accepted uploads to disk under their sessions, and ends a
// session when its sender says it stopped or falls silent. A new request handler is one more
// route in handleRequest and a method of its own here, in a receive_<request>.cpp of its own.
class ReceiveServer final : public QObject {
    Q_OBJECT
public:
    static inline constexpr qint64 maxOfferBodyBytes = 16 * 1024 * 1024;
    static inline constexpr qsizetype maxOfferedFiles = 10'000;
    static inline constexpr double uploadSizeTolerance = 1.1;
    static inline constexpr qint64 sizeMismatchLogBytes = 1024;
    // Received bytes between two progress snapshots of a receiving task.
    static inline constexpr qint64 progressStepBytes = 262'144;
    // Offers held open for an answer, overall and from one address: each holds a connection and
    // its file list until the user answers or the sender goes.
    static inline constexpr int maxPendingOffers = 16;
    static inline constexpr int maxPendingOffersPerAddress = 4;
    // Offers from one address that wait for an answer or were accepted and are still being
    // uploaded, together: each accepted one keeps its file list and task until it ends.
    static inline constexpr int maxTransfersPerAddress = 4;
    // How slowly a peer may send: an offer body must have arrived within the deadline; an upload,
    // which may be very large, must keep up the minimum rate over each window.
    static inline constexpr std::chrono::milliseconds offerBodyDeadline{30'000};
    static inline constexpr qint64 minUploadBytesPerSecond = 4 * 1024;
    static inline constexpr std::chrono::milliseconds minUploadRateWindow{30'000};
    // How often kept parts of interrupted uploads are checked for age and total size.
    static inline constexpr std::chrono::minutes keptPartsSweepInterval{10};

    // `self` is this device as peers see it, owned by the caller and read at each request.
    ReceiveServer(TaskTable &tasks, FileSaveService &fileSaveService, SettingsRepository settings,
                  TlsManager &tlsManager, const std::optional<DeviceInfo> &self, const Clock &clock,
                  QObject *parent = nullptr);
    ~ReceiveServer() override;

    void setReceivedFilesRepository(std::optional<ReceivedFilesRepository> repository)
    {
        m_receivedFilesRepository = std::move(repository);
    }
    void setPinOverride(std::optional<QString> pin) { m_pinOverride = std::move(pin); }
    void setListenAddress(const QHostAddress &address, quint16 port)
    {
        m_listenAddress = address;
        m_listenPort = port;
    }
    void setHttpLimits(const http::HttpLimits &limits) { m_httpLimits = limits; }
    // How long an accepted offer may go without an upload before its sender counts as gone.
    void setSenderSilenceLimits(const SenderSilenceWatch::Limits &limits) { m_silence.setLimits(limits); }
    // Where parts of interrupted uploads are kept (KeptParts::defaultDirectory() unless set).
    void setKeptPartsDirectory(const QString &directory)
    {
        m_kept = KeptParts(directory, m_clock);
        m_keptFolders = KeptFolders(directory, m_clock);
    }
    const KeptParts &keptParts() const { return m_kept; }

    // Removes the temporary files an earlier run left recorded, then binds the server. Throws
    // TransferServiceError when the TLS identity is missing or the address cannot be bound.
    QCoro::Task<> start();
    bool isListening() const;
    quint16 serverPort() const;
    // Closes the server, cuts the uploads being received, deletes their temporary files and
    // writes the received-files list.
    void stop();

    std::optional<ReceiveRequest> pendingRequest() const { return m_pendingRequest; }
    bool hasRoomFor(const QList<FileInfo> &files) const;
    SessionManager &sessionManager() { return m_sessionManager; }
    // The shares open to browsers, served on this server's port.
    BrowserShares &browserShares() { return m_shares; }
    // A receiving task cancelled: its sessions go, its uploads in flight are cut.
    void cancelTask(const QString &taskId);
    // Creates the offer's session (on acceptance) and returns the JSON answer (ReceiveRequest).
    QByteArray answerOffer(const std::shared_ptr<OfferState> &offer, bool accepted);

Q_SIGNALS:
    void receiveRequestStream(const wispline::ReceiveRequest &request);
    void receiveRequestWithdrawn(const wispline::ReceiveRequest &request);
    void fileReceived(const QString &taskId, const wispline::FileInfo &file, const QString &savedPath);

private:
    QCoro::Task<> handleRequest(http::HttpRequest &request);
    QCoro::Task<> handleRegister(http::HttpRequest &request);
    QCoro::Task<> handlePrepareUpload(http::HttpRequest &request, QString remoteAddress);
    // `shareToken`: the upload came through a browser share, whose token stands in for the PIN.
    QCoro::Task<> handleUpload(http::HttpRequest &request, QString fileId, std::optional<QString> sessionId,
                               bool shareToken = false);
    // An upload past its checks: the file it writes and the task it counts for.
    struct AdmittedUpload {
        std::shared_ptr<TransferTask> task;
        FileInfo file;
    };
    // The checks in their fixed order (session, PIN, the session's validity, one upload per file,
    // the file's task); a refusal is answered here and gives none.
    QCoro::Task<std::optional<AdmittedUpload>> admitUpload(http::HttpRequest &request, QString fileId,
                                                           std::optional<QString> sessionId, bool shareToken);
    // Why an upload is refused on its head alone.
    struct BodyRefusal {
        int status = 400;
        QString reason;
    };
    // The body the head announces against the file: a digest of an unknown kind, or a length too
    // large or too short, is refused. Sets `trailerSize` to the digest's size when one follows.
    std::optional<BodyRefusal> refuseBodyHead(const http::HttpRequestHead &head, const FileInfo &file,
                                              qint64 *trailerSize, qint64 offset);
    // A file stored under its final name: the task counts it (and completes with its last file),
    // and the received-files list records it.
    // `session`: the accepted offer the file came under, whose received folders are recorded as
    // folders (one record each, growing with every file) rather than file by file.
    void countStoredFile(TransferTask &task, const FileInfo &file, const QString &finalPath, qint64 stored,
                         const QString &session);
    // The record of the received folder `file` belongs to, with `file` counted in; none for a
    // loose file.
    std::optional<ReceivedFileRecord> countInFolderRecord(const QString &session, const FileInfo &file);
    // What came of an upload's body.
    struct BodyOutcome {
        qint64 stored = 0; // bytes of the file written (the body without the digest after it)
        bool refusedForSize = false;
        bool incomplete = false;
        bool damaged = false;         // the digest after the body does not match it
        bool diskFull = false;        // the disk filled up while writing (ENOSPC)
        bool connectionBroke = false; // the body stopped coming (cut, stalled or malformed)
        std::optional<QString> failure;
    };
    // Streams the body into `part`, hashing it when it ends with a digest (`trailerSize` bytes),
    // publishing the task's progress; leaves `part` flushed and closed when the whole file came.
    // With an `offset`, `part` already holds the file's first `offset` bytes (a kept part) and the
    // body brings the rest.
    QCoro::Task<BodyOutcome> receiveBody(http::HttpRequest &request, std::shared_ptr<TransferTask> task,
                                         FileInfo file, QFile *part, qint64 trailerSize, qint64 offset);
    // A new offer from `address`, counted among the pending ones from now on (its body not read yet).
    std::shared_ptr<OfferState> newPendingOffer(http::HttpRequest &request, const QString &address);
    // Raises the offer and holds its request open until it is answered or its sender goes.
    QCoro::Task<> holdOffer(http::HttpRequest &request, std::shared_ptr<OfferState> offer, ReceiveRequest raised);
    // Everything under an open share's token (receive_share.cpp).
    QCoro::Task<> handleShare(http::HttpRequest &request, BrowserShares::Match share);
    QCoro::Task<> handleShareOffer(http::HttpRequest &request, QString remoteAddress);
    QCoro::Task<> handleShareDownload(http::HttpRequest &request, QString token, QString index);
    // The sender says it stopped the transfer of its accepted offer.
    QCoro::Task<> handleCancel(http::HttpRequest &request, QString remoteAddress);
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
    // The record of the temporary files being written, in the settings collection.
    PartFileJournal partFileJournal() const;
    // Ends an accepted offer early, its upload session with it; its receiving task fails with the
    // reason unless it has ended.
    void endSession(const QString &sessionId, const QString &reason,
                    TransferEndCause cause = TransferEndCause::none);
    // How one upload of the session ended: stored (no failure), refused or failed with `failure`,
    // or cut off with `failure` because its connection broke.
    enum class UploadEnd { stored, refused, connectionBroke };
    // The file leaves its session. An offer with no file left to come is over when its task has
    // ended or its last upload was refused (the task fails with that reason); after a broken
    // connection its sender may still say it stopped, so the offer waits for that or for silence.
    void fileUploadEnded(const QString &sessionId, const QString &fileId, UploadEnd end,
                         const QString &failure = QString());
    // Cuts the uploads being received for the task; each deletes its partial file on the way out.
    void cutUploads(const QString &taskId);
    // Sessions that ended by expiry leave their unfinished receiving task failed.
    void reapEndedSessions();

    TaskTable &m_tasks;
    FileSaveService &m_fileSaveService;
    SettingsRepository m_settings;
    TlsManager &m_tlsManager;
    const std::optional<DeviceInfo> &m_self;
    const Clock &m_clock;
    SessionManager m_sessionManager;
    PinLockout m_pinLockout;

    std::optional<ReceivedFilesRepository> m_receivedFilesRepository;
    std::optional<QString> m_pinOverride;
    QHostAddress m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    std::optional<quint16> m_listenPort;
    http::HttpLimits m_httpLimits;

    std::unique_ptr<http::HttpsServer> m_server;
    // An offer accepted and not over: until its receiving task has ended (or, without one, its
    // upload session has), it can be ended by its sender's word or its sender's silence.
    struct AcceptedOffer {
        // The receiving task its uploads count for (bound on acceptance); empty when none was
        // registered.
        QString taskId;
        // Where the offer came from: only its sender may end it, and it counts for that address.
        QString address;
        // No file is left to come, though the task has not completed: a broken upload awaits
        // its sender's explanation or silence.
        bool filesDone = false;
        // Where each file id first appears in the task's files, so that an upload finds its file
        // at once rather than by a walk through thousands.
        QHash<QString, qsizetype> fileIndex;
        // The folder made for each top folder of the offer's sent folders, by the name it was
        // offered under.
        QHash<QString, QString> folders;
        // The received-files record of each of those folders, by the same name.
        QHash<QString, ReceivedFileRecord> folderRecords;
        // The certificate fingerprint the offer came with: kept parts are this sender's only.
        QString senderFingerprint;
        // The files whose upload may start past a kept prefix (the answer said so), and that
        // offset; and those parts' ids, which no sweep removes while the offer lasts.
        QHash<QString, qint64> held;
        QSet<QString> heldPartIds;
        // The top folders continued from an interrupted transfer of this sender (by the name
        // offered), with what their record said had arrived whole.
        QHash<QString, KeptFolders::Record> continuedFolders;
        // The top folders whose record (KeptFolders) this offer keeps: until it completes, a
        // later offer of the same folder by the same sender continues in them.
        QSet<QString> recordedFolders;
    };
    // Which kept part a file of the accepted offer writes or continues: none when parts are not
    // kept (the setting off), the offer came without a certificate, or the file has no time or is
    // under KeptParts::minFileSize.
    std::optional<KeptParts::Key> keptPartKey(const AcceptedOffer &accepted, const FileInfo &file) const;
    // The record of a sent folder's top folder `top` for this offer's sender: none when parts
    // are not kept or the offer came without a certificate.
    std::optional<KeptFolders::Key> keptFolderKey(const AcceptedOffer &accepted, const QString &top) const;
    // The folder an interrupted transfer of this sender made for `top`, to continue in: none
    // when there is no record, the folder is gone (deleted or renamed) or another offer uses it.
    std::optional<KeptFolders::Record> folderToContinue(const AcceptedOffer &accepted, const QString &top) const;
    // The offered files that arrived whole in a continued folder and are still there with their
    // size: not asked for again. The records of the continued folders start afresh with them.
    QList<std::pair<FileInfo, QString>> filesHeldWhole(AcceptedOffer &accepted, const QList<FileInfo> &files);
    // A file of a sent folder starts to arrive from our own sender: the folder's record begins.
    void recordFolderUpload(AcceptedOffer &accepted, const FileInfo &file);
    // A file of a recorded folder arrived whole at `finalPath`.
    void recordWholeFile(AcceptedOffer &accepted, const FileInfo &file, const QString &finalPath);
    // The offer's transfer completed: its folders' records go.
    void forgetKeptFolders(const AcceptedOffer &accepted);
    // Removes expired parts and those over the cap (all when keeping is off), sparing those in use.
    void sweepKeptParts();
    // Makes the folders of an accepted offer's sent folders: each top folder under a free name,
    // and the empty folders inside them.
    void placeReceivedFolders(AcceptedOffer &accepted, const QList<FileInfo> &files, const QStringList &emptyFolders);
    // An accepted offer that ends without completing takes back the folders it made and nothing
    // went into: no empty tree is left behind. A folder kept to be continued, or holding a file,
    // stays.
    void removeUnusedFolders(const AcceptedOffer &accepted) const;
    // Where a file of a sent folder goes (its top folder made now if the offer's was not); empty
    // for a loose file.
    QString folderSavePath(AcceptedOffer *accepted, const FileInfo &file);
    // Accepted offers by session id.
    QHash<QString, AcceptedOffer> m_acceptedOffers;
    // An upload being received: who sends it, so that only that sender may take its place.
    struct UploadInFlight {
        QPointer<http::HttpRequest> request;
        QString address;
        QString fingerprint;
        // A newer upload of the same file by the same sender cut this one and waits for it to end.
        bool superseded = false;
    };
    // Uploads being received, by "<session id>/<file id>": one at a time per file.
    QHash<QString, UploadInFlight> m_uploadsInFlight;
    // A new upload of a file whose old one is still in flight: the old one is cut and, when it
    // has ended, true (the new one may write). False (answered 409) when the request is not from
    // the old one's sender, another upload already waits, or the old one does not end in time.
    QCoro::Task<bool> supersedeUpload(http::HttpRequest &request, const QString &sessionId, const QString &inFlightKey);
    // Offers being read or waiting for their answer, oldest first.
    QList<std::shared_ptr<OfferState>> m_pendingOffers;
    std::optional<ReceiveRequest> m_pendingRequest;
    // Uploads being received, per receiving task, so that cancelling cuts them.
    QMultiHash<QString, QPointer<http::HttpRequest>> m_incomingUploads;
    // The temporary files being written, by path; each is also recorded in the part-file journal
    // until it is renamed or deleted.
    QHash<QString, QFile *> m_partFilesInFlight;
    // What arrived of interrupted uploads, and the ids of the parts being written now.
    KeptParts m_kept;
    KeptFolders m_keptFolders;
    QSet<QString> m_keptPartsWriting;
    QTimer *m_keptPartsSweep = nullptr;
    // Ends accepted offers whose sender went quiet without saying so.
    SenderSilenceWatch m_silence;
    BrowserShares m_shares;
};

} // namespace wispline
