#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include <QFile>
#include <QMetaObject>
#include <QString>

#include "core/network/protocol/models.h"
#include "core/storage/settings_repository.h"

namespace wispline {

// Thrown when a received file cannot be placed: a folder that cannot be created, a file that
// cannot be created or renamed. The message carries the path and the system's reason.
class FileSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the user's files live; the real one reads the process environment and the platform's
// standard locations, a test passes its own.
class SaveLocations {
public:
    virtual ~SaveLocations() = default;
    // The value of an environment variable, empty when unset.
    virtual QString environmentVariable(const char *name) const = 0;
    // The platform's downloads directory for this user, empty when it reports none.
    virtual QString platformDownloadsDirectory() const = 0;

    // The free space of the volume holding an existing folder, for this user.
    struct FreeSpace {
        QString volume; // the volume's root: folders on one volume share its space
        qint64 bytesAvailable = 0;
    };
    // None when it cannot be told. The real one asks the file system (QStorageInfo).
    virtual std::optional<FreeSpace> freeSpace(const QString &existingFolder) const;

    static const SaveLocations &system();
};

// Decides where a received file goes and puts it there without ever replacing an existing file.
//
// How the receive side writes one file:
//   1. path = getSavePath(offeredName, offeredType)    // a free name inside the target folder
//   2. file = openPartFile(path)                      // "<path>.part", created exclusively
//   3. write the bytes to *file, then file->close()
//   4. final = finalizeReceivedFile(file->fileName(), path)
//                                                     // renamed to a name free at this moment
// On any failure before step 4 completes: file->remove() (only that ".part" file is deleted;
// nothing else is touched). Every step throws FileSaveError when it cannot do its job.
class FileSaveService {
public:
    static inline constexpr auto partSuffix = ".part";

    explicit FileSaveService(const SaveLocations &locations = SaveLocations::system());
    ~FileSaveService();
    FileSaveService(const FileSaveService &) = delete;
    FileSaveService &operator=(const FileSaveService &) = delete;

    // True: per-type subfolders; false: everything in the product folder. True at creation.
    bool classifyByType() const { return m_classifyByType; }
    void setClassifyByType(bool on) { m_classifyByType = on; }
    // From now on the save mode follows the stored choice whenever it changes (a file whose
    // folder is not chosen yet goes where the new choice says). `settings` outlives this service
    // or is followed no longer once it is gone.
    void followSettings(const SettingsRepoNotifier &settings);

    // Full path for a received file: the target folder (created with its parents) joined with a
    // safe form of `fileName` that is free at this moment; when the name is taken (or being
    // received), " (1)", " (2)", ... goes before the extension.
    QString getSavePath(const QString &fileName, const QString &fileType) const;

    // Creates and opens for writing the temporary file for `savePath`: "<savePath>.part", or
    // "<savePath>.<n>.part" when that is taken. Never opens an existing file; unbuffered.
    std::unique_ptr<QFile> openPartFile(const QString &savePath) const;

    // Gives the completely written (and closed) `partPath` the name `wantedPath`, or the next
    // free numbered form of it if that name was taken meanwhile ("photo.jpg" -> "photo (1).jpg",
    // "photo (1).jpg" -> "photo (2).jpg"), without ever replacing anything. Returns the final path.
    QString finalizeReceivedFile(const QString &partPath, const QString &wantedPath) const;

    // A received folder (its files stay together, whatever the save mode: they go where files
    // of no particular type go): a new folder named after `name` (sanitised), or "name (1)",
    // "name (2)", ... when that is taken, created now so that no other transfer gets it. An
    // existing folder is never merged into. Returns its path.
    QString createReceivedFolder(const QString &name) const;
    // The path for a file of a received folder: inside `topFolder`, below the folders `inner`
    // (each element sanitised; created), under a free form of `fileName`. Never outside
    // `topFolder`.
    QString getSavePathInFolder(const QString &topFolder, const QStringList &inner, const QString &fileName) const;
    // Creates the folders `inner` (each element sanitised) inside `topFolder`.
    void createFoldersIn(const QString &topFolder, const QStringList &inner) const;
    // A relative path as sent ("Holiday/day1/img001.jpg") as the elements it stands for: split at
    // '/', empty elements dropped, none yet sanitised.
    static QStringList relativePathElements(const QString &relativePath);

    // The folder a file of this name and type is saved in (not created here).
    QString saveFolderFor(const QString &fileName, const QString &fileType) const;
    // The free bytes where a file of this name and type would be saved: on the volume of its
    // folder, or of the folder's nearest existing parent. None when it cannot be told.
    std::optional<qint64> freeSpaceFor(const QString &fileName, const QString &fileType) const;
    // Whether the files fit: on each volume they would go to, their total is at most its free
    // space. A volume whose free space cannot be told counts as having room.
    bool hasRoomFor(const QList<FileInfo> &files) const;

    // The folder under the base directory for a category in the current save mode:
    // "Wispline", "Wispline/Images", "Wispline/Videos" or "Wispline/Audio".
    QString relativeFolder(FileCategory category) const;
    // The downloads directory that the product folder lives in.
    QString platformPublicBaseDirectory() const;

    // By name suffix (case-insensitive), then by MIME type prefix (case-sensitive).
    static FileCategory categorizeFile(const QString &fileName, const QString &fileType);
    // A name that stays inside whatever folder it is joined to: no separators or drive colons,
    // no control or bidirectional-override characters, no "." / ".." / trailing dots or spaces,
    // no reserved device name (CON, NUL, COM1, ...), at most about 200 UTF-8 bytes, never empty.
    static QString sanitizeFileName(const QString &fileName);
    // "photo.jpg", 2 -> "photo (2).jpg"; "notes", 1 -> "notes (1)"; ".profile", 1 -> ".profile (1)".
    static QString numberedName(const QString &fileName, int n);

private:
    // The first free numbered form of `path`; `alsoPart`: a name whose ".part" exists is taken too.
    static QString firstFreePath(const QString &path, bool alsoPart);

    const SaveLocations &m_locations;
    bool m_classifyByType = true;
    QMetaObject::Connection m_settingsFollowed;
};

} // namespace wispline
