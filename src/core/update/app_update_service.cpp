/*
 * Asks an HTTP service for the newest version and decides whether to offer it. checkForUpdate
 * posts the local build number through the postJson dependency, unwraps the answer, parses it into
 * an AppVersionInfo and compares the version codes. Both codes pass through _asInt, which turns
 * numbers and texts alike into an int, with 0 meaning unknown. Skipped versions are held in memory
 * under the key from _versionKey, which marking and checking must share.
 */
#include "core/update/app_update_service.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/network/protocol/format_error.h"

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

// A missing key and a null both give a null QString; any other non-text value throws with the
// key's name.
QString optionalText(const nlohmann::ordered_json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(std::string("Invalid type for ") + key);
    return QString::fromStdString(it->get<std::string>());
}

// The range is tested before the cast because converting an out-of-range floating value to int is
// undefined. NaN would pass both tests, so callers must rule it out first.
int clampToInt(long double value)
{
    if (value >= static_cast<long double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<long double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

AppVersionInfo AppVersionInfo::fromJson(const nlohmann::ordered_json &map)
{
    if (!map.is_object())
        throw FormatError(std::string("Invalid update answer"));
    (void)optionalText(map, "appPackage");
    AppVersionInfo info;
    info.versionName = optionalText(map, "versionName");
    info.url = optionalText(map, "url");
    // The contains test has to come first: operator[] on a const object requires the key to exist.
    info.versionCode = AppUpdateService::_asInt(map.contains("versionCode") ? map["versionCode"] : nullptr);
    // Accepts true or a number equal to 1; anything else, the text "1" included, leaves the flag
    // false.
    if (const auto it = map.find("isForce"); it != map.end())
        info.isForce = (it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0);
    return info;
}

AppUpdateService::AppUpdateService(Settings settings, Dependencies deps)
    : m_settings(std::move(settings)), m_deps(std::move(deps))
{
    // An injected postJson takes precedence and no client is built. Otherwise the lambda holds a
    // bare pointer to the client that m_client owns, so m_client must not be replaced while the
    // lambda is in use.
    if (!m_deps.postJson && isConfigured()) {
        m_client = std::make_unique<ApiClient>(m_settings.baseUrl);
        m_deps.postJson = [client = m_client.get()](QString p, Json body, ApiClient::Headers headers) {
            return client->postJson(std::move(p), std::move(body), std::move(headers));
        };
    }
    if (!m_deps.buildNumber)
        m_deps.buildNumber = &AppUpdateService::_localBuildNumber;
}

AppUpdateService::~AppUpdateService() = default;

bool AppUpdateService::isConfigured() const
{
    return !m_settings.baseUrl.isEmpty() || m_deps.postJson;
}

QString AppUpdateService::_localBuildNumber()
{
    return QStringLiteral(WISPLINE_BUILD_NUMBER);
}

int AppUpdateService::_asInt(const Json &value)
{
    // Unsigned values are read as such, since one above the signed 64-bit range would turn
    // negative and clamp to the wrong end.
    if (value.is_number_integer())
        return clampToInt(value.is_number_unsigned() ? static_cast<long double>(value.get<std::uint64_t>())
                                                     : static_cast<long double>(value.get<std::int64_t>()));
    // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? clampToInt(std::trunc(number)) : 0;
    }
    if (!value.is_string())
        return 0;
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.startsWith(u'-');
        text.remove(0, 1);
    }
    int base = 10;
    // The sign is already off, so "-0x1F" is read as 1F in base 16 and ends as -31.
    if (text.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    // Only plain digits: QString's own parser would also take signs, blanks and "0x" a second time.
    const QString digits = base == 16 ? u"0123456789abcdefABCDEF"_s : u"0123456789"_s;
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return digits.contains(c); }))
        return 0;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, base);
    // The text holds only valid digits by now, so a failure can only mean overflow; the sign picks
    // the limit to return.
    if (!ok)
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    return clampToInt(negative ? -static_cast<long double>(number) : static_cast<long double>(number));
}

AppUpdateService::Json AppUpdateService::_unwrapPayload(const Json &response)
{
    // A top-level "appPackage" marks the object as the payload itself, even if it also has "data".
    if (response.is_object() && !response.contains("appPackage")) {
        const auto data = response.find("data");
        if (data != response.end() && data->is_object())
            return *data;
    }
    return response;
}

QString AppUpdateService::_versionKey(const AppVersionInfo &info)
{
    // Without a usable code the name identifies the version, so skipping still works for such
    // answers.
    return info.versionCode >= 1 ? QString::number(info.versionCode) : info.versionName;
}

void AppUpdateService::markVersionSkipped(const AppVersionInfo &info)
{
    m_skipped.insert(_versionKey(info));
}

// The service must outlive the returned task, because m_skipped is read after the await.
QCoro::Task<std::optional<AppUpdateResult>> AppUpdateService::checkForUpdate()
{
    if (!isConfigured())
        co_return std::nullopt;
    const int localCode = _asInt(Json(m_deps.buildNumber().toStdString()));
    Json body = Json::object();
    body["appPackage"] = appPackage.toStdString();
    body["versionCode"] = localCode;
    body["channel"] = channel.toStdString();
    ApiClient::Headers headers;
    headers.append({QByteArray("passKey"), m_settings.passKey.toUtf8()});
    const Json response = co_await m_deps.postJson(path, std::move(body), std::move(headers));
    const AppVersionInfo info = AppVersionInfo::fromJson(_unwrapPayload(response));
    if (m_skipped.contains(_versionKey(info)))
        co_return std::nullopt;
    // An unknown code on either side offers nothing: local 12 against 13 gives a result, 0 against
    // 13 does not.
    if (info.versionCode > 0 && localCode > 0 && localCode < info.versionCode)
        co_return AppUpdateResult{info.isForce, info};
    co_return std::nullopt;
}

} // namespace wispline
