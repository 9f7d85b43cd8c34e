#include "core/network/protocol/json_fields.h"

#include <cmath>
#include <limits>

#include <QByteArray>

#include "core/network/protocol/format_error.h"

namespace wispline::json_fields {

namespace {
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        throw FormatError(QStringLiteral("Expected a JSON object"));
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw FormatError(QStringLiteral("Invalid type for \"%1\": expected %2")
                          .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}
} // namespace

std::optional<QString> text(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "string");
    return toQString(v->get_ref<const std::string &>());
}

std::optional<bool> boolean(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        wrongType(key, "boolean");
    return v->get<bool>();
}

std::optional<qint64> integer(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned())
        return v->get<qint64>();
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            wrongType(key, "64-bit integer");
        return static_cast<qint64>(u);
    }
    wrongType(key, "integer");
}

std::optional<qint64> truncatedNumber(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        if (std::isnan(d))
            wrongType(key, "number");
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(d);
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(u);
    }
    if (v->is_number_integer())
        return v->get<qint64>();
    wrongType(key, "number");
}

const Json *object(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v && !v->is_object())
        wrongType(key, "object");
    return v;
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw FormatError(QStringLiteral("Expected a JSON object for %1").arg(QString::fromUtf8(what)));
}

QString toQString(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

namespace {
// Deeper than any record of ours nests. A body of brackets costs the parser many times its size
// in memory (an array or object per byte), so such text is refused before anything is built.
constexpr int kMaxDepth = 64;

bool nestsTooDeep(const QByteArray &text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}
} // namespace

Json parse(const QByteArray &utf8)
{
    if (nestsTooDeep(utf8))
        throw FormatError(QStringLiteral("Malformed JSON: nested deeper than %1").arg(kMaxDepth));
    try {
        return Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Malformed JSON: %1").arg(QString::fromUtf8(e.what())));
    }
}

QByteArray dump(const Json &value)
{
    // Replace rather than throw on text that is not UTF-8; our own texts always are.
    const std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace wispline::json_fields
