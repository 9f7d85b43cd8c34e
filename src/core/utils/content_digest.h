#pragma once

#include <memory>

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace wispline {

// The digest that proves a received file is the one that was sent: XXH3 with 128 bits, fed
// piece by piece as the bytes pass (the sender while it reads the file, the receiver while it
// writes it), so it costs no second pass over the file. XXH3 rather than SHA-256: it only has to
// catch damage on the way (the connection itself is authenticated by TLS and the pin), and at
// about 20 GB/s it costs a transfer a few per cent where SHA-256 costs a third on two cores.
class ContentDigest {
public:
    // The name both ends agree on in the offer's answer and the upload's header.
    static inline constexpr char algorithm[] = "xxh3-128";
    // The upload header that says the body ends with a digest, and of which kind.
    static inline constexpr char header[] = "X-Wispline-Digest";
    static inline constexpr qsizetype size = 16;

    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest &) = delete;
    ContentDigest &operator=(const ContentDigest &) = delete;

    void add(QByteArrayView bytes);
    // Adds the next `bytes` bytes read from `device` (a piece at a time); false when fewer could
    // be read.
    bool addFrom(QIODevice &device, qint64 bytes);
    // The digest of everything added so far, in XXH3's canonical (big-endian) byte order.
    QByteArray result() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace wispline
