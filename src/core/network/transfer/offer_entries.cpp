#include "core/network/transfer/offer_entries.h"

#include <QHash>

#include "core/storage/file_save_service.h"

namespace wispline {

QList<OfferEntry> offerEntries(const QList<FileInfo> &files, const QStringList &emptyFolders)
{
    QList<OfferEntry> entries;
    // Where each top folder's entry is, so that files of one folder gather however they come.
    QHash<QString, qsizetype> folderAt;
    const auto folderEntry = [&](const QString &top) -> OfferEntry & {
        auto at = folderAt.constFind(top);
        if (at == folderAt.cend()) {
            OfferEntry entry;
            entry.name = top;
            entry.isFolder = true;
            at = folderAt.insert(top, entries.size());
            entries.append(entry);
        }
        return entries[*at];
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FileInfo &file = files.at(i);
        // Split as the receiver splits it, so the rows name the folders it makes.
        const QStringList elements =
            file.relativePath ? FileSaveService::relativePathElements(*file.relativePath) : QStringList();
        if (elements.size() >= 2) {
            OfferEntry &entry = folderEntry(elements.first());
            entry.files.append(i);
            entry.totalSize += file.fileSize;
            continue;
        }
        OfferEntry entry;
        entry.name = file.fileName;
        entry.files.append(i);
        entry.totalSize = file.fileSize;
        entry.fileType = file.fileType;
        entries.append(entry);
    }
    for (const QString &folder : emptyFolders) {
        const QStringList elements = FileSaveService::relativePathElements(folder);
        if (!elements.isEmpty())
            folderEntry(elements.first());
    }
    return entries;
}

} // namespace wispline
