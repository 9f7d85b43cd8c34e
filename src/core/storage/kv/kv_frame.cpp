/*
 * Translates between keyed values in memory and checksummed little-endian frames in a byte buffer.
 * On the writing side, encodeFrame() lays down a length, a key, an optional tagged value and a
 * CRC-32, with writeTagged() and writeUntagged() calling each other for nested lists and maps. On
 * the reading side, KvFrameReader first proves a frame's length and checksum, then decodes it
 * through a bounds-checked Cursor with readTagged(). Callers loop on next(); after Damaged the
 * offset stays put, so skipDamage() has to run before reading can go on. Both directions share the
 * tag numbers and the nesting limit, so a change to one side's layout needs the same change on the
 * other.
 */
#include "core/storage/kv/kv_frame.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

// Hashes whichever alternative the key holds. Integer 7 and text "7" remain different keys
// whatever their hashes, because variant equality also compares the alternative.
size_t qHash(const KvKey &key, size_t seed)
{
    if (const auto *i = std::get_if<quint32>(&key))
        return ::qHash(*i, seed);
    return ::qHash(std::get<QString>(key), seed);
}

// Text is quoted so that the integer key 7 and the text key "7" can be told apart in messages.
QString kvKeyDebugString(const KvKey &key)
{
    if (const auto *i = std::get_if<quint32>(&key))
        return QString::number(*i);
    return u'"' + std::get<QString>(key) + u'"';
}

namespace kvformat {

namespace {

// Entry n is the checksum register after shifting the byte n through it, lowest bit first. For n =
// 128, seven plain shifts leave 1, and the eighth shifts that out and yields 0xEDB88320.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

[[noreturn]] void throwNotEnoughBytes()
{
    throw KvError(u"Not enough bytes available."_s);
}

[[noreturn]] void throwTooDeep()
{
    throw KvError(u"Value nested more than %1 levels deep. Frame might be corrupted."_s.arg(
        kMaxNestingDepth));
}

// ---- writing ----

void putU8(QByteArray &out, quint8 v) { out.append(char(v)); }

void putU32(QByteArray &out, quint32 v)
{
    char buf[4];
    qToLittleEndian(v, buf);
    out.append(buf, 4);
}

void putDouble(QByteArray &out, double v)
{
    // Copying the bit pattern keeps negative zero and NaN payloads intact and avoids reading a
    // double through an integer pointer.
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    char buf[8];
    qToLittleEndian(bits, buf);
    out.append(buf, 8);
}

// Counts take 32 bits in the file. A larger one is refused, since cutting it down would make a
// reader take the leftover elements for whatever follows.
void putCount(QByteArray &out, qsizetype n)
{
    if (n > qsizetype(std::numeric_limits<quint32>::max()))
        throw KvError(u"A value of %1 elements or bytes cannot be stored."_s.arg(n));
    putU32(out, quint32(n));
}

void putText(QByteArray &out, const QString &text)
{
    // The stored count is in UTF-8 bytes, not QString characters: "é" is one character but is
    // written with a count of 2.
    const QByteArray utf8 = text.toUtf8();
    putCount(out, utf8.size());
    out.append(utf8);
}

void writeTagged(QByteArray &out, const KvValue &value, int depth);

// Writes a value's content without its tag byte. `depth` is the number of lists and maps around
// the value, 0 at the top, so containers at depths 0 to 63 pass and one at 64 throws.
void writeUntagged(QByteArray &out, const KvValue &value, Tag tag, int depth)
{
    switch (tag) {
    case NullTag:
        return;
    case IntTag:
        // Integers are stored as doubles, which hold them exactly only up to 2^53 in magnitude:
        // 9007199254740993 is written as 9007199254740992.
        putDouble(out, double(value.toInt()));
        return;
    case DoubleTag:
        putDouble(out, value.toDouble());
        return;
    case BoolTag:
        putU8(out, value.toBool() ? 1 : 0);
        return;
    case StringTag:
        putText(out, value.toString());
        return;
    case BytesTag: {
        const QByteArray bytes = value.toBytes();
        putCount(out, bytes.size());
        out.append(bytes);
        return;
    }
    default:
        break;
    }
    // Lists and maps; a generic list may be written with a typed tag, so read elements generically.
    if (depth >= kMaxNestingDepth)
        throwTooDeep();
    if (tag == MapTag) {
        const KvMap pairs = value.toMap();
        // The count is of pairs, not values: a map of 3 pairs is followed by 6 tagged values, key
        // and value in turn.
        putCount(out, pairs.size());
        for (const auto &[k, v] : pairs) {
            writeTagged(out, k, depth + 1);
            writeTagged(out, v, depth + 1);
        }
        return;
    }
    const KvList items = value.toList();
    putCount(out, items.size());
    // Elements of typed lists carry no tag of their own. The integers 1 and 2 take 21 bytes: the
    // list's tag, a 4-byte count and two doubles. Under ListTag they would take 23.
    for (const KvValue &item : items) {
        switch (tag) {
        case IntListTag:
            putDouble(out, double(item.toInt()));
            break;
        case DoubleListTag:
            putDouble(out, item.toDouble());
            break;
        case BoolListTag:
            putU8(out, item.toBool() ? 1 : 0);
            break;
        case StringListTag:
            putText(out, item.toString());
            break;
        default:
            writeTagged(out, item, depth + 1);
            break;
        }
    }
}

void writeTagged(QByteArray &out, const KvValue &value, int depth)
{
    // The tag is worked out once and handed on, so the content is sure to have the layout that the
    // tag byte announces.
    const Tag tag = tagFor(value);
    putU8(out, tag);
    writeUntagged(out, value, tag, depth);
}

// ---- reading; every read checks the bounds first ----

struct Cursor {
    const char *data;
    qsizetype pos;
    // The first position not to be read. For a frame this is where its checksum starts, so a wrong
    // count inside a value cannot run on into the checksum or the next frame.
    qsizetype end;

    qsizetype remaining() const { return end - pos; }
    void need(qsizetype n) const
    {
        // Where qsizetype has 32 bits, a count above 2147483647 converts to a negative number; the
        // first test rejects it.
        if (n < 0 || remaining() < n)
            throwNotEnoughBytes();
    }
    quint8 u8()
    {
        need(1);
        return quint8(data[pos++]);
    }
    quint32 u32()
    {
        need(4);
        // Frames have arbitrary lengths, so fields are often unaligned; the pointer form of
        // qFromLittleEndian() accepts that.
        const quint32 v = qFromLittleEndian<quint32>(data + pos);
        pos += 4;
        return v;
    }
    double f64()
    {
        need(8);
        const quint64 bits = qFromLittleEndian<quint64>(data + pos);
        pos += 8;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QByteArray bytes(quint32 n)
    {
        need(qsizetype(n));
        // This constructor copies the bytes, so a decoded value does not depend on the input
        // buffer staying alive.
        QByteArray out(data + pos, qsizetype(n));
        pos += qsizetype(n);
        return out;
    }
    QString text()
    {
        const quint32 n = u32();
        need(qsizetype(n));
        // Malformed UTF-8 becomes U+FFFD rather than failing the whole collection.
        QString out = QString::fromUtf8(data + pos, qsizetype(n));
        pos += qsizetype(n);
        return out;
    }
    // Checks that `count` elements of at least `minSize` bytes each can still be present, so a
    // count field never makes us allocate more than the bytes at hand justify.
    void needElements(quint32 count, qsizetype minSize) const { need(qsizetype(count) * minSize); }
};

// The stored double truncated toward zero; out-of-range values saturate and NaN reads as 0,
// because converting them directly is undefined.
qint64 truncateToInt(double d)
{
    // NaN must be caught first: it compares false with everything and would fall through to the
    // cast.
    if (std::isnan(d))
        return 0;
    // The bounds are uneven on purpose. 2^63 is one more than the largest qint64 and has to
    // saturate, while -2^63 is itself a valid qint64 and may be cast.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Reads a tag and then the content that writeUntagged() lays out for it, leaving the cursor just
// past the value. On a throw the cursor may stand in the middle of the value.
KvValue readTagged(Cursor &c, int depth)
{
    const quint8 tag = c.u8();
    switch (tag) {
    case NullTag:
        return {};
    case IntTag:
        return KvValue(truncateToInt(c.f64()));
    case DoubleTag:
        return KvValue(c.f64());
    case BoolTag:
        return KvValue(c.u8() != 0);
    case StringTag:
        return KvValue(c.text());
    case BytesTag:
        return KvValue(c.bytes(c.u32()));
    case IntListTag: {
        const quint32 n = c.u32();
        // Must come before reserve(): with 40 bytes left, a count of 1000000 asks for 8000000
        // bytes and throws instead of allocating.
        c.needElements(n, 8);
        QList<qint64> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(truncateToInt(c.f64()));
        return KvValue(out);
    }
    case DoubleListTag: {
        const quint32 n = c.u32();
        c.needElements(n, 8);
        QList<double> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(c.f64());
        return KvValue(out);
    }
    case BoolListTag: {
        const quint32 n = c.u32();
        c.needElements(n, 1);
        QList<bool> out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(c.u8() != 0);
        return KvValue(out);
    }
    case StringListTag: {
        const quint32 n = c.u32();
        // The shortest text is an empty one, which is still a 4-byte count.
        c.needElements(n, 4);
        QStringList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(c.text());
        return KvValue(out);
    }
    case ListTag: {
        // A level of nesting costs only 5 bytes, a tag and a count, so without this check a small
        // input could recurse very deeply.
        if (depth >= kMaxNestingDepth)
            throwTooDeep();
        const quint32 n = c.u32();
        // The smallest element is a null, a bare tag byte; for the same reason a map pair below
        // needs at least 2 bytes.
        c.needElements(n, 1);
        KvList out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            out.append(readTagged(c, depth + 1));
        return KvValue(out);
    }
    case MapTag: {
        if (depth >= kMaxNestingDepth)
            throwTooDeep();
        const quint32 n = c.u32();
        c.needElements(n, 2);
        KvMap out;
        out.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            KvValue key = readTagged(c, depth + 1);
            KvValue value = readTagged(c, depth + 1);
            out.append({std::move(key), std::move(value)});
        }
        return KvValue(out);
    }
    default:
        throw KvError(
            u"Cannot read, unknown typeId: %1. Did you forget to register an adapter?"_s.arg(tag));
    }
}

} // namespace

quint32 crc32(QByteArrayView bytes, quint32 crc)
{
    // Complementing on entry undoes the complement of the previous call's result, which is what
    // lets a checksum continue over several pieces. Empty input returns `crc` unchanged.
    crc = ~crc;
    for (const char ch : bytes)
        crc = kCrcTable[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

Tag tagFor(const KvValue &value)
{
    using Type = KvValue::Type;
    switch (value.type()) {
    case Type::Null:
        return NullTag;
    case Type::Int:
        return IntTag;
    case Type::Double:
        return DoubleTag;
    case Type::Bool:
        return BoolTag;
    case Type::String:
        return StringTag;
    case Type::Bytes:
        return BytesTag;
    case Type::IntList:
        return IntListTag;
    case Type::DoubleList:
        return DoubleListTag;
    case Type::BoolList:
        return BoolListTag;
    case Type::StringList:
        return StringListTag;
    case Type::Map:
        return MapTag;
    case Type::List:
        break;
    }
    const KvList items = value.toList();
    // Has to precede first(), which needs an element to return.
    if (items.isEmpty())
        return ListTag;
    const Type first = items.first().type();
    // One element of another kind is enough for the generic tag: 1 and 2 give IntListTag, 1 and
    // 2.5 give ListTag.
    for (const KvValue &item : items)
        if (item.type() != first)
            return ListTag;
    switch (first) {
    case Type::Int:
        return IntListTag;
    case Type::Double:
        return DoubleListTag;
    case Type::Bool:
        return BoolListTag;
    case Type::String:
        return StringListTag;
    // Lists made up only of nulls, bytes, lists or maps have no typed form, so their elements keep
    // their own tags.
    default:
        return ListTag;
    }
}

void writeValue(QByteArray &out, const KvValue &value)
{
    writeTagged(out, value, 0);
}

KvValue readValue(QByteArrayView bytes, qsizetype &pos, qsizetype end)
{
    if (pos < 0 || end > bytes.size() || pos > end)
        throwNotEnoughBytes();
    Cursor c{bytes.data(), pos, end};
    KvValue value = readTagged(c, 0);
    // Reached only on success; when reading throws, the caller's position is unchanged.
    pos = c.pos;
    return value;
}

// The bytes are length, key kind, key, value if present, checksum. Deleting the text key "ab"
// gives 4 + 1 + 1 + 2 + 4 = 12 bytes, and the length field holds 12.
QByteArray encodeFrame(const KvKey &key, const std::optional<KvValue> &value)
{
    QByteArray out(4, '\0'); // the length, filled in below
    if (const auto *i = std::get_if<quint32>(&key)) {
        putU8(out, IntKey);
        putU32(out, *i);
    } else {
        const QByteArray utf8 = std::get<QString>(key).toUtf8();
        if (utf8.size() > kMaxTextKeyBytes)
            throw KvError(u"Key is %1 UTF-8 bytes long; keys are limited to %2 bytes."_s.arg(
                utf8.size())
                              .arg(kMaxTextKeyBytes));
        putU8(out, TextKey);
        // The length of a text key has a single byte, so the limit of 255 checked above must not
        // be raised without changing the format.
        putU8(out, quint8(utf8.size()));
        out.append(utf8);
    }
    if (value)
        writeValue(out, *value);
    const qsizetype length = out.size() + qsizetype(kFrameChecksumSize);
    if (length > qsizetype(std::numeric_limits<quint32>::max()))
        throw KvError(u"A frame of %1 bytes cannot be stored."_s.arg(length));
    // The length must be in place before the checksum is computed, because the checksum covers it.
    // It already counts the 4 checksum bytes appended next.
    qToLittleEndian(quint32(length), out.data());
    putU32(out, crc32(out));
    return out;
}

} // namespace kvformat

namespace {

// skipDamage() may checksum this many bytes for each byte of the input, all calls together:
// a file crafted so that every position looks like the start of a long frame costs a bounded
// multiple of a plain read, never time quadratic in its size.
constexpr qsizetype skipChecksumBytesPerInputByte = 16;
// ...and at least this many, so that a small file with a large damaged frame is still searched.
constexpr qsizetype minSkipChecksumBytes = 64 * 1024;

} // namespace

// Keeps a view, not a copy: the bytes must outlive the reader. For 1000 bytes the budget is 65536
// + 16000 = 81536.
KvFrameReader::KvFrameReader(QByteArrayView bytes)
    : m_bytes(bytes), m_skipBudget(minSkipChecksumBytes + skipChecksumBytesPerInputByte * bytes.size())
{
}

quint32 KvFrameReader::checkedLengthAt(qsizetype pos) const
{
    using namespace kvformat;
    const qsizetype remaining = m_bytes.size() - pos;
    if (remaining < qsizetype(kFrameHeaderSize))
        return 0;
    const char *start = m_bytes.data() + pos;
    const quint32 length = qFromLittleEndian<quint32>(start);
    // Both tests guard the lines below: a length under 8 could wrap the subtraction, and one
    // beyond the remaining bytes would read past the input. A zero-filled stretch fails here with
    // length 0, so 0 is free to mean failure.
    if (length < kMinFrameLength || qsizetype(length) > remaining)
        return 0;
    const quint32 stored = qFromLittleEndian<quint32>(start + length - kFrameChecksumSize);
    if (crc32(QByteArrayView(start, length - kFrameChecksumSize)) != stored)
        return 0;
    return length;
}

// Relies on checkedLengthAt() having accepted `length`. A matching checksum does not prove the
// content decodes: a frame of 8 bytes has no room for a key and throws at the first read.
KvFrame KvFrameReader::decodeAt(qsizetype pos, quint32 length) const
{
    using namespace kvformat;
    Cursor c{m_bytes.data(), pos + qsizetype(kFrameHeaderSize), pos + qsizetype(length - kFrameChecksumSize)};
    KvFrame out;
    const quint8 kind = c.u8();
    if (kind == IntKey) {
        out.key = c.u32();
    } else if (kind == TextKey) {
        const quint8 n = c.u8();
        c.need(n);
        out.key = QString::fromUtf8(c.data + c.pos, n);
        c.pos += n;
    } else {
        throw KvError(u"Unsupported key type. Frame might be corrupted."_s);
    }
    // A frame that ends right after its key deletes it; bytes after a value are ignored.
    if (c.remaining() > 0)
        out.value = readTagged(c, 0);
    out.offset = pos;
    out.length = length;
    return out;
}

KvFrameReader::Result KvFrameReader::next(KvFrame *frame)
{
    if (m_offset == m_bytes.size())
        return Result::End;
    const quint32 length = checkedLengthAt(m_offset);
    if (length == 0)
        return Result::Damaged;
    *frame = decodeAt(m_offset, length);
    // Advancing only after decodeAt() has returned keeps the offset on a frame that throws, and
    // `*frame` is then left untouched.
    m_offset += length;
    return Result::Frame;
}

bool KvFrameReader::plausibleFrameAt(qsizetype pos) const
{
    using namespace kvformat;
    const qsizetype remaining = m_bytes.size() - pos;
    if (remaining < qsizetype(kMinFrameLength) + 2) // the shortest key is two bytes
        return false;
    const char *start = m_bytes.data() + pos;
    const quint32 length = qFromLittleEndian<quint32>(start);
    if (qsizetype(length) > remaining)
        return false;
    // Where the key ends, counted from the frame's start; the checksum follows or a value does.
    qsizetype keyEnd;
    switch (quint8(start[kFrameHeaderSize])) {
    case IntKey:
        keyEnd = kFrameHeaderSize + 1 + 4;
        break;
    case TextKey:
        // At least 10 bytes remain, so the key's length byte at index 5 can be read before the
        // frame's own length is known to be sensible.
        keyEnd = kFrameHeaderSize + 2 + quint8(start[kFrameHeaderSize + 1]);
        break;
    default:
        return false;
    }
    const qsizetype checksumAt = qsizetype(length) - kFrameChecksumSize;
    // Also turns away lengths that are too small: 0 puts checksumAt at -4, below any key end. Past
    // this line, start[keyEnd] lies inside the frame.
    if (keyEnd > checksumAt)
        return false;
    return keyEnd == checksumAt || quint8(start[keyEnd]) <= MapTag;
}

bool KvFrameReader::skipDamage()
{
    const qsizetype size = m_bytes.size();
    // Starts one byte on, since the frame at the current offset has already failed.
    for (qsizetype pos = m_offset + 1; pos < size; ++pos) {
        if (!plausibleFrameAt(pos))
            continue;
        const qsizetype length = qFromLittleEndian<quint32>(m_bytes.data() + pos);
        if (length > m_skipBudget)
            continue; // shorter frames further on may still be checked
        // Charged before the outcome is known, so candidates that turn out false use up the budget
        // too.
        m_skipBudget -= length;
        const quint32 checked = checkedLengthAt(pos);
        if (checked == 0)
            continue;
        // The decoded frame is dropped; the call only proves that next() will not throw at this
        // position.
        try {
            decodeAt(pos, checked);
        } catch (const KvError &) {
            continue; // checksummed bytes that are no frame of ours: keep looking
        }
        m_offset = pos;
        return true;
    }
    // With the offset at the end, the following next() reports End, so a read loop finishes
    // normally.
    m_offset = size;
    return false;
}

} // namespace wispline
