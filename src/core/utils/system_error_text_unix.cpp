/*
 * Looks the code up with strerror and decodes the local 8-bit text.
 */
#include "core/utils/system_error_text.h"

#include <cstring>

namespace wispline {

QString systemErrorText(unsigned long code)
{
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(code)));
}

} // namespace wispline
