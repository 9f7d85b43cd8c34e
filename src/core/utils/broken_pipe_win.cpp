#include "core/utils/broken_pipe.h"

namespace wispline {

// Windows sockets report a broken connection as an error of the call; no signal is raised.
void ignoreBrokenPipe()
{
}

} // namespace wispline
