#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "core/utils/clock.h"

namespace wispline {

// Wrong upload PINs per remote address. An address that sends too many within the window is
// refused everything for a while, so a PIN cannot be found by trying, whether inside a session
// or by reading which answer a guess gets. A person who mistypes a few times is never locked out.
class PinLockout {
public:
    static inline constexpr int maxWrongPinsPerAddress = 15;
    static inline constexpr Micros wrongPinWindow{600'000'000};  // 10 minutes
    static inline constexpr Micros lockoutDuration{600'000'000}; // 10 minutes

    explicit PinLockout(const Clock &clock = Clock::system());

    // Counts a wrong PIN from the address; the one that reaches the limit starts its lockout.
    void recordWrongPin(const QString &address);
    // How long the address stays refused; zero when it is not.
    Micros lockedFor(const QString &address);

private:
    struct AddressRecord {
        QList<TimePoint> wrongPins; // within the window, oldest first
        TimePoint lockedUntil{};
    };
    void forgetOld(TimePoint now);

    const Clock &m_clock;
    QHash<QString, AddressRecord> m_addresses;
};

} // namespace wispline
