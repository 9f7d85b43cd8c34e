/*
 * Reads one number from the kernel's per-process status text.
 */
#include "support/process_status.h"

#include <QFile>
#include <QString>

namespace wispline::test {

qint64 processStatusKiB(const QByteArray &field, qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a longer field name from matching; "VmRSS:   1234 kB" is cut to "1234
        // kB", then to 1234.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace wispline::test
