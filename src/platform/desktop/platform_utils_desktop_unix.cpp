// Linux and other free desktops: the file manager over D-Bus, documents through QDesktopServices.
#include "platform/desktop/platform_utils_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <qcoro/qcorosignal.h>

namespace wispline {

namespace {

// A file manager that has not answered by then is not going to show the file.
constexpr int fileManagerCallTimeoutMs = 10000;

QCoro::Task<bool> showItemsOverDBus(QStringList uris)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString(); // no startup notification id
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, fileManagerCallTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return !watcher.isError();
}

} // namespace

DesktopCalls DesktopCalls::system()
{
    DesktopCalls calls;
    calls.showItems = showItemsOverDBus;
    calls.openUrl = [](QUrl url) { return QDesktopServices::openUrl(url); };
    return calls;
}

QCoro::Task<bool> PlatformUtilsDesktop::revealInFileManager(QString path)
{
    try {
        const DesktopCalls calls = desktopCalls(); // a copy: the calls in use may change while waiting
        const QStringList uris{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)};
        if (co_await calls.showItems(uris))
            co_return true;
        // No file manager on the bus that shows items: open the folder instead, without the selection.
        if (path.isEmpty())
            co_return false;
        co_return calls.openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> PlatformUtilsDesktop::openInDefaultApp(QString path)
{
    try {
        co_return desktopCalls().openUrl(QUrl::fromLocalFile(path));
    } catch (...) {
        co_return false;
    }
}

} // namespace wispline
