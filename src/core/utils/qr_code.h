#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

namespace wispline {

// A QR code as its square of modules, for each front end to draw its own way.
class QrCode {
public:
    // The text encoded at medium error correction (a phone's camera reads a screen reliably at
    // that level); none when it is too long for any QR code or the encoder fails.
    static std::optional<QrCode> encode(const QByteArray &text);

    // Modules per side, without the quiet zone.
    int size() const { return m_size; }
    bool isDark(int x, int y) const;

    // The code as lines of block characters for a terminal, two rows of modules per line, with
    // the four-module quiet zone the standard asks for. Drawn light on dark as a terminal shows
    // text, so `invert` draws dark on light for a light terminal.
    QStringList terminalLines(bool invert = false) const;

    static inline constexpr int quietZoneModules = 4;

private:
    int m_size = 0;
    QByteArray m_dark; // one byte per module, row by row: 1 dark, 0 light
};

} // namespace wispline
