#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace wispline {

// One entry of the tray menu: the key the service acts on and the label shown.
struct TrayMenuEntry {
    QString key;
    QString label;
    bool operator==(const TrayMenuEntry &) const = default;
};

// The desktop's tray icon as the tray service uses it; the real one wraps QSystemTrayIcon,
// tests use a fake that records calls and raises events.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Shows the icon read from the file at `path`. Throws std::runtime_error when that fails.
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuEntry> &entries) = 0;
    virtual void popUpMenu() = 0;
    // Takes the icon off the tray; completes once it is gone.
    virtual QCoro::Task<> remove() = 0;
    virtual void showMessage(const QString &title, const QString &body) = 0;

Q_SIGNALS:
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button);
    void menuEntryChosen(const QString &key);
};

} // namespace wispline
