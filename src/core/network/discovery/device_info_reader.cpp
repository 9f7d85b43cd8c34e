/*
 * Turns a peer's JSON bytes into a device record, checking the encoding before parsing.
 */
#include "core/network/discovery/device_info_reader.h"

#include <exception>

#include "core/network/protocol/json_fields.h"
#include "core/utils/crypto_util.h"

namespace wispline {

std::optional<DeviceInfo> readDeviceInfo(const QByteArray &utf8, const QString &address, const Clock &clock)
{
    // Decoded just to reject malformed UTF-8; the parser reads the raw bytes.
    QString text;
    if (!decodeUtf8Strict(utf8, &text))
        return std::nullopt;
    try {
        return DeviceInfo::fromJson(json_fields::parse(utf8), address, clock);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace wispline
