#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace wispline {

// A wire record that cannot be read. what() is the exact English message (UTF-8).
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit FormatError(const std::string &message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace wispline
