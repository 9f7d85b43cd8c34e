/*
 * Sets the disposition of SIGPIPE for the whole process, so all threads share it.
 */
#include "core/utils/broken_pipe.h"

#include <csignal>

namespace wispline {

void ignoreBrokenPipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace wispline
