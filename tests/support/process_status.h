#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace wispline::test {

// A memory field of /proc/<pid>/status ("VmRSS", "VmHWM", ...) in KiB; pid 0 reads this process.
// -1 when the process or the field is gone.
qint64 processStatusKiB(const QByteArray &field, qint64 pid = 0);

} // namespace wispline::test
