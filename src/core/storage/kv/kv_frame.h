#pragma once

#include <optional>
#include <variant>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "core/storage/kv/kv_error.h"
#include "core/storage/kv/kv_value.h"

namespace wispline {

// A frame's key: an unsigned 32-bit integer (kind 0) or a text of at most 255 UTF-8 bytes (kind 1).
using KvKey = std::variant<quint32, QString>;

size_t qHash(const KvKey &key, size_t seed = 0);
QString kvKeyDebugString(const KvKey &key);

// One frame read from a collection file. A deletion frame has no value.
struct KvFrame {
    KvKey key;
    std::optional<KvValue> value;
    qint64 offset = 0;  // of the frame in the collection file
    quint32 length = 0; // of the whole frame, length field and checksum included

    bool isDeletion() const { return !value.has_value(); }
};

namespace kvformat {

inline constexpr quint32 kFrameHeaderSize = 4;  // the length field
inline constexpr quint32 kFrameChecksumSize = 4;
inline constexpr quint32 kMinFrameLength = 8;
inline constexpr qsizetype kMaxTextKeyBytes = 255;
// Lists and maps nested deeper than this are refused on both sides, so that reading arbitrary
// bytes cannot exhaust the stack.
inline constexpr int kMaxNestingDepth = 64;

enum KeyKind : quint8 { IntKey = 0, TextKey = 1 };

enum Tag : quint8 {
    NullTag = 0,
    IntTag = 1,
    DoubleTag = 2,
    BoolTag = 3,
    StringTag = 4,
    BytesTag = 5,
    IntListTag = 6,
    DoubleListTag = 7,
    BoolListTag = 8,
    StringListTag = 9,
    ListTag = 10,
    MapTag = 11,
};

// The common reflected CRC-32 (polynomial 0xEDB88320, initial value all ones, final complement).
// Pass the previous result as `crc` to continue over more bytes.
quint32 crc32(QByteArrayView bytes, quint32 crc = 0);

// The tag a value is written with. Lists follow the list-tag rule: a list without nulls whose
// elements are all of one kind gets that kind's typed tag (6 integers, 7 numbers, 8 booleans,
// 9 texts); any other list, the empty generic list included, gets tag 10. Typed lists keep their
// typed tag even when empty; bytes are tag 5.
Tag tagFor(const KvValue &value);

// Appends one tagged value. Throws KvError when the value is nested too deeply.
void writeValue(QByteArray &out, const KvValue &value);
// Reads one tagged value at `pos`, not past `end`, and advances `pos`. Throws KvError with
// "Not enough bytes available." when the value runs past `end`, and with "Cannot read, unknown
// typeId: N. Did you forget to register an adapter?" for tags of 12 and above.
KvValue readValue(QByteArrayView bytes, qsizetype &pos, qsizetype end);

// A complete frame: a value frame, or a deletion frame when `value` is empty. Throws KvError for a
// text key longer than 255 UTF-8 bytes and for values nested too deeply.
QByteArray encodeFrame(const KvKey &key, const std::optional<KvValue> &value);

} // namespace kvformat

// Reads the frames of a collection file held in memory, from offset 0 on.
class KvFrameReader {
public:
    enum class Result {
        Frame,   // a frame was read
        End,     // no bytes left
        Damaged, // the bytes at offset() are not a whole frame with a matching checksum
    };

    explicit KvFrameReader(QByteArrayView bytes);

    // Reads the next frame into `frame`. A frame whose checksum matches but whose key or value
    // cannot be decoded throws KvError ("Unsupported key type. Frame might be corrupted.",
    // "Not enough bytes available.", or the unknown-tag message) and leaves offset() on it.
    Result next(KvFrame *frame);
    // The offset of the next frame to read; after Damaged, the offset of the damaged frame.
    qsizetype offset() const { return m_offset; }

    // After Damaged: moves offset() forward, byte by byte, to the next position where a whole
    // frame with a matching checksum starts that also decodes, so that next() reads on from
    // there. Returns false, with offset() at the end, when there is none. The checksum work of
    // all calls together is bounded by a small multiple of the input's size.
    bool skipDamage();

private:
    // The length of the frame at `pos` when its length field fits and its checksum matches;
    // 0 otherwise.
    quint32 checkedLengthAt(qsizetype pos) const;
    // Decodes the checked frame at `pos`; throws KvError as next() does.
    KvFrame decodeAt(qsizetype pos, quint32 length) const;
    // Cheap tests on the bytes after a length field, so that most positions inside damaged
    // bytes are passed over without computing a checksum.
    bool plausibleFrameAt(qsizetype pos) const;

    QByteArrayView m_bytes;
    qsizetype m_offset = 0;
    qsizetype m_skipBudget; // bytes skipDamage() may still checksum
};

} // namespace wispline
