// Linux and other free desktops: the desktop portal's appearance setting.
#include "shared/theme/portal_color_scheme_watcher_unix.h"
#include "shared/theme/system_color_scheme.h"

namespace wispline {

void startPlatformColorSchemeWatch(SystemColorScheme &scheme)
{
    new PortalColorSchemeWatcher(scheme);
}

} // namespace wispline
