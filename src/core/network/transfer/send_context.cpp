// The requests to a peer outside the upload itself: the register request, the offer, and
// waiting out a busy receiver.
#include "core/network/transfer/send_context.h"

#include <memory>

#include <QBuffer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include "core/network/protocol/constants.h"
#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/direct_tls_client.h"
#include "core/network/transfer/offer_withdrawal.h"
#include "core/network/transfer/peer_pin.h"
#include "core/network/transfer/task_table.h"
#include "core/security/fingerprint.h"
#include "core/security/tls_manager.h"
#include "core/utils/waker.h"

// These coroutines send a request, sort its result and loop until there is an answer to return or
// a reason to give up. Failed connections go to waitToReconnect and 429 answers to
// waitOutRateLimit, on separate counters, so one kind of trouble does not use up the other's
// attempts. Both end in waitUnlessEnded, which sleeps on a Waker listed in m_waits and looks at
// m_stopped and its task again whenever it is woken. The context may be deleted while a coroutine
// is suspended, hence the QPointer each long-lived one keeps to it.
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {
// With no reject reason set, SendJob::runSteps falls back to its own default text for the task.
PrepareUploadResponse refusedWithoutReason()
{
    PrepareUploadResponse r;
    r.rejected = true;
    return r;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// The register answer read: the device it describes, or why not.
SendContext::PeerLookup readRegisterAnswer(const DirectTlsClient::Result &result, const QString &presentedFingerprint,
                                           const QString &host, quint16 port)
{
    SendContext::PeerLookup lookup;
    lookup.reached = result.answered;
    if (!result.answered) {
        lookup.error = result.error;
        return lookup;
    }
    if (result.status != 200) {
        lookup.error = SendContext::answerErrorText(result.status, result.body);
        return lookup;
    }
    try {
        DeviceInfo device = DeviceInfo::fromJson(json_fields::parse(result.body), host);
        if (!verifyFingerprintMatch(device.fingerprint, presentedFingerprint)) {
            lookup.error = u"the receiver's certificate is not the one it declares"_s;
            return lookup;
        }
        device.port = port; // reached here, whatever it announces
        lookup.device = std::move(device);
    } catch (const std::exception &e) {
        lookup.error = QString::fromUtf8(e.what());
    }
    return lookup;
}
} // namespace

// The TLS manager, the task table and the optional behind self are held by reference and must
// outlive the context. A change to that optional is seen by the next offer.
SendContext::SendContext(TlsManager &tlsManager, SettingsRepository settings, TaskTable &tasks,
                         const std::optional<DeviceInfo> &self, QObject *parent)
    : QObject(parent)
    , m_tlsManager(tlsManager)
    , m_settings(std::move(settings))
    , m_tasks(tasks)
    , m_self(self)
{
}

QString SendContext::answerErrorText(int status, const QByteArray &body)
{
    try {
        const Json json = json_fields::parse(body);
        if (json.is_object()) {
            // A body that is no object, or has no usable "error" text, falls through to the
            // status: a 503 with an empty body gives "HTTP 503". SendJob::uploadFile compares this
            // text exactly to recognise a refused PIN, so it must be returned unaltered.
            if (const auto text = json_fields::text(json, "error"); text && !text->isEmpty())
                return *text;
        }
    } catch (const std::exception &) {
    }
    return u"HTTP %1"_s.arg(status);
}

void SendContext::stop()
{
    m_stopped = true;
    m_kept.clear();
    wakeRateLimitWaits();
}

// Reconnection waits sit in the same set, so they are woken too, despite the name.
void SendContext::wakeRateLimitWaits()
{
    // Each wait looks at its own task again and ends when that one is gone or cancelled.
    for (Waker *waker : std::as_const(m_waits))
        waker->notify();
}

QCoro::Task<std::optional<QString>> SendContext::waitOutRateLimit(int attempt, QByteArray retryAfter, QString errorText,
                                                                  QString taskId)
{
    bool ok = false;
    int seconds = retryAfter.trimmed().toInt(&ok);
    if (!ok || seconds < 0)
        seconds = static_cast<int>(rateLimitWaitWithoutHint.count());
    // Asked to come back much later (a PIN lockout answers ten minutes): not worth holding on.
    if (seconds > m_maxRateLimitWait.count())
        co_return errorText;
    if (attempt >= m_maxRateLimitRetries)
        co_return u"The receiver is busy (%1); try again later"_s.arg(errorText);
    seconds = std::max(seconds, 1);
    qCDebug(lcTransfer).noquote() << u"receiver busy, retrying in %1 s"_s.arg(seconds);
    Q_EMIT waitingForBusyReceiver(taskId, seconds);

    co_return co_await waitUnlessEnded(std::chrono::seconds(seconds), taskId);
}

QCoro::Task<bool> SendContext::waitToReconnect(int attempt, QString taskId)
{
    // Attempts 0 to 3 wait 200, 500, 1000 and 2000 ms; attempt 4 returns false. A request
    // therefore gets five connections, with 3.7 s of waiting between them.
    if (attempt < 0 || attempt >= static_cast<int>(reconnectDelays.size()))
        co_return false;
    qCDebug(lcTransfer).noquote() << u"no connection to the receiver, trying again in %1 ms"_s.arg(
        reconnectDelays.at(static_cast<std::size_t>(attempt)).count());
    const std::optional<QString> ended =
        co_await waitUnlessEnded(reconnectDelays.at(static_cast<std::size_t>(attempt)), taskId);
    // No reason means the full delay passed, which is the case for trying again.
    co_return !ended;
}

QCoro::Task<std::optional<QString>> SendContext::waitUnlessEnded(std::chrono::milliseconds total, QString taskId)
{
    QPointer<SendContext> self(this);
    Waker waker;
    // The waker lives in this coroutine's frame, so its address must leave the set before the
    // frame ends. When the context is gone the set went with it, and there is nothing to remove.
    m_waits.insert(&waker);
    QElapsedTimer waited;
    waited.start();
    while (true) {
        if (!self)
            co_return u"Transfer service stopped"_s;
        std::optional<QString> end;
        if (m_stopped) {
            end = u"Transfer service stopped"_s;
        } else if (!taskId.isEmpty()) {
            // A task cancelled, failed (another of its uploads ended it), or already forgotten,
            // ends its wait.
            const auto task = m_tasks.task(taskId);
            // A task no longer in the table counts as cancelled.
            if (!task || task->status == TransferStatus::cancelled)
                end = u"Transfer cancelled"_s;
            else if (task->status == TransferStatus::failed)
                end = task->errorMessage.value_or(u"Transfer failed"_s);
        }
        // Measured from the start, so a wake meant for another task does not lengthen the wait:
        // 5000 ms woken after 1200 ms sleeps on for 3800 ms.
        const qint64 left = total.count() - waited.elapsed();
        if (end || left <= 0) {
            m_waits.remove(&waker);
            co_return end;
        }
        co_await waker.wait(std::chrono::milliseconds(left));
    }
}

QCoro::Task<SendContext::PeerLookup> SendContext::lookUpPeer(QString host, quint16 port)
{
    QPointer<SendContext> self(this);
    const QUrl url = peerUrl(host, port, ProtocolConstants::registerPath());
    int reconnects = 0;
    for (int attempt = 0;;) {
        // Not known yet: any certificate, whose fingerprint the answer must then declare.
        DirectTlsClient *client = clientFor(host, port, PeerPin::learning());
        DirectTlsClient::Request request;
        request.method = "GET";
        request.url = url;
        const DirectTlsClient::Result result = co_await client->send(std::move(request));
        if (!self)
            co_return PeerLookup{std::nullopt, u"Transfer service stopped"_s, false};
        const QString presented = client->presentedFingerprint();
        // The offer that usually follows goes on this connection, under the device's own pin.
        keepConnection(client);
        if (result.notConnected) {
            const bool again = co_await waitToReconnect(reconnects++, QString());
            if (!self)
                co_return PeerLookup{std::nullopt, u"Transfer service stopped"_s, false};
            if (again)
                continue;
        }
        if (result.answered && result.status == 429) {
            const std::optional<QString> givenUp = co_await waitOutRateLimit(
                attempt++, result.retryAfter, answerErrorText(result.status, result.body), QString());
            if (!givenUp)
                continue;
            co_return PeerLookup{std::nullopt, *givenUp, true};
        }
        co_return readRegisterAnswer(result, presented, host, port);
    }
}

// Runs when a client's pin has passed. The in-memory trust is immediate; the stored one is dropped
// if the context is deleted before the timer fires.
void SendContext::trustPinnedPeer(const QString &expected, const QString &actual)
{
    m_tlsManager.addTrustedFingerprint(expected, actual);
    // Stored on a later turn of the event loop, never inside the handshake; straight on the
    // repository, so settings observers are not rebuilt for it.
    QTimer::singleShot(0, this, [this, expected] { m_settings.addTrustedDevice(expected); });
}

http::TlsContextPtr SendContext::clientTlsContext()
{
    if (m_clientTls)
        return m_clientTls;
    // Parsing the key and certificate once, not per connection; the identity is fixed once made.
    const QSslConfiguration configuration = m_tlsManager.clientConfiguration();
    http::TlsContextPtr context = http::makeTlsContext(http::TlsRole::client, configuration);
    if (context && !configuration.localCertificateChain().isEmpty())
        m_clientTls = context;
    return context;
}

DirectTlsClient *SendContext::clientFor(const QString &host, quint16 port, PeerPin pin)
{
    DirectTlsClient *client = m_kept.take(host, port, pin);
    if (!client) {
        client = new DirectTlsClient(clientTlsContext(), std::move(pin), connectTimeout);
        client->onPinned = [this](const QString &expected, const QString &actual) {
            trustPinnedPeer(expected, actual);
        };
    }
    client->setParent(this);
    client->setStallTimeouts(m_uploadNoProgressTimeout, m_uploadAnswerTimeout);
    return client;
}

DirectTlsClient *SendContext::clientFor(const DeviceInfo &device)
{
    return clientFor(device.address, static_cast<quint16>(device.port), PeerPin::expecting(device.fingerprint));
}

void SendContext::keepConnection(DirectTlsClient *client)
{
    if (!client)
        return;
    if (m_stopped) {
        client->deleteLater();
        return;
    }
    m_kept.keep(client);
}

QCoro::Task<PrepareUploadResponse> SendContext::offer(DeviceInfo device, QList<FileInfo> files, QString taskId,
                                                      QPointer<OutgoingRequest> *inFlight,
                                                      const OfferWithdrawal *withdrawal, QStringList emptyFolders)
{
    if (!m_self)
        co_return refusedWithoutReason();
    QPointer<SendContext> self(this);
    PrepareUploadRequest offer;
    offer.sender = *m_self;
    offer.files = files; // keyed by id on the wire: a later file with the same id replaces an earlier one
    offer.emptyFolders = emptyFolders;
    const QByteArray body = json_fields::dump(offer.toJson());
    DirectTlsClient::Result result;
    int reconnects = 0;
    for (int attempt = 0;;) {
        // Taken back before (another) attempt: nothing more goes out.
        if (withdrawal && withdrawal->isWithdrawn())
            co_return PrepareUploadResponse::refused(*withdrawal->reason());
        DirectTlsClient *client = clientFor(device);
        if (inFlight)
            *inFlight = client;
        QBuffer bodyDevice;
        bodyDevice.setData(body);
        bodyDevice.open(QIODevice::ReadOnly);
        DirectTlsClient::Request request;
        request.url =
            peerUrl(device.address, static_cast<quint16>(device.port), ProtocolConstants::prepareUploadPath());
        request.fields = {{"Content-Type", "application/json"}, {"Content-Length", QByteArray::number(body.size())}};
        request.body = &bodyDevice;
        request.length = body.size();
        // No time limit once sent: the receiver answers when its user has decided (the caller
        // bounds the wait through `withdrawal`).
        request.answerHeld = true;
        request.answerLimit = offerAnswerLimit;
        result = co_await client->send(std::move(request));
        if (!self)
            co_return refusedWithoutReason();
        if (inFlight)
            *inFlight = nullptr;
        // An accepted offer's first file goes on this connection.
        keepConnection(client);
        if (result.notConnected) {
            const bool again = co_await waitToReconnect(reconnects++, taskId);
            if (!self)
                co_return refusedWithoutReason();
            if (again)
                continue;
        }
        if (!result.answered || result.status != 429)
            break;
        const std::optional<QString> givenUp = co_await waitOutRateLimit(
            attempt++, result.retryAfter, answerErrorText(result.status, result.body), taskId);
        if (!self)
            co_return refusedWithoutReason();
        if (givenUp)
            co_return PrepareUploadResponse::refused(*givenUp);
    }

    // Taken back while it waited: whatever came of the request, the sender no longer wants it.
    if (withdrawal && withdrawal->isWithdrawn() && !(result.answered && isSuccess(result.status)))
        co_return PrepareUploadResponse::refused(*withdrawal->reason());
    if (!result.answered) {
        qCDebug(lcTransfer).noquote() << u"准备上传失败: "_s + result.error;
        co_return PrepareUploadResponse::refused(u"连接失败: "_s + result.error);
    }
    if (!isSuccess(result.status))
        co_return PrepareUploadResponse::refused(answerErrorText(result.status, result.body));
    if (result.body.isEmpty())
        co_return refusedWithoutReason();
    try {
        co_return PrepareUploadResponse::fromJson(json_fields::parse(result.body));
    } catch (const FormatError &e) {
        qCDebug(lcTransfer).noquote() << u"准备上传失败: "_s + e.message();
        co_return PrepareUploadResponse::refused(u"连接失败: "_s + e.message());
    }
}

} // namespace wispline
