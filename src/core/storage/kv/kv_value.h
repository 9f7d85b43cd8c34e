#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <utility>
#include <variant>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QDebug;

namespace wispline {

class KvValue;

// A list of values of any kinds, and a map kept as an ordered list of key/value pairs.
using KvList = QList<KvValue>;
using KvMap = QList<std::pair<KvValue, KvValue>>;

// One value of the key-value store: null, integer, floating-point number, boolean, text, bytes,
// typed lists (integers, numbers, booleans, texts), lists of any values, and maps.
// Values are immutable and cheap to copy.
class KvValue {
public:
    // The order matches the alternatives of the underlying variant.
    enum class Type {
        Null,
        Int,
        Double,
        Bool,
        String,
        Bytes,
        IntList,
        DoubleList,
        BoolList,
        StringList,
        List,
        Map,
    };

    KvValue() = default;
    KvValue(std::nullptr_t) {}
    KvValue(bool value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    KvValue(T value) : KvValue(Int64Tag{}, static_cast<qint64>(value)) {}
    KvValue(double value);
    KvValue(const QString &value);
    KvValue(const char16_t *value);
    KvValue(const QByteArray &value);
    KvValue(const QList<qint64> &value);
    KvValue(const QList<double> &value);
    KvValue(const QList<bool> &value);
    KvValue(const QStringList &value);
    KvValue(const KvList &value);
    KvValue(const KvMap &value);
    // A plain char pointer would silently become a bool, and a character an integer; texts must
    // be QString or u"...".
    KvValue(const char *) = delete;
    KvValue(char) = delete;
    KvValue(char8_t) = delete;
    KvValue(char16_t) = delete;
    KvValue(char32_t) = delete;
    KvValue(wchar_t) = delete;

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isBool() const { return type() == Type::Bool; }
    bool isString() const { return type() == Type::String; }
    bool isBytes() const { return type() == Type::Bytes; }
    // Any list kind: IntList, DoubleList, BoolList, StringList or List (not Bytes).
    bool isList() const;
    bool isMap() const { return type() == Type::Map; }

    // Each accessor returns its fallback when the value is of another kind.
    qint64 toInt(qint64 fallback = 0) const;
    // Integers convert to doubles.
    double toDouble(double fallback = 0.0) const;
    bool toBool(bool fallback = false) const;
    QString toString(const QString &fallback = {}) const;
    QByteArray toBytes() const;
    // Any list kind as a list of values; empty for non-lists.
    KvList toList() const;
    // The elements of that kind from any list kind; elements of other kinds are skipped.
    QList<qint64> toIntList() const;
    QList<double> toDoubleList() const;
    QList<bool> toBoolList() const;
    QStringList toStringList() const;
    // The pairs of a map; empty for non-maps.
    KvMap toMap() const;
    // For a map: the value of the first pair whose key is the text `key`; null when absent.
    KvValue value(const QString &key) const;

    // Same kind and same contents. Lists compare element by element whatever their list kind,
    // so a list of texts equals a text list with the same elements. An integer never equals a
    // floating-point number.
    friend bool operator==(const KvValue &a, const KvValue &b);
    friend bool operator!=(const KvValue &a, const KvValue &b) { return !(a == b); }

    // A short readable form for logs and test failures.
    QString debugString() const;

private:
    struct Int64Tag {};
    KvValue(Int64Tag, qint64 value);

    struct ListBox;
    struct MapBox;

    std::variant<std::monostate, qint64, double, bool, QString, QByteArray, QList<qint64>,
                 QList<double>, QList<bool>, QStringList, std::shared_ptr<const ListBox>,
                 std::shared_ptr<const MapBox>>
        m_data;
};

QDebug operator<<(QDebug debug, const KvValue &value);
// Used by QCOMPARE through argument-dependent lookup.
char *toString(const KvValue &value);

} // namespace wispline
