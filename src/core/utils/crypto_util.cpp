#include "core/utils/crypto_util.h"

#include <QStringDecoder>

namespace wispline {

bool decodeUtf8Strict(const QByteArray &bytes, QString *out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

QString SecureString::decode(const QString &text, quint8 key)
{
    const auto result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Non-Latin-1 input cannot be base64; toLatin1 would have turned it into '?', which the
    // strict decoder refuses, but say so explicitly.
    bool latin1 = true;
    for (QChar c : text)
        latin1 = latin1 && c.unicode() < 0x80;
    if (!latin1 || result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw DecodeError("scrambled constant is not valid base64");
    QByteArray bytes = result.decoded;
    for (auto &b : bytes)
        b = static_cast<char>(static_cast<quint8>(b) ^ key);
    QString plain;
    if (!decodeUtf8Strict(bytes, &plain))
        throw DecodeError("scrambled constant is not valid UTF-8");
    return plain;
}

QString SecureString::encode(const QString &plain, quint8 key)
{
    QByteArray bytes = plain.toUtf8();
    for (auto &b : bytes)
        b = static_cast<char>(static_cast<quint8>(b) ^ key);
    return QString::fromLatin1(bytes.toBase64());
}

bool constantTimeEquals(const QString &a, const QString &b)
{
    // Walk the longer text in full so the time depends on the lengths only.
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned x = i < a.size() ? a.at(i).unicode() : 0u;
        const unsigned y = i < b.size() ? b.at(i).unicode() : 0u;
        diff |= x ^ y;
    }
    return diff == 0;
}

} // namespace wispline
