#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>

namespace wispline {

enum class AppIcon { back, gear, refresh, close, bin, chevron, folder, download, send, phone, computer, plus, check,
                     lock, minimize, palette, globe, shield, info, devices, file, image, video, audio, document,
                     archive, warning, error, openInNew };

// The app's own line icons, drawn as paths on a 24 x 24 grid and stroked in one colour at any size
// (a disabled icon is drawn fainter).
class AppIcons {
public:
    static QIcon icon(AppIcon which, const QColor &color);
    // The outline of an icon on the 24 x 24 grid; filled parts are closed subpaths marked by filled().
    static QPainterPath path(AppIcon which);
    static bool filled(AppIcon which);
};

} // namespace wispline
