#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/network/api_client.h"

namespace wispline {

// The update service's answer.
struct AppVersionInfo {
    QString versionName;
    int versionCode = 0;
    bool isForce = false;
    QString url;

    // Throws FormatError when "appPackage", "versionName" or "url" holds anything but a text or null.
    static AppVersionInfo fromJson(const nlohmann::ordered_json &map);
    bool operator==(const AppVersionInfo &) const = default;
};

// A newer version worth offering.
struct AppUpdateResult {
    bool isForce = false;
    AppVersionInfo info;
};

// Asks the update service once per call whether a newer version than this build exists. Versions
// the user postponed are remembered for the rest of the run only.
class AppUpdateService {
public:
    using Json = nlohmann::ordered_json;

    struct Settings {
        QString baseUrl; // empty: no update service, the check is skipped
        QString passKey;
    };
    struct Dependencies {
        // Empty: an ApiClient over `Settings::baseUrl`.
        std::function<QCoro::Task<Json>(QString path, Json body, ApiClient::Headers headers)> postJson;
        // Empty: this build's number (_localBuildNumber).
        std::function<QString()> buildNumber;
    };

    static inline const QString path = QStringLiteral("/app/upgrade/get");
    static inline const QString appPackage = QStringLiteral("com.file.transfer.wispline");
    static inline const QString channel = QStringLiteral("windows");

    explicit AppUpdateService(Settings settings, Dependencies deps = {});
    ~AppUpdateService();

    bool isConfigured() const;
    // Nothing when no newer, unskipped version is offered or no service is configured. Throws
    // ApiException for a failed request and FormatError for a malformed answer.
    QCoro::Task<std::optional<AppUpdateResult>> checkForUpdate();
    void markVersionSkipped(const AppVersionInfo &info);

    static int _asInt(const Json &value);
    static Json _unwrapPayload(const Json &response);
    static QString _versionKey(const AppVersionInfo &info);
    // This build's number, set when building (CMake WISPLINE_BUILD_NUMBER).
    static QString _localBuildNumber();

private:
    Settings m_settings;
    Dependencies m_deps;
    std::unique_ptr<ApiClient> m_client;
    QSet<QString> m_skipped;
};

} // namespace wispline
