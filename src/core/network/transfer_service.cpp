#include "core/network/transfer_service.h"

#include <QLoggingCategory>

#include "core/storage/file_save_service.h"

Q_LOGGING_CATEGORY(lcTransfer, "wispline.transfer")

namespace wispline {

using namespace Qt::StringLiterals;

TransferService::TransferService(FileSaveService &fileSaveService, SettingsRepository settings, TlsManager &tlsManager,
                                 const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_tasks(new TaskTable(this))
    , m_clock(clock)
    , m_settings(settings)
    , m_server(new ReceiveServer(*m_tasks, fileSaveService, settings, tlsManager, m_deviceInfo, clock, this))
    , m_sendContext(new SendContext(tlsManager, settings, *m_tasks, m_deviceInfo, this))
    , m_cancelNotices(new CancelNotices(*m_sendContext, this))
{
    qRegisterMetaType<ReceiveRequest>();
    qRegisterMetaType<TransferTaskSnapshot>();
    connect(m_tasks, &TaskTable::published, this, &TransferService::taskUpdatesStream);
    connect(m_server, &ReceiveServer::receiveRequestStream, this, &TransferService::receiveRequestStream);
    connect(m_server, &ReceiveServer::receiveRequestWithdrawn, this, &TransferService::receiveRequestWithdrawn);
    connect(m_server, &ReceiveServer::fileReceived, this, &TransferService::fileReceived);
    connect(m_sendContext, &SendContext::waitingForBusyReceiver, this, &TransferService::waitingForBusyReceiver);
}

// The parts are child objects, deleted by the QObject base after this body has run, so the jobs
// are cancelled while the task table and send context still exist.
TransferService::~TransferService()
{
    // Work still running must not call back into a dead service.
    for (const auto &job : std::as_const(m_sendJobs)) {
        if (job)
            job->cancel(u"Transfer service stopped"_s);
    }
}

void TransferService::setListenAddress(const QHostAddress &address, quint16 port)
{
    m_server->setListenAddress(address, port);
}

QCoro::Task<> TransferService::startServer()
{
    co_await m_server->start();
}

bool TransferService::isListening() const
{
    return m_server->isListening();
}

QString TransferService::shareUrl(const QString &token) const
{
    // Until the device record is set, the link is built with an empty host.
    const QString host = m_deviceInfo ? m_deviceInfo->address : QString();
    return BrowserShares::url(host, serverPort(), token);
}

quint16 TransferService::serverPort() const
{
    return m_server->serverPort();
}

void TransferService::stop()
{
    // Before the tasks are forgotten; each job tells its receiver as it stops.
    for (const auto &job : std::as_const(m_sendJobs)) {
        // The entry is a QPointer, which reads as null once its job has been deleted.
        if (job)
            job->cancel(u"Transfer service stopped"_s);
    }
    m_server->stop();
    m_tasks->close();
    // A second stop does not emit streamsClosed again.
    if (!m_channelsClosed) {
        m_channelsClosed = true;
        Q_EMIT streamsClosed();
    }
    m_sendContext->stop();
}

QCoro::Task<> TransferService::cancelNoticesSent(std::chrono::milliseconds bound)
{
    co_await m_cancelNotices->settled(bound);
}

void TransferService::abandonOffer(const DeviceInfo &device, const PrepareUploadResponse &response)
{
    // A refused offer opened no session that would need a notice.
    if (!response.rejected)
        m_cancelNotices->send(device, response.sessionId);
}

bool TransferService::hasRoomFor(const ReceiveRequest &request) const
{
    return m_server->hasRoomFor(request.files);
}

std::shared_ptr<TransferTask> TransferService::startReceiveTask(const QList<FileInfo> &files, const DeviceInfo &sender)
{
    auto task =
        std::make_shared<TransferTask>(newTransferTaskId(m_clock), sender, files, TransferDirection::receive, m_clock);
    // Set before the first publish, so the first snapshot already shows the task as transferring.
    task->status = TransferStatus::transferring;
    m_tasks->store(task);
    m_tasks->publish(*task);
    return task;
}

QCoro::Task<QString> TransferService::acceptOffer(ReceiveRequest offer, std::function<void(const QString &)> registered)
{
    QPointer<TransferService> self(this);
    const QString taskId = startReceiveTask(offer.files, offer.sender)->id;
    if (registered)
        registered(taskId);
    co_await offer.respond(true);
    // Trusted once accepted, so that automatic acceptance may take its next offer.
    if (self && !offer.sender.fingerprint.isEmpty())
        m_settings.addTrustedDevice(offer.sender.fingerprint);
    co_return taskId;
}

void TransferService::_notifyUpdate(const TransferTask &task)
{
    m_tasks->publish(task);
}

std::shared_ptr<TransferTask> TransferService::task(const QString &taskId) const
{
    return m_tasks->task(taskId);
}

std::optional<TransferService::OfferAgain> TransferService::offerAgain(const QString &taskId) const
{
    const std::shared_ptr<TransferTask> t = m_tasks->task(taskId);
    if (!t || t->direction != TransferDirection::send || !t->isFinished())
        return std::nullopt;
    OfferAgain again{t->device, {}};
    for (const FileInfo &f : std::as_const(t->files)) {
        if (f.filePath)
            again.files.append(f);
    }
    if (again.files.isEmpty())
        return std::nullopt;
    return again;
}

TransferTaskSnapshot TransferService::activeTask() const
{
    return m_tasks->activeTask();
}

QCoro::Task<TransferService::PeerLookup> TransferService::lookUpPeer(QString host, quint16 port)
{
    co_return co_await m_sendContext->lookUpPeer(std::move(host), port);
}

QCoro::Task<PrepareUploadResponse> TransferService::prepareUpload(QList<FileInfo> files, DeviceInfo device,
                                                                 std::shared_ptr<OfferWithdrawal> withdrawal,
                                                                 QStringList emptyFolders)
{
    QPointer<TransferService> self(this);
    // Named, not computed in the call: GCC 12 destroys such temporaries of an awaited call too early.
    QPointer<OutgoingRequest> *inFlight = withdrawal ? &withdrawal->inFlight : nullptr;
    // The raw pointer stays valid across the wait because the coroutine's own `withdrawal`
    // parameter shares ownership.
    const OfferWithdrawal *taken = withdrawal.get();
    const QString noTask;
    PrepareUploadResponse response =
        co_await m_sendContext->offer(device, std::move(files), noTask, inFlight, taken, std::move(emptyFolders));
    // The service may have been destroyed during the wait, so `self` is tested before any member
    // is used. Only an acceptance that crossed a withdrawal goes further; every other answer is
    // returned as it came.
    if (!self || !withdrawal || !withdrawal->isWithdrawn() || response.rejected)
        co_return response;
    // Accepted just as the sender took the offer back: the receiver need not wait for the files.
    abandonOffer(device, response);
    co_return PrepareUploadResponse::refused(*withdrawal->reason());
}

QCoro::Task<std::shared_ptr<TransferTask>>
TransferService::sendFiles(QList<FileInfo> files, std::optional<QString> pin,
                           std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device, PinAsker askPin,
                           QStringList emptyFolders)
{
    SendJob *job = newSendJob(std::move(files), std::move(pin), std::move(preparedResponse), std::move(device),
                              std::move(askPin), std::move(emptyFolders));
    co_return co_await runSendJob(job);
}

QString TransferService::startSend(QList<FileInfo> files, std::optional<QString> pin,
                                   std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device,
                                   PinAsker askPin, QStringList emptyFolders)
{
    SendJob *job = newSendJob(std::move(files), std::move(pin), std::move(preparedResponse), std::move(device),
                              std::move(askPin), std::move(emptyFolders));
    const QString taskId = job->task()->id;
    runSendJob(job); // goes on by itself; its task tells how it ends
    return taskId;
}

SendJob *TransferService::newSendJob(QList<FileInfo> files, std::optional<QString> pin,
                                     std::optional<PrepareUploadResponse> preparedResponse, DeviceInfo device,
                                     PinAsker askPin, QStringList emptyFolders)
{
    auto *job = new SendJob(*m_sendContext, *m_cancelNotices, *m_tasks, m_clock, std::move(files), std::move(pin),
                            std::move(preparedResponse), std::move(device), std::move(emptyFolders), this);
    job->setPinAsker(std::move(askPin));
    m_sendJobs.insert(job->task()->id, job);
    return job;
}

QCoro::Task<std::shared_ptr<TransferTask>> TransferService::runSendJob(SendJob *job)
{
    QPointer<TransferService> self(this);
    const std::shared_ptr<TransferTask> task = job->task();
    QPointer<SendJob> guard(job);
    co_await job->run();
    if (self)
        m_sendJobs.remove(task->id);
    if (guard)
        guard->deleteLater();
    co_return task;
}

void TransferService::cancelTransfer(const QString &taskId)
{
    const auto task = m_tasks->task(taskId);
    if (!task)
        return;
    // The status changes before the waits are woken and the job is cancelled, so whatever resumes
    // finds the task already cancelled.
    task->status = TransferStatus::cancelled;
    m_tasks->publish(*task);
    m_sendContext->wakeRateLimitWaits();
    if (task->direction == TransferDirection::send) {
        if (const auto job = m_sendJobs.value(taskId))
            job->cancel(u"Transfer cancelled"_s);
        return;
    }
    m_server->cancelTask(taskId);
}

} // namespace wispline
