#pragma once

// Frames assembled byte by byte for the key-value store tests, independently of the store's own
// encoder: its own little-endian helpers and its own bitwise CRC-32.

#include <cstring>

#include <QByteArray>
#include <QString>

namespace kvbytes {

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc ^= quint8(ch);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray u8(int v)
{
    return QByteArray(1, char(quint8(v)));
}

inline QByteArray u32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

inline QByteArray f64(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((bits >> (8 * i)) & 0xFF));
    return out;
}

// Count-prefixed UTF-8, as in texts and text lists.
inline QByteArray text(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return u32(quint32(utf8.size())) + utf8;
}

inline QByteArray textKey(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return u8(1) + u8(int(utf8.size())) + utf8;
}

// A whole frame around a key and an optional tagged value: length, body, checksum.
inline QByteArray frame(const QByteArray &keyAndValue)
{
    const QByteArray head = u32(quint32(keyAndValue.size() + 8)) + keyAndValue;
    return head + u32(crc32(head));
}

inline QByteArray intValue(qint64 v)
{
    return u8(1) + f64(double(v));
}

inline QByteArray textValue(const QString &s)
{
    return u8(4) + text(s);
}

} // namespace kvbytes
