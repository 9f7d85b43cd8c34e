#pragma once

#include <stdexcept>

#include <QString>

#include "core/utils/failure.h"

namespace wispline {

// A failure of the transfer service's own operations (the server cannot start): what() is the
// text of the logs, failure() what the front ends put in the user's words.
class TransferServiceError : public std::runtime_error {
public:
    TransferServiceError(const QString &message, Failure failure)
        : std::runtime_error(message.toStdString())
        , m_failure(std::move(failure))
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    const Failure &failure() const { return m_failure; }

private:
    Failure m_failure;
};

} // namespace wispline
