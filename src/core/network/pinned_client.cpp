/*
 * Sends one HTTPS request through a private QNetworkAccessManager and lets the peer certificate's
 * fingerprint decide whether the connection may be used. post() and get() build the request with
 * makeRequest() and pass the reply to start(), which wires its signals and starts the connect
 * timer. The handlers and abort() record the outcome in m_failure and m_done, and finished() turns
 * these into a Result. Neither is ever reset, so a client serves a single request.
 */
#include "core/network/pinned_client.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

#include "core/security/fingerprint.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

PinnedClient::PinnedClient(QSslConfiguration clientConfiguration, QString expectedFingerprint,
                           std::chrono::milliseconds connectTimeout, QObject *parent)
    : OutgoingRequest(parent), m_manager(new QNetworkAccessManager(this)), m_configuration(std::move(clientConfiguration)),
      m_expectedFingerprint(std::move(expectedFingerprint)), m_connectTimeout(connectTimeout)
{
    // Peers are on the local network: a proxy from the environment must not be used.
    m_manager->setProxy(QNetworkProxy::NoProxy);
    // A 3xx answer is returned to the caller as it came, with its status.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // No authority is trusted, so every peer certificate fails validation and reaches the
    // fingerprint decision in sslErrors.
    m_configuration.setCaCertificates({});
    m_configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_connectTimer.setSingleShot(true);
    // Qt's default coarse timer may be about 5% off, half a second on a 10 s timeout.
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { abort(u"Connection timed out"_s); });
}

PinnedClient *PinnedClient::learning(QSslConfiguration clientConfiguration, std::chrono::milliseconds connectTimeout,
                                     QObject *parent)
{
    auto *client = new PinnedClient(std::move(clientConfiguration), QString(), connectTimeout, parent);
    // Set before the client is handed out, so it holds when the first handshake is judged.
    client->m_learning = true;
    return client;
}

PinnedClient::~PinnedClient()
{
    // The members still exist here, so the finished handler that this abort triggers can use them.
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
    // Read the body as the connection takes it instead of buffering it for a resend.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    for (const auto &[name, value] : fields) {
        // Set as a known header because Qt needs the length from there when it streams a
        // sequential body unbuffered. The value is parsed as a number, and text that is none
        // becomes 0.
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
                                  QIODevice *body)
{
    return start(m_manager->post(makeRequest(url, fields), body));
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

// Fills *actual even when the answer is false, since the callers log it or compare it further.
// While learning, any certificate that yields a fingerprint matches.
bool PinnedClient::pinMatches(QString *actual) const
{
    *actual = fingerprintOfCertificate(m_reply->sslConfiguration().peerCertificate());
    return m_learning ? !actual->isEmpty() : verifyFingerprintMatch(m_expectedFingerprint, *actual);
}

QNetworkReply *PinnedClient::start(QNetworkReply *reply)
{
    m_reply = reply;
    // The manager would own the reply by default; now it belongs to the client directly.
    reply->setParent(this);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        QString actual;
        // The reply may not expose the peer certificate yet, so the one attached to the first
        // error is tried.
        if (!pinMatches(&actual) && !errors.isEmpty())
            actual = fingerprintOfCertificate(errors.first().certificate());
        // While learning, the fingerprint is noted and the handshake goes on without calling
        // onPinned.
        if (m_learning && !actual.isEmpty()) {
            m_presentedFingerprint = actual;
            m_reply->ignoreSslErrors();
            return;
        }
        if (verifyFingerprintMatch(m_expectedFingerprint, actual)) {
            m_presentedFingerprint = actual;
            m_reply->ignoreSslErrors();
            if (onPinned)
                onPinned(m_expectedFingerprint, actual);
            return;
        }
        qCDebug(lcTransfer).noquote() << u"证书指纹不匹配，拒绝连接: expected="_s + m_expectedFingerprint
                                             + u" actual="_s + actual;
        // Without ignoreSslErrors() Qt fails the handshake; this text then replaces Qt's own error
        // in the result.
        m_failure = u"Certificate fingerprint does not match the announced fingerprint"_s;
    });
    connect(reply, &QNetworkReply::encrypted, this, [this] {
        m_connectTimer.stop();
        // Whatever validation said, a connection to another certificate is never used.
        QString actual;
        // While learning, the certificate in use must also be the one noted in sslErrors.
        if (!pinMatches(&actual) || (m_learning && actual != m_presentedFingerprint)) {
            // Set before abort(), which emits finished at once and may wake the waiter.
            m_failure = u"Certificate fingerprint does not match the announced fingerprint"_s;
            m_reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_connectTimer.stop();
        m_done = true;
        m_waker.notify();
    });
    m_connectTimer.start(m_connectTimeout);
    return reply;
}

void PinnedClient::abort(const QString &reason)
{
    // Before a request starts or after it has ended there is nothing to stop, and the reason is
    // dropped.
    if (m_done || !m_reply)
        return;
    // The first reason stays: a timeout after a fingerprint mismatch still reports the mismatch.
    if (!m_failure)
        m_failure = reason;
    m_reply->abort();
}

QCoro::Task<PinnedClient::Result> PinnedClient::finished()
{
    // The flag is checked first, so a request that has already ended returns without waiting, and
    // again after each wake-up.
    while (!m_done)
        co_await m_waker.wait();
    Result result;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A reason of our own discards whatever arrived: aborted after a 200 header, the result has
    // answered false and status 0. If the connection breaks in mid-body instead, answered is true,
    // with the status, the partial body and an error.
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
    co_return result;
}

} // namespace wispline
