/*
 * Takes the computer's name from Qt's own host name query.
 */
#include "core/network/device_name_reader.h"

#include <QSysInfo>

namespace wispline {

QString SystemDeviceNameReader::computerName() const
{
    return QSysInfo::machineHostName();
}

} // namespace wispline
