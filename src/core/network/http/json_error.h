#pragma once

#include <QByteArray>
#include <QString>

namespace wispline::http {

// The body of every error answer: {"error": message}, with the message escaped as JSON.
QByteArray jsonErrorBody(const QString &message);
QByteArray jsonErrorBody(const char *message);

} // namespace wispline::http
