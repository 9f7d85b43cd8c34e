#include "core/storage/file_attributes.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTimeZone>

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

void applyFileAttributes(const QString &path, std::optional<qint64> modifiedMs, std::optional<bool> executable)
{
    QFile file(path);
    if (modifiedMs) {
        // setFileTime needs the file open; opened for appending, nothing of it changes.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(*modifiedMs, QTimeZone::utc());
        if (!file.open(QIODevice::Append) || !file.setFileTime(time, QFileDevice::FileModificationTime))
            qCDebug(lcTransfer) << "could not set the modification time of" << path << file.errorString();
        file.close();
    }
#ifdef Q_OS_UNIX
    if (executable && *executable) {
        // Executable for whoever may read it, as the file's own permissions allow.
        QFileDevice::Permissions permissions = file.permissions();
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (permissions & QFileDevice::ReadGroup)
            permissions |= QFileDevice::ExeGroup;
        if (permissions & QFileDevice::ReadOther)
            permissions |= QFileDevice::ExeOther;
        if (!file.setPermissions(permissions))
            qCDebug(lcTransfer) << "could not make" << path << "executable" << file.errorString();
    }
#else
    Q_UNUSED(executable);
#endif
}

} // namespace wispline
