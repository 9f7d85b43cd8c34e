#pragma once

#include <QHostAddress>
#include <QtGlobal>

struct bio_st; // OpenSSL's BIO

namespace wispline::socket_io {

// The few socket calls the direct TLS paths (the upload client and the server's connections)
// make themselves; each platform has its own file.

// A descriptor of our own for the connection behind `qtDescriptor` (which Qt keeps and closes),
// non-blocking; -1 on failure.
qintptr duplicate(qintptr qtDescriptor);
// False when the descriptor cannot be made non-blocking.
bool makeNonBlocking(qintptr descriptor);
// Small writes go out at once instead of waiting for the peer to acknowledge earlier ones: a
// request written right behind the TLS handshake would otherwise wait for a delayed ACK (40 ms).
void sendWithoutDelay(qintptr descriptor);
// The address of the other end; null when the connection has none (it is gone already).
QHostAddress peerAddress(qintptr descriptor);
// Closing then resets the connection instead of ending it: what is still queued is dropped and
// the peer sees a reset, never a clean end that could pass for a finished body.
void resetOnClose(qintptr descriptor);
// Bytes written to the connection that the peer has not acknowledged yet: still in this computer's
// send buffer or on the way. 0 where the system does not tell.
qint64 unacknowledgedBytes(qintptr descriptor);
void close(qintptr descriptor);

// An OpenSSL BIO that reads and writes the descriptor (and never closes it), for TLS run on it
// directly. A write to a connection the peer has reset fails that write with an error; it never
// raises a signal that would end the process.
bio_st *newSocketBio(qintptr descriptor);

} // namespace wispline::socket_io
