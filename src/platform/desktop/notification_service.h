#pragma once

#include <functional>

#include <QObject>
#include <qcoro/qcorotask.h>

namespace wispline {

// The desktop-notification service. The desktop shows no notifications: initialize registers
// nothing and the service stays uninitialised; it exists so the shell's start-up reads the same
// on every platform.
class NotificationService final : public QObject {
    Q_OBJECT
public:
    static NotificationService &instance();

    // `onSelect` would run when the user activates a notification; it is not kept.
    QCoro::Task<> initialize(std::function<void()> onSelect);
    bool isInitialized() const { return m_initialized; }

private:
    NotificationService() = default;
    bool m_initialized = false;
};

} // namespace wispline
