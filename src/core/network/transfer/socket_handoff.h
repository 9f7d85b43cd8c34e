#pragma once

#include <QtGlobal>

namespace wispline::socket_handoff {

// The few socket calls the direct TLS path makes itself; each platform has its own file.

// A descriptor of our own for the connection behind `qtDescriptor` (which Qt keeps and closes),
// non-blocking; -1 on failure.
qintptr duplicate(qintptr qtDescriptor);
// Closing then resets the connection instead of ending it: what is still queued is dropped and
// the peer sees a reset, never a clean end that could pass for a finished body.
void resetOnClose(qintptr descriptor);
void close(qintptr descriptor);

} // namespace wispline::socket_handoff
