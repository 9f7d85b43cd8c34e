#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "core/network/protocol/models.h"
#include "core/utils/clock.h"

namespace wispline {

// A record from a peer's own JSON (an announcement or a register answer), or nothing when the
// bytes are not a well-formed one.
std::optional<DeviceInfo> readDeviceInfo(const QByteArray &utf8, const QString &address, const Clock &clock);

} // namespace wispline
