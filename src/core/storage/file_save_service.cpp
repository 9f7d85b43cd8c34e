#include "core/storage/file_save_service.h"

#include <array>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include "core/storage/no_replace_rename.h"

namespace wispline {

namespace {

// Enough for any realistic run of same-named files; beyond it something is wrong.
constexpr int maxNumberedNames = 10000;
// Limits the numbered temporary names that openPartFile tries for one target.
constexpr int maxPartNames = 1000;
// Leaves room for " (10000)" and ".1000.part" within the usual 255-byte name limit.
constexpr qsizetype maxNameBytes = 200;
// In UTF-16 units with the dot included; a longer ending is treated as part of the name and may be
// cut.
constexpr qsizetype maxKeptExtension = 16;

// Reads the real environment and platform folders; FileSaveService reaches them through the
// interface, so other locations can be passed in.
class SystemSaveLocations final : public SaveLocations {
public:
    QString environmentVariable(const char *name) const override { return qEnvironmentVariable(name); }
    QString platformDownloadsDirectory() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
};

// Unused places are null and must be skipped, as categorizeFile does. Suffixes are in lower case
// because they are compared with a lowered name.
struct SuffixRule {
    FileCategory category;
    std::array<const char16_t *, 8> suffixes;
};

// Tried in this order; the first match wins.
const SuffixRule suffixRules[] = {
    {FileCategory::image, {u".jpg", u".jpeg", u".png", u".gif", u".bmp", u".webp", u".heic", u".heif"}},
    {FileCategory::video, {u".mp4", u".avi", u".mov", u".mkv", u".flv", u".wmv", u".webm", nullptr}},
    {FileCategory::audio, {u".mp3", u".wav", u".flac", u".aac", u".ogg", u".m4a", nullptr, nullptr}},
};

bool isUnsafeChar(char32_t c)
{
    switch (c) {
    case U'<': case U'>': case U':': case U'"': case U'/': case U'\\': case U'|': case U'?': case U'*':
        return true;
    default:
        break;
    }
    // These characters are invisible or change how a name is displayed: after U+202E, "gpj.exe" is
    // shown as "exe.jpg".
    return c < 0x20 || (c >= 0x7F && c <= 0x9F)                  // C0, DEL, C1 controls
           || c == 0x200E || c == 0x200F                          // directional marks
           || (c >= 0x202A && c <= 0x202E)                        // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069)                        // isolates
           || c == 0xFEFF || (c >= 0xD800 && c <= 0xDFFF);        // BOM, unpaired surrogates
}

bool isReservedDeviceName(const QString &name)
{
    // Windows treats "CON", "con.txt" and "con .txt" alike: the part before the first dot counts.
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    // The superscript digits one to three count as port digits on Windows too. The anchors let
    // longer words such as "CONSOLE" through.
    static const QRegularExpression reserved(
        QStringLiteral(u"^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[0-9\u00B9\u00B2\u00B3])$"));
    return reserved.match(stem).hasMatch();
}

void stripTrailingDotsAndSpaces(QString &s)
{
    // Windows drops trailing dots and spaces, so "a" and "a. ." would mean the same file there.
    // The loop handles any mixture of the two.
    while (!s.isEmpty() && (s.endsWith(QLatin1Char('.')) || s.back().isSpace()))
        s.chop(1);
}

qsizetype utf8Size(const QString &s) { return s.toUtf8().size(); }

// Drops whole code points from the end until the text fits.
QString truncateUtf8(QString s, qsizetype maxBytes)
{
    // A surrogate pair is removed as a whole, since half of one is not valid text. A limit of 5
    // bytes on "a", a two-byte letter and a four-byte emoji (7 in all) drops the emoji and leaves
    // 3.
    while (!s.isEmpty() && utf8Size(s) > maxBytes)
        s.chop(s.size() >= 2 && s.back().isLowSurrogate() ? 2 : 1);
    return s;
}

// Splits at the last dot, unless that dot starts the name (".profile" has no extension).
std::pair<QString, QString> splitExtension(const QString &name)
{
    // Covers both no dot (-1) and a leading dot (0). The extension keeps its dot, and only the
    // last one counts: "a.tar.gz" gives "a.tar" and ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link still holds the name
}

} // namespace

const SaveLocations &SaveLocations::system()
{
    static const SystemSaveLocations locations;
    return locations;
}

FileSaveService::FileSaveService(const SaveLocations &locations) : m_locations(locations) {}

FileSaveService::~FileSaveService()
{
    QObject::disconnect(m_settingsFollowed);
}

void FileSaveService::followSettings(const SettingsRepoNotifier &settings)
{
    QObject::disconnect(m_settingsFollowed);
    m_settingsFollowed = QObject::connect(&settings, &SettingsRepoNotifier::changed, &settings,
                                          [this, &settings](SettingsRepoNotifier::Key key) {
                                              if (key == SettingsRepoNotifier::Key::classifyByType)
                                                  setClassifyByType(settings.state().classifyByType());
                                          });
}

FileCategory FileSaveService::categorizeFile(const QString &fileName, const QString &fileType)
{
    // The name outweighs the declared type: "clip.mp4" sent as image/png is a video. The type is
    // used only when no suffix matches.
    const QString lower = fileName.toLower();
    for (const SuffixRule &rule : suffixRules)
        for (const char16_t *suffix : rule.suffixes)
            if (suffix && lower.endsWith(QStringView(suffix)))
                return rule.category;
    if (fileType.startsWith(u"image/"))
        return FileCategory::image;
    if (fileType.startsWith(u"video/"))
        return FileCategory::video;
    if (fileType.startsWith(u"audio/"))
        return FileCategory::audio;
    return FileCategory::other;
}

QString FileSaveService::sanitizeFileName(const QString &fileName)
{
    QString out;
    out.reserve(fileName.size());
    // Going by code points rather than UTF-16 units keeps surrogate pairs together.
    for (const char32_t c : fileName.toUcs4()) {
        if (isUnsafeChar(c))
            out += QLatin1Char('_');
        else
            out += QString::fromUcs4(&c, 1);
    }
    // Trimming comes after the replacement, so a tab at the end has already become an underscore
    // and stays.
    out = out.trimmed();
    stripTrailingDotsAndSpaces(out); // also turns "." and ".." into nothing

    // The stem gives way so that the extension survives: 250 ASCII letters plus ".jpg" become 196
    // letters plus ".jpg", 200 bytes.
    if (utf8Size(out) > maxNameBytes) {
        auto [stem, ext] = splitExtension(out);
        if (ext.size() > maxKeptExtension)
            ext.clear(), stem = out;
        stem = truncateUtf8(stem, maxNameBytes - utf8Size(ext));
        // The cut may have left a dot or space at the end of the stem.
        stripTrailingDotsAndSpaces(stem);
        out = stem + ext;
    }
    // Reached by names such as "..." or a few spaces, of which nothing is left.
    if (out.isEmpty())
        out = QStringLiteral("file");
    // Tested last because the steps above can produce such a name: "con." has become "con" by now
    // and ends as "_con".
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

QString FileSaveService::numberedName(const QString &fileName, int n)
{
    // Zero means the plain name, so a loop starting at 0 tries that first. Number 2 turns
    // "photo.jpg" into "photo (2).jpg".
    if (n <= 0)
        return fileName;
    const auto [stem, ext] = splitExtension(fileName);
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

QString FileSaveService::firstFreePath(const QString &path, bool alsoPart)
{
    const QFileInfo info(path);
    const QString dir = info.path();
    const QString name = info.fileName();
    for (int n = 0; n <= maxNumberedNames; ++n) {
        const QString candidate = dir + QLatin1Char('/') + numberedName(name, n);
        // With alsoPart a name is also taken while its temporary file exists: as long as
        // "a.jpg.part" is there, a second "a.jpg" gets "a (1).jpg".
        if (!pathTaken(candidate) && !(alsoPart && pathTaken(candidate + QLatin1String(partSuffix))))
            return candidate;
    }
    throw FileSaveError("No free file name for " + QDir::toNativeSeparators(path).toStdString());
}

QString FileSaveService::relativeFolder(FileCategory category) const
{
    // With sorting off, or for the category other, the result is the common folder below.
    if (m_classifyByType) {
        switch (category) {
        case FileCategory::image:
            return QStringLiteral("Wispline/Images");
        case FileCategory::video:
            return QStringLiteral("Wispline/Videos");
        case FileCategory::audio:
            return QStringLiteral("Wispline/Audio");
        case FileCategory::other:
            break;
        }
    }
    return QStringLiteral("Wispline");
}

QString FileSaveService::platformPublicBaseDirectory() const
{
    // HOME wins over the platform's own answer, and USERPROFILE is asked only when both are empty.
    // The last resort is a Downloads folder under the current directory.
    const QString home = m_locations.environmentVariable("HOME");
    if (!home.isEmpty())
        return QDir(home).filePath(QStringLiteral("Downloads"));
    const QString downloads = m_locations.platformDownloadsDirectory();
    if (!downloads.isEmpty())
        return downloads;
    QString root = m_locations.environmentVariable("USERPROFILE");
    if (root.isEmpty())
        root = QStringLiteral(".");
    return QDir(root).filePath(QStringLiteral("Downloads"));
}

std::optional<SaveLocations::FreeSpace> SaveLocations::freeSpace(const QString &existingFolder) const
{
    const QStorageInfo storage(existingFolder);
    // nullopt means that the space is unknown, not that there is none.
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    // The root path identifies the volume, which lets hasRoomFor add up folders that share one.
    return FreeSpace{storage.rootPath(), storage.bytesAvailable()};
}

QString FileSaveService::saveFolderFor(const QString &fileName, const QString &fileType) const
{
    // Sanitised before it is categorised, as in getSavePath, so both arrive at the same folder:
    // "a.jpg " counts as an image only once its trailing space is gone. Nothing is created here.
    return QDir::cleanPath(QDir(platformPublicBaseDirectory())
                               .filePath(relativeFolder(categorizeFile(sanitizeFileName(fileName), fileType))));
}

namespace {
// The folder itself when it exists, else its nearest existing parent (the folders are made only
// when the first file arrives).
QString nearestExistingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        // A root or "." is its own parent; without this test the loop would not end there.
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}
} // namespace

std::optional<qint64> FileSaveService::freeSpaceFor(const QString &fileName, const QString &fileType) const
{
    // The save folder may not exist yet, and QStorageInfo needs an existing path to find the
    // volume.
    const auto space = m_locations.freeSpace(nearestExistingFolder(saveFolderFor(fileName, fileType)));
    if (!space)
        return std::nullopt;
    return space->bytesAvailable;
}

bool FileSaveService::hasRoomFor(const QList<FileInfo> &files) const
{
    // Asked once per folder; the sizes add up per volume, since subfolders may share one.
    QHash<QString, std::optional<SaveLocations::FreeSpace>> spaceOfFolder;
    QHash<QString, std::pair<qint64, qint64>> neededAndFreeOfVolume;
    for (const FileInfo &file : files) {
        const QString folder = saveFolderFor(file.fileName, file.fileType);
        if (!spaceOfFolder.contains(folder))
            spaceOfFolder.insert(folder, m_locations.freeSpace(nearestExistingFolder(folder)));
        const std::optional<SaveLocations::FreeSpace> &space = spaceOfFolder[folder];
        // A folder whose space is unknown does not count against the offer.
        if (!space)
            continue;
        auto &[needed, available] = neededAndFreeOfVolume[space->volume];
        available = space->bytesAvailable;
        // Compared before adding, so that huge declared sizes cannot overflow the sum.
        const qint64 size = std::max<qint64>(0, file.fileSize);
        // With 100 bytes free, files of 60 and 50 are refused at the second: 50 > 100 - 60. A
        // negative declared size counts as 0.
        if (size > available - needed)
            return false;
        needed += size;
    }
    return true;
}

QString FileSaveService::getSavePath(const QString &fileName, const QString &fileType) const
{
    const QString safeName = sanitizeFileName(fileName);
    const QString folder = QDir::cleanPath(
        QDir(platformPublicBaseDirectory()).filePath(relativeFolder(categorizeFile(safeName, fileType))));
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw FileSaveError("Cannot create the folder " + QDir::toNativeSeparators(folder).toStdString());
    // The path is not reserved: until openPartFile has created the temporary file, another call
    // can return the same one.
    const QString path = firstFreePath(folder + QLatin1Char('/') + safeName, true);
    // The sanitised name has no separators; this only guards against a future change breaking that.
    if (QFileInfo(path).path() != folder)
        throw FileSaveError("Refusing a file name outside the target folder");
    return path;
}

QString FileSaveService::createReceivedFolder(const QString &name) const
{
    const QString safeName = sanitizeFileName(name);
    // Received folders go to the common folder whether or not files are sorted by type.
    const QString parent = QDir::cleanPath(
        QDir(platformPublicBaseDirectory()).filePath(relativeFolder(FileCategory::other)));
    // The parent has to exist first, because mkdir below creates one level only.
    if (!QDir().mkpath(parent))
        throw FileSaveError("Cannot create the folder " + QDir::toNativeSeparators(parent).toStdString());
    for (int n = 0; n <= maxNumberedNames; ++n) {
        // The number goes last: a folder has no extension to keep.
        const QString candidate =
            parent + QLatin1Char('/') + (n == 0 ? safeName : QStringLiteral("%1 (%2)").arg(safeName).arg(n));
        // Made here or taken: mkdir fails on anything that exists, so no folder is shared.
        if (QDir().mkdir(candidate))
            return candidate;
    }
    throw FileSaveError("No free folder name for " + QDir::toNativeSeparators(parent + u'/' + safeName).toStdString());
}

namespace {
// Builds the path without touching the disk. Elements are sanitised one by one, so ".." becomes
// "file" and cannot climb: "..", "x" gives "file/x" below the top folder.
QString innerFolder(const QString &topFolder, const QStringList &inner)
{
    QString folder = QDir::cleanPath(topFolder);
    for (const QString &element : inner)
        folder += QLatin1Char('/') + FileSaveService::sanitizeFileName(element);
    // Sanitised elements hold no separators and are never "." or "..": this only guards the rule.
    const QString top = QDir::cleanPath(topFolder) + QLatin1Char('/');
    // The added slash lets the top folder itself pass when inner is empty, and keeps a sibling
    // such as "/a/bc" from passing as part of "/a/b".
    if (QDir::cleanPath(folder) != folder || !(folder + QLatin1Char('/')).startsWith(top))
        throw FileSaveError("Refusing a folder outside the received folder");
    return folder;
}
} // namespace

void FileSaveService::createFoldersIn(const QString &topFolder, const QStringList &inner) const
{
    const QString folder = innerFolder(topFolder, inner);
    // Existing folders are no error, so files of one received folder can call this in turn.
    if (!QDir().mkpath(folder))
        throw FileSaveError("Cannot create the folder " + QDir::toNativeSeparators(folder).toStdString());
}

QString FileSaveService::getSavePathInFolder(const QString &topFolder, const QStringList &inner,
                                             const QString &fileName) const
{
    createFoldersIn(topFolder, inner);
    // The same input gives the same path, so this is the folder that createFoldersIn has just
    // made.
    const QString folder = innerFolder(topFolder, inner);
    const QString path = firstFreePath(folder + QLatin1Char('/') + sanitizeFileName(fileName), true);
    if (QFileInfo(path).path() != folder)
        throw FileSaveError("Refusing a file name outside the target folder");
    return path;
}

QStringList FileSaveService::relativePathElements(const QString &relativePath)
{
    // Empty parts vanish, so "/a//b/" gives "a" and "b". The elements are still raw; innerFolder
    // sanitises them.
    return relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

std::unique_ptr<QFile> FileSaveService::openPartFile(const QString &savePath) const
{
    // For "photo.jpg" the names tried are "photo.jpg.part", "photo.jpg.1.part" and so on. The file
    // is returned open and belongs to the caller.
    for (int n = 0; n <= maxPartNames; ++n) {
        const QString partPath = n == 0 ? savePath + QLatin1String(partSuffix)
                                        : QStringLiteral("%1.%2%3").arg(savePath).arg(n).arg(QLatin1String(partSuffix));
        auto file = std::make_unique<QFile>(partPath);
        // Created exclusively (never truncated) and without Qt's small write buffer: the chunks
        // are large already, and each goes to the disk in one write.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file;
        // A free name that could not be created points to another cause, such as a missing folder
        // or lacking permission, which further numbers would not cure.
        if (!pathTaken(partPath))
            throw FileSaveError("Cannot create " + QDir::toNativeSeparators(partPath).toStdString() + ": "
                                + file->errorString().toStdString());
    }
    throw FileSaveError("No free temporary name for " + QDir::toNativeSeparators(savePath).toStdString());
}

QString FileSaveService::finalizeReceivedFile(const QString &partPath, const QString &wantedPath) const
{
    const QFileInfo wanted(wantedPath);
    const QString dir = wanted.path();
    // A name that getSavePath numbered continues its sequence: "photo (1).jpg" taken -> "photo (2).jpg".
    auto [stem, ext] = splitExtension(wanted.fileName());
    int first = 0;
    // At most five digits, so toInt cannot overflow. A number from the sender's own name is read
    // the same way: if "report (2024).pdf" is taken, "report (2025).pdf" is next.
    static const QRegularExpression numbered(QStringLiteral(" \\((\\d{1,5})\\)$"));
    if (const auto m = numbered.match(stem); m.hasMatch()) {
        first = m.captured(1).toInt();
        stem.chop(m.capturedLength());
    }
    const QString base = stem + ext;
    for (int n = first; n <= first + maxNumberedNames; ++n) {
        // The first try uses the wanted name as it stands, because rebuilding it could change it:
        // "photo (01).jpg" would come back as "photo (1).jpg".
        const QString candidate = dir + QLatin1Char('/') + (n == first ? wanted.fileName() : numberedName(base, n));
        if (pathTaken(candidate))
            continue;
        QString error;
        // The rename has the final say, since a name can be taken after pathTaken looked. Only
        // that case moves on to the next number; any other failure ends the search.
        switch (renameNoReplace(partPath, candidate, &error)) {
        case RenameResult::done:
            return candidate;
        case RenameResult::exists:
            continue; // taken between the check and the rename: try the next number
        case RenameResult::failed:
            throw FileSaveError("Cannot rename " + QDir::toNativeSeparators(partPath).toStdString() + " to "
                                + QDir::toNativeSeparators(candidate).toStdString() + ": " + error.toStdString());
        }
    }
    throw FileSaveError("No free file name for " + QDir::toNativeSeparators(wantedPath).toStdString());
}

} // namespace wispline
