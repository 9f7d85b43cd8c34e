#include "core/storage/kv/kv_frame.h"

namespace wispline {
// Placeholder while the format is being written.
size_t qHash(const KvKey &key, size_t seed)
{
    if (const auto *i = std::get_if<quint32>(&key))
        return ::qHash(*i, seed);
    return ::qHash(std::get<QString>(key), seed);
}
QString kvKeyDebugString(const KvKey &) { return {}; }
namespace kvformat {
quint32 crc32(QByteArrayView, quint32 crc) { return crc; }
Tag tagFor(const KvValue &) { return NullTag; }
void writeValue(QByteArray &, const KvValue &) {}
KvValue readValue(QByteArrayView, qsizetype &, qsizetype) { return {}; }
QByteArray encodeFrame(const KvKey &, const std::optional<KvValue> &) { return {}; }
} // namespace kvformat
KvFrameReader::Result KvFrameReader::next(KvFrame *) { return Result::End; }
} // namespace wispline
