#include "core/security/pin_lockout.h"

namespace wispline {

using std::chrono::duration_cast;

PinLockout::PinLockout(const Clock &clock)
    : m_clock(clock)
{
}

void PinLockout::forgetOld(TimePoint now)
{
    // Only addresses that sent a wrong PIN in the last window or are locked are kept, so spoofed
    // or many addresses cost memory for at most one window.
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        AddressRecord &r = it.value();
        r.wrongPins.removeIf([&](TimePoint t) { return duration_cast<Micros>(now - t) > wrongPinWindow; });
        if (r.wrongPins.isEmpty() && r.lockedUntil <= now)
            it = m_addresses.erase(it);
        else
            ++it;
    }
}

void PinLockout::recordWrongPin(const QString &address)
{
    const TimePoint now = m_clock.now();
    forgetOld(now);
    AddressRecord &r = m_addresses[address];
    if (r.lockedUntil > now)
        return; // already refused; the lockout is not extended by what it refuses
    r.wrongPins.append(now);
    if (r.wrongPins.size() >= maxWrongPinsPerAddress) {
        r.lockedUntil = now + duration_cast<TimePoint::duration>(lockoutDuration);
        r.wrongPins.clear();
    }
}

Micros PinLockout::lockedFor(const QString &address)
{
    const auto it = m_addresses.constFind(address);
    if (it == m_addresses.constEnd())
        return Micros{0};
    const TimePoint now = m_clock.now();
    return it->lockedUntil > now ? duration_cast<Micros>(it->lockedUntil - now) : Micros{0};
}

} // namespace wispline
