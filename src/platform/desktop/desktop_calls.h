#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace wispline {

// What the file actions ask of the desktop, one member per call, so tests see the exact
// arguments without a file manager opening. A platform uses only its own members.
struct DesktopCalls {
    // Windows: starts `program` with `nativeArguments` handed over verbatim (no command
    // interpreter, no quoting added) and waits for it to end. Its exit status, or nothing when it
    // could not be started or did not end normally.
    std::function<QCoro::Task<std::optional<int>>(QString program, QString nativeArguments)> runProcess;
    // Windows: the shell's "open" action on `path`; true when the shell accepted it.
    std::function<bool(QString path)> shellOpen;
    // Linux: org.freedesktop.FileManager1.ShowItems on the session bus; true when the call succeeded.
    std::function<QCoro::Task<bool>(QStringList uris)> showItems;
    // Linux: QDesktopServices::openUrl.
    std::function<bool(QUrl url)> openUrl;

    // The real calls of this platform.
    static DesktopCalls system();
};

} // namespace wispline
