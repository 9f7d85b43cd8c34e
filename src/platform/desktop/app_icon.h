#pragma once

#include <QIcon>
#include <QString>

namespace wispline {

// The application mark in every size shipped, from the embedded assets.
QIcon appIcon();

// Resource path of the tray icon asset.
inline QString trayIconResource()
{
    return QStringLiteral(":/assets/tray/tray_icon.ico");
}

} // namespace wispline
