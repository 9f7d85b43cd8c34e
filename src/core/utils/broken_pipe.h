#pragma once

namespace wispline {

// Called first thing in main of every program that writes to sockets: a write to a connection the
// peer has already reset must fail that write (EPIPE), not end the process. Nothing to do where
// the system raises no such signal.
void ignoreBrokenPipe();

} // namespace wispline
