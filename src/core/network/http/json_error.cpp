/*
 * Builds an error body as a JSON object with one field; the char overload decodes UTF-8 and calls
 * the QString one.
 */
#include "core/network/http/json_error.h"

#include "core/network/protocol/json_fields.h"

namespace wispline::http {

QByteArray jsonErrorBody(const QString &message)
{
    Json j = Json::object();
    j["error"] = json_fields::toStd(message);
    return json_fields::dump(j);
}

QByteArray jsonErrorBody(const char *message)
{
    return jsonErrorBody(QString::fromUtf8(message));
}

} // namespace wispline::http
