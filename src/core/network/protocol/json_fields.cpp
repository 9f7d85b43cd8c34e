#include "core/network/protocol/json_fields.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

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
// Builds the document from the parser's events, counting as it goes, so that no body costs more
// than the budget: a body of brackets or of millions of empty strings is refused after a bounded
// amount of work. Object members are indexed by name while their object is open; the ordered
// object's own insert searches every earlier member, which makes one large object quadratic.
class BudgetedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BudgetedBuilder(Json &root)
        : m_root(root)
    {
    }

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool value) override { return place(Json(value)); }
    bool number_integer(number_integer_t value) override { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return place(Json(value)); }
    bool string(string_t &value) override { return place(Json(value)); }
    bool binary(binary_t &) override { throw FormatError(QStringLiteral("Malformed JSON: binary value")); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &name) override
    {
        m_open.back().key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const Json::exception &e) override
    {
        throw FormatError(QStringLiteral("Malformed JSON: %1").arg(QString::fromUtf8(e.what())));
    }

private:
    struct Open {
        Json *container;
        std::string key;                                      // of the member being read
        std::unordered_map<std::string, std::size_t> members; // name -> position, objects only
    };

    bool open(Json &&container)
    {
        if (static_cast<int>(m_open.size()) >= json_fields::maxDepth)
            throw FormatError(QStringLiteral("Malformed JSON: nested deeper than %1").arg(json_fields::maxDepth));
        Json *placed = add(std::move(container));
        m_open.push_back(Open{placed, {}, {}});
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    bool place(Json &&value)
    {
        add(std::move(value));
        return true;
    }

    Json *add(Json &&value)
    {
        if (++m_values > json_fields::maxValues)
            throw JsonBudgetExceeded(QStringLiteral("Malformed JSON: more than %1 values").arg(json_fields::maxValues));
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Open &parent = m_open.back();
        if (parent.container->is_array()) {
            auto &array = parent.container->get_ref<Json::array_t &>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // A repeated name keeps its first place and takes the last value, as the ordered
        // object's own insert does.
        auto &object = parent.container->get_ref<Json::object_t &>();
        const auto [at, isNew] = parent.members.try_emplace(parent.key, object.size());
        if (!isNew) {
            Json &member = (object.begin() + static_cast<std::ptrdiff_t>(at->second))->second;
            member = std::move(value);
            return &member;
        }
        object.emplace_back(std::move(parent.key), std::move(value));
        return &object.back().second;
    }

    Json &m_root;
    std::vector<Open> m_open;
    qsizetype m_values = 0;
};
} // namespace

Json parse(const QByteArray &utf8)
{
    // The parser refuses ill-formed UTF-8 itself (stray bytes, overlong forms, surrogates).
    Json root;
    BudgetedBuilder builder(root);
    Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &builder);
    return root;
}

QByteArray dump(const Json &value)
{
    // Replace rather than throw on text that is not UTF-8; our own texts always are.
    const std::string s = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace wispline::json_fields
