#include "core/utils/content_digest.h"

#include "core/utils/content_digest_avx2.h"

#include <algorithm>

#include <QIODevice>

// Header-only use of the library: nothing to link, the same code on every platform.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace wispline {

struct ContentDigest::State {
    XXH3_state_t xxh;
};

ContentDigest::ContentDigest() : m_state(std::make_unique<State>())
{
    XXH3_128bits_reset(&m_state->xxh);
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::add(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // The digest is a few per cent of each side's CPU on a large file; AVX2 cuts it to a third.
    if (content_digest_avx2::available())
        content_digest_avx2::update(&m_state->xxh, bytes.data(), static_cast<size_t>(bytes.size()));
    else
        XXH3_128bits_update(&m_state->xxh, bytes.data(), static_cast<size_t>(bytes.size()));
}

bool ContentDigest::addFrom(QIODevice &device, qint64 bytes)
{
    QByteArray piece(static_cast<qsizetype>(std::min<qint64>(bytes, 1024 * 1024)), Qt::Uninitialized);
    while (bytes > 0) {
        const qint64 got = device.read(piece.data(), std::min<qint64>(bytes, piece.size()));
        if (got <= 0)
            return false;
        add(QByteArrayView(piece.constData(), got));
        bytes -= got;
    }
    return true;
}

QByteArray ContentDigest::result() const
{
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&m_state->xxh));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), size);
}

} // namespace wispline
