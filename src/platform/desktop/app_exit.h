#pragma once

#include <qcoro/qcorotask.h>

namespace wispline {

// Ends the program in order through the process-wide tray service (DesktopTrayService::exitApp).
QCoro::Task<> exitApp();

} // namespace wispline
