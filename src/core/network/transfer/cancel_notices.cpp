#include "core/network/transfer/cancel_notices.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include "core/network/protocol/constants.h"
#include "core/network/transfer/direct_tls_client.h"
#include "core/network/transfer/peer_pin.h"
#include "core/network/transfer/send_context.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

CancelNotices::CancelNotices(SendContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

void CancelNotices::send(const DeviceInfo &receiver, const QString &sessionId)
{
    if (sessionId.isEmpty())
        return;
    ++m_pending;
    run(receiver, sessionId);
}

QCoro::Task<> CancelNotices::run(DeviceInfo receiver, QString sessionId)
{
    QPointer<CancelNotices> self(this);
    QPointer<DirectTlsClient> client = m_context.clientFor(receiver);
    QTimer::singleShot(noticeTimeout, client.data(), [client] {
        if (client)
            client->abort(u"Connection timed out"_s);
    });
    DirectTlsClient::Request request;
    request.url = peerUrl(receiver.address, static_cast<quint16>(receiver.port), ProtocolConstants::cancelPath());
    request.fields = {{"Content-Length", "0"}, {ProtocolConstants::headerSessionId().toLatin1(), sessionId.toUtf8()}};
    const DirectTlsClient::Result result = co_await client->send(std::move(request));
    if (!self)
        co_return;
    if (client)
        client->deleteLater();
    if (result.answered)
        qCDebug(lcTransfer) << "cancel notice answered" << result.status;
    else
        qCDebug(lcTransfer).noquote() << u"cancel notice not delivered: "_s + result.error;
    --m_pending;
    m_waker.notify();
    Q_EMIT noticeEnded(result.answered ? result.status : 0);
}

QCoro::Task<> CancelNotices::settled(std::chrono::milliseconds bound)
{
    QPointer<CancelNotices> self(this);
    QElapsedTimer waited;
    waited.start();
    while (self && m_pending > 0) {
        // The bound covers all waits together: of 3000 ms, a wake after 1200 leaves 1800 for the
        // next.
        const auto left = bound - std::chrono::milliseconds(waited.elapsed());
        if (left <= std::chrono::milliseconds{0})
            co_return;
        co_await m_waker.wait(left);
    }
}

} // namespace wispline
