#include "core/network/api_client.h"

#include <memory>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include "core/network/protocol/json_fields.h"
#include "core/utils/waker.h"

Q_LOGGING_CATEGORY(lcApi, "wispline.api")

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

const QList<QByteArray> &maskedHeaderNames()
{
    static const QList<QByteArray> names{"passKey"};
    return names;
}

// Failures of the connection itself, as opposed to the HTTP exchange over it.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    // Codes left to the default, such as RemoteHostClosedError, are reported by postJson() as a
    // failed request and not as a failed connection.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// A failure that is neither the service's answer nor the network's.
class UnknownFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// The base class is initialised first, so it copies the text before the member takes it by move;
// what() is the same message in UTF-8.
ApiException::ApiException(QString message, std::optional<int> statusCode)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_statusCode(statusCode)
{
}

QString ApiException::toString() const
{
    const QString status = m_statusCode ? QString::number(*m_statusCode) : u"-"_s;
    return u"ApiException("_s + status + u"): "_s + m_message;
}

namespace {

// The address of a call, refused before anything is sent when it does not parse.
QUrl checkedUrl(const QString &urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw std::invalid_argument("invalid URL: " + urlText.toStdString());
    return url;
}

// The JSON headers, each replaced by a caller's header of the same name (any letter case).
ApiClient::Headers requestHeaders(const ApiClient::Headers &extra)
{
    ApiClient::Headers headers{{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}};
    for (const auto &[name, value] : extra) {
        auto same = std::find_if(headers.begin(), headers.end(), [&name](const auto &header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->second = value;
        else
            headers.append({name, value});
    }
    return headers;
}

QNetworkRequest buildRequest(const QUrl &url, const ApiClient::Headers &headers, const ApiClientOptions &options)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (options.sslConfiguration)
        request.setSslConfiguration(*options.sslConfiguration);
    return request;
}

void logRequest(const QString &urlShown, const ApiClient::Headers &headers, const QByteArray &payload)
{
    qCDebug(lcApi).noquote() << u"POST "_s + urlShown;
    qCDebug(lcApi).noquote() << u"headers: "_s + ApiClient::headersText(ApiClient::_redactHeaders(headers));
    qCDebug(lcApi).noquote() << u"body: "_s + QString::fromUtf8(payload);
}

// Cuts the reply once more than an answer's bound has arrived; the flag says it was cut for that.
std::shared_ptr<bool> abortWhenTooLarge(QNetworkReply *reply)
{
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, tooLarge] {
        if (reply->bytesAvailable() > ApiClient::maxResponseBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    return tooLarge;
}

// Throws the ApiException of a finished reply that carries no answer of the service.
void throwUnlessAnswered(const QNetworkReply &reply, bool tooLarge, const QString &urlShown)
{
    if (tooLarge) {
        const QString message = u"the answer is larger than %1 bytes"_s.arg(ApiClient::maxResponseBytes);
        qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" client error: "_s + message;
        throw ApiException(u"网络请求异常: "_s + message, std::nullopt);
    }
    // An answer with a status is the service's, whatever Qt thinks of the status; a transport
    // failure after the head (a cut body) is the client's.
    const QNetworkReply::NetworkError error = reply.error();
    const bool statusError = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    const bool hasStatus = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (hasStatus && (error == QNetworkReply::NoError || statusError))
        return;
    const QString message = reply.errorString();
    if (isConnectionFailure(error)) {
        qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" socket error: "_s + message;
        throw ApiException(u"网络连接失败: "_s + message, std::nullopt);
    }
    qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" client error: "_s + message;
    throw ApiException(u"网络请求异常: "_s + message, std::nullopt);
}

// The payload of the service's answer; a failure is logged and always leaves as an ApiException.
ApiClient::Json decodeLogged(int status, const QByteArray &answer, const QString &urlShown)
{
    try {
        return ApiClient::_decode(status, answer);
    } catch (const ApiException &e) {
        qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" failed: "_s + e.toString();
        throw;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" unknown error: "_s + text;
        throw ApiException(u"请求失败: "_s + text, std::nullopt);
    }
}

} // namespace

ApiClient::ApiClient(QString baseUrl, Options options)
    : m_baseUrl(std::move(baseUrl)), m_options(std::move(options)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
}

ApiClient::~ApiClient() = default;

ApiClient::Headers ApiClient::_redactHeaders(const Headers &headers)
{
    // A new list is built, so the request keeps the real values while the log shows the masked
    // ones.
    Headers out;
    for (const auto &[name, value] : headers) {
        bool masked = false;
        for (const QByteArray &secret : maskedHeaderNames())
            masked = masked || name.compare(secret, Qt::CaseInsensitive) == 0;
        out.append({name, masked ? QByteArray("***") : value});
    }
    return out;
}

QString ApiClient::headersText(const Headers &headers)
{
    QStringList parts;
    for (const auto &[name, value] : headers)
        parts << QString::fromUtf8(name) + u": "_s + QString::fromUtf8(value);
    return u"{"_s + parts.join(u", "_s) + u"}"_s;
}

ApiClient::Json ApiClient::_decode(int status, const QByteArray &body)
{
    // Stateless makes a character cut off at the end of the body an error; otherwise the decoder
    // would hold its bytes back for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw UnknownFailure("FormatException: malformed UTF-8 in the response body");
    std::optional<Json> payload;
    try {
        Json value = json_fields::parse(text.toUtf8());
        // An array or a bare number is valid JSON but no object, so it leaves the payload empty,
        // just like text that does not parse.
        if (value.is_object())
            payload = std::move(value);
    } catch (const std::exception &) {
        // Not JSON (or too large a document): no payload.
    }
    // The status comes before the payload: a 500 with a good JSON object still throws "HTTP 500",
    // and only a 2xx answer can fail for lacking an object.
    if (status < 200 || status > 299)
        throw ApiException(u"HTTP "_s + QString::number(status), status);
    if (!payload)
        throw ApiException(u"响应不是有效的 JSON"_s, status);
    return std::move(*payload);
}

QCoro::Task<ApiClient::Json> ApiClient::postJson(QString path, Json body, Headers extra)
{
    const QUrl url = checkedUrl(m_baseUrl + path);
    const Headers headers = requestHeaders(extra);
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    const QString urlShown = url.toString();
    logRequest(urlShown, headers, payload);

    QElapsedTimer elapsed;
    elapsed.start();
    QPointer<QNetworkReply> reply = m_network->post(buildRequest(url, headers, m_options), payload);
    const std::shared_ptr<bool> tooLarge = abortWhenTooLarge(reply);

    Waker waker;
    QObject::connect(reply, &QNetworkReply::finished, &waker, &Waker::notify);
    const bool finished = co_await waker.wait(m_options.timeout);
    if (!finished || !reply) {
        // Not cancelled: a late answer is dropped, and the reply goes with it.
        if (reply)
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" timeout"_s;
        throw ApiException(u"请求超时"_s, std::nullopt);
    }

    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    throwUnlessAnswered(*reply, *tooLarge, urlShown);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    qCDebug(lcApi).noquote() << u"POST "_s + urlShown + u" -> "_s + QString::number(status) + u" ("_s
            + QString::number(elapsed.elapsed()) + u"ms)"_s;
    qCDebug(lcApi).noquote() << u"response: "_s + QString::fromUtf8(answer);
    co_return decodeLogged(status, answer, urlShown);
}

} // namespace wispline
