#include "core/utils/progress_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wispline {

TransferFigures TransferFigures::of(qint64 done, qint64 total, qint64 elapsedMs, bool confirmed)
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
    if (elapsedMs >= minSpeedSampleMs && f.done > 0) {
        f.bytesPerSecond = double(f.done) * 1000.0 / double(elapsedMs);
        if (!confirmed)
            f.secondsLeft = qint64(std::ceil(double(std::max<qint64>(0, f.total - f.done)) / f.bytesPerSecond));
    }
    return f;
}

QString byteSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return u"%1 B"_s.arg(std::max<qint64>(0, bytes));
    static const char16_t *const units[] = {u"KB", u"MB", u"GB", u"TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    // Two decimals from GB on: a tenth of a GB is a lot of bytes to hide.
    return u"%1 %2"_s.arg(value, 0, 'f', unit >= 2 ? 2 : 1).arg(QString::fromUtf16(units[unit]));
}

QString byteRateText(double bytesPerSecond)
{
    if (!(bytesPerSecond > 0))
        return u"-"_s;
    return byteSizeText(qint64(bytesPerSecond)) + u"/s"_s;
}

QString durationText(std::optional<qint64> seconds)
{
    if (!seconds || *seconds < 0)
        return u"-"_s;
    const qint64 h = *seconds / 3600;
    const qint64 m = (*seconds / 60) % 60;
    const qint64 s = *seconds % 60;
    if (h > 0)
        return u"%1:%2:%3"_s.arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return u"%1:%2"_s.arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace wispline
