/*
 * Builds an offer from local paths: a plain file becomes one entry, and a folder is walked in full
 * by addFolder(). Both routes describe files through offeredFile(), which gives each a new id. The
 * result is all or nothing, because one unreadable entry drops everything gathered so far. Links
 * met during a walk are the exception: they are listed as skipped and the walk goes on.
 */
#include "core/network/transfer/local_files_offer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include "core/network/protocol/file_type.h"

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

// Everything below `folder`, named from its parent ("Holiday/..."); false with `unreadable` set
// when an entry cannot be read.
bool addFolder(const QFileInfo &folder, LocalOffer &offer, QString *unreadable)
{
    const QDir parent = folder.absoluteDir();
    const auto relative = [&parent](const QFileInfo &entry) {
        return QDir::fromNativeSeparators(parent.relativeFilePath(entry.absoluteFilePath()));
    };
    // Folders seen with something inside; the rest travel as empty folders.
    QStringList folders{relative(folder)};
    QSet<QString> filled;
    QDirIterator it(folder.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // links to folders are not descended into
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString path = relative(entry);
        // This test comes first because isDir() and isFile() look at a link's target. It also
        // precedes the insert into filled, so a folder holding only links counts as empty.
        if (entry.isSymLink()) {
            offer.skippedLinks.append(entry.absoluteFilePath());
            continue;
        }
        // Holiday/day1/img.jpg marks Holiday/day1 as filled, and the entry Holiday/day1 marks
        // Holiday. Only folders without such entries remain for emptyFolders.
        filled.insert(QFileInfo(path).path());
        if (entry.isDir()) {
            // Without execute permission a folder cannot be entered on Unix, and its contents
            // would be missing without notice.
            if (!entry.isReadable() || !entry.isExecutable()) {
                if (unreadable)
                    *unreadable = entry.absoluteFilePath();
                return false;
            }
            folders.append(path);
            continue;
        }
        // Entries that are neither file nor folder, such as a FIFO listed through QDir::System,
        // also end the offer.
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

std::optional<LocalOffer> offerLocalPaths(const QStringList &paths, QString *unreadable)
{
    LocalOffer offer;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // A link named directly in paths is followed, unlike one inside a folder. An unreadable
        // folder falls through to the next test, which reports it.
        if (info.isDir() && info.isReadable()) {
            if (!addFolder(info, offer, unreadable))
                return std::nullopt;
            continue;
        }
        if (!info.isFile() || !info.isReadable()) {
            if (unreadable)
                *unreadable = path;
            return std::nullopt;
        }
        offer.files.append(offeredFile(info));
    }
    return offer;
}

} // namespace wispline
