/*
 * Implements a value whose kind is the index of the active variant alternative. Scalars and typed
 * lists sit directly in the variant; general lists and maps sit in constant boxes that copies
 * share. Accessors test the alternative and fall back instead of throwing, and the typed list
 * conversions, mixed-kind equality and debug text go through toList().
 */
#include "core/storage/kv/kv_value.h"

#include <QDebug>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

// KvList holds KvValue itself, so the header only declares this box and the variant stores a
// shared pointer to it. The pointer is to const because several values may share one box.
struct KvValue::ListBox {
    KvList items;
};

struct KvValue::MapBox {
    KvMap pairs;
};

KvValue::KvValue(bool value) : m_data(value) {}
// The header's integral template casts to qint64 before delegating here, so an unsigned 64-bit
// value past the signed range wraps: 18446744073709551615 is stored as -1.
KvValue::KvValue(Int64Tag, qint64 value) : m_data(value) {}
KvValue::KvValue(double value) : m_data(value) {}
KvValue::KvValue(const QString &value) : m_data(value) {}
// Reads up to the terminating zero, so text behind an embedded zero is not taken.
KvValue::KvValue(const char16_t *value) : m_data(QString::fromUtf16(value)) {}
KvValue::KvValue(const QByteArray &value) : m_data(value) {}
KvValue::KvValue(const QList<qint64> &value) : m_data(value) {}
KvValue::KvValue(const QList<double> &value) : m_data(value) {}
KvValue::KvValue(const QList<bool> &value) : m_data(value) {}
KvValue::KvValue(const QStringList &value) : m_data(value) {}
KvValue::KvValue(const KvList &value) : m_data(std::make_shared<const ListBox>(ListBox{value})) {}
KvValue::KvValue(const KvMap &value) : m_data(std::make_shared<const MapBox>(MapBox{value})) {}

bool KvValue::isList() const
{
    switch (type()) {
    case Type::IntList:
    case Type::DoubleList:
    case Type::BoolList:
    case Type::StringList:
    case Type::List:
        return true;
    default:
        return false;
    }
}

// Doubles are not truncated: toInt(7) on a stored 2.5 returns 7.
qint64 KvValue::toInt(qint64 fallback) const
{
    if (const auto *v = std::get_if<qint64>(&m_data))
        return *v;
    return fallback;
}

double KvValue::toDouble(double fallback) const
{
    if (const auto *v = std::get_if<double>(&m_data))
        return *v;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (const auto *v = std::get_if<qint64>(&m_data))
        return static_cast<double>(*v);
    return fallback;
}

bool KvValue::toBool(bool fallback) const
{
    if (const auto *v = std::get_if<bool>(&m_data))
        return *v;
    return fallback;
}

QString KvValue::toString(const QString &fallback) const
{
    if (const auto *v = std::get_if<QString>(&m_data))
        return *v;
    return fallback;
}

QByteArray KvValue::toBytes() const
{
    if (const auto *v = std::get_if<QByteArray>(&m_data))
        return *v;
    return {};
}

namespace {

// The element type picks the KvValue constructor, so qint64 elements become Int values, bool
// elements Bool values, and so on.
template <typename T>
KvList toValues(const QList<T> &items)
{
    KvList out;
    out.reserve(items.size());
    for (const T &item : items)
        out.append(KvValue(item));
    return out;
}

} // namespace

KvList KvValue::toList() const
{
    // Each std::get relies on type() naming the active alternative; if the enum and the variant
    // got out of order, it would throw std::bad_variant_access.
    switch (type()) {
    case Type::IntList:
        return toValues(std::get<QList<qint64>>(m_data));
    case Type::DoubleList:
        return toValues(std::get<QList<double>>(m_data));
    case Type::BoolList:
        return toValues(std::get<QList<bool>>(m_data));
    case Type::StringList:
        return toValues(std::get<QStringList>(m_data));
    case Type::List:
        return std::get<std::shared_ptr<const ListBox>>(m_data)->items;
    default:
        return {};
    }
}

QList<qint64> KvValue::toIntList() const
{
    if (const auto *v = std::get_if<QList<qint64>>(&m_data))
        return *v;
    QList<qint64> out;
    // Filtering closes the gaps, so positions can shift: the general list [1, 2.5, 3] gives [1,
    // 3]. A non-list gives an empty result through toList().
    for (const KvValue &item : toList())
        if (item.isInt())
            out.append(item.toInt());
    return out;
}

QList<double> KvValue::toDoubleList() const
{
    if (const auto *v = std::get_if<QList<double>>(&m_data))
        return *v;
    QList<double> out;
    for (const KvValue &item : toList())
        if (item.isDouble())
            out.append(item.toDouble());
    return out;
}

QList<bool> KvValue::toBoolList() const
{
    if (const auto *v = std::get_if<QList<bool>>(&m_data))
        return *v;
    QList<bool> out;
    for (const KvValue &item : toList())
        if (item.isBool())
            out.append(item.toBool());
    return out;
}

QStringList KvValue::toStringList() const
{
    if (const auto *v = std::get_if<QStringList>(&m_data))
        return *v;
    QStringList out;
    for (const KvValue &item : toList())
        if (item.isString())
            out.append(item.toString());
    return out;
}

KvMap KvValue::toMap() const
{
    if (const auto *v = std::get_if<std::shared_ptr<const MapBox>>(&m_data))
        return (*v)->pairs;
    return {};
}

// Scans the pairs in order, so the cost grows with the map and a later duplicate key is never
// reached. An integer key 1 does not match the text "1". A null result can also be a stored null.
KvValue KvValue::value(const QString &key) const
{
    if (const auto *v = std::get_if<std::shared_ptr<const MapBox>>(&m_data)) {
        for (const auto &[k, item] : (*v)->pairs)
            if (k.isString() && k.toString() == key)
                return item;
    }
    return {};
}

bool operator==(const KvValue &a, const KvValue &b)
{
    using Type = KvValue::Type;
    if (a.type() != b.type()) {
        // Unpacked elements keep their kinds: IntList [1] equals the general list [1] but not
        // DoubleList [1.0]. Two empty lists are equal whatever their kinds.
        if (a.isList() && b.isList())
            return a.toList() == b.toList();
        return false;
    }
    switch (a.type()) {
    case Type::List: {
        const auto &x = std::get<std::shared_ptr<const KvValue::ListBox>>(a.m_data);
        const auto &y = std::get<std::shared_ptr<const KvValue::ListBox>>(b.m_data);
        // Copies sharing a box are equal without a look inside, which saves the deep comparison.
        return x == y || x->items == y->items;
    }
    case Type::Map: {
        const auto &x = std::get<std::shared_ptr<const KvValue::MapBox>>(a.m_data);
        const auto &y = std::get<std::shared_ptr<const KvValue::MapBox>>(b.m_data);
        // Pairs are compared by position, so {"a": 1, "b": 2} differs from {"b": 2, "a": 1}.
        return x == y || x->pairs == y->pairs;
    }
    default:
        // General lists and maps must not reach this line: the variant would compare their shared
        // pointers by address, not by contents.
        return a.m_data == b.m_data;
    }
}

QString KvValue::debugString() const
{
    auto join = [](const KvList &items) {
        QStringList parts;
        for (const KvValue &item : items)
            parts.append(item.debugString());
        return parts.join(u", "_s);
    };
    switch (type()) {
    case Type::Null:
        return u"null"_s;
    case Type::Int:
        return QString::number(toInt());
    case Type::Double:
        // 17 significant digits tell any two different doubles apart, and the suffix marks the
        // kind: 1.0 prints as 1d, the integer 1 as 1.
        return QString::number(toDouble(), 'g', 17) + u'd';
    case Type::Bool:
        return toBool() ? u"true"_s : u"false"_s;
    case Type::String:
        return u'"' + toString() + u'"';
    case Type::Bytes:
        return u"bytes("_s + QString::fromLatin1(toBytes().toHex()) + u')';
    case Type::IntList:
        return u"ints["_s + join(toList()) + u']';
    case Type::DoubleList:
        return u"doubles["_s + join(toList()) + u']';
    case Type::BoolList:
        return u"bools["_s + join(toList()) + u']';
    case Type::StringList:
        return u"texts["_s + join(toList()) + u']';
    case Type::List:
        return u'[' + join(toList()) + u']';
    case Type::Map: {
        QStringList parts;
        for (const auto &[k, v] : toMap())
            parts.append(k.debugString() + u": "_s + v.debugString());
        return u'{' + parts.join(u", "_s) + u'}';
    }
    }
    return {};
}

QDebug operator<<(QDebug debug, const KvValue &value)
{
    // Restores the stream's settings on return, so noquote() does not leak into what the caller
    // prints next.
    QDebugStateSaver saver(debug);
    debug.noquote() << value.debugString();
    return debug;
}

char *toString(const KvValue &value)
{
    // The copy outlives the temporary UTF-8 buffer; the caller owns it and must free it with
    // delete[].
    return qstrdup(value.debugString().toUtf8().constData());
}

} // namespace wispline
