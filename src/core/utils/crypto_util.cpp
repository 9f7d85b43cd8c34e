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
    // Padding is required: the stored form is always whole 4-character groups.
    if (!latin1 || text.size() % 4 != 0 || result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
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
    if (a.size() != b.size())
        return false;
    // Accumulate every difference; never stop early, so the time depends on the length only.
    unsigned diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned>(a.at(i).unicode() ^ b.at(i).unicode());
    return diff == 0;
}

} // namespace wispline
