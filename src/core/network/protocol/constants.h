#pragma once

#include <QString>

namespace wispline {

// The fixed values every instance must agree on. Each is decoded from its scrambled form on
// first read and held for the life of the process.
class ProtocolConstants {
public:
    static quint16 port();
    static const QString &multicastAddress();
    static const QString &registerPath();
    static const QString &prepareUploadPath();
    static const QString &uploadPathPrefix();
    // Where a sender says it has stopped the transfer of an accepted offer (a peer without it
    // answers 404).
    static const QString &cancelPath();
    static const QString &headerPin();
    static const QString &headerSessionId();

    // Plain (not scrambled) protocol values.
    static inline constexpr quint16 defaultPort = 53317;
    static QString protocolVersion() { return QStringLiteral("2.0"); }
    static QString jsonContentType() { return QStringLiteral("application/json; charset=utf-8"); }
    static QString octetStreamContentType() { return QStringLiteral("application/octet-stream"); }

    // How many scrambled decodes have run; lets tests see that each member decodes once.
    static int decodeCount();
};

} // namespace wispline
