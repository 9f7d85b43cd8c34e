#pragma once

#include <stdexcept>

#include <QString>

namespace wispline {

// Raised by the key-value store: unreadable frames, unwritable keys, files that cannot be
// opened or locked. what() is the UTF-8 form of message().
class KvError : public std::runtime_error {
public:
    explicit KvError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Raised when another holder (usually another process) has the collection's lock.
class KvLockedError : public KvError {
public:
    using KvError::KvError;
};

} // namespace wispline
