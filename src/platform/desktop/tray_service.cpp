#include "platform/desktop/tray_service.h"

#include <algorithm>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QScreen>

#include "platform/desktop/app_icon.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/shared_run.h"
#include "platform/desktop/system_tray_icon.h"

namespace wispline {

Q_LOGGING_CATEGORY(lcTray, "wispline.tray")

namespace {

const QString keyShow = QStringLiteral("show");
const QString keyExit = QStringLiteral("exit");

} // namespace

DesktopTrayService::DesktopTrayService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_trayRemoval(new SharedRun(this))
    , m_hookRun(new SharedRun(this))
{
    if (!m_deps.makeTrayIcon)
        m_deps.makeTrayIcon = [] { return std::make_unique<SystemTrayIcon>(); };
    if (!m_deps.terminate)
        m_deps.terminate = [](int status) { QCoreApplication::exit(status); };
    if (m_deps.tempDir.isEmpty())
        m_deps.tempDir = QDir::tempPath();
}

DesktopTrayService::~DesktopTrayService() = default;

DesktopTrayService &DesktopTrayService::instance()
{
    // Never deleted: it lives as long as the process. Its tray icon holds a menu widget, which
    // must go before the application object does, so it is released when the event loop ends.
    static DesktopTrayService *service = [] {
        auto *s = new DesktopTrayService();
        connect(qApp, &QCoreApplication::aboutToQuit, s, [s] { s->_releaseTray(); });
        return s;
    }();
    return *service;
}

QString DesktopTrayService::toolTipText(bool isChinese)
{
    return isChinese ? QStringLiteral("羽渡 Wispline") : QStringLiteral("Wispline");
}

QList<TrayMenuEntry> DesktopTrayService::menuEntries(bool isChinese)
{
    return {
        {keyShow, isChinese ? QStringLiteral("显示主窗口") : QStringLiteral("Show Window")},
        {keyExit, isChinese ? QStringLiteral("退出") : QStringLiteral("Exit")},
    };
}

QCoro::Task<> DesktopTrayService::initialize(MainWindow &window, bool closeToTray, bool isChinese, bool minimizeToTray)
{
    m_closeToTray = closeToTray;
    m_isChinese = isChinese;
    m_minimizeToTray = minimizeToTray;

    m_window = &window;
    window.setCloseInterception(true);
    connect(&window, &MainWindow::closeRequested, this, &DesktopTrayService::onWindowClose, Qt::UniqueConnection);
    connect(&window, &MainWindow::minimizeRequested, this, &DesktopTrayService::onWindowMinimize, Qt::UniqueConnection);
    _setUpWindow(window);
    _setUpTray();
    co_return;
}

void DesktopTrayService::followSettings(const SettingsRepoNotifier &settings)
{
    disconnect(m_settingsFollowed);
    m_settingsFollowed = connect(&settings, &SettingsRepoNotifier::changed, this,
                                 [this, &settings](SettingsRepoNotifier::Key key) {
                                     if (key == SettingsRepoNotifier::Key::closeToTray)
                                         setCloseToTray(settings.state().closeToTray());
                                     else if (key == SettingsRepoNotifier::Key::minimizeToTray)
                                         setMinimizeToTray(settings.state().minimizeToTray());
                                 });
}

void DesktopTrayService::_setUpWindow(MainWindow &window)
{
    window.setWindowState(window.windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window.setMinimumSize(windowMinimumSize);
    window.resize(windowSize);
    if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), windowSize);
        frame.moveCenter(available.center());
        // On a screen smaller than the window, keep its title bar on the screen so it can be moved.
        frame.moveTopLeft(QPoint(std::max(frame.left(), available.left()), std::max(frame.top(), available.top())));
        window.move(frame.topLeft());
    }
    window.setWindowTitle(QStringLiteral("羽渡 Wispline"));
    window.setWindowIcon(appIcon());
    window.show();
    window.raise();
    window.activateWindow();
}

void DesktopTrayService::_setUpTray()
{
    try {
        const QString path = _extractTrayIcon();
        std::unique_ptr<TrayIcon> icon = m_deps.makeTrayIcon();
        if (!icon)
            throw std::runtime_error("no tray icon was made");
        connect(icon.get(), &TrayIcon::pressed, this, [this](Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                _showMainWindow();
            else if (button == Qt::RightButton && m_trayIcon)
                m_trayIcon->popUpMenu();
        });
        connect(icon.get(), &TrayIcon::released, this, [this](Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                _showMainWindow();
        });
        connect(icon.get(), &TrayIcon::menuEntryChosen, this, &DesktopTrayService::_onMenuEntry);
        icon->setIcon(path);
        m_trayIcon = std::move(icon);
        _applyMenuAndToolTip();
        m_ready = true;
    } catch (const std::exception &e) {
        qCWarning(lcTray).noquote() << QStringLiteral("托盘初始化失败: ") + QString::fromStdString(e.what());
    }
}

QString DesktopTrayService::_extractTrayIcon()
{
    QFile asset(trayIconResource());
    if (!asset.open(QIODevice::ReadOnly))
        throw std::runtime_error("the tray icon asset is missing");
    const QByteArray bytes = asset.readAll();
    const QString path = QDir(m_deps.tempDir).filePath(QStringLiteral("tray_icon.ico"));
    // Written aside and renamed over the old copy: an earlier copy is replaced whole (even a
    // read-only one), and a crash never leaves half an icon behind. commit() flushes to disk.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
    return path;
}

void DesktopTrayService::_applyMenuAndToolTip()
{
    m_trayIcon->setToolTip(toolTipText(m_isChinese));
    m_trayIcon->setMenu(menuEntries(m_isChinese));
}

void DesktopTrayService::_releaseTray()
{
    m_ready = false;
    m_trayIcon.reset();
}

QCoro::Task<> DesktopTrayService::updateLocale(bool isChinese)
{
    m_isChinese = isChinese;
    if (m_ready && m_trayIcon)
        _applyMenuAndToolTip();
    co_return;
}

void DesktopTrayService::_onMenuEntry(const QString &key)
{
    if (key == keyShow)
        _showMainWindow();
    else if (key == keyExit)
        _confirmThenExit(ExitRequest::trayMenu);
}

void DesktopTrayService::onWindowClose()
{
    if (!m_window || !m_window->closeInterception())
        return;
    // Hiding needs the tray to come back from; without it a close ends the program, as it would
    // with close-to-tray off, rather than leaving a process nobody can reach.
    if (m_closeToTray && m_ready) {
        m_window->hide();
        return;
    }
    _confirmThenExit(ExitRequest::windowClose);
}

void DesktopTrayService::onWindowMinimize()
{
    // Hidden once the state change is over: hiding from inside it can leave the taskbar entry
    // behind on some platforms, and showMinimized() would show the window again right after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_minimizeToTray && m_ready && m_window && m_window->isMinimized())
                m_window->hide();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> DesktopTrayService::_confirmThenExit(ExitRequest request)
{
    // One question at a time: a second close while the first is unanswered adds nothing.
    if (m_confirming)
        co_return;
    bool confirmed = true;
    if (m_confirmExit) {
        QPointer<DesktopTrayService> self(this);
        m_confirming = true;
        try {
            confirmed = co_await m_confirmExit(request);
        } catch (...) {
            confirmed = false; // a question that could not be asked is no consent to quit
        }
        if (!self)
            co_return;
        m_confirming = false;
    }
    if (confirmed)
        co_await exitApp();
}

void DesktopTrayService::_showMainWindow()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopTrayService::bringToFront()
{
    _showMainWindow();
}

void DesktopTrayService::showTrayMessage(const QString &title, const QString &body)
{
    if (m_ready && m_trayIcon)
        m_trayIcon->showMessage(title, body);
}

QCoro::Task<> DesktopTrayService::exitApp()
{
    QPointer<DesktopTrayService> self(this);
    if (m_window)
        m_window->hide();
    if (TrayIcon *icon = m_trayIcon.get()) {
        m_trayRemoval->start([icon] { return icon->remove(); });
        co_await m_trayRemoval->waitAtMost(trayRemovalLimit);
        if (!self)
            co_return;
    }
    if (m_exitHook) {
        m_hookRun->start(m_exitHook);
        co_await m_hookRun->waitAtMost(exitHookLimit);
        if (!self)
            co_return;
    }
    if (m_terminated)
        co_return;
    m_terminated = true;
    m_deps.terminate(0);
}

} // namespace wispline
