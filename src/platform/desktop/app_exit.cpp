/*
 * Finishes only when the tray service's own exit task has finished.
 */
#include "platform/desktop/app_exit.h"

#include "platform/desktop/tray_service.h"

namespace wispline {

QCoro::Task<> exitApp()
{
    co_await DesktopTrayService::instance().exitApp();
}

} // namespace wispline
