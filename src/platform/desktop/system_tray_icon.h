#pragma once

#include <memory>

#include "platform/desktop/tray_icon.h"

class QMenu;
class QSystemTrayIcon;

namespace wispline {

// The tray icon of the desktop, over QSystemTrayIcon.
class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    // Throws std::runtime_error when the desktop offers no tray.
    explicit SystemTrayIcon(QObject *parent = nullptr);
    ~SystemTrayIcon() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setMenu(const QList<TrayMenuEntry> &entries) override;
    void popUpMenu() override;
    QCoro::Task<> remove() override;
    void showMessage(const QString &title, const QString &body) override;

private:
    std::unique_ptr<QMenu> m_menu; // a top-level widget: owned here, not by a QObject parent
    QSystemTrayIcon *m_icon;
};

} // namespace wispline
