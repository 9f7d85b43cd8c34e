// The offer of files: read, validated, raised as a ReceiveRequest and held open until the user
// answers it.
#include <QLoggingCategory>
#include <QSslCertificate>

#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/offer_state.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/offer_body.h"
#include "core/network/transfer_service.h"
#include "core/security/fingerprint.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;


// Holds one offer from its first byte to its answer. A body that parseOfferBody rejects by
// throwing FormatError leaves through the exception, before any session exists.
QCoro::Task<> TransferService::_handlePrepareUpload(http::HttpRequest &request, QString remoteAddress)
{
    // The service can be destroyed while the body is being read, so this is tested before any
    // member is used again.
    QPointer<TransferService> self(this);
    QByteArray body;
    bool tooLarge = false;
    request.setBodyDeadline(offerBodyDeadline);
    try {
        body = co_await request.readAll(maxOfferBodyBytes);
    } catch (const http::BodyTooLarge &) {
        // The answer is sent after the handler, because co_await is not allowed inside a catch
        // block.
        tooLarge = true;
    }
    if (tooLarge) {
        co_await request.respondJson(413, http::jsonErrorBody("Request too large"));
        co_return;
    }
    if (!self)
        co_return;

    const OfferBody read = parseOfferBody(body, remoteAddress, maxOfferedFiles, m_clock);
    switch (read.refusal) {
    case OfferBody::Refusal::none:
        break;
    case OfferBody::Refusal::missingSenderOrFiles:
        co_await request.respondJson(400, http::jsonErrorBody("Invalid request"));
        co_return;
    case OfferBody::Refusal::tooManyFiles:
        co_await request.respondJson(413, http::jsonErrorBody("Request too large"));
        co_return;
    case OfferBody::Refusal::noFiles:
        co_await request.respondJson(400, http::jsonErrorBody("No files specified"));
        co_return;
    }
    const DeviceInfo &sender = read.sender;
    const QList<FileInfo> &files = read.files;

    // Shared by this coroutine, the pending request and the copies handed to observers, so an
    // answer given through any of them reaches the wait at the end.
    auto offer = std::make_shared<OfferState>();
    offer->service = this;
    offer->request = &request;
    offer->files = files;
    offer->pinRequired = pinProtection();

    ReceiveRequest raised;
    raised.sender = sender;
    raised.files = files;
    raised.pinRequired = offer->pinRequired;
    const QSslCertificate clientCertificate = request.peerCertificate();
    // A missing certificate or an undeclared fingerprint makes the offer unverified; it does not
    // refuse it.
    raised.senderVerified = !clientCertificate.isNull() && !sender.fingerprint.isEmpty()
                            && verifyFingerprintMatch(sender.fingerprint, fingerprintOfCertificate(clientCertificate));
    QStringList ids;
    for (const FileInfo &f : std::as_const(files))
        ids.append(f.id);
    // The session exists from now on, before the user has answered.
    offer->sessionId = m_sessionManager.createSession(ids);
    raised.m_offer = offer;

    // Kept even when the channels are closed and no signal goes out.
    m_pendingRequest = raised;
    if (!m_channelsClosed)
        Q_EMIT receiveRequestStream(raised);

    // Held open, without a time limit, until the answer has been written or the sender gives up.
    connect(&request, &http::HttpRequest::closed, &offer->waker, &Waker::notify);
    // The flag is tested before the first wait, since a slot of the signal above may already have
    // answered. A wake-up caused by the connection closing ends the loop as well.
    while (!offer->released && !request.isClosed())
        co_await offer->waker.wait();
}

// Settles the session and builds the answer's body; writing it is left to respond().
QByteArray TransferService::answerOffer(const std::shared_ptr<OfferState> &offer, bool accepted)
{
    // An answered offer is never shown or answered again.
    if (m_pendingRequest && m_pendingRequest->m_offer == offer)
        m_pendingRequest.reset();
    PrepareUploadResponse response;
    if (accepted) {
        // Mapped before the answer goes out, so the sender cannot upload before its files are.
        for (const FileInfo &f : std::as_const(offer->files)) {
            // Each file id is paired with its own upload path, which the sender uses for that
            // file.
            response.files.append({f.id, ProtocolConstants::uploadPathPrefix() + f.id});
            m_fileSessions.insert(f.id, offer->sessionId);
        }
        response.sessionId = offer->sessionId;
        response.pinRequired = offer->pinRequired;
    } else {
        // Drops the session created when the offer arrived. The refusal travels in the JSON, as
        // respond() sends status 200 either way.
        m_sessionManager.removeSession(offer->sessionId);
        response.rejected = true;
        response.rejectReason = u"User declined"_s;
    }
    return json_fields::dump(response.toJson());
}

bool ReceiveRequest::isAnswered() const
{
    return m_offer && m_offer->answered;
}

QCoro::Task<> ReceiveRequest::respond(bool accepted) const
{
    // A local copy keeps the offer alive across the await, even if this request object is
    // destroyed meanwhile.
    const std::shared_ptr<OfferState> offer = m_offer;
    if (!offer || offer->answered)
        co_return;
    // Set before the first suspension, so a second call made while the answer is being written
    // returns at once.
    offer->answered = true;
    qCDebug(lcTransfer).noquote() << u"用户响应接收请求: accepted="_s + (accepted ? u"true"_s : u"false"_s);
    try {
        if (TransferService *service = offer->service) {
            const QByteArray answer = service->answerOffer(offer, accepted);
            // Stays false when there is no request left to write to, which is logged like a failed
            // write.
            bool written = false;
            if (http::HttpRequest *request = offer->request)
                written = co_await request->respondJson(200, answer);
            if (!written)
                qCDebug(lcTransfer).noquote() << u"发送响应失败: "_s + u"connection closed"_s;
        }
    } catch (const std::exception &e) {
        qCDebug(lcTransfer).noquote() << u"发送响应失败: "_s + QString::fromUtf8(e.what());
    }
    // Reached after a written answer, a failed one and a caught exception alike. Without it the
    // offer's handler would keep waiting until the connection closed.
    offer->released = true;
    offer->waker.notify();
}

} // namespace wispline
