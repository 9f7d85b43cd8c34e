#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace wispline {

// A failed call to the update service. message() is a short Chinese text a caller may show as is.
class ApiException : public std::runtime_error {
public:
    ApiException(QString message, std::optional<int> statusCode);

    const QString &message() const { return m_message; }
    std::optional<int> statusCode() const { return m_statusCode; }
    // "ApiException(<status or ->): <message>"
    QString toString() const;

private:
    QString m_message;
    std::optional<int> m_statusCode;
};

struct ApiClientOptions {
    std::chrono::milliseconds timeout{15000}; // the whole exchange
    // Empty: the system's trust store. Tests trust their own server's certificate here.
    std::optional<QSslConfiguration> sslConfiguration;
};

// The client of the remote update service: posts one JSON object over HTTPS and yields the JSON
// object of the answer. Every failure becomes an ApiException; what it does is written to the debug
// log (category wispline.api), with secret header values masked.
class ApiClient {
public:
    using Json = nlohmann::ordered_json;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr std::chrono::milliseconds defaultTimeout{15000};
    // The answer is a small object; anything longer is not one.
    static constexpr qint64 maxResponseBytes = 1024 * 1024;

    using Options = ApiClientOptions;

    // `baseUrl` has no trailing slash; a path is appended to it as text.
    explicit ApiClient(QString baseUrl, Options options = {});
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    const QString &baseUrl() const { return m_baseUrl; }

    // Throws ApiException; a base URL that does not parse throws std::invalid_argument before
    // anything is sent.
    QCoro::Task<Json> postJson(QString path, Json body, Headers headers = {});

    // The payload of a complete answer, or the ApiException it means.
    static Json _decode(int status, const QByteArray &body);
    // The headers as the debug log shows them: values of masked names (any letter case) are "***".
    static Headers _redactHeaders(const Headers &headers);
    // "{Name: value, Name: value}"
    static QString headersText(const Headers &headers);

private:
    QString m_baseUrl;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace wispline
