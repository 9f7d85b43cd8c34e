#pragma once

#include <functional>

#include <QUrl>
#include <qcoro/qcorotask.h>

namespace wispline {

// Opens a web address in the system's browser. Only https addresses are handed over: any other
// scheme (file:, a custom handler) could start a program, so it counts as a failed launch.
class UrlLauncher {
public:
    // True when the desktop accepted the address.
    using Opener = std::function<QCoro::Task<bool>(QUrl url)>;

    static QCoro::Task<bool> openInBrowser(QUrl url);
    static bool isAllowed(const QUrl &url);

    // Replaces the desktop call (null: the real one), so tests see the address without a browser.
    static void setOpener(Opener opener);
};

} // namespace wispline
