#pragma once

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "platform/desktop/desktop_calls.h"

namespace wispline {

// Reveals and opens received files through the desktop, and names the default download folder.
// No path is ever parsed by a command interpreter. The file actions never block the event loop
// and never throw: every failure is a false result.
class PlatformUtilsDesktop {
public:
    // Opens the file manager on the folder holding `path`, with the file selected.
    static QCoro::Task<bool> revealInFileManager(QString path);
    // Opens `path` with the program the desktop associates with its type.
    static QCoro::Task<bool> openInDefaultApp(QString path);
    // HOME, else USERPROFILE, else "." (an empty HOME counts as set), followed by
    // Downloads/Wispline in the platform's separators.
    static QString getDefaultDownloadDir();

    // The single argument handed to explorer.exe: /select,"<path>" with backslash separators.
    // Nothing for a path holding a double quote, which no Windows path can, and which would
    // otherwise end the quoted part early.
    static std::optional<QString> explorerSelectArgument(const QString &path);

    // The desktop calls in use; members left empty get the real ones. For tests.
    static void setDesktopCalls(DesktopCalls calls);
    static const DesktopCalls &desktopCalls();
};

} // namespace wispline
