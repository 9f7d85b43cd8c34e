#pragma once

#include <QString>

namespace wispline::cli {

// Prints a share's address (the line scripts read: "share address URL"), its QR code in block
// characters and the line about the certificate warning a browser shows.
void printShareAddress(const QString &url, const QString &fingerprint);

} // namespace wispline::cli
