#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include "core/storage/settings_repository.h"
#include "core/utils/clock.h"
#include "platform/desktop/tray_icon.h"

namespace wispline {

class MainWindow;
class SharedRun;

// Why the program is about to end, for the shell's confirmation question.
enum class ExitRequest { windowClose, trayMenu };

// Sets up the main window and the tray icon, decides what the window's close and minimise
// requests do, and ends the program in order (exitApp). One per process (instance()); tests
// make their own with fake dependencies.
class DesktopTrayService final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize windowSize{1100, 720};
    static constexpr QSize windowMinimumSize{800, 600};
    // The bounded waits of exitApp.
    static constexpr Millis trayRemovalLimit{300};
    static constexpr Millis exitHookLimit{800};

    // The collaborators; each left empty gets the real one.
    struct Dependencies {
        std::function<std::unique_ptr<TrayIcon>()> makeTrayIcon; // the desktop's tray icon
        std::function<void(int)> terminate;                      // QCoreApplication::exit
        QString tempDir;                                         // QDir::tempPath()
    };
    using ExitConfirmation = std::function<QCoro::Task<bool>(ExitRequest)>;

    explicit DesktopTrayService(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~DesktopTrayService() override;

    // The process-wide service, created on first use with the real dependencies.
    static DesktopTrayService &instance();

    // Stores the options, takes over the window's close and minimise requests, sizes, centres and
    // shows the window, then sets up the tray. A tray that cannot be set up is logged and
    // leaves isReady() false; initialize still completes normally.
    QCoro::Task<> initialize(MainWindow &window, bool closeToTray, bool isChinese, bool minimizeToTray);
    // Tooltip and menu in the other language, at once when the tray is up.
    QCoro::Task<> updateLocale(bool isChinese);

    void setCloseToTray(bool value) { m_closeToTray = value; }
    bool closeToTray() const { return m_closeToTray; }
    bool minimizeToTray() const { return m_minimizeToTray; }
    void setMinimizeToTray(bool value) { m_minimizeToTray = value; }
    bool isChinese() const { return m_isChinese; }
    bool isReady() const { return m_ready; }
    // From now on the two tray options follow the stored settings whenever they change (instead
    // of any settings followed before).
    void followSettings(const SettingsRepoNotifier &settings);

    // The shutdown sequence, run by exitApp before the process ends.
    void setExitHook(std::function<QCoro::Task<>()> hook) { m_exitHook = std::move(hook); }
    // Asked before a close request ends the program and before the tray menu's exit; unset
    // means yes. The shell shows its dialog here.
    void setExitConfirmation(ExitConfirmation confirm) { m_confirmExit = std::move(confirm); }

    // Hides the window, removes the tray icon (waiting at most 300 ms), runs the exit hook
    // (waiting at most 800 ms; failures ignored) and terminates with status 0. A second call while
    // one runs shares the same removal and hook; terminate is called once.
    QCoro::Task<> exitApp();

    // For an event that must reach the user (an incoming offer): the window comes back, restored,
    // raised and focused; the tray message is shown when the tray is up.
    void bringToFront();
    void showTrayMessage(const QString &title, const QString &body);

    // Window events (connected by initialize).
    void onWindowClose();
    void onWindowMinimize();
    // Restores the window if minimised, shows it and gives it the focus.
    void _showMainWindow();

    // The tray texts of each language.
    static QString toolTipText(bool isChinese);
    static QList<TrayMenuEntry> menuEntries(bool isChinese);

private:
    void _setUpWindow(MainWindow &window);
    void _setUpTray();
    QString _extractTrayIcon();
    void _applyMenuAndToolTip();
    void _releaseTray();
    void _onMenuEntry(const QString &key);
    QCoro::Task<> _confirmThenExit(ExitRequest request);

    Dependencies m_deps;
    QPointer<MainWindow> m_window;
    std::unique_ptr<TrayIcon> m_trayIcon;
    bool m_closeToTray = true;
    bool m_minimizeToTray = true;
    bool m_isChinese = true;
    bool m_ready = false;
    bool m_confirming = false;
    bool m_terminated = false;
    std::function<QCoro::Task<>()> m_exitHook;
    ExitConfirmation m_confirmExit;
    QMetaObject::Connection m_settingsFollowed;
    SharedRun *m_trayRemoval;
    SharedRun *m_hookRun;
};

} // namespace wispline
