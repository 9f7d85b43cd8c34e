#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace wispline::cli {

// Each command gets its own arguments (after the command word) and yields the exit status:
// 0 success, 1 failure (reason on stderr), 2 usage error (reported through usageError()).
QCoro::Task<int> runIdentity(QStringList args);
QCoro::Task<int> runReceive(QStringList args);
QCoro::Task<int> runSend(QStringList args);
QCoro::Task<int> runDevices(QStringList args);
QCoro::Task<int> runShare(QStringList args);

} // namespace wispline::cli
