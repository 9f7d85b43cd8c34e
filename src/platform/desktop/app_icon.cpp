/*
 * Gathers one PNG per size into a single icon; 16 fills both places in the path, giving
 * hicolor/16x16.
 */
#include "platform/desktop/app_icon.h"

namespace wispline {

QIcon appIcon()
{
    static constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : sizes)
        icon.addFile(QStringLiteral(":/assets/icons/hicolor/%1x%1/apps/wispline.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace wispline
