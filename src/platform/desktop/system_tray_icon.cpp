#include "platform/desktop/system_tray_icon.h"

#include <stdexcept>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace wispline {

namespace {

// How long a tray message stays up, where the desktop lets the application choose.
constexpr int trayMessageMillis = 10000;

} // namespace

SystemTrayIcon::SystemTrayIcon(QObject *parent)
    : TrayIcon(parent)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(new QSystemTrayIcon(this))
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw std::runtime_error("the desktop offers no system tray");
    // QSystemTrayIcon reports activations only; they are mapped onto button events here.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            Q_EMIT pressed(Qt::LeftButton);
            Q_EMIT released(Qt::LeftButton);
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT pressed(Qt::RightButton);
            break;
        default:
            break;
        }
    });
    connect(m_menu.get(), &QMenu::triggered, this,
            [this](QAction *action) { Q_EMIT menuEntryChosen(action->data().toString()); });
}

SystemTrayIcon::~SystemTrayIcon() = default;

void SystemTrayIcon::setIcon(const QString &path)
{
    const QIcon icon(path);
    if (icon.availableSizes().isEmpty())
        throw std::runtime_error("cannot read the tray icon " + path.toStdString());
    m_icon->setIcon(icon);
    m_icon->show();
}

void SystemTrayIcon::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void SystemTrayIcon::setMenu(const QList<TrayMenuEntry> &entries)
{
    m_menu->clear();
    for (const TrayMenuEntry &entry : entries)
        m_menu->addAction(entry.label)->setData(entry.key);
    m_icon->setContextMenu(m_menu.get());
}

void SystemTrayIcon::popUpMenu()
{
    // The desktop opens the context menu set above at its own place on the same right click (as a
    // native menu where the tray is served over D-Bus); opening it here as well would show it twice.
    // Raising the menu lets it take keyboard input where the platform opened it behind the focus.
    if (m_menu->isVisible())
        m_menu->activateWindow();
}

QCoro::Task<> SystemTrayIcon::remove()
{
    m_icon->hide();
    co_return;
}

void SystemTrayIcon::showMessage(const QString &title, const QString &body)
{
    m_icon->showMessage(title, body, QSystemTrayIcon::Information, trayMessageMillis);
}

} // namespace wispline
