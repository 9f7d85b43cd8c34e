#include "core/security/key_file_location.h"

namespace wispline {

KeyFileLocation keyFileLocation(const QString &local, bool localExists, const QString &roaming, bool roamingExists)
{
    if (localExists || !roamingExists || roaming.isEmpty() || roaming == local)
        return {local, {}};
    if (local.isEmpty()) // no local place known: keep using the key where it is
        return {roaming, {}};
    return {local, roaming};
}

} // namespace wispline
