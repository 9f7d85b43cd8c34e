#pragma once

#include <stdexcept>

#include <QString>

namespace wispline {

// A failure of the transfer service's own operations (the server cannot start).
class TransferServiceError : public std::runtime_error {
public:
    explicit TransferServiceError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace wispline
