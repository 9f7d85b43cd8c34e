#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace wispline {

// Thrown when a stored scrambled text does not decode (bad base64 or bad UTF-8).
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed texts are kept as base64 of their UTF-8 bytes XOR-ed with a one-byte key.
class SecureString {
public:
    // Strict base64 (RFC 4648, "=" padding), XOR every byte with key, strict UTF-8.
    static QString decode(const QString &text, quint8 key);
    // The inverse, for the scramble tool and for tests.
    static QString encode(const QString &plain, quint8 key);
};

// Compares two texts over their UTF-16 code units; for equal lengths the time does not depend
// on where they differ.
bool constantTimeEquals(const QString &a, const QString &b);

// Strict UTF-8 decoding: nullopt-like failure reported by the bool.
bool decodeUtf8Strict(const QByteArray &bytes, QString *out);

} // namespace wispline
