#pragma once

#include <QString>

namespace wispline {

// The operating system's own text for an error code: errno's on Unix; GetLastError()'s on
// Windows, followed by the number, e.g. "Access is denied. (error 5)".
QString systemErrorText(unsigned long code);

} // namespace wispline
