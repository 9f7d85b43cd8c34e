#pragma once

#include <chrono>

#include <QDateTime>

namespace wispline {

using TimePoint = std::chrono::system_clock::time_point;
using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;

// The source of "now" for every rule that depends on time, so tests can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // The process-wide wall clock.
    static const Clock &system();
};

// A clock that only moves when told to; for tests and benchmarks.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56)) : m_now(start) {}
    TimePoint now() const override { return m_now; }
    void set(TimePoint t) { m_now = t; }
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> d)
    {
        m_now += std::chrono::duration_cast<TimePoint::duration>(d);
    }

private:
    TimePoint m_now;
};

// Local date and time with millisecond precision, for display and stored records.
QDateTime toLocalDateTime(TimePoint t);
TimePoint fromDateTime(const QDateTime &dt);

} // namespace wispline
