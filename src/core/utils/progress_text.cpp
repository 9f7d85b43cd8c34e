#include "core/utils/progress_text.h"

#include <algorithm>
#include <cmath>

namespace wispline {

TransferFigures TransferFigures::of(qint64 done, qint64 total, qint64 elapsedMs, bool confirmed, qint64 skipped)
{
    TransferFigures f;
    f.done = std::max<qint64>(0, done);
    f.total = std::max<qint64>(0, total);
    if (confirmed) {
        f.percent = 100;
        f.secondsLeft = 0;
    } else {
        f.percent = f.total > 0 ? int(std::min<qint64>(99, f.done * 100 / f.total)) : 0;
    }
    const qint64 moved = std::clamp<qint64>(f.done - skipped, 0, f.done);
    if (elapsedMs >= minSpeedSampleMs && moved > 0) {
        f.bytesPerSecond = double(moved) * 1000.0 / double(elapsedMs);
        if (!confirmed)
            f.secondsLeft = qint64(std::ceil(double(std::max<qint64>(0, f.total - f.done)) / f.bytesPerSecond));
    }
    return f;
}

} // namespace wispline
