#include "cli/terminal.h"

#include <io.h>
#include <windows.h>

namespace wispline::cli {

bool stderrIsTerminal()
{
    return ::_isatty(_fileno(stderr)) != 0;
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
