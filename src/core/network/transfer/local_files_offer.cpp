#include "core/network/transfer/local_files_offer.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "core/network/protocol/file_type.h"

namespace wispline {

namespace {
constexpr int fileIdLength = 22;
} // namespace

QString newFileId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(fileIdLength);
    for (int i = 0; i < fileIdLength; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return id;
}

std::optional<QList<FileInfo>> offerLocalFiles(const QStringList &paths, QString *unreadable)
{
    QList<FileInfo> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            if (unreadable)
                *unreadable = path;
            return std::nullopt;
        }
        FileInfo f;
        f.id = newFileId();
        f.fileName = info.fileName();
        f.fileSize = info.size();
        f.fileType = mimeTypeForFileName(info.fileName());
        f.filePath = info.absoluteFilePath();
        f.readLocalAttributes(info);
        files.append(f);
    }
    return files;
}

} // namespace wispline
