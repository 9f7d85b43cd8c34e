#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace wispline {

// A transfer's figures at one moment, and their short texts. The texts are the same in every
// language (unit symbols and digits), so a sentence of either language can hold them.
struct TransferFigures {
    qint64 done = 0;
    qint64 total = 0;
    double bytesPerSecond = 0; // 0 until something has moved for a while
    std::optional<qint64> secondsLeft;
    int percent = 0;

    // `done` of `total` bytes moved in `elapsedMs` since the transfer was accepted. The percent
    // stays below 100 until `confirmed` (the receiver has answered for the last byte): bytes
    // written to the socket are not bytes received.
    static TransferFigures of(qint64 done, qint64 total, qint64 elapsedMs, bool confirmed);
};

// Below this much time the speed is not worth showing: the first bytes go out in a burst.
inline constexpr qint64 minSpeedSampleMs = 200;

// "0 B", "999 B", "1.0 KB", "12.3 MB", "1.50 GB": binary multiples, as the file managers show them.
QString byteSizeText(qint64 bytes);
// byteSizeText per second: "1.5 MB/s"; "-" when there is no speed yet.
QString byteRateText(double bytesPerSecond);
// "0:05", "12:34", "1:02:03"; "-" when unknown.
QString durationText(std::optional<qint64> seconds);

} // namespace wispline
