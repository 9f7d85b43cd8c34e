// A sender says it stopped the transfer of its accepted offer (its user cancelled, it quit, or it
// failed): the session ends at once instead of when its sender falls silent.
#include <QLoggingCategory>

#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/protocol/constants.h"
#include "core/network/transfer/receive_server.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

QCoro::Task<> ReceiveServer::handleCancel(http::HttpRequest &request, QString remoteAddress)
{
    // Only the session's own sender can end it: the request names the session, whose id is the
    // secret that sender alone was given, and comes from the address the offer came from.
    // Anything else gets the same answer and changes nothing; it spends the address's request
    // budget like any request, so ids cannot be tried faster than that allows. No PIN is asked:
    // a sender may stop before its user has typed one, and ending a transfer gains nobody a file.
    std::optional<QString> sessionId;
    if (const auto header = request.head().field(ProtocolConstants::headerSessionId().toLatin1()))
        sessionId = QString::fromUtf8(*header);
    const auto offer = sessionId ? m_acceptedOffers.constFind(*sessionId) : m_acceptedOffers.cend();
    if (offer == m_acceptedOffers.cend() || offer->address != remoteAddress) {
        co_await request.respondJson(401, http::jsonErrorBody("Invalid session"));
        co_return;
    }
    qCDebug(lcTransfer) << "the sender cancelled its transfer";
    const QString taskId = offer->taskId;
    // The task is marked first, so the uploads cut below find it ended and leave it so.
    endSession(*sessionId, u"The sender cancelled"_s, TransferEndCause::senderCancelled);
    if (!taskId.isEmpty())
        cutUploads(taskId);
    co_await request.respondJson(200, QByteArray(R"({"status":"ok"})"));
}

} // namespace wispline
