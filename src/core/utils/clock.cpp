/*
 * Provides the shared system clock and converts its time points to and from QDateTime by way of
 * milliseconds since the Unix epoch.
 */
#include "core/utils/clock.h"

namespace wispline {

namespace {
class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};
} // namespace

const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

QDateTime toLocalDateTime(TimePoint t)
{
    // Anything finer than a millisecond is cut off, so a round trip may not restore the exact time
    // point.
    const auto ms = std::chrono::duration_cast<Millis>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

TimePoint fromDateTime(const QDateTime &dt)
{
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(Millis(dt.toMSecsSinceEpoch()));
}

} // namespace wispline
