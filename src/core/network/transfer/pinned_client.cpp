/*
 * Sends one request through Qt's network stack and turns its signals into a single awaited result.
 * post() or get() builds the request and passes the reply to start(), which connects the handlers
 * and starts the connect timer. The handlers record their findings in m_encrypted, m_failure and
 * m_done, and finished() reads these once the reply has ended. A reason in m_failure outranks both
 * Qt's error text and any answer received.
 */
#include "core/network/transfer/pinned_client.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>


Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

PinnedClient::PinnedClient(QSslConfiguration clientConfiguration, PeerPin pin, std::chrono::milliseconds connectTimeout,
                           QObject *parent)
    : OutgoingRequest(parent), m_manager(new QNetworkAccessManager(this)),
      m_configuration(pinnedClientConfiguration(std::move(clientConfiguration))), m_pin(std::move(pin)),
      m_connectTimeout(connectTimeout)
{
    // Peers are on the local network: a proxy from the environment must not be used.
    m_manager->setProxy(QNetworkProxy::NoProxy);
    // A 3xx answer reaches the caller as an ordinary status, and no request goes to the address it
    // names.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { abort(u"Connection timed out"_s); });
}

PinnedClient::~PinnedClient()
{
    // Aborting can emit finished during this call, and its handler uses the timer and the waker,
    // so it is done while the members still exist.
    if (m_reply && !m_reply->isFinished())
        m_reply->abort();
}

QNetworkRequest PinnedClient::makeRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields) const
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_configuration);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : fields) {
        // These two go through Qt's typed headers; a length that is not a number becomes 0. For
        // the raw fields, a repeated name keeps its last value.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            request.setHeader(QNetworkRequest::ContentLengthHeader, value.toLongLong());
        else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            request.setHeader(QNetworkRequest::ContentTypeHeader, value);
        else
            request.setRawHeader(name, value);
    }
    return request;
}

QNetworkReply *PinnedClient::post(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &fields,
                                  const QByteArray &body)
{
    return start(m_manager->post(makeRequest(url, fields), body));
}

QNetworkReply *PinnedClient::get(const QUrl &url)
{
    return start(m_manager->get(makeRequest(url, {})));
}

QNetworkReply *PinnedClient::start(QNetworkReply *reply)
{
    m_reply = reply;
    // The client owns the reply, so finished() can still read status, headers and body after it
    // has ended.
    reply->setParent(this);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        // The reply's configuration may not hold the certificate yet at this stage, in which case
        // the one attached to the first error is used.
        QSslCertificate presented = m_reply->sslConfiguration().peerCertificate();
        if (presented.isNull() && !errors.isEmpty())
            presented = errors.first().certificate();
        // Ignoring the errors lets the handshake go on. Without that call Qt fails it, and the
        // reply finishes with m_failure as the reported reason.
        if (m_pin.accept(presented)) {
            m_reply->ignoreSslErrors();
            if (!m_pin.isLearning() && onPinned)
                onPinned(m_pin.expected(), m_pin.presented());
            return;
        }
        qCDebug(lcTransfer).noquote() << u"证书指纹不匹配，拒绝连接: expected="_s + m_pin.expected()
                                             + u" actual="_s + m_pin.presented();
        m_failure = PeerPin::mismatchReason;
    });
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        m_encrypted = true;
        m_connectTimer.stop();
        // Whatever validation said, a connection to another certificate is never used.
        if (!m_pin.accept(m_reply->sslConfiguration().peerCertificate())) {
            // Set before abort(), which can emit finished at once, so that the waiter finds this
            // reason and not Qt's text.
            m_failure = PeerPin::mismatchReason;
            m_reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_connectTimer.stop();
        // Set before the wake-up, because the loop in finished() checks it and would otherwise go
        // back to waiting.
        m_done = true;
        m_waker.notify();
    });
    m_connectTimer.start(m_connectTimeout);
    return reply;
}

void PinnedClient::abort(const QString &reason)
{
    // Before a request is started, or after it has ended, this does nothing and the reason is not
    // kept.
    if (m_done || !m_reply)
        return;
    // The first reason stays: a cancel after a certificate mismatch still reports the mismatch.
    if (!m_failure)
        m_failure = reason;
    m_reply->abort();
}

QCoro::Task<PinnedClient::Result> PinnedClient::finished()
{
    // A request must have been started, since only its end sets m_done. If it has already ended,
    // there is no wait.
    while (!m_done)
        co_await m_waker.wait();
    Result result;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error status is still an answer: 403 gives answered = true with status 403, and error
    // also carries Qt's text. An answer cut short by a reason of our own is not reported as one.
    if (status.isValid() && !m_failure) {
        result.answered = true;
        result.status = status.toInt();
        result.body = m_reply->readAll();
        result.retryAfter = m_reply->rawHeader("Retry-After");
    }
    if (m_failure)
        result.error = *m_failure;
    else if (m_reply->error() != QNetworkReply::NoError)
        result.error = m_reply->errorString();
    // Once the handshake is done, part of the request may have left, so a later close does not
    // count as not connected. Other errors, such as an unknown host, also leave the flag false.
    if (!result.answered && !m_failure && !m_encrypted) {
        switch (m_reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::SslHandshakeFailedError:
        case QNetworkReply::UnknownNetworkError:
            result.notConnected = true;
            break;
        default:
            break;
        }
    }
    co_return result;
}

} // namespace wispline
