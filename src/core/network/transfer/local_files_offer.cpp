#include "core/network/transfer/local_files_offer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include "core/network/protocol/file_type.h"
#include "core/network/transfer/distinct_top_names.h"

namespace wispline {

namespace {
// 22 characters drawn from 62 give about 131 random bits, so ids need no check for duplicates.
constexpr int fileIdLength = 22;

FileInfo offeredFile(const QFileInfo &info)
{
    FileInfo f;
    f.id = newFileId();
    f.fileName = info.fileName();
    f.fileSize = info.size();
    // The type comes from the name alone; the content is not opened here.
    f.fileType = mimeTypeForFileName(info.fileName());
    f.filePath = info.absoluteFilePath();
    f.readLocalAttributes(info);
    return f;
}

// Everything below `folder`, named from `top` ("Holiday/...", the folder's own name unless
// another selected item has it); false with `unreadable` set when an entry cannot be read, false
// alone when `stop` was raised.
bool addFolder(const QFileInfo &folder, const QString &top, LocalOffer &offer, QString *unreadable,
               const std::atomic<bool> *stop)
{
    const QDir inside(folder.absoluteFilePath());
    const auto relative = [&inside, &top](const QFileInfo &entry) {
        return top + QLatin1Char('/') + QDir::fromNativeSeparators(inside.relativeFilePath(entry.absoluteFilePath()));
    };
    // Folders seen with something inside; the rest travel as empty folders.
    QStringList folders{top};
    QSet<QString> filled;
    QDirIterator it(folder.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // links to folders are not descended into
    while (it.hasNext()) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const QFileInfo entry(it.next());
        const QString path = relative(entry);
        if (entry.isSymLink()) {
            offer.skippedLinks.append(entry.absoluteFilePath());
            continue;
        }
        filled.insert(QFileInfo(path).path());
        if (entry.isDir()) {
            if (!entry.isReadable() || !entry.isExecutable()) {
                if (unreadable)
                    *unreadable = entry.absoluteFilePath();
                return false;
            }
            folders.append(path);
            continue;
        }
        if (!entry.isFile() || !entry.isReadable()) {
            if (unreadable)
                *unreadable = entry.absoluteFilePath();
            return false;
        }
        FileInfo f = offeredFile(entry);
        f.relativePath = path;
        offer.files.append(std::move(f));
    }
    for (const QString &path : std::as_const(folders)) {
        if (!filled.contains(path))
            offer.emptyFolders.append(path);
    }
    return true;
}
} // namespace

QString newFileId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(fileIdLength);
    // bounded(62) yields 0 to 61, which covers the alphabet and leaves out its terminating null.
    for (int i = 0; i < fileIdLength; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return id;
}

std::optional<LocalOffer> offerLocalPaths(const QStringList &paths, QString *unreadable, const std::atomic<bool> *stop)
{
    // First what each path is, so that every folder's top name is known before the walks.
    QList<QFileInfo> infos;
    QStringList looseNames;
    QStringList folderNames;
    for (const QString &path : paths) {
        // Cleaned: "Photos/" (as shells complete it) is the folder Photos.
        const QFileInfo info(QDir::cleanPath(path));
        if (info.isDir() && info.isReadable()) {
            folderNames.append(info.fileName());
        } else if (info.isFile() && info.isReadable()) {
            looseNames.append(info.fileName());
        } else {
            if (unreadable)
                *unreadable = path;
            return std::nullopt;
        }
        infos.append(info);
    }
    const QStringList tops = distinctTopNames(looseNames, folderNames);
    LocalOffer offer;
    qsizetype folderIndex = 0;
    for (const QFileInfo &info : std::as_const(infos)) {
        if (!info.isDir()) {
            offer.files.append(offeredFile(info));
            continue;
        }
        if (!addFolder(info, tops.at(folderIndex++), offer, unreadable, stop))
            return std::nullopt;
    }
    return offer;
}

} // namespace wispline
