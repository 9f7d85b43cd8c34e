#include "shared/widgets/file_type_icon.h"

#include "core/network/protocol/file_type.h"
#include "shared/theme/app_colors.h"
#include "shared/theme/app_theme.h"

namespace wispline {

namespace {
const QColor imageColor(0x66, 0xBB, 0x6A);
const QColor videoColor(0xEF, 0x53, 0x50);
const QColor audioColor(0xFF, 0xA7, 0x26);
} // namespace

AppIcon fileTypeIcon(const QString &mimeType)
{
    if (mimeType == folderMimeType())
        return AppIcon::folder;
    if (mimeType.startsWith(u"image/"))
        return AppIcon::image;
    if (mimeType.startsWith(u"video/"))
        return AppIcon::video;
    if (mimeType.startsWith(u"audio/"))
        return AppIcon::audio;
    if (mimeType.contains(u"pdf"))
        return AppIcon::document;
    if (mimeType.contains(u"zip") || mimeType.contains(u"rar"))
        return AppIcon::archive;
    return AppIcon::file;
}

QColor fileTypeColor(const QString &mimeType, const QWidget *position)
{
    switch (fileTypeIcon(mimeType)) {
    case AppIcon::image:
        return imageColor;
    case AppIcon::video:
        return videoColor;
    case AppIcon::audio:
        return audioColor;
    case AppIcon::document:
    case AppIcon::folder:
        return AppColors::primary(position);
    case AppIcon::archive:
        // The theme has no muted foreground of its own: its plain foreground on surfaces.
        return AppTheme::forBrightness(AppColors::brightnessAt(position)).onSurface;
    default:
        return AppColors::textSecondary(position);
    }
}

} // namespace wispline
