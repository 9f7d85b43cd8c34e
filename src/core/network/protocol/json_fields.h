#pragma once

#include <optional>

#include <nlohmann/json.hpp>
#include <QString>

#include "core/network/protocol/format_error.h"

namespace wispline {

using Json = nlohmann::ordered_json;

// Text whose document would hold more values than one parse may build.
class JsonBudgetExceeded : public FormatError {
public:
    using FormatError::FormatError;
};

// Typed reads of one member of a JSON object. Absent and null give nullopt; a present value
// of the wrong JSON type throws FormatError naming the key.
namespace json_fields {
std::optional<QString> text(const Json &object, const char *key);
std::optional<bool> boolean(const Json &object, const char *key);
// A JSON integer (not a fraction) that fits in 64 bits.
std::optional<qint64> integer(const Json &object, const char *key);
// Any JSON number truncated toward zero (clamped to the 64-bit range).
std::optional<qint64> truncatedNumber(const Json &object, const char *key);
// A JSON object member; throws when present and not an object.
const Json *object(const Json &object, const char *key);
// Requires the value itself to be an object.
void requireObject(const Json &value, const char *what);

QString toQString(const std::string &utf8);
std::string toStd(const QString &text);

// What one parse may build. Values (containers included) are enough for an offer of the most
// files an offer may hold, about eight values each, plus its sender; no record of ours nests
// deeper than a few levels.
inline constexpr qsizetype maxValues = 10'000 * 8 + 1'000;
inline constexpr int maxDepth = 64;

// Parses UTF-8 JSON text within the budget above. Throws FormatError on malformed text or
// nesting deeper than maxDepth, and JsonBudgetExceeded past maxValues.
Json parse(const QByteArray &utf8);
QByteArray dump(const Json &value);
} // namespace json_fields

} // namespace wispline
