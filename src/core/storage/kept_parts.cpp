#include "core/storage/kept_parts.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include "core/utils/content_digest.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

namespace {
const QString partEnding = QStringLiteral(".part");
const QString recordEnding = QStringLiteral(".json");
// A record is a few hundred bytes; anything larger is not ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

qint64 msSinceEpoch(TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::optional<QJsonObject> readRecord(const QString &path)
{
    QFile f(path);
    if (f.size() > maxRecordBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

KeptParts::KeptParts(QString directory, const Clock &clock) : m_directory(std::move(directory)), m_clock(&clock) {}

QString KeptParts::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/interrupted-uploads");
}

QString KeptParts::idOf(const Key &key)
{
    // The file's identity as one name that no path, fingerprint or size can turn into a path.
    ContentDigest digest;
    const QByteArray joined = key.senderFingerprint.toUtf8() + '\n' + key.path.toUtf8() + '\n'
                              + QByteArray::number(key.size) + '\n' + QByteArray::number(key.modified);
    digest.add(joined);
    return QString::fromLatin1(digest.result().toHex());
}

QString KeptParts::partPath(const Key &key) const { return m_directory + u'/' + idOf(key) + partEnding; }
QString KeptParts::recordPath(const QString &id) const { return m_directory + u'/' + id + recordEnding; }

std::optional<KeptParts::Held> KeptParts::held(const Key &key) const
{
    const QString id = idOf(key);
    const std::optional<QJsonObject> record = readRecord(recordPath(id));
    // The record names the file, so that two files can never share a part.
    if (!record || record->value(u"fingerprint").toString() != key.senderFingerprint
        || record->value(u"path").toString() != key.path
        || record->value(u"size").toInteger(-1) != key.size
        || record->value(u"modified").toInteger(-1) != key.modified)
        return std::nullopt;
    QFile part(m_directory + u'/' + id + partEnding);
    const QFileInfo info(part.fileName());
    if (info.isSymLink() || !info.isFile())
        return std::nullopt;
    const qint64 bytes = info.size();
    if (bytes <= 0 || bytes >= key.size || !part.open(QIODevice::ReadOnly))
        return std::nullopt;
    ContentDigest digest;
    if (!digest.addFrom(part, bytes))
        return std::nullopt;
    return Held{bytes, digest.result()};
}

bool KeptParts::writeRecord(const Key &key) const
{
    QSaveFile f(recordPath(idOf(key)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject record{{QStringLiteral("fingerprint"), key.senderFingerprint},
                             {QStringLiteral("path"), key.path},
                             {QStringLiteral("size"), key.size},
                             {QStringLiteral("modified"), key.modified},
                             {QStringLiteral("kept"), msSinceEpoch(m_clock->now())}};
    f.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    return f.commit();
}

std::unique_ptr<QFile> KeptParts::open(const Key &key, qint64 offset)
{
    if (!QDir().mkpath(m_directory))
        return nullptr;
    // Only this user may read what arrived.
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = partPath(key);
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    if (offset == 0)
        QFile::remove(path);
    if (!writeRecord(key))
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: every write reaches the file at once, so what a crash leaves is what counts.
    const QIODevice::OpenMode mode = offset == 0 ? QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered
                                                 : QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly
                                                       | QIODevice::Unbuffered;
    if (!file->open(mode) || file->size() != offset) {
        qCDebug(lcTransfer) << "cannot open a kept part:" << path << file->errorString();
        return nullptr;
    }
    return file;
}

void KeptParts::keep(const Key &key)
{
    // Without its renewed time the part only expires sooner.
    if (QFileInfo::exists(partPath(key)) && !writeRecord(key))
        qCDebug(lcTransfer) << "cannot renew a kept part's record:" << partPath(key);
}

void KeptParts::discard(const Key &key)
{
    QFile::remove(partPath(key));
    forget(key);
}

void KeptParts::forget(const Key &key) { QFile::remove(recordPath(idOf(key))); }

int KeptParts::sweep(const QSet<QString> &inUse, bool all)
{
    QDir dir(m_directory);
    if (!dir.exists())
        return 0;
    struct Part {
        QString id;
        qint64 bytes = 0;
        qint64 kept = 0;
    };
    QList<Part> parts;
    const qint64 now = msSinceEpoch(m_clock->now());
    const qint64 oldest = now - std::chrono::duration_cast<std::chrono::milliseconds>(maxAge).count();
    int removed = 0;
    const auto removePart = [&](const QString &id) {
        QFile::remove(m_directory + u'/' + id + partEnding);
        QFile::remove(recordPath(id));
        ++removed;
    };
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QSet<QString> ids;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.endsWith(partEnding))
            ids.insert(name.chopped(partEnding.size()));
        else if (name.endsWith(recordEnding))
            ids.insert(name.chopped(recordEnding.size()));
        else if (!name.endsWith(QStringLiteral(".folder")))
            QFile::remove(entry.filePath()); // not ours to keep (a folder's record is KeptFolders')
    }
    for (const QString &id : std::as_const(ids)) {
        if (inUse.contains(id))
            continue;
        const QFileInfo part(m_directory + u'/' + id + partEnding);
        const std::optional<QJsonObject> record = readRecord(recordPath(id));
        // Half a pair (a part without its record, a record without its part) is of no use.
        if (all || !record || !part.isFile() || part.isSymLink()) {
            removePart(id);
            continue;
        }
        const qint64 kept = record->value(QStringLiteral("kept")).toInteger(0);
        // A time in the future (a clock set back) counts as old too.
        if (kept < oldest || kept > now + 60'000) {
            removePart(id);
            continue;
        }
        parts.append({id, part.size(), kept});
    }
    qint64 total = 0;
    for (const Part &p : std::as_const(parts))
        total += p.bytes;
    for (const QString &id : inUse)
        total += QFileInfo(m_directory + u'/' + id + partEnding).size();
    std::sort(parts.begin(), parts.end(), [](const Part &a, const Part &b) { return a.kept < b.kept; });
    for (const Part &p : std::as_const(parts)) {
        if (total <= maxTotalBytes)
            break;
        removePart(p.id);
        total -= p.bytes;
    }
    return removed;
}

bool KeptParts::onSameVolumeAs(const QString &folder) const
{
    if (!QDir().mkpath(m_directory))
        return false;
    const QStorageInfo here(m_directory);
    const QStorageInfo there(folder);
    return here.isValid() && there.isValid() && here.device() == there.device() && here.rootPath() == there.rootPath();
}

} // namespace wispline
