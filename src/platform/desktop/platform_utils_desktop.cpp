/*
 * Holds the process-wide table of desktop calls that the file actions go through, and builds the
 * path texts that need no desktop call.
 */
#include "platform/desktop/platform_utils_desktop.h"

#include <QDir>

namespace wispline {

namespace {

DesktopCalls &currentCalls()
{
    // Built on first use, then kept until setDesktopCalls() overwrites it.
    static DesktopCalls calls = DesktopCalls::system();
    return calls;
}

} // namespace

void PlatformUtilsDesktop::setDesktopCalls(DesktopCalls calls)
{
    // Gaps are filled from a fresh set of real calls, not from the table in use, so an earlier
    // replacement never carries over. Members this platform leaves unset stay empty.
    DesktopCalls real = DesktopCalls::system();
    if (!calls.runProcess)
        calls.runProcess = std::move(real.runProcess);
    if (!calls.shellOpen)
        calls.shellOpen = std::move(real.shellOpen);
    if (!calls.showItems)
        calls.showItems = std::move(real.showItems);
    if (!calls.openUrl)
        calls.openUrl = std::move(real.openUrl);
    currentCalls() = std::move(calls);
}

const DesktopCalls &PlatformUtilsDesktop::desktopCalls()
{
    return currentCalls();
}

QString PlatformUtilsDesktop::getDefaultDownloadDir()
{
    // HOME=/home/u gives /home/u/Downloads/Wispline; an empty HOME gives /Downloads/Wispline.
    QString base = QStringLiteral(".");
    if (qEnvironmentVariableIsSet("HOME"))
        base = qEnvironmentVariable("HOME");
    else if (qEnvironmentVariableIsSet("USERPROFILE"))
        base = qEnvironmentVariable("USERPROFILE");
    // Appended as is: no separator added or removed at the join.
    return base + QDir::toNativeSeparators(QStringLiteral("/Downloads/Wispline"));
}

std::optional<QString> PlatformUtilsDesktop::explorerSelectArgument(const QString &path)
{
    if (path.contains(QLatin1Char('"')))
        return std::nullopt;
    // C:/a b/c.txt becomes /select,"C:\a b\c.txt"; the quotes keep a path with spaces in one
    // piece.
    QString windowsPath = path;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("/select,\"") + windowsPath + QLatin1Char('"');
}

} // namespace wispline
