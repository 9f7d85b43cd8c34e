#include "platform/desktop/notification_service.h"

namespace wispline {

NotificationService &NotificationService::instance()
{
    static NotificationService *service = new NotificationService(); // lives as long as the process
    return *service;
}

QCoro::Task<> NotificationService::initialize(std::function<void()> onSelect)
{
    Q_UNUSED(onSelect);
    co_return;
}

} // namespace wispline
