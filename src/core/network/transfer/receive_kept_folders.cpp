// A sent folder whose transfer broke is continued in the folder made for it, when the same
// sender offers it again: the files that arrived whole are not asked for again (KeptFolders).
#include <QDir>
#include <QFileInfo>

#include "core/network/transfer/receive_server.h"
#include "core/storage/file_save_service.h"

namespace wispline {

namespace {
// The top folder of a file of a sent folder; empty for a loose file.
QString topFolderOf(const FileInfo &file)
{
    if (!file.relativePath)
        return {};
    const QStringList elements = FileSaveService::relativePathElements(*file.relativePath);
    return elements.size() >= 2 ? elements.first() : QString();
}
} // namespace

std::optional<KeptFolders::Key> ReceiveServer::keptFolderKey(const AcceptedOffer &accepted, const QString &top) const
{
    if (top.isEmpty() || accepted.senderFingerprint.isEmpty() || !m_settings.keepInterruptedTransfers())
        return std::nullopt;
    return KeptFolders::Key{accepted.senderFingerprint, top};
}

std::optional<KeptFolders::Record> ReceiveServer::folderToContinue(const AcceptedOffer &accepted,
                                                                   const QString &top) const
{
    const std::optional<KeptFolders::Key> key = keptFolderKey(accepted, top);
    if (!key)
        return std::nullopt;
    std::optional<KeptFolders::Record> record = m_keptFolders.find(*key);
    if (!record)
        return std::nullopt;
    // Renamed or deleted meanwhile (another made at its place): a fresh folder, as for any offer.
    if (!KeptFolders::stillThere(*record))
        return std::nullopt;
    // Another transfer still going into it: two would pour into one folder.
    for (const AcceptedOffer &other : std::as_const(m_acceptedOffers)) {
        for (const QString &path : other.folders) {
            if (path == record->folder)
                return std::nullopt;
        }
    }
    return record;
}

QList<std::pair<FileInfo, QString>> ReceiveServer::filesHeldWhole(AcceptedOffer &accepted, const QList<FileInfo> &files)
{
    QList<std::pair<FileInfo, QString>> held;
    if (accepted.continuedFolders.isEmpty())
        return held;
    QHash<QString, QList<KeptFolders::Entry>> stillWhole;
    for (const FileInfo &file : files) {
        const QString top = topFolderOf(file);
        const auto continued = accepted.continuedFolders.constFind(top);
        if (continued == accepted.continuedFolders.cend() || !file.modified)
            continue;
        const auto entry = continued->whole.constFind(*file.relativePath);
        if (entry == continued->whole.cend() || entry->size != file.fileSize || entry->modified != *file.modified)
            continue;
        // The record is ours, yet a path in it never leads out of its folder.
        const QString saved = QDir::cleanPath(continued->folder + u'/' + entry->saved);
        if (!saved.startsWith(continued->folder + u'/'))
            continue;
        const QFileInfo there(saved);
        if (!there.isFile() || there.isSymLink() || there.size() != file.fileSize)
            continue;
        held.append({file, saved});
        stillWhole[top].append(*entry);
    }
    // The records start again from now, with the files still held.
    for (auto it = accepted.continuedFolders.cbegin(); it != accepted.continuedFolders.cend(); ++it) {
        if (m_keptFolders.begin(*keptFolderKey(accepted, it.key()), it->folder, stillWhole.value(it.key())))
            accepted.recordedFolders.insert(it.key());
    }
    return held;
}

void ReceiveServer::recordFolderUpload(AcceptedOffer &accepted, const FileInfo &file)
{
    const QString top = topFolderOf(file);
    if (top.isEmpty() || accepted.recordedFolders.contains(top))
        return;
    const std::optional<KeptFolders::Key> key = keptFolderKey(accepted, top);
    const QString folder = accepted.folders.value(top);
    if (key && !folder.isEmpty() && m_keptFolders.begin(*key, folder))
        accepted.recordedFolders.insert(top);
}

void ReceiveServer::recordWholeFile(AcceptedOffer &accepted, const FileInfo &file, const QString &finalPath)
{
    const QString top = topFolderOf(file);
    if (top.isEmpty() || !accepted.recordedFolders.contains(top) || !file.modified)
        return;
    const std::optional<KeptFolders::Key> key = keptFolderKey(accepted, top);
    const QString folder = accepted.folders.value(top);
    if (!key || folder.isEmpty())
        return;
    m_keptFolders.add(*key,
                      {*file.relativePath, file.fileSize, *file.modified, QDir(folder).relativeFilePath(finalPath)});
}

void ReceiveServer::forgetKeptFolders(const AcceptedOffer &accepted)
{
    for (const QString &top : accepted.recordedFolders)
        m_keptFolders.forget({accepted.senderFingerprint, top});
}

} // namespace wispline
