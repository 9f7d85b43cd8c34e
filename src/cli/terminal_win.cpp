#include "cli/terminal.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace wispline::cli {

bool stderrIsTerminal()
{
    // _isatty() is also true for NUL and serial ports; only a console has a console mode.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

EchoOff::EchoOff()
{
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(in, &mode))
        return;
    m_saved = mode;
    m_changed = ::SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
}

EchoOff::~EchoOff()
{
    if (m_changed)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), DWORD(m_saved));
}

} // namespace wispline::cli
