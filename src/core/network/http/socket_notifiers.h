#pragma once

#include <QSocketNotifier>

namespace wispline::http {

// Stops watching a socket's readiness. The notifiers may be the ones calling: they go later, and
// watch nothing from now on. Both pointers are null afterwards.
inline void dropSocketNotifiers(QSocketNotifier *&readNotifier, QSocketNotifier *&writeNotifier)
{
    for (QSocketNotifier *notifier : {readNotifier, writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    readNotifier = nullptr;
    writeNotifier = nullptr;
}

} // namespace wispline::http
