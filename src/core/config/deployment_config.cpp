/*
 * Finds and reads the deployment settings, checks them, and keeps one copy for the process. load()
 * takes the first existing file of searchPaths() and hands it to fromFile(), which passes both
 * addresses through httpsUrl(). process() and setProcess() share the one optional held by
 * processConfig().
 */
#include "core/config/deployment_config.h"

#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcDeployment, "wispline.deployment")

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

// An absolute https URL with a host, or nothing: the settings are opened in a browser or sent a
// key, so a file: or custom-handler address must never get through.
QString httpsUrl(const QSettings &file, const QString &key)
{
    const QString text = file.value(key).toString().trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()) {
        qCWarning(lcDeployment) << "ignoring" << key << "in" << file.fileName() << ": not an https URL";
        return {};
    }
    return text;
}

} // namespace

QStringList DeploymentConfig::searchPaths()
{
    QStringList paths;
    // applicationDirPath() needs an application object; without one, only the configuration
    // folders are searched.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(u"deployment.ini"_s);
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        paths << QDir(dir).filePath(u"wispline/deployment.ini"_s);
    return paths;
}

DeploymentConfig DeploymentConfig::load()
{
    // The first file found decides: if fromFile() rejects it for its size, later paths are not
    // tried.
    for (const QString &path : searchPaths())
        if (QFileInfo(path).isFile())
            return fromFile(path);
    return {};
}

DeploymentConfig DeploymentConfig::fromFile(const QString &path)
{
    DeploymentConfig config;
    if (QFileInfo(path).size() > maxFileBytes) {
        qCWarning(lcDeployment) << "ignoring" << path << ": larger than" << maxFileBytes << "bytes";
        return config;
    }
    const QSettings file(path, QSettings::IniFormat);
    config.updateBaseUrl = httpsUrl(file, u"update/baseUrl"_s);
    // ApiClient appends its paths as text, so ".../base//" has to become ".../base".
    while (config.updateBaseUrl.endsWith(u'/'))
        config.updateBaseUrl.chop(1);
    config.updatePassKey = file.value(u"update/passKey"_s).toString().trimmed();
    config.privacyPolicyUrl = httpsUrl(file, u"privacyPolicy/url"_s);
    return config;
}

namespace {

std::optional<DeploymentConfig> &processConfig()
{
    static std::optional<DeploymentConfig> config;
    return config;
}

} // namespace

const DeploymentConfig &DeploymentConfig::process()
{
    // An empty result of load() still fills the optional, so a missing file is not searched for
    // again.
    if (!processConfig())
        processConfig() = load();
    return *processConfig();
}

void DeploymentConfig::setProcess(DeploymentConfig config)
{
    processConfig() = std::move(config);
}

} // namespace wispline
