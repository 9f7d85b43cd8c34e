/*
 * Tells whether stderr is a terminal, and turns echo on stdin off from an EchoOff's construction
 * to its destruction.
 */
#include "cli/terminal.h"

#include <termios.h>
#include <unistd.h>

namespace wispline::cli {

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

EchoOff::EchoOff()
{
    termios t{};
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &t) != 0)
        return;
    m_saved = t.c_lflag;
    t.c_lflag &= ~tcflag_t(ECHO);
    m_changed = ::tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
}

EchoOff::~EchoOff()
{
    // The settings are read afresh so that only the local flags return to their saved value.
    termios t{};
    if (!m_changed || ::tcgetattr(STDIN_FILENO, &t) != 0)
        return;
    t.c_lflag = tcflag_t(m_saved);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

} // namespace wispline::cli
