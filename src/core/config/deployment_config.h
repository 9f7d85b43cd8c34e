#pragma once

#include <QString>
#include <QStringList>

namespace wispline {

// What whoever deploys the app decides, read from a small INI file rather than compiled in:
//
//   [update]
//   baseUrl=https://updates.example.com/base    ; the update service, https only
//   passKey=0123456789abcdefghij                ; its access key
//   [privacyPolicy]
//   url=https://www.example.com/privacypolicy.html   ; https only
//
// A missing file or key leaves that setting empty: the update check is then skipped and the
// privacy policy cannot be opened. A value that is not an https URL counts as missing.
struct DeploymentConfig {
    static constexpr qint64 maxFileBytes = 64 * 1024;

    QString updateBaseUrl; // without a trailing slash
    QString updatePassKey;
    QString privacyPolicyUrl;

    // "deployment.ini" next to the executable, then "wispline/deployment.ini" in each of the
    // system's configuration folders (for example ~/.config, /etc/xdg, %LOCALAPPDATA%); the first
    // file that exists is the one read.
    static QStringList searchPaths();
    // The first existing file of searchPaths(), or an empty configuration.
    static DeploymentConfig load();
    static DeploymentConfig fromFile(const QString &path);
    // load(), read once per process.
    static const DeploymentConfig &process();
    // Replaces what process() yields; for tests, before anything reads it (the interface texts
    // read the privacy-policy address once).
    static void setProcess(DeploymentConfig config);
};

} // namespace wispline
