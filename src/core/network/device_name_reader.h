#pragma once

#include <QString>

namespace wispline {

// The computer's name as the operating system reports it; a test double gives a fixed one.
class DeviceNameReader {
public:
    virtual ~DeviceNameReader() = default;
    // The empty text when the system cannot tell.
    virtual QString computerName() const = 0;
};

// The real name: the machine's own short host name, without a domain.
class SystemDeviceNameReader final : public DeviceNameReader {
public:
    QString computerName() const override;
};

} // namespace wispline
