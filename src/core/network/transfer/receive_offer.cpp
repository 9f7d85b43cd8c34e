// The offer of files: read, validated, raised as a ReceiveRequest and held open until the user
// answers it.
#include <algorithm>

#include <QLoggingCategory>

#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/transfer/offer_state.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/offer_body.h"
#include "core/network/transfer/receive_server.h"
#include "core/network/transfer/task_table.h"
#include "core/security/fingerprint.h"
#include "core/storage/file_save_service.h"
#include "core/utils/content_digest.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {

// The offer's body within the bound of an offer; none when it is larger.
QCoro::Task<std::optional<QByteArray>> readOfferBody(http::HttpRequest &request)
{
    request.setBodyDeadline(ReceiveServer::offerBodyDeadline);
    try {
        co_return co_await request.readAll(ReceiveServer::maxOfferBodyBytes);
    } catch (const http::BodyTooLarge &) {
        co_return std::nullopt;
    }
}

// The status and fixed text that answer an offer whose body reads but cannot be taken; none
// for an offer that can.
std::optional<std::pair<int, const char *>> answerToUnfitOffer(OfferBody::Refusal refusal)
{
    switch (refusal) {
    case OfferBody::Refusal::none:
        return std::nullopt;
    case OfferBody::Refusal::missingSenderOrFiles:
        return std::pair{400, "Invalid request"};
    case OfferBody::Refusal::tooManyFiles:
        return std::pair{413, "Request too large"};
    case OfferBody::Refusal::noFiles:
        return std::pair{400, "No files specified"};
    }
    return std::nullopt;
}

} // namespace

std::optional<std::pair<int, QByteArray>> ReceiveServer::offerRefusal(const QString &address)
{
    const auto fromAddress = std::count_if(m_pendingOffers.cbegin(), m_pendingOffers.cend(),
                                           [&](const std::shared_ptr<OfferState> &o) { return o->address == address; });
    if (fromAddress >= maxPendingOffersPerAddress)
        return std::pair{429, http::jsonErrorBody(u"Too many pending offers"_s)};
    // Accepted offers still being uploaded count too: each keeps its file list until it ends, so
    // one address cannot pile them up by having them accepted one after another.
    const auto accepted = std::count_if(m_acceptedOffers.cbegin(), m_acceptedOffers.cend(),
                                        [&](const AcceptedOffer &o) { return o.address == address; });
    if (fromAddress + accepted >= maxTransfersPerAddress)
        return std::pair{429, http::jsonErrorBody(u"Too many transfers from this address"_s)};
    if (m_pendingOffers.size() >= maxPendingOffers)
        return std::pair{503, http::jsonErrorBody(u"Too many pending offers"_s)};
    // Every offer waiting may become a session: keep a place for each, so an acceptance never
    // finds the sessions full and a transfer in progress is never pushed out.
    if (m_sessionManager.freePlaces() <= m_pendingOffers.size())
        return std::pair{503, http::jsonErrorBody(u"Receiver busy"_s)};
    return std::nullopt;
}

std::shared_ptr<OfferState> ReceiveServer::newPendingOffer(http::HttpRequest &request, const QString &address)
{
    // Counted from the first byte of its body, so many offers being read at once are bounded too.
    auto offer = std::make_shared<OfferState>();
    offer->server = this;
    offer->request = &request;
    offer->address = address;
    m_pendingOffers.append(offer);
    return offer;
}

QCoro::Task<> ReceiveServer::handlePrepareUpload(http::HttpRequest &request, QString remoteAddress)
{
    QPointer<ReceiveServer> self(this);
    reapEndedSessions();
    if (const auto refusal = offerRefusal(remoteAddress)) {
        co_await request.respondJson(refusal->first, refusal->second);
        co_return;
    }
    const std::shared_ptr<OfferState> offer = newPendingOffer(request, remoteAddress);
    const auto forgetOffer = [this, self, offer] {
        if (self)
            m_pendingOffers.removeOne(offer);
    };

    std::optional<QByteArray> body;
    try {
        body = co_await readOfferBody(request);
    } catch (...) {
        forgetOffer();
        throw;
    }
    if (!self)
        co_return;
    if (!body) {
        forgetOffer();
        co_await request.respondJson(413, http::jsonErrorBody("Request too large"));
        co_return;
    }

    std::optional<OfferBody> read;
    try {
        read = parseOfferBody(*body, remoteAddress, maxOfferedFiles, m_clock);
    } catch (...) {
        forgetOffer();
        throw;
    }
    body.reset();
    if (const auto unfit = answerToUnfitOffer(read->refusal)) {
        forgetOffer();
        co_await request.respondJson(unfit->first, http::jsonErrorBody(unfit->second));
        co_return;
    }
    const DeviceInfo &sender = read->sender;
    const QList<FileInfo> &files = read->files;
    offer->files = files;
    offer->emptyFolders = read->emptyFolders;
    offer->peerFingerprint = request.peerFingerprint();
    offer->pinRequired = pinProtection();

    ReceiveRequest raised(offer);
    raised.sender = sender;
    raised.files = files;
    raised.emptyFolders = offer->emptyFolders;
    raised.pinRequired = offer->pinRequired;
    raised.senderVerified = verifyFingerprintMatch(sender.fingerprint, request.peerFingerprint());
    co_await holdOffer(request, offer, raised);
}

QCoro::Task<> ReceiveServer::holdOffer(http::HttpRequest &request, std::shared_ptr<OfferState> offer,
                                       ReceiveRequest raised)
{
    QPointer<ReceiveServer> self(this);
    m_pendingRequest = raised;
    if (!m_tasks.isClosed())
        Q_EMIT receiveRequestStream(raised);

    // Held open, without a time limit, until the answer has been written or the sender gives up.
    connect(&request, &http::HttpRequest::closed, &offer->waker, &Waker::notify);
    while (!offer->released && !request.isClosed())
        co_await offer->waker.wait();
    if (!self)
        co_return;
    m_pendingOffers.removeOne(offer);
    if (!offer->answered) {
        // The sender went away first: the offer is withdrawn, and answering it does nothing.
        offer->answered = true;
        if (m_pendingRequest && m_pendingRequest->offerState() == offer)
            m_pendingRequest.reset();
        qCDebug(lcTransfer).noquote() << u"接收请求已撤回: "_s + raised.sender.alias;
        if (!m_tasks.isClosed())
            Q_EMIT receiveRequestWithdrawn(raised);
    }
}

QByteArray ReceiveServer::answerOffer(const std::shared_ptr<OfferState> &offer, bool accepted)
{
    static const QString notEnoughSpace = u"Not enough free space"_s;
    // An answered offer is never shown or answered again.
    if (m_pendingRequest && m_pendingRequest->offerState() == offer)
        m_pendingRequest.reset();
    m_pendingOffers.removeOne(offer);
    PrepareUploadResponse response;
    std::optional<QString> sessionId;
    // The receiving task just registered for these files (the newest one not yet bound): the
    // session is bound to it, so its uploads count there even when another offer reuses the ids.
    std::shared_ptr<TransferTask> task;
    // Checked when accepting, not when the offer came: files saved meanwhile count too.
    const bool fits = !accepted || m_fileSaveService.hasRoomFor(offer->files);
    QList<std::pair<FileInfo, QString>> heldWhole;
    if (accepted) {
        QSet<QString> bound;
        for (const AcceptedOffer &o : std::as_const(m_acceptedOffers))
            bound.insert(o.taskId);
        task = m_tasks.newestReceiveTask(offer->files, bound);
        QStringList ids;
        for (const FileInfo &f : std::as_const(offer->files))
            ids.append(f.id);
        // The session exists from the acceptance on; the place was kept when the offer came in.
        if (fits)
            sessionId = m_sessionManager.createSession(ids);
    }
    if (sessionId) {
        AcceptedOffer accepted{task ? task->id : QString(), offer->address};
        accepted.senderFingerprint = offer->peerFingerprint;
        if (task) {
            accepted.fileIndex.reserve(task->files.size());
            for (qsizetype i = task->files.size() - 1; i >= 0; --i)
                accepted.fileIndex.insert(task->files.at(i).id, i); // backwards: the first of an id wins
        }
        placeReceivedFolders(accepted, offer->files, offer->emptyFolders);
        m_acceptedOffers.insert(*sessionId, std::move(accepted));
        m_silence.watch(*sessionId);
        // Mapped before the answer goes out, so the sender cannot upload before its files are.
        for (const FileInfo &f : std::as_const(offer->files))
            response.files.append({f.id, ProtocolConstants::uploadPathPrefix() + f.id});
        response.sessionId = *sessionId;
        response.pinRequired = offer->pinRequired;
        response.digest = QString::fromLatin1(ContentDigest::algorithm);
        // What is kept of these files from an interrupted upload of the same sender; its upload
        // may then start there. Promised here, so that no sweep removes it meanwhile.
        AcceptedOffer &held = m_acceptedOffers[*sessionId];
        for (const FileInfo &f : std::as_const(offer->files)) {
            const std::optional<KeptParts::Key> key = keptPartKey(held, f);
            if (!key || held.held.contains(f.id))
                continue;
            if (const std::optional<KeptParts::Held> prefix = m_kept.held(*key)) {
                held.held.insert(f.id, prefix->bytes);
                held.heldPartIds.insert(KeptParts::idOf(*key));
                response.held.append({f.id, PrepareUploadResponse::HeldPrefix{prefix->bytes, prefix->digest}});
            }
        }
        heldWhole = filesHeldWhole(held, offer->files);
        for (const auto &[file, path] : std::as_const(heldWhole))
            response.whole.append(file.id);
    } else {
        response.rejected = true;
        response.rejectReason = !accepted ? u"User declined"_s : fits ? u"Receiver busy"_s : notEnoughSpace;
        if (task && task->status == TransferStatus::transferring) {
            task->status = TransferStatus::failed;
            task->errorMessage = response.rejectReason;
            m_tasks.publish(*task);
        }
    }
    // Held whole already: received as far as the task and the session go (the last may end both).
    for (const auto &[file, path] : std::as_const(heldWhole)) {
        if (task && task->status == TransferStatus::transferring) {
            task->skippedBytes += file.fileSize;
            countStoredFile(*task, file, path, file.fileSize, *sessionId);
        }
        fileUploadEnded(*sessionId, file.id, UploadEnd::stored);
    }
    return json_fields::dump(response.toJson());
}

void ReceiveServer::placeReceivedFolders(AcceptedOffer &accepted, const QList<FileInfo> &files,
                                         const QStringList &emptyFolders)
{
    // Made on acceptance, so that the names are this offer's before any upload and a second
    // offer of the same folder lands beside it. A folder that cannot be made is tried again by
    // its first file, whose upload then fails with the reason.
    const auto makeTop = [&](const QString &top) {
        if (accepted.folders.contains(top))
            return;
        // Broken off before: continued in the folder it was going into.
        if (std::optional<KeptFolders::Record> record = folderToContinue(accepted, top)) {
            accepted.folders.insert(top, record->folder);
            accepted.continuedFolders.insert(top, std::move(*record));
            return;
        }
        try {
            accepted.folders.insert(top, m_fileSaveService.createReceivedFolder(top));
        } catch (const FileSaveError &e) {
            qCWarning(lcTransfer) << "could not make a received folder:" << e.what();
        }
    };
    for (const FileInfo &file : files) {
        if (!file.relativePath)
            continue;
        const QStringList elements = FileSaveService::relativePathElements(*file.relativePath);
        if (elements.size() >= 2)
            makeTop(elements.first());
    }
    for (const QString &folder : emptyFolders) {
        QStringList elements = FileSaveService::relativePathElements(folder);
        if (elements.isEmpty())
            continue;
        const QString top = elements.takeFirst();
        makeTop(top);
        if (const auto made = accepted.folders.constFind(top); made != accepted.folders.cend()) {
            try {
                m_fileSaveService.createFoldersIn(made.value(), elements);
            } catch (const FileSaveError &e) {
                qCWarning(lcTransfer) << "could not make an empty folder:" << e.what();
            }
        }
    }
}

bool ReceiveRequest::isAnswered() const
{
    return m_offer && m_offer->answered;
}

QCoro::Task<> ReceiveRequest::respond(bool accepted) const
{
    const std::shared_ptr<OfferState> offer = m_offer;
    if (!offer || offer->answered)
        co_return;
    offer->answered = true;
    qCDebug(lcTransfer).noquote() << u"用户响应接收请求: accepted="_s + (accepted ? u"true"_s : u"false"_s);
    try {
        if (ReceiveServer *server = offer->server) {
            const QByteArray answer = server->answerOffer(offer, accepted);
            bool written = false;
            if (http::HttpRequest *request = offer->request)
                written = co_await request->respondJson(200, answer);
            if (!written)
                qCDebug(lcTransfer).noquote() << u"发送响应失败: "_s + u"connection closed"_s;
        }
    } catch (const std::exception &e) {
        qCDebug(lcTransfer).noquote() << u"发送响应失败: "_s + QString::fromUtf8(e.what());
    }
    offer->released = true;
    offer->waker.notify();
}

} // namespace wispline
