#pragma once

#include <QString>
#include <QtGlobal>

namespace wispline::http {

// One accept() on a non-blocking listening socket, with the outcome sorted by what the caller
// should do next.
struct AcceptOutcome {
    enum class Kind {
        accepted, // `descriptor` is a new connection, close-on-exec
        none,     // no connection is waiting
        dropped,  // a connection went away before it could be taken: try the next one
        failed,   // accepting cannot go on for now (out of descriptors or memory): back off
    };
    Kind kind = Kind::none;
    qintptr descriptor = -1;
    QString error; // for `failed`
};

AcceptOutcome acceptConnection(qintptr listener);
void closeDescriptor(qintptr descriptor);

} // namespace wispline::http
