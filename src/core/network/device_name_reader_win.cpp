#include "core/network/device_name_reader.h"

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace wispline {

QString SystemDeviceNameReader::computerName() const
{
    // The machine's own short host name: the fully qualified one would announce the Active
    // Directory domain on the LAN, and on a cluster node the plain kinds name the virtual server.
    // First ask for the size (including the terminating zero), then for the name.
    constexpr COMPUTER_NAME_FORMAT kind = ComputerNamePhysicalDnsHostname;
    DWORD size = 0;
    GetComputerNameExW(kind, nullptr, &size);
    if (size == 0)
        return {};
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(kind, name.data(), &size))
        return {};
    name.resize(size);
    return QString::fromStdWString(name);
}

} // namespace wispline
