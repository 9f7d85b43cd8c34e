/*
 * Has Windows look up the message for a code, copies it into a QString and appends the number.
 */
#include "core/utils/system_error_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

QString systemErrorText(unsigned long code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer it allocated, hence the address of buffer and
    // the cast. No arguments are passed, so inserts must be ignored.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, static_cast<DWORD>(code), 0,
                                          reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // The system's texts end with a full stop and a line break.
    const QString text = length ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed() : QString();
    // The buffer belongs to the caller and may go now that text holds a copy.
    if (buffer)
        ::LocalFree(buffer);
    // A code without a system text still yields its number.
    if (text.isEmpty())
        return u"error %1"_s.arg(code);
    return u"%1 (error %2)"_s.arg(text).arg(code);
}

} // namespace wispline
