#include "core/utils/qr_code.h"

#include <memory>

#include <qrencode.h>

namespace wispline {

std::optional<QrCode> QrCode::encode(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Version 0: the smallest that holds the text.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    QrCode result;
    result.m_size = code->width;
    const qsizetype modules = qsizetype(code->width) * code->width;
    result.m_dark.resize(modules);
    // The encoder's lowest bit of each byte is the module's colour; the rest say what it is part of.
    for (qsizetype i = 0; i < modules; ++i)
        result.m_dark[i] = static_cast<char>(code->data[i] & 1);
    return result;
}

bool QrCode::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_size || y >= m_size)
        return false; // the quiet zone
    return m_dark.at(qsizetype(y) * m_size + x) != 0;
}

QStringList QrCode::terminalLines(bool invert) const
{
    // A terminal draws text light on dark: a dark module is a blank cell, a light one a full
    // block, so the code reads as dark on light to a camera. Two module rows per line, each cell
    // split into its upper and lower half.
    static const QChar full(0x2588);
    static const QChar upper(0x2580);
    static const QChar lower(0x2584);
    static const QChar blank(u' ');
    QStringList lines;
    const int from = -quietZoneModules;
    const int to = m_size + quietZoneModules;
    for (int y = from; y < to; y += 2) {
        QString line;
        line.reserve(to - from);
        for (int x = from; x < to; ++x) {
            const bool top = isDark(x, y) == invert;        // drawn: a light module
            const bool bottom = (y + 1 < to) && isDark(x, y + 1) == invert;
            line.append(top && bottom ? full : top ? upper : bottom ? lower : blank);
        }
        lines.append(line);
    }
    return lines;
}

} // namespace wispline
