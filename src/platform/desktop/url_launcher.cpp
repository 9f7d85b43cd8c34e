/*
 * Checks a URL against the https rule, then awaits the installed opener or, when none is set,
 * calls QDesktopServices.
 */
#include "platform/desktop/url_launcher.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace wispline {

namespace {

UrlLauncher::Opener &opener()
{
    static UrlLauncher::Opener current;
    return current;
}

} // namespace

bool UrlLauncher::isAllowed(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty();
}

QCoro::Task<bool> UrlLauncher::openInBrowser(QUrl url)
{
    if (!isAllowed(url))
        co_return false;
    if (opener())
        co_return co_await opener()(std::move(url));
    co_return QDesktopServices::openUrl(url);
}

void UrlLauncher::setOpener(Opener replacement)
{
    opener() = std::move(replacement);
}

} // namespace wispline
