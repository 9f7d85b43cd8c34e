#pragma once

#include <optional>

#include <QString>
#include <QtGlobal>

namespace wispline {

// A transfer's figures at one moment, for the CLI and the pages; l10n/formatting writes them.
struct TransferFigures {
    qint64 done = 0;
    qint64 total = 0;
    double bytesPerSecond = 0; // 0 until something has moved for a while
    std::optional<qint64> secondsLeft;
    int percent = 0;

    // `done` of `total` bytes moved in `elapsedMs` since the transfer was accepted. The percent
    // stays below 100 until `confirmed` (the receiver has answered for the last byte): bytes
    // written to the socket are not bytes received. `skipped` of the done bytes did not move (the
    // receiver held them from an interrupted transfer): they count for the percent, not the speed.
    static TransferFigures of(qint64 done, qint64 total, qint64 elapsedMs, bool confirmed, qint64 skipped = 0);
};

// Below this much time the speed is not worth showing: the first bytes go out in a burst.
inline constexpr qint64 minSpeedSampleMs = 200;

} // namespace wispline
