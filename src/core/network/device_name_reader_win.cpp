#include "core/network/device_name_reader.h"

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace wispline {

QString SystemDeviceNameReader::computerName() const
{
    // First ask for the size (including the terminating zero), then for the name.
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsFullyQualified, nullptr, &size);
    if (size == 0)
        return {};
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsFullyQualified, name.data(), &size))
        return {};
    name.resize(size);
    return QString::fromStdWString(name);
}

} // namespace wispline
