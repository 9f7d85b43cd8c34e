#pragma once

#include <functional>

#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/update/app_update_service.h"

class QWidget;

namespace wispline {

class RoundedDialog;

struct UpdateDialogDependencies {
    // Ends the program (a refused forced update). Empty: the top-level exitApp().
    std::function<void()> exitProgram;
};

// Offers a newer version over the window of `context` and completes when the dialog closes. An
// optional update offers "Later" (runs `onLater`, then closes); Escape closes it without `onLater`.
// A forced update offers "Exit App" instead, stays open after the browser opened, and Escape ends
// the program. "Update Now" opens the download address in the browser (https only).
QCoro::Task<> showAppUpdateDialog(QWidget *context, AppUpdateResult result, std::function<void()> onLater,
                                  UpdateDialogDependencies deps = {});

// The address "Update Now" opens: a "googleplay::" address becomes the store's web page for this
// program, anything else is parsed as it is.
QUrl _resolveDownloadUrl(const QString &url);

// Opens `url` for the dialog; on success an optional dialog closes, on failure updateOpenFailed is
// shown at the bottom of the window while the dialog is still up.
QCoro::Task<> _openDownloadUrl(RoundedDialog *dialog, QString url, bool isForce);

} // namespace wispline
